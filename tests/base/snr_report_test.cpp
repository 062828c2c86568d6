// S/N to decibels and to the signal report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/snr_report.h"

namespace {

struct SnrCase {
  double snr;
  // The rows fit 20 log10(snr - 2), held at 0 for an snr of 3 or less and for NaN: 4 gives 20
  // log10(2) = 6.02.
  double dB;
  // One S unit for each whole 3 dB up to 9; from 30 dB the excess over 27 dB follows, so 46.02
  // gives "9+19 dB".
  const char* report;
};

class SnrReports : public testing::TestWithParam<SnrCase> {};

TEST_P(SnrReports, DecibelsAndReport) {
  const SnrCase& c = GetParam();
  // No row expects -1, so a call that leaves dB unwritten fails.
  double dB = -1;
  EXPECT_EQ(SnrReport(c.snr, dB), c.report) << "snr " << c.snr;
  EXPECT_NEAR(dB, c.dB, 0.005) << "snr " << c.snr;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    SnrReport, SnrReports,
    testing::Values(SnrCase{2.5, 0, "0"}, SnrCase{3, 0, "0"}, SnrCase{4, 6.02, "2"},
                    SnrCase{6, 12.04, "4"}, SnrCase{34, 30.10, "9+3 dB"},
                    SnrCase{202, 46.02, "9+19 dB"}, SnrCase{kNaN, 0, "0"},
                    SnrCase{-5, 0, "0"}, SnrCase{0, 0, "0"},
                    SnrCase{-std::numeric_limits<double>::infinity(), 0, "0"},
                    // 20 log10(29.6) = 29.43: S 9 exactly, no "+".
                    SnrCase{31.6, 29.43, "9"},
                    // a = 100: 40 dB, thirteen S units.
                    SnrCase{102, 40, "9+13 dB"}));

TEST(SnrReport, InfiniteSnrGivesAFiniteReport) {
  double dB = 0;
  const std::string report = SnrReport(std::numeric_limits<double>::infinity(), dB);
  EXPECT_TRUE(std::isfinite(dB));
  // 20 log10 of the largest finite double is about 6165.
  EXPECT_GT(dB, 6000);
  EXPECT_EQ(report.rfind("9+", 0), 0u) << report;
  EXPECT_EQ(report.substr(report.size() - 3), " dB");
}

}  // namespace
