/*
 * Turns a snapshot of receiver and transmitter state into the status display's texts and needle
 * values. FormatStatus does the whole update in one pass, writing all seven panels and leaving
 * heard, tuning, snr3000, pttState and automaticMode as they were. StatusHint joins two of those
 * untouched texts separately.
 */
#include "station/sound/status.h"

#include <cmath>
#include <cstdio>

#include "base/snr_report.h"

namespace {

// Day of the week, 0 = Sunday, of a Gregorian date.
int Weekday(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the previous year, so the leap-year terms take in a leap day
  // only for dates after it.
  if (month < 3) year -= 1;
  const int m = (month >= 1 && month <= 12) ? month - 1 : 0;
  // For 22 Dec 2020: 2020 + 505 - 20 + 5 + 4 + 22 = 2536, and 2536 % 7 = 2, a Tuesday.
  int w = (year + year / 4 - year / 100 + year / 400 + offsets[m] + day) % 7;
  return w < 0 ? w + 7 : w;
}

template <typename... Args>
void Format(std::string& out, const char* pattern, Args... args) {
  char text[96];
  const int n = std::snprintf(text, sizeof text, pattern, args...);
  // snprintf returns the length the full text needs, which can exceed the buffer, so the count is
  // held to 95; an error gives an empty text.
  out.assign(text, n < 0 ? 0 : (n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
}

}  // namespace

void FormatUtcPanel(const CalendarTime& t, std::string& out) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int m = (t.month >= 1 && t.month <= 12) ? t.month - 1 : 0;
  Format(out, "%s %d %s - %02d:%02d:%02d UTC", days[Weekday(t.year, t.month, t.day)], t.day, months[m],
         t.hour, t.minute, t.second);
}

std::string StatusHint(const StationStatus& status) {
  if (status.tuning.empty()) return status.heard;
  if (status.heard.empty()) return status.tuning;
  return status.heard + "; " + status.tuning;
}

void FormatStatus(const StatusInputs& in, StationStatus& s) {
  s.rxOn = in.rxOn;
  s.modeIndex = in.modeIndex;
  s.longInterleave = in.longInterleave;

  s.panel[0] = in.rxOn ? "RX is ON" : "RX is OFF";
  if (!in.txOn) {
    s.panel[1] = "TX is OFF";
  } else if (in.txFlushing) {
    Format(s.panel[1], "Flushing: %d", in.playbackBuffersOut);
  } else {
    s.panel[1] = in.endRequested ? "Close RQ" : "TX is ON";
  }

  static const char* const bands[] = {"500 Hz", "1 kHz", "2 kHz"};
  const int band = (in.modeIndex >= 0 && in.modeIndex <= 2) ? in.modeIndex : 1;
  Format(s.panel[3], "%s, %s interleave", bands[band], in.longInterleave ? "long" : "short");

  if (in.txBufferLength < 1)
    s.panel[2] = "Empty";
  else
    Format(s.panel[2], "Buffer: %zu", in.txBufferLength);

  if (in.synchronized == 1) {
    // Pattern "0": whole hertz, halves away from zero.
    const double hz = std::isfinite(in.frequencyOffsetHz) ? std::round(in.frequencyOffsetHz) : 0.0;
    // An offset of -0.3 rounds to negative zero, which would print as "-0"; the comparison
    // replaces it with plain zero.
    Format(s.panel[4], "Offset: %.0f Hz", hz == 0.0 ? 0.0 : hz);
  } else {
    s.panel[4] = "Out of synch";
  }

  // Converting NaN or infinity to int is undefined, so such a quality becomes 0 first.
  const double quality = std::isfinite(in.syncQuality) ? in.syncQuality * 100.0 : 0.0;
  s.confidence = static_cast<int>(quality);
  double dB = 0.0;
  const std::string report = SnrReport(in.receivedSnr, dB);
  Format(s.snrLabel, "S/N (%s)", report.c_str());
  // The cast drops the fraction toward zero: -7.5 puts the needle at -7.
  s.snrNeedle = static_cast<int>(dB);

  FormatUtcPanel(in.utc, s.panel[5]);
  if (in.otherCall != nullptr && !in.otherCall->empty())
    Format(s.panel[6], "In QSO with: %s", in.otherCall->c_str());
  else
    s.panel[6] = "Not in QSO";
}
