/*
 * Checks the radix-2 FFT, the Walsh transforms and the overlap-add window against direct sums,
 * closed forms and plain loops. The FFT works in place on input in bit-reversed order: a caller
 * configures a length, stores sample k at bitReversed[k], calls Transform and reads the bins in
 * natural order. Some tests allow a tolerance against the mathematics. Others compare bytes with a
 * reference loop, so reordering float operations can fail them even when the result is just as
 * accurate.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/fft.h"

namespace {

TEST(IsPowerOfTwo, Cases) {
  // Zero needs its own case because the usual n & (n - 1) test alone would accept it. One counts
  // as a power of two.
  const struct { int n; bool expected; } cases[] = {
      {0, false}, {-8, false}, {1, true}, {2, true}, {96, false}, {512, true}, {513, false}};
  for (const auto& c : cases) EXPECT_EQ(IsPowerOfTwo(c.n), c.expected) << c.n;
}

TEST(r2FFT, ConfigureRefusesOtherLengthsAndReleases) {
  r2FFT fft;
  // Builds the tables first, so that the refused length below has something to release and cannot
  // leave tables for the old length behind.
  ASSERT_EQ(fft.Configure(8), 0);
  EXPECT_EQ(fft.Configure(12), -1);
  EXPECT_EQ(fft.bitReversed, nullptr);
  EXPECT_EQ(fft.twiddles, nullptr);
}

TEST(r2FFT, BitReversalTable) {
  r2FFT fft;
  ASSERT_EQ(fft.Configure(512), 0);
  EXPECT_EQ(fft.bitReversed[0], 0);
  // Indices have nine bits at this length: 1 reverses to 100000000, which is 256, and 3 to
  // 110000000, which is 384.
  EXPECT_EQ(fft.bitReversed[1], 256);
  EXPECT_EQ(fft.bitReversed[3], 384);
  EXPECT_EQ(fft.bitReversed[511], 511);
  // Entry k is the angle +2 pi k / 512, so entry 128 is a quarter turn with imaginary part +1. The
  // cosine is compared with std::cos rather than 0, because pi / 2 is rounded and the result is
  // tiny but not zero.
  EXPECT_DOUBLE_EQ(fft.twiddles[128].re, std::cos(std::numbers::pi / 2));
  EXPECT_DOUBLE_EQ(fft.twiddles[128].im, 1.0);
}

// The transform against a direct DFT on random input, for every length 2 .. 512.
TEST(r2FFT, MatchesDirectDftForEveryLength) {
  const unsigned seed = 20261222;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int n = 2; n <= 512; n *= 2) {
    r2FFT fft;
    ASSERT_EQ(fft.Configure(n), 0);
    std::vector<std::complex<double>> x(n);
    for (auto& v : x) v = {u(rng), u(rng)};
    std::vector<fcmpx> data(n);
    for (int k = 0; k < n; ++k) {
      // Only the storage order is permuted; x keeps the time order that the direct sum needs.
      data[fft.bitReversed[k]] = {static_cast<float>(x[k].real()), static_cast<float>(x[k].imag())};
    }
    fft.Transform(data.data());
    double errorPower = 0.0, signalPower = 0.0;
    for (int k = 0; k < n; ++k) {
      std::complex<double> sum = 0.0;
      for (int t = 0; t < n; ++t) sum += x[t] * std::polar(1.0, -2.0 * std::numbers::pi * k * t / n);
      // Error is summed over all bins and compared with the total power, so a bin that happens to
      // be near zero cannot spoil the ratio.
      errorPower += std::norm(sum - std::complex<double>(data[k].re, data[k].im));
      signalPower += std::norm(sum);
    }
    EXPECT_LT(std::sqrt(errorPower / signalPower), 1e-5) << "n = " << n << " seed " << seed;
  }
}

// The receiver's figures rest on the transform's exact values: every pass
// must round as the plain radix-2 loop below does (twiddle index k * N / 2s
// for butterfly k of span s, products in double, each sum rounded to float).
void PlainRadix2(const r2FFT& fft, fcmpx* x) {
  const int n = fft.size;
  // The first pass has a twiddle of 1, so it needs no products and works directly on the floats.
  for (int i = 0; i + 1 < n; i += 2) {
    const fcmpx a = x[i];
    const fcmpx b = x[i + 1];
    x[i] = {a.re + b.re, a.im + b.im};
    x[i + 1] = {a.re - b.re, a.im - b.im};
  }
  for (int span = 2; span < n; span *= 2) {
    for (int j = 0; j < n; j += 2 * span) {
      for (int k = 0; k < span; ++k) {
        // For n = 8 and span 2 the index step is 8 / 4 = 2, so k = 1 takes entry 2, a quarter
        // turn.
        const wide_cmpx w = fft.twiddles[k * (n / (2 * span))];
        const fcmpx b = x[j + k + span];
        // This multiplies by the conjugate of the twiddle: the table holds positive angles, while
        // the forward transform needs negative ones.
        const double pre = b.re * w.re + b.im * w.im;
        const double pim = b.im * w.re - b.re * w.im;
        const fcmpx a = x[j + k];
        x[j + k + span] = {static_cast<float>(a.re - pre), static_cast<float>(a.im - pim)};
        x[j + k] = {static_cast<float>(a.re + pre), static_cast<float>(a.im + pim)};
      }
    }
  }
}

// Stricter than ==: zeros of opposite sign count as different.
bool SameBits(fcmpx a, fcmpx b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<fcmpx> RandomBlock(std::mt19937& rng, int n) {
  // Magnitudes over many octaves and exact zeros, so that rounding differs
  // from one order of operations to another.
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_int_distribution<int> octave(-20, 20);
  std::vector<fcmpx> x(n);
  for (auto& z : x) z = {std::ldexp(u(rng), octave(rng)), std::ldexp(u(rng), octave(rng))};
  // Puts a zero of each sign into the block, since a changed order of additions can show up in the
  // sign of a zero alone.
  x[n / 3] = {0.0f, -0.0f};
  return x;
}

TEST(r2FFT, RoundsExactlyAsThePlainRadix2Loop) {
  std::mt19937 rng(7);
  for (int n = 2; n <= 1024; n *= 2) {
    r2FFT fft;
    ASSERT_EQ(fft.Configure(n), 0);
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<fcmpx> x = RandomBlock(rng, n);
      std::vector<fcmpx> expected = x;
      PlainRadix2(fft, expected.data());
      fft.Transform(x.data());
      for (int k = 0; k < n; ++k) ASSERT_TRUE(SameBits(x[k], expected[k])) << "n " << n << " bin " << k;
    }
  }
}

// The bins of one residue hold exactly the full transform's values, for
// every modulus and residue (the receiver reads every fourth bin).
TEST(r2FFT, TransformBinsGivesTheFullTransformsValuesAtItsBins) {
  std::mt19937 rng(8);
  for (int n : {2, 8, 64, 512}) {
    r2FFT fft;
    ASSERT_EQ(fft.Configure(n), 0);
    for (int m = 1; m <= n; m *= 2) {
      // Small moduli are tested at every residue and large ones at a sample of them, to bound the
      // work. For m = 512 the step is 65, which gives 0, 65, up to 455: eight residues, odd and
      // even.
      for (int r = 0; r < m; r += (m > 8 ? m / 8 + 1 : 1)) {
        const std::vector<fcmpx> x = RandomBlock(rng, n);
        std::vector<fcmpx> full = x;
        fft.Transform(full.data());
        std::vector<fcmpx> part = x;
        fft.TransformBins(part.data(), m, r);
        // Checks just the bins r, r + m, r + 2m and so on; a caller must not rely on what the
        // other entries hold.
        for (int k = r; k < n; k += m) {
          ASSERT_TRUE(SameBits(part[k], full[k])) << "n " << n << " modulus " << m << " residue " << r << " bin " << k;
        }
      }
    }
  }
}

TEST(r2FFT, UnitImpulses) {
  constexpr int n = 512;
  r2FFT fft;
  ASSERT_EQ(fft.Configure(n), 0);
  std::vector<fcmpx> data(n, fcmpx{0, 0});
  // Sample 0 stays in place under bit reversal, so no table lookup is needed. An impulse there
  // gives 1 in every bin.
  data[0] = {1, 0};
  fft.Transform(data.data());
  for (int k = 0; k < n; ++k) {
    ASSERT_NEAR(data[k].re, 1.0f, 1e-6);
    ASSERT_NEAR(data[k].im, 0.0f, 1e-6);
  }
  const int bin = 37;
  std::fill(data.begin(), data.end(), fcmpx{0, 0});
  // Here the impulse is the input sample numbered 37 and t runs over the output bins. Bin t must
  // be a unit phasor at -2 pi * 37 * t / n, which fixes both the input order and the sign of the
  // exponent.
  data[fft.bitReversed[bin]] = {1, 0};
  fft.Transform(data.data());
  for (int t = 0; t < n; ++t) {
    const double angle = -2.0 * std::numbers::pi * bin * t / n;
    ASSERT_NEAR(data[t].re, std::cos(angle), 1e-5) << t;
    ASSERT_NEAR(data[t].im, std::sin(angle), 1e-5) << t;
  }
}

TEST(Walsh, SmallExamplesAndInverse) {
  float a[4] = {1, 0, 0, 0};
  WalshTransform(a, 4);
  EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float>{1, 1, 1, 1}));
  float b[4] = {0, 1, 0, 0};
  WalshTransform(b, 4);
  EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{-1, 1, -1, 1}));
  InverseWalshTransform(b, 4);
  // The inverse is not scaled: a round trip over four points returns four times the input.
  EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{0, 4, 0, 0}));
}

// Every sum of the inverse transform rounds as in the plain pass-by-pass
// loop (the decoders' decisions rest on these values).
TEST(Walsh, InverseRoundsExactlyAsThePlainPasses) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_int_distribution<int> octave(-12, 12);
  for (int n = 1; n <= 128; n *= 2) {
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<float> x(n);
      for (float& v : x) v = std::ldexp(u(rng), octave(rng));
      std::vector<float> expected = x;
      for (int s = 1; s < n; s *= 2) {
        for (int block = 0; block < n; block += 2 * s) {
          for (int i = block; i < block + s; ++i) {
            const float a = expected[i];
            const float b = expected[i + s];
            // The lower half is b - a, not a - b; swapping the operands would flip its sign. At n
            // = 1 there is no pass, and the data must come back unchanged.
            expected[i] = a + b;
            expected[i + s] = b - a;
          }
        }
      }
      InverseWalshTransform(x.data(), n);
      ASSERT_EQ(std::memcmp(x.data(), expected.data(), n * sizeof(float)), 0) << "n " << n << " trial " << trial;
    }
  }
}

// Closed forms: WalshTransform of a unit at k gives (-1)^popcount(k & ~i);
// InverseWalshTransform of a unit at k gives (-1)^popcount(i & ~k).
TEST(Walsh, ClosedFormsOver64Points) {
  constexpr int n = 64;
  for (int k = 0; k < n; ++k) {
    float fwd[n] = {};
    float inv[n] = {};
    fwd[k] = 1.0f;
    inv[k] = 1.0f;
    WalshTransform(fwd, n);
    InverseWalshTransform(inv, n);
    for (int i = 0; i < n; ++i) {
      // For k = 5 and i = 1, k & ~i is 4 with one bit set, so the forward sign is -1; i & ~k is 0,
      // so the inverse sign is +1.
      const float fwdSign = std::popcount(static_cast<unsigned>(k & ~i)) % 2 ? -1.0f : 1.0f;
      const float invSign = std::popcount(static_cast<unsigned>(i & ~k)) % 2 ? -1.0f : 1.0f;
      ASSERT_EQ(fwd[i], fwdSign) << "k " << k << " i " << i;
      ASSERT_EQ(inv[i], invSign) << "k " << k << " i " << i;
    }
    InverseWalshTransform(fwd, n);  // round trip gives n times the unit
    for (int i = 0; i < n; ++i) ASSERT_EQ(fwd[i], i == k ? n : 0.0f);
  }
}

TEST(CmpxOverlapWindow, RectangularOverlapAddAndFlush) {
  CmpxOverlapWindow w;
  // Blocks of four advance by two with no shape, so each block overlaps half of the one before it.
  ASSERT_EQ(w.Configure(4, 2, nullptr), 0);
  fcmpx_buff ones;
  ASSERT_EQ(ones.Reserve(4), 0);
  for (int i = 0; i < 4; ++i) ones.items[i] = {1, 0};
  ones.count = 4;

  ASSERT_EQ(w.Feed(ones), 0);
  ASSERT_EQ(w.out.count, 2);
  // The first block has no predecessor to overlap, so its samples come out as 1; later output sums
  // two blocks and gives 2.
  EXPECT_EQ(w.out.items[0].re, 1.0f);
  EXPECT_EQ(w.out.items[1].re, 1.0f);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(w.Feed(ones), 0);
    ASSERT_EQ(w.out.count, 2);
    EXPECT_EQ(w.out.items[0].re, 2.0f);
    EXPECT_EQ(w.out.items[1].re, 2.0f);
  }
  // Flush emits the half block still waiting. The second call returns zeros, which shows that the
  // tail was cleared and not sent twice.
  ASSERT_EQ(w.Flush(1), 0);
  ASSERT_EQ(w.out.count, 2);
  EXPECT_EQ(w.out.items[0].re, 1.0f);
  EXPECT_EQ(w.out.items[1].re, 1.0f);
  ASSERT_EQ(w.Flush(1), 0);
  EXPECT_EQ(w.out.items[0].re, 0.0f);
  EXPECT_EQ(w.out.items[1].re, 0.0f);
}

TEST(CmpxOverlapWindow, ShapedBlocksAndSeveralBlocksPerFeed) {
  const float shape[4] = {0.5f, 1.0f, 2.0f, 4.0f};
  CmpxOverlapWindow w;
  ASSERT_EQ(w.Configure(4, 2, shape), 0);
  fcmpx_buff in;
  ASSERT_EQ(in.Reserve(8), 0);
  for (int i = 0; i < 8; ++i) in.items[i] = {1, -1};
  // Eight samples are two blocks, and each yields one shift of two samples, hence four out. The
  // second block's own tail stays behind in the window.
  in.count = 8;
  ASSERT_EQ(w.Feed(in), 0);
  ASSERT_EQ(w.out.count, 4);
  // First block: 0.5, 1; second block adds the first's tail (2, 4).
  const float expected[4] = {0.5f, 1.0f, 2.5f, 5.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.out.items[i].re, expected[i]);
    EXPECT_EQ(w.out.items[i].im, -expected[i]);
  }
}

TEST(CmpxOverlapWindow, RefusesShiftLongerThanLength) {
  CmpxOverlapWindow w;
  // A shift beyond the block length would leave gaps that no block covers. The refused window
  // holds no tail storage.
  EXPECT_EQ(w.Configure(100, 512, nullptr), -1);
  EXPECT_EQ(w.tail, nullptr);
}

}  // namespace
