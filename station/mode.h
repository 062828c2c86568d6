// Mode selection: the one MT63 mode that receiver and transmitter share, and
// ChangeMode, which applies it to both.
#pragma once

#include <string>

#include "mt63/mt63rx.h"
#include "mt63/mt63tx.h"

class ModeSelection {
 public:
  static constexpr int kIntegration = MT63rx::kClassicIntegration;  // symbols; the mode detector's
  // The receiver's integration when the Integration setting is not connected
  // or outside kMinIntegration .. kMaxIntegration (see docs/receiver.md).
  static constexpr int kDefaultIntegration = MT63rx::kDefaultIntegration;
  static constexpr int kMinIntegration = 4;
  static constexpr int kMaxIntegration = 64;
  // The integration the receiver takes for a setting.
  static int ReceiverIntegration(int setting);

  // rx and tx are borrowed. sink receives the spectrum of every sync window
  // (the waterfall); it may be empty and may be set later.
  ModeSelection(MT63rx& rx, MT63tx& tx, SpectrumSink sink = {});

  int modeIndex = 1;       // 0, 1, 2: 500, 1000, 2000 Hz bandwidth
  int longInterleave = 1;  // 0 short (32 symbols), 1 long (64 symbols)
  std::string cwIdText;    // CW identification for the next transmission; empty for none
  SpectrumSink spectrumSink;
  // How the receiver works (demodulator, synchronizer); applied by ChangeMode.
  MT63rxOptions rxOptions;
  // The Integration setting (borrowed; read at every ChangeMode), or null.
  const int* integrationSetting = nullptr;

  // Bandwidth in Hz of a mode index; an index outside 0..2 gives 1000.
  static int Bandwidth(int modeIndex);

  // Configures the receiver (rxOptions, bandwidth, interleave, the
  // integration of the setting, the spectrum sink) and the transmitter (bandwidth, interleave, cwIdText when
  // not empty) afresh: both restart from their initial state, in the middle of
  // a transmission too.
  void ChangeMode();

 private:
  MT63rx& rx_;
  MT63tx& tx_;
};
