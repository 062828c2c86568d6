// The texts of the status bar, the needles and the S/N label, formatted
// without a toolkit so that the window and the console station show the
// same thing.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "base/clock.h"

// What the status display is made from, read after the receiver's last block.
struct StatusInputs {
  bool rxOn = false;
  bool txOn = false;
  bool txFlushing = false;
  bool endRequested = false;
  int playbackBuffersOut = 0;
  std::size_t txBufferLength = 0;
  int modeIndex = 1;        // 0, 1, 2: 500, 1000, 2000 Hz
  int longInterleave = 1;   // 0 short, 1 long
  int synchronized = 0;     // IsSynchronized()
  float frequencyOffsetHz = 0.0f;
  float syncQuality = 0.0f; // 0 .. 1
  double receivedSnr = 0.0;
  CalendarTime utc;
  const std::string* otherCall = nullptr;  // the QSO partner, or null / empty
};

struct StationStatus {
  static constexpr int kPanels = 7;
  std::array<std::string, kPanels> panel;  // the status bar, panels 0 .. 6
  int confidence = 100;                    // CGaugeConfidence, percent
  int snrNeedle = 0;                       // CGaugeSNR, dB
  std::string snrLabel = "D=";             // LabelM
  bool rxOn = false;                       // Receive > Start / Stop, ButtonStartRx
  int modeIndex = 1;                       // checked Mode menu items
  int longInterleave = 1;
  // Mode > Automatic (receive) checked.
  bool automaticMode = false;
  // "MT63 2000S heard" while a signal in another mode than the selected one
  // is copied (automatic reception off); empty otherwise.
  std::string heard;
  // "Signal off the tuning range: 300 Hz high" while the receiver copies a
  // signal beyond the offsets its decoder aligns ("...: too low" before the
  // offset is known); empty otherwise. Shown beside the hint above.
  std::string tuning;
  // For the S/N tooltip: "S/N in 3 kHz: -7.5 dB", the signal-to-noise ratio
  // in 3000 Hz of the signal received, or "S/N in 3 kHz: --" while there is
  // none to measure.
  std::string snr3000 = "S/N in 3 kHz: --";
  std::string pttState;                    // "" (no PTT), "PTT OK" or "PTT failed: reason"
};

// The hint field's text: heard and tuning, either or both ("; " between).
std::string StatusHint(const StationStatus& status);

// Rewrites every text of status from in. The strings keep their storage
// from one call to the next, so a steady display obtains no memory.
void FormatStatus(const StatusInputs& in, StationStatus& status);

// Panel 5: "ddd d MMM - hh:mm:ss UTC", English day and month abbreviations
// ("Tue 22 Dec - 03:04:05 UTC"), written into out.
void FormatUtcPanel(const CalendarTime& t, std::string& out);
