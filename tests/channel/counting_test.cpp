// How the measurement programs count character errors and find the 1 % point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bench/modem/measure_common.h"

namespace {

// Reference "PPP" + counted text + "EEE"; only the middle part is counted.
TEST(Align, CountsOnlyTheMeasuredText) {
  const std::string ref = "PPPhello worldEEE";
  const int from = 3, to = 14;
  const struct {
    const char* shown;
    int errors, leadingJunk, trailingJunk;
  } cases[] = {
      {"PPPhello worldEEE", 0, 0, 0},
      {"hello world", 0, 0, 0},            // preamble and end marker lost: free
      {"xy#hello world", 0, 3, 0},         // junk before: free
      {"hello worldEEE%%", 0, 0, 2},       // junk after: free
      {"hallo world", 1, 0, 0},            // substitution
      {"hello wrld", 1, 0, 0},             // lost character
      {"hello  world", 1, 0, 0},           // inserted character
      {"ello world", 1, 0, 0},             // first counted character lost
      {"hello worl", 1, 0, 0},             // last counted character lost
      {"", 11, 0, 0},                      // nothing shown
      {"PPP", 11, -1, -1},                 // (where the three P belong is a tie)
  };
  for (const auto& c : cases) {
    const auto a = measure::Align(ref, from, to, c.shown);
    EXPECT_EQ(a.errors, c.errors) << '"' << c.shown << '"';
    EXPECT_EQ(a.counted, 11);
    if (c.leadingJunk < 0) continue;
    EXPECT_EQ(a.leadingJunk, c.leadingJunk) << '"' << c.shown << '"';
    EXPECT_EQ(a.trailingJunk, c.trailingJunk) << '"' << c.shown << '"';
  }
}

TEST(Align, LastMatchedReferenceCharacter) {
  const std::string ref = "text\r*EOT*\r";
  const int n = static_cast<int>(ref.size());
  EXPECT_EQ(measure::Align(ref, 0, n, "text\r*EOT*\r").lastMatchedRef, n - 1);
  EXPECT_EQ(measure::Align(ref, 0, n, "text\r*EO").lastMatchedRef, n - 4);  // three lost at the end
  EXPECT_EQ(measure::Align(ref, 0, n, "").lastMatchedRef, -1);
  const auto a = measure::Align(ref, 0, n, "##text");
  EXPECT_EQ(a.firstMatchShown, 2);
}

TEST(CrossingSnr, InterpolatesInLogCer) {
  const std::vector<double> snr = {-10, -9, -8, -7};
  // 10 % at -9, 0.1 % at -8: 1 % lies half way in log CER.
  EXPECT_NEAR(measure::CrossingSnr(snr, {0.9, 0.1, 0.001, 0.0}, 0.01), -8.5, 1e-9);
  // To zero: linear.
  EXPECT_NEAR(measure::CrossingSnr(snr, {0.9, 0.02, 0.0, 0.0}, 0.01), -8.5, 1e-9);
  EXPECT_TRUE(std::isnan(measure::CrossingSnr(snr, {0.9, 0.5, 0.3, 0.2}, 0.01)));
  EXPECT_TRUE(std::isinf(measure::CrossingSnr(snr, {0.0, 0.0, 0.0, 0.0}, 0.01)));
}

// The transmission ends as the station ends one: text, interleaveDepth idle
// symbols, the jam symbol and the window tail.
TEST(Transmission, LengthOfAStationTransmission) {
  for (const auto& mode : measure::AllModes()) {
    const auto audio = measure::Transmission(mode, "abc", 1);
    const size_t symbol = static_cast<size_t>(1600 * 500 / mode.bandwidth);
    EXPECT_EQ(audio.size(), (3 + mode.Depth() + 2) * symbol) << mode.name;
  }
}

// At a comfortable S/N the whole chain shows the text exactly.
TEST(Receive, CleanCopyAtTenDecibels) {
  const auto& mode = measure::AllModes()[3];  // 1000L
  const std::string ref = measure::RandomText(32, 1) + measure::RandomText(40, 2) + "\r*EOT*\r";
  channel::ChannelSettings s;
  s.snrDb = 10.0;
  s.seed = 9;
  const auto audio = channel::ApplyChannel(measure::Transmission(mode, ref, 3), s, 0.7, 6.4);
  const auto rec = measure::Receive(mode, audio);
  const auto a = measure::Align(ref, 32, 72, rec.shown);
  EXPECT_EQ(a.errors, 0) << rec.shown;
  EXPECT_GT(rec.firstLockAt, 0.7);
}

}  // namespace
