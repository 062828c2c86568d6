// The station's watch over the modes: the automatic mode detection beside
// the station's receiver, and the S/N in 3000 Hz of what it copies.
//
// The detector (the receivers of all six modes) hears every captured block
// beside the station's own receiver. The mode heard is the one the detector
// names (ModeDetector::Named): from the signal's interleave soon after its
// receiver locks, then the one whose text it follows. With Mode > Automatic
// (receive) off, a signal heard in another mode than the selected one is
// hinted ("MT63 2000S heard"); one in the selected mode is the station's own
// business and hints nothing. With it on, the detector's text is what the
// receive window shows (only what the followed receiver shows), the status
// shows the named receiver's figures, and the mode heard becomes the
// station's mode, so that an answer goes out in the mode of the station
// heard.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dsp/buffers.h"
#include "mt63/mode_detector.h"
#include "mt63/modem_mode.h"
#include "mt63/mt63rx.h"
#include "mt63/snr_meter.h"
#include "station/mode.h"
#include "station/sound/status.h"

class ModeWatch {
 public:
  // mode and stationRx are borrowed; show receives the characters the
  // detector shows in automatic mode (the receive window's ShowChar with the
  // flag for a good character).
  ModeWatch(ModeSelection& mode, const MT63rx& stationRx, std::function<void(uint8_t)> show);
  ModeWatch(const ModeWatch&) = delete;
  ModeWatch& operator=(const ModeWatch&) = delete;

  // Mode > Automatic (receive).
  void SetAutomatic(bool on);
  bool Automatic() const { return automatic_; }

  // One captured block, after the station's receiver has run on it. True
  // when the detector's text replaces the receiver's (automatic mode).
  // Allocates nothing.
  bool OnCapture(const float_buff& samples);
  // A start of reception: the detector and the meter start afresh.
  void Restart();

  // The receiver whose figures the status shows: the detector's receiver of
  // the mode heard in automatic mode, null otherwise (the station's own).
  const MT63rx* StatusReceiver() const;
  // "MT63 2000S heard" while the detector names a signal in another mode
  // than the station's; empty otherwise (always empty in automatic mode).
  const std::string& Hint() const { return hint_; }
  // S/N in 3000 Hz in dB of the signal the station copies, NaN while there
  // is none to measure.
  double Snr3000Db() const;
  // The mode detected last since the station started (it stays after the
  // signal ends).
  std::optional<ModemMode> DetectedMode() const;
  // Fills status.automaticMode, heard and snr3000 (no allocation once the
  // strings have grown to their texts).
  void CompleteStatus(StationStatus& status) const;
  // The station's mode now.
  ModemMode StationMode() const { return ModemMode::FromIndex(mode_.modeIndex, mode_.longInterleave); }

 private:
  void UpdateHint();

  ModeSelection& mode_;
  const MT63rx& stationRx_;
  std::function<void(uint8_t)> show_;
  ModeDetector detector_;
  SnrMeter meter_;  // the station's receiver
  bool ready_ = false;
  bool automatic_ = false;
  int lastDetected_ = -1;
  int hinted_ = -1;
  std::string hint_;
};
