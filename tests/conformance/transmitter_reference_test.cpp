// The transmitter's audio against the reference transmitter, sample by sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "mt63/mt63tx.h"
#include "reference.h"

namespace conformance {
namespace {

struct Case {
  int bandwidth;
  bool longInterleave;
  const char* cw;  // null: no identification
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// its messages.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.bandwidth << (c.longInterleave ? " long" : " short") << (c.cw ? " with identification" : "");
}

// GoogleTest needs suffixes that are unique and made of letters, digits and underscores; the long
// 1000 Hz case with identification becomes 1000L_cw.
std::string Name(const ::testing::TestParamInfo<Case>& info) {
  return std::to_string(info.param.bandwidth) + (info.param.longInterleave ? "L" : "S") +
         (info.param.cw ? "_cw" : "");
}

// Must run once after each transmitter call, because every call's samples are read from the same
// output buffer.
void Append(std::vector<float>& audio, const MT63tx& tx) {
  audio.insert(audio.end(), tx.comb.out.items, tx.comb.out.items + tx.comb.out.count);
}

// Text with every kind of byte the encoder meets: printable, control codes,
// the top bit set, code 0 and code 127.
std::string MixedText(uint64_t seed, int length) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  // These 15 fixed bytes come first, so a length of 40 leaves 25 random ones. A shorter length
  // would not cut them.
  std::string s = "CQ de TE5T\r\n";
  s += static_cast<char>(0);
  s += static_cast<char>(127);
  s += static_cast<char>(0xE9);
  while (static_cast<int>(s.size()) < length) s += static_cast<char>(byte(rng));
  return s;
}

class TransmitterReference : public ::testing::TestWithParam<Case> {};

TEST_P(TransmitterReference, AudioEqualsTheClosedFormSignal) {
  const Case c = GetParam();
  // Each parameter set gets its own seed: 1000 Hz, long, with identification gives 1000 + 1000 + 1
  // + 2 = 2003.
  const uint64_t seed = 1000 + c.bandwidth + (c.longInterleave ? 1 : 0) + (c.cw ? 2 : 0);
  SCOPED_TRACE("seed " + std::to_string(seed));
  MT63tx tx;
  // Seeding comes before Configure so that random draws made from there on follow from the traced
  // seed.
  tx.Seed(seed);
  ASSERT_EQ(tx.Configure(c.bandwidth, c.longInterleave ? 1 : 0, c.cw), 0);
  ReferenceTx ref(c.bandwidth, c.longInterleave, c.cw ? c.cw : "");
  const int depth = ref.mode().depth;
  // Fatal on purpose, because depth sets how many rows are copied out of the encoder's pipe below.
  // That copy must also be taken before the first character is sent.
  ASSERT_EQ(tx.interleaveDepth, depth);
  // The initial fill is random; the reference takes the same rows.
  ref.SetFill(std::vector<uint8_t>(tx.encoder.pipe, tx.encoder.pipe + depth * kCarriers));

  const std::string text = MixedText(seed, 40);
  std::vector<float> audio;
  std::vector<int> symbolEnds;
  for (unsigned char ch : text) {
    ASSERT_EQ(tx.SendCharacter(ch), 0);
    ref.SendCharacter(ch);
    Append(audio, tx);
    symbolEnds.push_back(static_cast<int>(audio.size()));
  }
  // Zero characters, one for each interleave row, carry the last bits of the text out to the
  // carriers, so they are compared too.
  for (int n = 0; n < depth; ++n) {
    tx.SendCharacter(0);
    ref.SendCharacter(0);
    Append(audio, tx);
    symbolEnds.push_back(static_cast<int>(audio.size()));
  }
  // The jam symbol's turns are random: read them from the phases it leaves.
  std::array<int, kCarriers> before{};
  std::copy(tx.carrierPhase, tx.carrierPhase + kCarriers, before.begin());
  ASSERT_EQ(tx.SendJamSymbol(), 0);
  std::array<int, kCarriers> quarter{};
  int quarterTurns = 0;
  for (int i = 0; i < kCarriers; ++i) {
    // Phases count 512 to a turn, and a carrier on bin b turns by b * 200 per symbol. Bin 132
    // gives 26400, which leaves 288.
    const int advance = ((ref.mode().firstCarrierBin + 4 * i) * kSymbol) % 512;
    // Removes the regular advance, leaving the extra turn. The remainder of a negative number is
    // negative in C++, hence the 1024: from 500 to 404 with advance 288 is -384, then 640, then
    // 128.
    quarter[i] = ((tx.carrierPhase[i] - before[i] - advance) % 512 + 1024) % 512;
    ASSERT_TRUE(quarter[i] == 128 || quarter[i] == 384) << "carrier " << i << " turned by " << quarter[i];
    quarterTurns += quarter[i] == 128;
  }
  // If the turns are fair and independent, the count averages 32 with a standard deviation of 4,
  // so these bounds lie six deviations out and catch a generator stuck on one side.
  EXPECT_GT(quarterTurns, 8);
  EXPECT_LT(quarterTurns, 56);
  ref.SendJam(quarter);
  Append(audio, tx);
  symbolEnds.push_back(static_cast<int>(audio.size()));
  ASSERT_EQ(tx.FlushTail(), 0);
  ref.FlushTail();
  Append(audio, tx);

  const std::vector<float> expected = ref.Render();
  ASSERT_EQ(audio.size(), expected.size());
  // One symbol of audio for each character sent, plus one for the jam symbol and one for the
  // flushed tail.
  ASSERT_EQ(audio.size(), static_cast<size_t>(ref.mode().AudioPerSymbol()) * (text.size() + depth + 2));
  double worst = 0.0;
  size_t worstAt = 0;
  for (size_t t = 0; t < audio.size(); ++t) {
    const double d = std::abs(static_cast<double>(audio[t]) - expected[t]);
    if (d > worst) {
      worst = d;
      worstAt = t;
    }
  }
  // Finds the first symbol whose end lies beyond the sample, so a sample exactly on an end counts
  // to the next symbol. An index equal to the number of ends means the tail.
  const size_t symbol = std::upper_bound(symbolEnds.begin(), symbolEnds.end(), static_cast<int>(worstAt)) -
                        symbolEnds.begin();
  std::printf("largest difference %.3g of full scale\n", worst);
  EXPECT_LT(worst, 1e-4) << "largest difference at audio sample " << worstAt << " (symbol " << symbol
                         << "): transmitter " << audio[worstAt] << ", reference " << expected[worstAt];
  // The phases the two keep agree as well.
  for (int i = 0; i < kCarriers; ++i) EXPECT_EQ(tx.carrierPhase[i], ref.Phases()[i]) << "carrier " << i;
}

// Covers three bandwidths and two interleave lengths, each without and with the identification
// tone.
INSTANTIATE_TEST_SUITE_P(AllModes, TransmitterReference,
                         ::testing::Values(Case{500, false, nullptr}, Case{500, true, nullptr},
                                           Case{1000, false, nullptr}, Case{1000, true, nullptr},
                                           Case{2000, false, nullptr}, Case{2000, true, nullptr},
                                           Case{500, false, "DE TE5T/P"}, Case{500, true, "DE TE5T/P"},
                                           Case{1000, false, "DE TE5T/P"}, Case{1000, true, "DE TE5T/P"},
                                           Case{2000, false, "DE TE5T/P"}, Case{2000, true, "DE TE5T/P"}),
                         Name);

}  // namespace
}  // namespace conformance
