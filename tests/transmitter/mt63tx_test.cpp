/*
 * Checks the transmitter's contract around its audio: Seed and Configure come first, then each
 * accepted symbol call leaves one symbol of samples in comb.out. Many tests run two transmitters
 * with equal seeds and compare their output, which shows whether a call disturbed hidden state
 * such as the interleaver or the carrier phases. Others cover refused, failed and released
 * configurations, and the closing sequence that SendTransmissionEnd delivers through a callback.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "dsp/alloc.h"
#include "mt63/mt63tx.h"
#include "tests/common/storage_failures.h"

namespace {

// Copies the samples because the next symbol call replaces the contents of comb.out.
std::vector<float> Out(const MT63tx& tx) { return std::vector<float>(tx.comb.out.items, tx.comb.out.items + tx.comb.out.count); }

struct ModeCase {
  int bandwidth;
  int samples;
};

class TxSizes : public ::testing::TestWithParam<ModeCase> {};

// Bandwidth times samples is 800000 in each mode, so halving the bandwidth doubles the symbol
// length. The identification "E" is on throughout and must not change the count, nor may the jam
// symbol or the tail.
TEST_P(TxSizes, EverySymbolCallYieldsOneSymbolOfAudio) {
  const ModeCase c = GetParam();
  for (int longInterleave : {0, 1}) {
    MT63tx tx;
    tx.Seed(1);
    ASSERT_EQ(tx.Configure(c.bandwidth, longInterleave, "E"), 0);
    EXPECT_EQ(tx.interleaveDepth, longInterleave ? 64 : 32);
    for (int n = 0; n < 5; ++n) {
      ASSERT_EQ(tx.SendCharacter('a' + n), 0);
      EXPECT_EQ(tx.comb.out.count, c.samples);
    }
    ASSERT_EQ(tx.SendJamSymbol(), 0);
    EXPECT_EQ(tx.comb.out.count, c.samples);
    ASSERT_EQ(tx.FlushTail(), 0);
    EXPECT_EQ(tx.comb.out.count, c.samples);
    EXPECT_EQ(tx.SymbolSamples(), c.samples);
  }
}

INSTANTIATE_TEST_SUITE_P(Bandwidths, TxSizes,
                         ::testing::Values(ModeCase{500, 1600}, ModeCase{1000, 800}, ModeCase{2000, 400}));

TEST(MT63tx, SameSeedSameAudio) {
  MT63tx a, b;
  a.Seed(7);
  b.Seed(7);
  ASSERT_EQ(a.Configure(1000, 1, nullptr), 0);
  ASSERT_EQ(b.Configure(1000, 1, nullptr), 0);
  for (const char* p = "seeded"; *p; ++p) {
    a.SendCharacter(*p);
    b.SendCharacter(*p);
    ASSERT_EQ(Out(a), Out(b));
  }
  a.SendJamSymbol();
  b.SendJamSymbol();
  EXPECT_EQ(Out(a), Out(b));
  // Another seed gives another initial fill, hence other bits on the
  // interleaved carriers from the first symbol on.
  MT63tx c, d;
  c.Seed(7);
  d.Seed(8);
  ASSERT_EQ(c.Configure(1000, 1, nullptr), 0);
  ASSERT_EQ(d.Configure(1000, 1, nullptr), 0);
  c.SendCharacter('s');
  d.SendCharacter('s');
  EXPECT_NE(Out(c), Out(d));
}

// The refused calls also ask for long interleave and a text, so a depth of 32 and a null cwText
// show that neither was taken over. The equal audio for 'y' shows that the running stream survived
// too, since that symbol depends on the seed and on the 'x' before it.
TEST(MT63tx, RefusedBandwidthKeepsThePreviousConfiguration) {
  MT63tx tx, fresh;
  tx.Seed(3);
  fresh.Seed(3);
  ASSERT_EQ(tx.Configure(2000, 0, nullptr), 0);
  ASSERT_EQ(fresh.Configure(2000, 0, nullptr), 0);
  tx.SendCharacter('x');
  fresh.SendCharacter('x');
  for (int bad : {1500, 0, -500, 4000}) EXPECT_EQ(tx.Configure(bad, 1, "X"), -1) << bad;
  EXPECT_EQ(tx.interleaveDepth, 32);
  EXPECT_EQ(tx.cwText, nullptr);
  ASSERT_EQ(tx.SendCharacter('y'), 0);
  fresh.SendCharacter('y');
  EXPECT_EQ(Out(tx), Out(fresh));
}

// The identification text may come from the transmitter itself (a new mode
// with the same text); the copy stays intact.
TEST(MT63tx, ReconfigureWithItsOwnIdentificationText) {
  MT63tx tx;
  ASSERT_EQ(tx.Configure(1000, 1, "CQ DE TESSARO TESSARO"), 0);
  // The argument points into the transmitter's own storage, so the text must be copied before the
  // old buffer is released or overwritten. The morse.SetText call on its own text below needs the
  // same order.
  ASSERT_EQ(tx.Configure(2000, 0, tx.cwText), 0);
  EXPECT_STREQ(tx.cwText, "CQ DE TESSARO TESSARO");
  ASSERT_EQ(tx.morse.SetText(tx.cwText), 0);
  ASSERT_EQ(tx.morse.SetText(tx.morse.text), 0);
  EXPECT_STREQ(tx.morse.text, "CQ DE TESSARO TESSARO");
  // A null text clears the stored identification and silences the encoder as well.
  ASSERT_EQ(tx.Configure(2000, 0, nullptr), 0);
  EXPECT_EQ(tx.cwText, nullptr);
  EXPECT_EQ(tx.morse.NextElement(), -1);
}

TEST(MT63tx, UnconfiguredOrReleasedRefusesSymbols) {
  MT63tx tx;
  EXPECT_EQ(tx.SendCharacter('a'), -1);
  EXPECT_EQ(tx.SendJamSymbol(), -1);
  EXPECT_EQ(tx.FlushTail(), -1);
  EXPECT_EQ(tx.comb.out.count, 0);
  ASSERT_EQ(tx.Configure(500, 0, nullptr), 0);
  tx.Release();
  EXPECT_EQ(tx.SendCharacter('a'), -1);
  EXPECT_EQ(tx.comb.out.count, 0);
}

TEST(MT63tx, StorageFailureReleasesAndReconfigures) {
  std::optional<MT63tx> tx;
  // The setup builds a fresh transmitter, so no storage from an earlier round can hide a failure.
  // The check then configures the same object again, which must work without a Release in between.
  SweepStorageFailures([&] { tx.emplace(); }, [&] { return tx->Configure(1000, 1, "CQ"); },
                       [&](int ok) {
                         EXPECT_EQ(tx->carrierPhase, nullptr) << ok;
                         EXPECT_EQ(tx->cwText, nullptr) << ok;
                         EXPECT_EQ(tx->SendCharacter('a'), -1) << ok;
                         ASSERT_EQ(tx->Configure(1000, 1, "CQ"), 0);
                         EXPECT_EQ(tx->SendCharacter('a'), 0);
                         EXPECT_EQ(tx->comb.out.count, 800);
                       });
}

// The end is one interleave depth of code 0 symbols, then the jam symbol and the tail: 32 + 2 = 34
// pieces with short interleave, 64 + 2 = 66 with long.
TEST(TransmissionEnd, IdleSymbolsJamAndTailInEveryMode) {
  for (const int bandwidth : {500, 1000, 2000}) {
    for (const int longInterleave : {0, 1}) {
      MT63tx tx, reference;
      tx.Seed(11);
      reference.Seed(11);
      ASSERT_EQ(tx.Configure(bandwidth, longInterleave, nullptr), 0);
      ASSERT_EQ(reference.Configure(bandwidth, longInterleave, nullptr), 0);
      tx.SendCharacter('k');
      reference.SendCharacter('k');
      // The sequence on the air, piece by piece from a twin transmitter.
      std::vector<std::vector<float>> expected;
      for (int i = 0; i < (longInterleave ? 64 : 32); ++i) {
        reference.SendCharacter(0);
        expected.push_back(Out(reference));
      }
      reference.SendJamSymbol();
      expected.push_back(Out(reference));
      reference.FlushTail();
      expected.push_back(Out(reference));

      std::vector<std::vector<float>> pieces;
      // The audio has to be taken inside the callback, before the next piece overwrites it;
      // returning true asks for more.
      EXPECT_TRUE(SendTransmissionEnd(tx, [&](int status) {
        EXPECT_EQ(status, 0);
        pieces.push_back(Out(tx));
        return true;
      }));
      EXPECT_EQ(static_cast<int>(pieces.size()), TransmissionEndPieces(tx));
      EXPECT_TRUE(pieces == expected) << bandwidth << " Hz, interleave " << longInterleave;
    }
  }
}

TEST(TransmissionEnd, StopsWhereTheReceiverOfThePiecesSaysSoOrTheTransmitterFails) {
  MT63tx tx;
  ASSERT_EQ(tx.Configure(1000, 0, nullptr), 0);
  int calls = 0;
  // Returns true twice and false on the third call, which must be the last one and make the whole
  // send report false.
  EXPECT_FALSE(SendTransmissionEnd(tx, [&](int) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);

  MT63tx unconfigured;
  std::vector<int> statuses;
  // The failure reaches the callback as status -1, exactly once, with no good piece before it.
  EXPECT_FALSE(SendTransmissionEnd(unconfigured, [&](int status) {
    statuses.push_back(status);
    return status == 0;
  }));
  EXPECT_EQ(statuses, std::vector<int>{-1});
}

}  // namespace
