#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "dsp/alloc.h"
#include "mt63/mt63decoder.h"
#include "dsp/fft.h"
#include "mt63/tables.h"
#include "tests/common/storage_failures.h"

namespace {

// Code bit of carrier i for a 7-bit code, as the transmitter sends it.
int CodeBit(int code, int i) {
  const int k = code & 63;
  return ((code >= 64) ? 1 : 0) ^ (std::popcount(static_cast<unsigned>(k & ~i)) & 1);
}

// Interleaved bits of one symbol: carrier i carries the bit of the character
// encoded (depth - h[i]) mod depth symbols before `t` (the current one for h = 0).
std::vector<int> SymbolBits(const std::vector<int>& codes, int t, int depth, const int* steps) {
  std::vector<int> bits(64);
  int h = 0;
  for (int i = 0; i < 64; ++i) {
    const int src = t - (depth - h) % depth;
    bits[i] = src >= 0 ? CodeBit(codes[src], i) : 0;
    h += steps[i];
    if (h >= depth) h -= depth;
  }
  return bits;
}

// Ideal soft values for 80 positions with the data carriers at position
// shift + 8: +1 where the transmitter sends bit 1 (phase kept), -1 for bit 0.
// With an odd shift the odd data carriers sit on even positions, which the
// demodulator samples half a symbol before they change, so they show the
// previous symbol's bits (`earlier`).
std::vector<float> Soft(const std::vector<int>& bits, const std::vector<int>& earlier, int shift) {
  std::vector<float> soft(80, 0.f);
  for (int i = 0; i < 64; ++i) {
    const int b = ((shift & 1) && (i & 1)) ? earlier[i] : bits[i];
    soft[8 + shift + i] = b ? 1.f : -1.f;
  }
  return soft;
}

TEST(MT63decoder, ConfigureRefusesBadParameters) {
  MT63decoder d;
  EXPECT_EQ(d.Configure(63, 32, ShortInterleaveSteps(), 8, 16), -1);
  EXPECT_EQ(d.softPipe, nullptr);
  EXPECT_EQ(d.Configure(0, 32, ShortInterleaveSteps(), 8, 16), -1);
  EXPECT_EQ(d.Configure(64, 32, ShortInterleaveSteps(), 8, 1), -1);
  ASSERT_EQ(d.Configure(64, 64, LongInterleaveSteps(), 8, 16), 0);
  EXPECT_EQ(d.scanWidth, 80);
  EXPECT_EQ(d.shiftCount, 17);
  EXPECT_EQ(d.decisionDepth, 8);
  EXPECT_EQ(d.pipeLength, 65 * 80);
  EXPECT_EQ(d.carrierDelay[2], 3 * 80);  // long interleave: h[2] = 3
}

TEST(MT63decoder, StorageFailureReleasesEverything) {
  MT63decoder d;
  SweepStorageFailures(nullptr, [&] { return d.Configure(64, 32, ShortInterleaveSteps(), 8, 16); },
                       [&](int ok) {
                         EXPECT_EQ(d.softPipe, nullptr) << ok;
                         EXPECT_EQ(d.decisionRing, nullptr) << ok;
                         EXPECT_EQ(d.snrStage2, nullptr) << ok;
                       });
  ASSERT_EQ(d.Configure(64, 32, ShortInterleaveSteps(), 8, 16), 0);
}

TEST(MT63decoder, ZeroSoftValuesGiveCodeZeroAndNoSnr) {
  MT63decoder d;
  ASSERT_EQ(d.Configure(64, 32, ShortInterleaveSteps(), 8, 16), 0);
  std::vector<float> zero(80, 0.f);
  for (int i = 0; i < 5; ++i) d.DecodeSymbol(zero.data());
  EXPECT_EQ(d.decidedChar, 0);
  EXPECT_EQ(d.snrEstimate, 0.f);
  EXPECT_EQ(d.carrierShift, -8);  // all alignments equal: the first wins
}

// Every code through the interleave with ideal soft values, at the nominal
// alignment and shifted by one and by eight carriers, for both depths.
struct RoundTripCase {
  int depth;
  int shift;
};

class DecoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(DecoderRoundTrip, EveryCodeComesBack) {
  const auto [depth, shift] = GetParam();
  const int* steps = depth == 64 ? LongInterleaveSteps() : ShortInterleaveSteps();
  std::vector<int> codes;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 128; ++c) codes.push_back((c * 37 + r * 11) & 127);
  MT63decoder d;
  ASSERT_EQ(d.Configure(64, depth, steps, 8, 16), 0);
  // The character encoded at symbol t is read at symbol t + depth + 1 and
  // output decisionDepth - 1 = 7 symbols later.
  const int delay = depth + 1 + 7;
  int checked = 0;
  for (int t = 0; t < static_cast<int>(codes.size()) + delay; ++t) {
    const int src = t < static_cast<int>(codes.size()) ? t : static_cast<int>(codes.size()) - 1;
    std::vector<int> c2 = codes;
    c2.resize(src + 1);
    while (static_cast<int>(c2.size()) <= t) c2.push_back(0);
    const std::vector<float> soft = Soft(SymbolBits(c2, t, depth, steps), SymbolBits(c2, t - 1, depth, steps), shift);
    d.DecodeSymbol(soft.data());
    // Past the initial fill and once the best alignment has settled.
    if (t - delay >= 40 && t - delay < static_cast<int>(codes.size()) - 1) {
      EXPECT_EQ(static_cast<int>(d.decidedChar), codes[t - delay]) << "t=" << t;
      EXPECT_EQ(d.carrierShift, shift);
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
  EXPECT_GT(d.snrEstimate, 10.f);
}

INSTANTIATE_TEST_SUITE_P(Alignments, DecoderRoundTrip,
                         ::testing::Values(RoundTripCase{32, 0}, RoundTripCase{64, 0}, RoundTripCase{64, 1},
                                           RoundTripCase{32, -1}, RoundTripCase{64, -8}, RoundTripCase{32, 8}),
                         [](const auto& info) {
                           return "depth" + std::to_string(info.param.depth) + "_shift" +
                                  (info.param.shift < 0 ? "m" : "p") + std::to_string(std::abs(info.param.shift));
                         });

TEST(MT63decoder, SingleNonZeroTransformGivesZeroSnr) {
  // Soft values forming one Walsh row exactly: the transform has one non-zero
  // value, so the noise is 0 and the smoothed snr 0, not infinite. The
  // decision's own S/N, which the squelch reads, counts such a clean
  // decision as strong (a clean signal must not look like none).
  MT63decoder d;
  // One alignment; N = 2 gives decisionDepth 1: the output is decided now.
  ASSERT_EQ(d.Configure(64, 32, ShortInterleaveSteps(), 0, 2), 0);
  std::vector<float> w(64, 0.f);
  w[3] = 1.f;
  WalshTransform(w.data(), 64);
  for (int t = 0; t < 40; ++t) d.DecodeSymbol(w.data());
  EXPECT_TRUE(std::isfinite(d.snrEstimate));
  EXPECT_EQ(d.decidedSnr, kNoiseFreeSnr);
  EXPECT_EQ(static_cast<int>(d.decidedChar), 64 + 3);  // positive peak at 3
}

TEST(MT63decoder, NegativePeakWinsATie) {
  // Equal most-negative and most-positive transform values decide the code
  // below 64. A constant pattern makes every de-interleaved read see it.
  MT63decoder d;
  ASSERT_EQ(d.Configure(64, 32, ShortInterleaveSteps(), 0, 2), 0);  // one alignment
  std::vector<float> w(64, 0.f);
  w[3] = 1.f;
  w[5] = -1.f;
  WalshTransform(w.data(), 64);
  for (int t = 0; t < 40; ++t) d.DecodeSymbol(w.data());
  EXPECT_EQ(static_cast<int>(d.decidedChar), 5);  // negative peak at 5: code 5
}

}  // namespace
