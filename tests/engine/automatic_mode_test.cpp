// Automatic reception and the hint of a signal in another mode, on two whole
// stations over the loopback link.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/engine/harness.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// B listens in "Automatic (receive)" while set to 1000L; A calls in 2000S.
// B takes 2000S as its mode (the status bar says so) before any of A's text
// shows, shows A's text, and its answer goes out in 2000S, which A, fixed in
// that mode, copies.
TEST(AutomaticMode, FollowsTheStationHeardAndAnswersInItsMode) {
  StationPair pair("2000S", 10.0, 30.0);
  SCOPED_TRACE("seed " + std::to_string(pair.seed));
  ASSERT_TRUE(pair.b.core.SelectMode("1000L"));
  ASSERT_TRUE(pair.b.core.SelectMode(StationCore::kAutomaticModeName));
  EXPECT_TRUE(pair.b.core.AutomaticMode());
  const std::string before = pair.b.Received();
  pair.a.core.Type("CQ CQ DE AAA1 IN THE WIDE MODE PSE K\r\n");
  ASSERT_TRUE(pair.RunUntil([&] { return pair.a.engine().TxOn(); }, 5));
  pair.a.core.EndTransmission();
  bool named = false;
  std::string shownWhenNamed;
  ASSERT_TRUE(pair.RunUntil(
      [&] {
        if (!named && pair.b.core.Mode().Name() == "2000S") {
          named = true;
          shownWhenNamed = pair.b.Received();
        }
        return Contains(pair.b.Received(), "*EOT*") && !pair.a.engine().TxOn() && pair.a.engine().RxOn();
      },
      60))
      << pair.b.Received();
  EXPECT_TRUE(named);
  EXPECT_EQ(shownWhenNamed, before);
  EXPECT_TRUE(Contains(pair.b.Received(), "CQ CQ DE AAA1 IN THE WIDE MODE PSE K")) << pair.b.Received();
  ASSERT_TRUE(pair.b.core.DetectedMode().has_value());
  EXPECT_EQ(pair.b.core.DetectedMode()->Name(), "2000S");
  EXPECT_EQ(pair.b.core.Mode().Name(), "2000S");
  EXPECT_EQ(pair.b.engine().Status().panel[3], "2 kHz, short interleave");
  EXPECT_EQ(pair.b.core.HeardHint(), "");
  // The S/N in 3000 Hz of what B copied: the link's 10 dB.
  const double snr = pair.b.core.Snr3000Db();
  EXPECT_TRUE(std::isfinite(snr));
  EXPECT_NEAR(snr, 10.0, 1.5);
  // The same in the status every front end shows, beside the mark of
  // automatic reception.
  const StationStatus& status = pair.b.engine().Status();
  EXPECT_TRUE(status.automaticMode);
  EXPECT_EQ(status.heard, "");
  double shown = 0.0;
  ASSERT_EQ(std::sscanf(status.snr3000.c_str(), "S/N in 3 kHz: %lf dB", &shown), 1) << status.snr3000;
  EXPECT_NEAR(shown, snr, 0.05);

  ASSERT_TRUE(pair.Transmit(pair.b, "AAA1 DE BBB2 QSL\r\n"));
  EXPECT_TRUE(pair.RunUntilShown(pair.a, "AAA1 DE BBB2 QSL", 20)) << pair.a.Received();
  // Choosing a mode by name ends automatic reception.
  ASSERT_TRUE(pair.b.core.SelectMode("500L"));
  EXPECT_FALSE(pair.b.core.AutomaticMode());
  EXPECT_EQ(pair.b.core.Mode().Name(), "500L");
}

// B fixed in 1000L does not copy A's 2000S, but its status hints at it while
// the signal is there; in the same mode there is no hint.
TEST(AutomaticMode, HintsASignalInAnotherModeOnly) {
  for (const char* bMode : {"1000L", "2000S"}) {
    SCOPED_TRACE(bMode);
    StationPair pair("2000S", 10.0);
    ASSERT_TRUE(pair.b.core.SelectMode(bMode));
    bool hinted = false;
    std::string hint;
    pair.a.core.Type("CQ CQ DE AAA1 IN THE WIDE MODE PSE K\r\n");
    ASSERT_TRUE(pair.RunUntil([&] { return pair.a.engine().TxOn(); }, 5));
    pair.a.core.EndTransmission();
    ASSERT_TRUE(pair.RunUntil(
        [&] {
          if (!pair.b.core.HeardHint().empty()) {
            hinted = true;
            hint = pair.b.core.HeardHint();
            EXPECT_EQ(pair.b.engine().Status().heard, hint);
          }
          return !pair.a.engine().TxOn() && pair.a.engine().RxOn();
        },
        60));
    pair.Run(8);
    const bool other = std::string(bMode) != "2000S";
    EXPECT_EQ(hinted, other);
    if (other) {
      EXPECT_EQ(hint, "MT63 2000S heard");
      EXPECT_FALSE(Contains(pair.b.Received(), "WIDE MODE")) << pair.b.Received();
    } else {
      EXPECT_TRUE(Contains(pair.b.Received(), "WIDE MODE")) << pair.b.Received();
    }
    // Gone once the signal has been gone for a while.
    EXPECT_EQ(pair.b.core.HeardHint(), "");
    EXPECT_EQ(pair.b.engine().Status().heard, "");
  }
}

}  // namespace
