// The quadrature splitter and combiner with the real band tables.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "dsp/quadrature.h"
#include "mt63/tables.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Unit real tone at f Hz (8000 Hz) through QuadrSplit with the 1000 Hz tables.
std::vector<fcmpx> Split1000(double f, int samples) {
  QuadrSplit split;
  EXPECT_EQ(split.Configure(64, BandShape1000I(), BandShape1000Q(), 4), 0);
  float_buff in;
  EXPECT_EQ(in.Reserve(samples), 0);
  for (int n = 0; n < samples; ++n) in.items[n] = static_cast<float>(std::cos(kTwoPi * f * n / 8000.0));
  in.count = samples;
  EXPECT_EQ(split.Feed(in), 0);
  return std::vector<fcmpx>(split.out.items, split.out.items + split.out.count);
}

TEST(BandTables, SplitPassesAToneInTheBand) {
  const std::vector<fcmpx> z = Split1000(700.0, 4000);
  ASSERT_EQ(z.size(), 1000u);
  for (std::size_t m = 32; m + 1 < z.size(); ++m) {  // past the filter's start over zeros
    const std::complex<double> a(z[m].re, z[m].im);
    const std::complex<double> b(z[m + 1].re, z[m + 1].im);
    ASSERT_NEAR(std::abs(a), 1.414, 0.01) << m;
    // Turning at +700 Hz at the internal rate of 2000 Hz.
    ASSERT_NEAR(std::arg(b / a), kTwoPi * 700.0 / 2000.0, 1e-3) << m;
  }
}

TEST(BandTables, SplitSuppressesAToneOutsideTheBand) {
  const std::vector<fcmpx> z = Split1000(3000.0, 4000);
  double peak = 0.0;
  for (std::size_t m = 32; m < z.size(); ++m) peak = std::max(peak, std::hypot(double(z[m].re), double(z[m].im)));
  EXPECT_LT(20 * std::log10(peak / 1.414), -100.0) << peak;
}

TEST(BandTables, CombMakesTheToneBack) {
  QuadrComb comb;
  ASSERT_EQ(comb.Configure(64, BandShape1000I(), BandShape1000Q(), 4), 0);
  fcmpx_buff in;
  ASSERT_EQ(in.Reserve(1000), 0);
  for (int n = 0; n < 1000; ++n) {
    in.items[n] = {static_cast<float>(std::cos(kTwoPi * 700.0 * n / 2000.0)),
                   static_cast<float>(std::sin(kTwoPi * 700.0 * n / 2000.0))};
  }
  in.count = 1000;
  ASSERT_EQ(comb.Feed(in), 0);
  ASSERT_EQ(comb.out.count, 4000);
  // Amplitude and frequency from the correlation with a 700 Hz reference,
  // after the filter has filled.
  std::complex<double> z = 0.0;
  double peak = 0.0;
  for (int n = 200; n < 4000; ++n) {
    z += double(comb.out.items[n]) * std::polar(1.0, -kTwoPi * 700.0 * n / 8000.0);
    peak = std::max(peak, std::fabs(double(comb.out.items[n])));
  }
  EXPECT_NEAR(2.0 * std::abs(z) / 3800.0, 0.708, 0.005);
  EXPECT_NEAR(peak, 0.708, 0.01);
}

}  // namespace
