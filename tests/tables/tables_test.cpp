// The mode parameters and the nine constant tables, regenerated from their
// defining formulas and checked entry by entry.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "mt63/tables.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Compared for exact equality with kSymbolWindowCoefficients below, so a digit changed in one
// place must be changed in the other.
const double kA[12] = {0.248782749,   0.416434388,    0.210798979,     0.0459663119,   0.0344826591,   0.0436773665,
                       0.0109545823, -0.00458114978, -0.00512450384, -0.00109469461, 0.000100534166, -0.000407222506};

// A cosine series centred on entry 256. There every cosine is 1 and the value is the plain sum of
// kA, 0.99999; at entry 0 the terms alternate in sign and nearly cancel.
double WindowFormula(int k) {
  double w = 0.0;
  for (int m = 0; m < 12; ++m) w += kA[m] * std::cos(kTwoPi * m * (k - 256) / 512.0);
  return w;
}

TEST(SymbolWindow, MatchesTheFormula) {
  const float* w = SymbolWindow();
  double sumA = 0.0;
  for (int m = 0; m < 12; ++m) {
    sumA += kA[m];
    EXPECT_EQ(kSymbolWindowCoefficients[m], kA[m]) << m;
  }
  EXPECT_NEAR(sumA, 0.99999, 1e-8);
  // The tolerance leaves room for float storage, which alone can be off by about 3e-8 for values
  // between 0.5 and 1.
  for (int k = 0; k < 512; ++k) ASSERT_NEAR(w[k], WindowFormula(k), 4e-8) << k;
}

TEST(SymbolWindow, Shape) {
  const float* w = SymbolWindow();
  EXPECT_NEAR(w[0], 0.0, 1e-9);
  EXPECT_NEAR(w[256], 0.99999, 1e-7);
  for (int t = 1; t < 256; ++t) ASSERT_EQ(w[256 - t], w[256 + t]) << t;
  // Sign changes between 46/47 and 117/118, and their mirrors.
  std::vector<int> changes;
  // Starts at 1 because w[0] is practically zero and its sign means nothing. Each recorded k is
  // the entry before the change, so the mirror of 46/47 is 465/466, recorded as 465.
  for (int k = 1; k < 511; ++k) {
    if ((w[k] < 0) != (w[k + 1] < 0)) changes.push_back(k);
  }
  EXPECT_EQ(changes, (std::vector<int>{46, 117, 394, 465}));
  int deepest = 0;
  for (int k = 1; k < 512; ++k) {
    if (w[k] < w[deepest]) deepest = k;
  }
  // The two minima mirror each other (512 - 94 = 418) and are equal, so either index is accepted.
  EXPECT_TRUE(deepest == 94 || deepest == 418) << deepest;
  EXPECT_NEAR(w[94], -0.0466277, 1e-6);
  EXPECT_EQ(w[94], w[418]);
  double sum = 0.0;
  for (int k = 0; k < 512; ++k) sum += w[k];
  // Over a full period every cosine term sums to zero, which leaves 512 * kA[0] = 127.377.
  EXPECT_NEAR(sum, 127.377, 5e-4);
  EXPECT_NEAR(w[64], -0.0181749, 1e-6);
  EXPECT_NEAR(w[128], 0.0562868, 1e-6);
  EXPECT_NEAR(w[192], 0.436526, 1e-6);
  EXPECT_NEAR(w[224], 0.786158, 1e-6);
}

// One band's response by transform bin: 1 from firstFull to lastFull, three partial bins on either
// side, 0 elsewhere. Both edge arrays run in rising bin order, so for 500 Hz below fills bins 5 to
// 7 and above fills 17 to 19.
struct BandCase {
  int bandwidth;
  const float* (*i)();
  const float* (*q)();
  int taps;
  int rate;
  int firstFull;
  int lastFull;
  double below[3];
  double above[3];
};

const BandCase kBands[] = {
    {500, BandShape500I, BandShape500Q, 128, 8, 8, 16, {0.029777, 0.267834, 0.737592}, {0.734754, 0.264983, 0.029212}},
    {1000, BandShape1000I, BandShape1000Q, 64, 4, 4, 12, {0.097087, 0.465053, 0.876915}, {0.698617, 0.231342, 0.022961}},
    {2000, BandShape2000I, BandShape2000Q, 64, 2, 4, 20, {0.055383, 0.340399, 0.785681}, {0.719343, 0.249147, 0.025862}},
};

class BandShapes : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandShapes, MatchTheInverseTransformOfTheResponse) {
  const BandCase& c = GetParam();
  const int L = c.taps;
  std::vector<double> r(L, 0.0);
  for (int m = c.firstFull; m <= c.lastFull; ++m) r[m] = 1.0;
  for (int t = 0; t < 3; ++t) {
    r[c.firstFull - 3 + t] = c.below[t];
    r[c.lastFull + 1 + t] = c.above[t];
  }
  const float* I = c.i();
  const float* Q = c.q();
  // Joins the 1/L of the inverse transform with the gain R / sqrt 2. For 1000 Hz this is 4 /
  // (1.41421 * 64) = 0.044194; times the response sum 11.391975 it gives the centre tap 0.503459.
  const double g = c.rate / (std::numbers::sqrt2 * L);
  for (int k = 0; k < L; ++k) {
    double wantI = 0.0;
    double wantQ = 0.0;
    for (int m = 0; m < L; ++m) {
      wantI += r[m] * std::cos(kTwoPi * m * (k - L / 2) / L);
      wantQ -= r[m] * std::sin(kTwoPi * m * (k - L / 2) / L);
    }
    ASSERT_NEAR(I[k], g * wantI, 1e-7) << c.bandwidth << " I[" << k << "]";
    ASSERT_NEAR(Q[k], g * wantQ, 1e-7) << c.bandwidth << " Q[" << k << "]";
  }
  // I symmetric, Q antisymmetric about the centre tap; entry 0 has no partner.
  for (int t = 1; t < L / 2; ++t) {
    ASSERT_NEAR(I[L / 2 - t], I[L / 2 + t], 1e-7) << t;
    ASSERT_NEAR(Q[L / 2 - t], -Q[L / 2 + t], 1e-7) << t;
  }
  EXPECT_NEAR(Q[L / 2], 0.0, 1e-7);
  // The response of g = I - jQ at m * 8000 / L Hz is (R / sqrt 2) * r_m.
  for (int m = 0; m < L; ++m) {
    double re = 0.0;
    double im = 0.0;
    for (int k = 0; k < L; ++k) {
      const double a = -kTwoPi * m * (k - L / 2) / L;
      re += I[k] * std::cos(a) - (-Q[k]) * std::sin(a);
      im += I[k] * std::sin(a) + (-Q[k]) * std::cos(a);
    }
    ASSERT_NEAR(re, c.rate / std::numbers::sqrt2 * r[m], 1e-5) << m;
    ASSERT_NEAR(im, 0.0, 1e-5) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, BandShapes, ::testing::ValuesIn(kBands));

TEST(BandShapes, TellingRows) {
  EXPECT_NEAR(BandShape500I()[64], 0.488971, 1e-6);
  EXPECT_NEAR(BandShape500I()[65], 0.401365, 1e-6);
  EXPECT_NEAR(BandShape500Q()[65], -0.268093, 1e-6);
  EXPECT_NEAR(BandShape1000I()[32], 0.503459, 1e-6);
  EXPECT_NEAR(BandShape1000Q()[33], -0.328562, 1e-6);
  EXPECT_NEAR(BandShape2000I()[32], 0.423730, 1e-6);
  EXPECT_NEAR(BandShape2000Q()[33], -0.333944, 1e-6);
}

// Running sum of the steps modulo depth, starting from row 0. The short steps 4, 5, 6, 7 give 0,
// 4, 9, 15, 22, and later 31 + 6 wraps to 5. The last of the 64 steps is not used.
std::vector<int> Rows(const int* steps, int depth) {
  std::vector<int> h(64, 0);
  for (int i = 0; i + 1 < 64; ++i) h[i + 1] = (h[i] + steps[i]) % depth;
  return h;
}

TEST(InterleaveSteps, TablesAndRows) {
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(ShortInterleaveSteps()[i], 4 + i % 4) << i;
    EXPECT_EQ(LongInterleaveSteps()[i], (i + 1) % 64) << i;
  }
  const std::vector<int> s = Rows(ShortInterleaveSteps(), 32);
  EXPECT_EQ(std::vector<int>(s.begin(), s.begin() + 13), (std::vector<int>{0, 4, 9, 15, 22, 26, 31, 5, 12, 16, 21, 27, 2}));
  std::vector<int> zeroRows;
  for (int i = 0; i < 64; ++i) {
    if (s[i] == 0) zeroRows.push_back(i);
  }
  // Four short steps add 22, so after 41 steps the sum is 10 * 22 + 4 = 224 = 7 * 32, which is row
  // 0 again.
  EXPECT_EQ(zeroRows, (std::vector<int>{0, 41}));
  const std::vector<int> l = Rows(LongInterleaveSteps(), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(l[i], i * (i + 1) / 2 % 64) << i;
  // Triangular numbers modulo a power of two do not repeat within one period, so with long
  // interleave each of the 64 entries has its own row.
  EXPECT_EQ(std::set<int>(l.begin(), l.end()).size(), 64u);
  EXPECT_EQ(InterleaveDepth(0), 32);
  EXPECT_EQ(InterleaveDepth(1), 64);
  EXPECT_EQ(InterleaveSteps(0), ShortInterleaveSteps());
  // A nonzero flag other than 1 also selects the long table.
  EXPECT_EQ(InterleaveSteps(7), LongInterleaveSteps());
}

struct ModeRow {
  int bandwidth, rate, firstCarrierBin, taps, samples, cwBin;
  double spacing, cwHz;
};

TEST(MT63Mode, ParametersByBandwidth) {
  const ModeRow rows[] = {{500, 8, 256, 128, 1600, 248, 7.8125, 484.375},
                          {1000, 4, 128, 64, 800, 120, 15.625, 468.75},
                          {2000, 2, 64, 64, 400, 56, 31.25, 437.5}};
  for (const ModeRow& r : rows) {
    const MT63ModeParams* m = MT63Mode(r.bandwidth);
    ASSERT_NE(m, nullptr) << r.bandwidth;
    EXPECT_EQ(m->rate, r.rate);
    EXPECT_EQ(m->firstCarrierBin, r.firstCarrierBin);
    EXPECT_EQ(m->bandTaps, r.taps);
    EXPECT_EQ(m->symbolSamples, r.samples);
    EXPECT_EQ(m->symbolSamples, kSymbolLen * m->rate);
    EXPECT_EQ(m->cwBin, r.cwBin);
    EXPECT_EQ(m->cwBin, (m->firstCarrierBin - 8) & 511);
    // Width of one bin of the 512-point transform at the reduced rate. For 1000 Hz it is 8000 / 4
    // / 512 = 3.90625 Hz, so bin 128 lies at 500 Hz and bin 120 at 468.75 Hz. These values are
    // exact in binary, which is why the comparisons need no tolerance.
    const double binHz = 8000.0 / m->rate / 512.0;
    EXPECT_EQ(m->cwBin * binHz, r.cwHz);
    // The 500 Hz mode comes closest to the limit, with its last carrier at 256 + 252 = 508.
    EXPECT_LT(m->firstCarrierBin + 4 * 63, 512);  // no carrier bin wraps
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ((m->firstCarrierBin + 4 * i) * binHz, 500 + i * r.spacing) << i;
      EXPECT_NE(m->firstCarrierBin + 4 * i, m->cwBin);
    }
  }
  EXPECT_EQ(MT63Mode(500)->bandShapeI, BandShape500I());
  EXPECT_EQ(MT63Mode(1000)->bandShapeQ, BandShape1000Q());
  EXPECT_EQ(MT63Mode(2000)->bandShapeI, BandShape2000I());
  // Unsupported bandwidths give null rather than the nearest mode, so callers have to check the
  // result.
  for (int bad : {0, 1500, -1000, 250, 4000}) EXPECT_EQ(MT63Mode(bad), nullptr) << bad;
}

}  // namespace
