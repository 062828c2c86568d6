/*
 * Checks the growable buffers, the delay line, the sample conversion and the numeric helpers,
 * mostly against values worked out by hand. The storage tests read the public pointer, count and
 * capacity as well as the return code, so they fix the state left behind by success, by a refused
 * request and by a failed allocation. Allocation failures are injected through hooks that stay in
 * force until resumed, which is why a scope object guards them. The numeric tests also settle
 * ties, signed zeros and NaNs, where two correct-looking scans can differ.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/buffers.h"
#include "dsp/numeric.h"
#include "tests/common/storage_failures.h"

namespace {

// Restores normal allocation even when a test fails half-way.
struct AllocationFailureScope {
  // okCount is the number of allocations that still succeed; with 0 the next one fails. Scopes
  // must not be nested, as the inner destructor resumes allocation for the outer one too.
  explicit AllocationFailureScope(int okCount) { DspFailAllocationsAfter(okCount); }
  ~AllocationFailureScope() { DspAllocationsResume(); }
};

TEST(GrowBuffer, ReserveGrowsExactlyAndKeepsContents) {
  float_buff b;
  // Reserving nothing on a new buffer succeeds without taking storage, so a null pointer is a
  // normal state here.
  EXPECT_EQ(b.Reserve(0), 0);
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.items, nullptr);

  ASSERT_EQ(b.Reserve(3), 0);
  EXPECT_EQ(b.capacity, 3);
  b.items[0] = 1.5f;
  b.items[1] = -2.0f;
  b.count = 2;
  // Kept to show that a request within the capacity does not move the storage; pointers into the
  // buffer survive it.
  float* before = b.items;

  EXPECT_EQ(b.Reserve(2), 0);  // already large enough: nothing changes
  EXPECT_EQ(b.items, before);
  EXPECT_EQ(b.capacity, 3);
  EXPECT_EQ(b.count, 2);

  ASSERT_EQ(b.Reserve(7), 0);  // exact growth, no doubling
  EXPECT_EQ(b.capacity, 7);
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(b.items[0], 1.5f);
  EXPECT_EQ(b.items[1], -2.0f);

  b.Release();
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.items, nullptr);
}

TEST(GrowBuffer, FailedReserveLeavesTheBufferEmpty) {
  fcmpx_buff b;
  ASSERT_EQ(b.Reserve(4), 0);
  b.count = 4;
  {
    // The braces end the injected failure before the Reserve(5) below, which has to succeed.
    AllocationFailureScope fail(0);
    EXPECT_EQ(b.Reserve(100), -1);
  }
  // The four old items are lost as well: after -1 a caller cannot go on with the previous
  // contents.
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.items, nullptr);
  EXPECT_EQ(b.Reserve(5), 0);  // usable again afterwards
}

TEST(DelayLine, FreshLineHoldsZeroHistory) {
  DelayLine<fcmpx> line;
  ASSERT_EQ(line.Configure(8, 0), 0);
  // With no larger minimum the capacity is twice the depth: eight samples of look-back and eight
  // new ones.
  EXPECT_EQ(line.capacity, 16);
  EXPECT_EQ(line.latestCount, 0);
  // Latest() points at the first sample of the newest append, so negative indices reach into the
  // history.
  for (int k = -8; k < 0; ++k) {
    EXPECT_EQ(line.Latest()[k].re, 0.0f);
    EXPECT_EQ(line.Latest()[k].im, 0.0f);
  }
}

TEST(DelayLine, KeepsLookBackAcrossCompactions) {
  constexpr int kDepth = 10;
  DelayLine<fcmpx> line;
  ASSERT_EQ(line.Configure(kDepth, 0), 0);
  // Sample values count the stream: after many appends (and compactions) the
  // look-back must still read the samples that came just before, in order.
  float next = 1.0f;
  for (int round = 0; round < 50; ++round) {
    // Fifty rounds append 275 samples in blocks of changing size, so the look-back has to be moved
    // many times and at different fill levels.
    const int n = 1 + round % kDepth;  // 1 .. depth samples per append
    fcmpx block[kDepth];
    for (int i = 0; i < n; ++i) block[i] = {next + i, -(next + i)};
    ASSERT_EQ(line.AppendSamples(block, n), 0) << "round " << round;
    ASSERT_EQ(line.latestCount, n);
    for (int k = -kDepth; k < n; ++k) {
      const float expected = next + k;
      // The stream starts at 1, and anything earlier is the initial zero history. In round 1 next
      // is 2, so k = -1 reads 1 and k = -2 reads 0.
      const float want = expected >= 1.0f ? expected : 0.0f;
      ASSERT_EQ(line.Latest()[k].re, want) << "round " << round << " k " << k;
    }
    next += n;
  }
}

TEST(DelayLine, RefusesAnAppendThatCannotFit) {
  DelayLine<fcmpx> line;
  ASSERT_EQ(line.Configure(4, 0), 0);
  fcmpx big[5] = {};
  // Four samples of look-back and five new ones exceed the capacity of eight. The refusal leaves
  // the line usable, and four samples then fit exactly.
  EXPECT_EQ(line.AppendSamples(big, 5), -1);
  EXPECT_EQ(line.latestCount, 0);
  fcmpx ok[4] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  EXPECT_EQ(line.AppendSamples(ok, 4), 0);
  EXPECT_EQ(line.Latest()[3].re, 4.0f);
}

TEST(DelayLine, MinimumCapacityWins) {
  DelayLine<fcmpx> line;
  ASSERT_EQ(line.Configure(4, 100), 0);
  EXPECT_EQ(line.capacity, 100);
  fcmpx big[97] = {};
  // Of the 100 places, 4 belong to the look-back, so 96 is the longest append.
  EXPECT_EQ(line.AppendSamples(big, 96), 0);
  EXPECT_EQ(line.AppendSamples(big, 97), -1);
}

TEST(Int16ToFloat, ScalesAndSetsTheCount) {
  float_buff out;
  const int16_t in[3] = {-128, 0, 32767};
  ASSERT_EQ(Int16ToFloat(in, out, 3, 1.0 / 32768.0), 0);
  EXPECT_EQ(out.count, 3);
  // -128 / 32768 is -1/256, which a float holds exactly.
  EXPECT_FLOAT_EQ(out.items[0], -0.00390625f);
  EXPECT_EQ(out.items[1], 0.0f);
  EXPECT_FLOAT_EQ(out.items[2], 32767.0f / 32768.0f);
  ASSERT_EQ(Int16ToFloat(in, out, 0, 1.0 / 32768.0), 0);
  EXPECT_EQ(out.count, 0);
}

TEST(Numeric, SumOfSquaresAndExtremes) {
  const float x[4] = {1.0f, -2.0f, 3.0f, -2.0f};
  EXPECT_DOUBLE_EQ(SumOfSquares(x, 4), 18.0);
  EXPECT_DOUBLE_EQ(SumOfSquares(x, 0), 0.0);

  int index = -1;
  EXPECT_EQ(IndexOfMin(x, 4, index), -2.0f);
  EXPECT_EQ(index, 1);  // first of the two equal minima
  EXPECT_EQ(IndexOfMax(x, 4, index), 3.0f);
  EXPECT_EQ(index, 2);
  const double d[3] = {0.5, 0.5, 0.25};
  EXPECT_EQ(IndexOfMaxDouble(d, 3, index), 0.5);
  EXPECT_EQ(index, 0);

  const fcmpx equal[3] = {{1, 0}, {0, 1}, {-1, 0}};
  EXPECT_DOUBLE_EQ(IndexOfMaxPower(equal, 3, index), 1.0);
  EXPECT_EQ(index, 0);
  const fcmpx later[3] = {{1, 0}, {0, 2}, {-2, 0}};
  // Power is re * re + im * im, so the last two entries tie at 4 and the earlier index is
  // reported.
  EXPECT_DOUBLE_EQ(IndexOfMaxPower(later, 3, index), 4.0);
  EXPECT_EQ(index, 1);
}

// The extremes as the plain scan finds them (first index on ties, NaNs
// skipped unless first, -0 and +0 equal and the earlier one kept), on
// arrays of every length the decoders use and around them, with repeated
// values, signed zeros and NaNs at every kind of place.
TEST(Numeric, ExtremesAgreeWithThePlainScan) {
  auto plain = [](const float* x, int n, bool less, int& index) {
    index = 0;
    float best = x[0];
    for (int k = 1; k < n; ++k) {
      // Comparisons with NaN are false, so a NaN in first place is never replaced and a later one
      // is never taken. Likewise -0 and +0 do not replace each other.
      if (less ? x[k] < best : x[k] > best) {
        best = x[k];
        index = k;
      }
    }
    return best;
  };
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> level(-3, 3);
  std::uniform_int_distribution<int> kind(0, 40);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (int n = 1; n <= 70; ++n) {
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<float> x(n);
      // Only seven ordinary levels are drawn, so ties are frequent; about one value in 41 is a
      // NaN, and as many are set to each signed zero.
      for (float& v : x) {
        const int k = kind(rng);
        v = k == 0 ? nan : k == 1 ? -0.0f : k == 2 ? 0.0f : static_cast<float>(level(rng)) * (trial % 2 ? 0.5f : 1.0f);
      }
      if (trial == 0) x[0] = nan;
      if (trial == 1 && n > 3) x[3] = nan;
      for (bool less : {true, false}) {
        int want = -1;
        int got = -1;
        const float expected = plain(x.data(), n, less, want);
        const float value = less ? IndexOfMin(x.data(), n, got) : IndexOfMax(x.data(), n, got);
        ASSERT_EQ(got, want) << "n " << n << " trial " << trial << (less ? " min" : " max");
        // Compares bytes because == would accept the wrong zero sign and reject a matching NaN.
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << "n " << n << " trial " << trial;
      }
    }
  }
}

TEST(TwoStageSmooth, SettlesAtAConstantWithUnitGain) {
  constexpr double L = 16.0;
  double s1 = 0.0, s2 = 0.0;
  int reached632 = -1, reached90 = -1;
  double peak = 0.0;
  for (int step = 1; step <= 400; ++step) {
    // s1 and s2 carry the state from step to step, and s2 is the smoothed output. With L = 16 it
    // passes 63.2% near step 10 and 90% near step 17, overshooting by less than 0.1%.
    TwoStageSmooth(1.0, s1, s2, 1.0 / L, 2.0 / L, 5.0 / L);
    if (reached632 < 0 && s2 >= 0.632) reached632 = step;
    if (reached90 < 0 && s2 >= 0.9) reached90 = step;
    peak = std::max(peak, s2);
  }
  EXPECT_NEAR(s1, 1.0, 1e-9);
  EXPECT_NEAR(s2, 1.0, 1e-9);
  EXPECT_NEAR(reached632, 10, 1);
  EXPECT_NEAR(reached90, 17, 1);
  EXPECT_LT(peak, 1.001);

  wide_cmpx c1{0, 0}, c2{0, 0};
  // The real and imaginary parts settle independently, each at its own input value.
  for (int step = 0; step < 400; ++step) TwoStageSmooth(fcmpx{0.5f, -2.0f}, c1, c2, 1.0 / L, 2.0 / L, 5.0 / L);
  EXPECT_NEAR(c2.re, 0.5, 1e-9);
  EXPECT_NEAR(c2.im, -2.0, 1e-9);
}

// The sweep of the storage-failure tests counts only failures it injected.
TEST(StorageFailureSweep, RefusesAFailureThatWasNotInjected) {
  float_buff b;
  // Release empties the buffer before each attempt, so Reserve(5) must allocate again. That is its
  // one allocation, hence one injected failure.
  EXPECT_EQ(SweepStorageFailures([&] { b.Release(); }, [&] { return b.Reserve(5); },
                                 [&](int) { EXPECT_EQ(b.items, nullptr); }),
            1);
  // Passes only if the statement reports a non-fatal failure containing this text. An operation
  // that never allocates would otherwise make a sweep pass without testing anything.
  EXPECT_NONFATAL_FAILURE(SweepStorageFailures(nullptr, [] { return 0; }, [](int) {}), "nothing was injected");
  EXPECT_NONFATAL_FAILURE(SweepStorageFailures(nullptr, [] { return -1; }, [](int) {}, 2),
                          "failed without a refused request");
}

}  // namespace
