/*
 * Checks how a character becomes 64 carrier bits and how the interleaver spreads those bits over
 * later symbols. Encode gives the bare code of one character from an encoder without interleave,
 * and the interleave tests use it as their reference, with Rows telling how long each carrier is
 * delayed. Configure builds and fills the pipe, so a seed must be set before it; each
 * EncodeCharacter call then leaves the current symbol in `bits`. Other tests cover refused
 * parameters and storage failures, after which the encoder must hold no buffers.
 */
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <vector>

#include "dsp/alloc.h"
#include "mt63/mt63encoder.h"
#include "mt63/tables.h"
#include "tests/common/storage_failures.h"

namespace {

std::vector<int> Bits(const MT63encoder& e) { return std::vector<int>(e.bits, e.bits + e.carrierCount); }

// Depth 0 turns the interleave off, so no step table is needed and the bits depend on `ch` alone.
// A new encoder for each call keeps earlier characters out of the result.
std::vector<int> Encode(uint8_t ch) {
  MT63encoder e;
  EXPECT_EQ(e.Configure(64, 0, nullptr, 0), 0);
  e.EncodeCharacter(ch);
  return Bits(e);
}

// Rows of the running sum h[i+1] = (h[i] + steps[i]) mod depth.
std::vector<int> Rows(const int* steps, int depth) {
  // h[0] stays 0, so carrier 0 is in row 0 for any table. With depth 32 and steps 20, 20 the rows
  // begin 0, 20, 8.
  std::vector<int> h(64);
  for (int i = 0; i + 1 < 64; ++i) h[i + 1] = (h[i] + steps[i]) % depth;
  return h;
}

TEST(MT63encoder, TellingCodes) {
  EXPECT_EQ(Encode(0), std::vector<int>(64, 0));
  EXPECT_EQ(Encode(64), std::vector<int>(64, 1));
  const std::vector<int> one = Encode(1);
  const std::vector<int> a = Encode(65);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(one[i], (i + 1) % 2) << i;  // 1, 0, 1, 0, ...
    EXPECT_EQ(a[i], i % 2) << i;          // 0, 1, 0, 1, ...
  }
  const std::vector<int> del = Encode(127);
  EXPECT_EQ(std::vector<int>(del.begin(), del.begin() + 8), (std::vector<int>{1, 0, 0, 1, 0, 1, 1, 0}));
}

TEST(MT63encoder, TopBitIsDropped) {
  EXPECT_EQ(Encode(0xE9), Encode(0x69));
  EXPECT_EQ(Encode(0x80), Encode(0x00));
  EXPECT_EQ(Encode(0xFF), Encode(0x7F));
}

TEST(MT63encoder, ClosedFormAndDistances) {
  std::vector<std::vector<int>> patterns;
  for (int code = 0; code < 128; ++code) {
    const std::vector<int> bits = Encode(static_cast<uint8_t>(code));
    const int k = code & 63;
    for (int i = 0; i < 64; ++i) {
      // Each bit is the parity of the bits set in k but not in i, inverted for codes from 64 up.
      // Code 1 gives 1 on carrier 0 (1 & ~0 = 1) and 0 on carrier 1 (1 & ~1 = 0).
      const int want = (code >= 64) ^ (std::popcount(static_cast<unsigned>(k & ~i)) & 1);
      ASSERT_EQ(bits[i], want) << "code " << code << " carrier " << i;
    }
    patterns.push_back(bits);
  }
  for (int a = 0; a < 128; ++a) {
    for (int b = a + 1; b < 128; ++b) {
      int differ = 0;
      for (int i = 0; i < 64; ++i) differ += patterns[a][i] != patterns[b][i];
      // Codes 64 apart share k and are complements, so all 64 carriers differ; any other pair
      // differs in exactly half of them.
      ASSERT_TRUE(differ == 32 || differ == 64) << a << " vs " << b << ": " << differ;
    }
  }
}

struct InterleaveCase {
  int depth;
  const int* (*steps)();
};

class EncoderInterleave : public ::testing::TestWithParam<InterleaveCase> {};

// After `depth` characters every carrier with row h != 0 carries the bit of the
// character encoded depth - h symbols before the current one; row 0 carries the
// current character.
TEST_P(EncoderInterleave, CarriersCarryDelayedBits) {
  const InterleaveCase c = GetParam();
  MT63encoder e;
  ASSERT_EQ(e.Configure(64, c.depth, c.steps(), 1), 0);
  const std::vector<int> h = Rows(c.steps(), c.depth);
  std::vector<uint8_t> sent;
  for (int n = 0; n < 3 * c.depth; ++n) {
    // 37 is odd, so the values 11, 48, 85, ... run through all 128 codes before one repeats. A
    // wrong delay therefore picks a different character.
    const uint8_t ch = static_cast<uint8_t>((n * 37 + 11) & 127);
    sent.push_back(ch);
    e.EncodeCharacter(ch);
    // Until `depth` characters have gone in, delayed carriers may still show the random fill,
    // which has no character to compare with.
    if (n < c.depth) continue;
    for (int i = 0; i < 64; ++i) {
      // At depth 32, row 5 looks back 27 symbols. The outer modulo is for row 0, where 32 - 0 must
      // become 0 and not 32.
      const int back = (c.depth - h[i]) % c.depth;
      const std::vector<int> code = Encode(sent[n - back]);
      ASSERT_EQ(e.bits[i], code[i]) << "symbol " << n << " carrier " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EncoderInterleave,
                         ::testing::Values(InterleaveCase{32, ShortInterleaveSteps},
                                           InterleaveCase{64, LongInterleaveSteps}));

// Both carriers are in row 0 of the short table, so they are right from the first character, with
// no wait for the pipe to fill.
TEST(MT63encoder, ShortInterleaveCarriers0And41SendTheCurrentCharacter) {
  MT63encoder e;
  ASSERT_EQ(e.Configure(64, 32, ShortInterleaveSteps(), 1), 0);
  for (int n = 0; n < 5; ++n) {
    const uint8_t ch = static_cast<uint8_t>(n * 29 + 3);
    e.EncodeCharacter(ch);
    const std::vector<int> code = Encode(ch);
    EXPECT_EQ(e.bits[0], code[0]);
    EXPECT_EQ(e.bits[41], code[41]);
  }
}

TEST(MT63encoder, ZeroFillSendsZerosUntilRowsAreWritten) {
  MT63encoder e;
  ASSERT_EQ(e.Configure(64, 64, LongInterleaveSteps(), 0), 0);
  e.EncodeCharacter(64);  // all ones, seen at once only on carrier 0
  EXPECT_EQ(e.bits[0], 1);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(e.bits[i], 0) << i;
}

TEST(MT63encoder, RandomFillIsReproducibleBySeed) {
  MT63encoder a, b;
  a.random.Seed(99);
  b.random.Seed(99);
  ASSERT_EQ(a.Configure(64, 64, LongInterleaveSteps(), 1), 0);
  ASSERT_EQ(b.Configure(64, 64, LongInterleaveSteps(), 1), 0);
  EXPECT_EQ(std::vector<uint8_t>(a.pipe, a.pipe + a.pipeLength), std::vector<uint8_t>(b.pipe, b.pipe + b.pipeLength));
  int ones = 0;
  // Fair bits add up to about half the length. The seed is fixed, so the sum is the same on every
  // run and the bounds cannot fail by chance.
  for (int i = 0; i < a.pipeLength; ++i) ones += a.pipe[i];
  EXPECT_GT(ones, a.pipeLength / 2 - 200);
  EXPECT_LT(ones, a.pipeLength / 2 + 200);
}

TEST(MT63encoder, RefusesBadParameters) {
  MT63encoder e;
  EXPECT_EQ(e.Configure(48, 32, ShortInterleaveSteps(), 1), -1);
  EXPECT_EQ(e.bits, nullptr);
  EXPECT_EQ(e.Configure(0, 32, ShortInterleaveSteps(), 1), -1);
  EXPECT_EQ(e.Configure(64, -1, ShortInterleaveSteps(), 1), -1);
  EXPECT_EQ(e.Configure(64, 32, nullptr, 1), -1);
  // Only the first step is -1; the rest are zero. One negative step is enough for a refusal.
  const int negative[64] = {-1};
  EXPECT_EQ(e.Configure(64, 32, negative, 1), -1);
  EXPECT_EQ(e.pipe, nullptr);
}

// A step table whose steps reach or exceed the depth still keeps every carrier
// inside the pipe: rows are reduced modulo the depth.
TEST(MT63encoder, StepsLargerThanDepthStayInsideThePipe) {
  MT63encoder e;
  // The long table is paired with the short depth of 32 on purpose, to get steps that the modulo
  // has to bring back into range.
  ASSERT_EQ(e.Configure(64, 32, LongInterleaveSteps(), 1), 0);
  for (int i = 0; i < 64; ++i) {
    EXPECT_GE(e.rowOffsets[i], 0);
    EXPECT_LT(e.rowOffsets[i], e.pipeLength);
  }
  for (int n = 0; n < 100; ++n) e.EncodeCharacter(static_cast<uint8_t>(n));
}

TEST(MT63encoder, StorageFailureReleasesEverything) {
  std::optional<MT63encoder> e;
  // emplace destroys the previous encoder and builds a new one, so each attempt starts
  // unconfigured and the null checks cannot see leftovers.
  SweepStorageFailures([&] { e.emplace(); }, [&] { return e->Configure(64, 64, LongInterleaveSteps(), 1); },
                       [&](int ok) {
                         EXPECT_EQ(e->bits, nullptr) << ok;
                         EXPECT_EQ(e->pipe, nullptr) << ok;
                         EXPECT_EQ(e->rowOffsets, nullptr) << ok;
                         EXPECT_EQ(e->walsh, nullptr) << ok;
                         EXPECT_EQ(e->EncodeCharacter('A'), 0);  // harmless when released
                       });
}

}  // namespace
