// The status bar's texts, the needles and the S/N label, from the station's
// state: every panel, the offset's rounding, the day and month names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "station/sound/status.h"

namespace {

// Each row edits a default StatusInputs, and FormatStatus must then give the expected text in the
// numbered panel. Rows with an empty edit pin the defaults: receiver off, buffer empty, 1 kHz long
// interleave, no partner. The first table covers panels 0 to 4 and 6; panel 5, the UTC time, has a
// test of its own that also calls FormatUtcPanel directly. The last test checks the needle values,
// the S/N label and the fields passed through.
struct PanelCase {
  const char* what;
  std::function<void(StatusInputs&)> set;
  int panel;
  const char* text;
};

TEST(StatusPanels, EveryPanelFromTheState) {
  // Rows point otherCall at these strings, so they must outlive the table's use.
  const std::string partner = "AB1CD", none;
  const PanelCase cases[] = {
      {"receiving", [](StatusInputs& in) { in.rxOn = true; }, 0, "RX is ON"},
      {"not receiving", [](StatusInputs&) {}, 0, "RX is OFF"},
      {"not transmitting", [](StatusInputs& in) { in.endRequested = true; }, 1, "TX is OFF"},
      {"transmitting", [](StatusInputs& in) { in.txOn = true; }, 1, "TX is ON"},
      {"end asked for",
       [](StatusInputs& in) {
         in.txOn = true;
         // An end request changes the text only while transmitting; the row above sets it with TX
         // off and still expects "TX is OFF".
         in.endRequested = true;
       },
       1, "Close RQ"},
      {"flushing",
       [](StatusInputs& in) {
         // With all three flags set, flushing wins over "Close RQ".
         in.txOn = in.txFlushing = in.endRequested = true;
         in.playbackBuffersOut = 12;
       },
       1, "Flushing: 12"},
      {"buffer empty", [](StatusInputs&) {}, 2, "Empty"},
      {"buffer", [](StatusInputs& in) { in.txBufferLength = 12; }, 2, "Buffer: 12"},
      {"500 short",
       [](StatusInputs& in) {
         in.modeIndex = 0;
         in.longInterleave = 0;
       },
       3, "500 Hz, short interleave"},
      {"1000 long", [](StatusInputs&) {}, 3, "1 kHz, long interleave"},
      {"2000 long", [](StatusInputs& in) { in.modeIndex = 2; }, 3, "2 kHz, long interleave"},
      {"unknown index", [](StatusInputs& in) { in.modeIndex = 7; }, 3, "1 kHz, long interleave"},
      {"out of synch", [](StatusInputs& in) { in.frequencyOffsetHz = 12.0f; }, 4, "Out of synch"},
      {"offset half up",
       [](StatusInputs& in) {
         in.synchronized = 1;
         // Halves round away from zero: 2.5 gives 3, where rounding to even would give 2.
         in.frequencyOffsetHz = 2.5f;
       },
       4, "Offset: 3 Hz"},
      {"offset half down",
       [](StatusInputs& in) {
         in.synchronized = 1;
         // The mirror case: adding a half and flooring would give -2 here, not -3.
         in.frequencyOffsetHz = -2.5f;
       },
       4, "Offset: -3 Hz"},
      {"offset below a half",
       [](StatusInputs& in) {
         in.synchronized = 1;
         in.frequencyOffsetHz = -7.49f;
       },
       4, "Offset: -7 Hz"},
      {"offset near zero, negative",
       [](StatusInputs& in) {
         in.synchronized = 1;
         // Rounds to zero and must lose its sign, so "-0 Hz" is wrong.
         in.frequencyOffsetHz = -0.4f;
       },
       4, "Offset: 0 Hz"},
      {"offset not a number",
       [](StatusInputs& in) {
         in.synchronized = 1;
         // Converting NaN to an integer is undefined in C++, so the formatter has to catch it
         // first; 0 is the agreed result.
         in.frequencyOffsetHz = std::nanf("");
       },
       4, "Offset: 0 Hz"},
      {"no partner", [](StatusInputs&) {}, 6, "Not in QSO"},
      {"empty partner", [&](StatusInputs& in) { in.otherCall = &none; }, 6, "Not in QSO"},
      {"partner", [&](StatusInputs& in) { in.otherCall = &partner; }, 6, "In QSO with: AB1CD"},
  };
  for (const PanelCase& c : cases) {
    // Fresh inputs and status for each row, so no row can pass on what an earlier one left behind.
    StatusInputs in;
    c.set(in);
    StationStatus s;
    FormatStatus(in, s);
    EXPECT_EQ(s.panel[c.panel], c.text) << c.what;
  }
}

// The rows give no weekday, so it has to come from the date. 1900 was no leap year, which makes 1
// March a Thursday, and second 60 is printed as it stands, not carried into the next minute.
TEST(StatusPanels, UtcPanelWithEveryDayAndMonthName) {
  const struct {
    CalendarTime t;
    const char* text;
  } cases[] = {
      {{2026, 1, 4, 0, 0, 0}, "Sun 4 Jan - 00:00:00 UTC"},    {{2026, 2, 2, 23, 59, 59}, "Mon 2 Feb - 23:59:59 UTC"},
      {{2026, 3, 3, 3, 4, 5}, "Tue 3 Mar - 03:04:05 UTC"},    {{2026, 4, 1, 12, 0, 0}, "Wed 1 Apr - 12:00:00 UTC"},
      {{2026, 5, 7, 1, 2, 3}, "Thu 7 May - 01:02:03 UTC"},    {{2026, 6, 5, 6, 7, 8}, "Fri 5 Jun - 06:07:08 UTC"},
      {{2026, 7, 4, 9, 10, 11}, "Sat 4 Jul - 09:10:11 UTC"},  {{2026, 8, 9, 0, 0, 1}, "Sun 9 Aug - 00:00:01 UTC"},
      {{2026, 9, 14, 0, 1, 0}, "Mon 14 Sep - 00:01:00 UTC"},  {{2026, 10, 13, 1, 0, 0}, "Tue 13 Oct - 01:00:00 UTC"},
      {{2026, 11, 18, 2, 2, 2}, "Wed 18 Nov - 02:02:02 UTC"}, {{2026, 12, 22, 3, 4, 5}, "Tue 22 Dec - 03:04:05 UTC"},
      {{2024, 2, 29, 0, 0, 0}, "Thu 29 Feb - 00:00:00 UTC"},  {{2000, 1, 1, 0, 0, 0}, "Sat 1 Jan - 00:00:00 UTC"},
      {{1900, 3, 1, 0, 0, 60}, "Thu 1 Mar - 00:00:60 UTC"},
  };
  for (const auto& c : cases) {
    std::string out;
    FormatUtcPanel(c.t, out);
    EXPECT_EQ(out, c.text);
    StatusInputs in;
    // The same time through FormatStatus must give the same text as the direct call.
    in.utc = c.t;
    StationStatus s;
    FormatStatus(in, s);
    EXPECT_EQ(s.panel[5], c.text);
  }
}

TEST(StatusPanels, NeedlesLabelAndChecks) {
  StatusInputs in;
  in.rxOn = true;
  in.modeIndex = 2;
  in.longInterleave = 0;
  // This is 99.9 percent, so rounding would show 100 and only truncation gives 99.
  in.syncQuality = 0.999f;
  in.receivedSnr = 34.0;  // 30.1 dB
  StationStatus s;
  FormatStatus(in, s);
  EXPECT_EQ(s.confidence, 99);  // truncated
  EXPECT_EQ(s.snrNeedle, 30);
  EXPECT_EQ(s.snrLabel, "S/N (9+3 dB)");
  EXPECT_TRUE(s.rxOn);
  EXPECT_EQ(s.modeIndex, 2);
  EXPECT_EQ(s.longInterleave, 0);
  // The same s is used again, so the 99, the 30 and the old label must be overwritten, not merely
  // left unset.
  in.syncQuality = std::nanf("");
  // A ratio this low rests the needle at 0, and the label then drops its "dB".
  in.receivedSnr = 2.5;
  FormatStatus(in, s);
  EXPECT_EQ(s.confidence, 0);
  EXPECT_EQ(s.snrNeedle, 0);
  EXPECT_EQ(s.snrLabel, "S/N (0)");
}

}  // namespace
