/*
 * Runs the detector beside the station's receiver and turns what it names into shown text, a mode
 * change or a hint. Configuration happens once, at construction; when it or a later restart fails,
 * ready_ stays false and captured blocks are ignored from then on. OnCapture feeds the meter and
 * the detector, acts on the result and then refreshes the hint. The status methods read the state
 * the last block left.
 */
#include "app/mode_watch.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

ModeWatch::ModeWatch(ModeSelection& mode, const MT63rx& stationRx, std::function<void(uint8_t)> show)
    : mode_(mode), stationRx_(stationRx), show_(std::move(show)) {
  ready_ = detector_.Configure(ModeDetector::kAllModes, ModeSelection::kIntegration) == 0 && meter_.Configure() == 0;
  hint_.reserve(32);
}

void ModeWatch::SetAutomatic(bool on) {
  automatic_ = on;
  UpdateHint();
}

void ModeWatch::Restart() {
  if (!ready_) return;
  ready_ = detector_.Restart() == 0;
  meter_.Reset();
  UpdateHint();
}

bool ModeWatch::OnCapture(const float_buff& samples) {
  if (!ready_) return false;
  meter_.Feed(samples.items, samples.count, stationRx_.IsSynchronized() == 1 ? 1u : 0u);
  detector_.ProcessAudio(samples);
  const int heard = detector_.Named();
  if (heard >= 0) lastDetected_ = heard;
  if (automatic_) {
    for (int i = 0; i < detector_.output.count; ++i) {
      if (show_) show_(static_cast<uint8_t>(detector_.output.items[i]));
    }
    // The station takes the mode heard, so that an answer goes out in it.

    if (heard >= 0 && !(ModeDetector::Mode(heard) == StationMode())) {
      // Reached only when the mode heard differs from the station's, so ChangeMode runs once for a
      // switch and not on every block.
      const ModemMode mode = ModeDetector::Mode(heard);
      mode_.modeIndex = mode.Index();
      mode_.longInterleave = mode.InterleaveFlag();
      mode_.ChangeMode();
    }
  }
  UpdateHint();
  return automatic_;
}

void ModeWatch::UpdateHint() {
  const int heard = detector_.Named();
  // With the station in 1000 long and 2000 short named, this is the index of 2000 short. Automatic
  // mode, no name or an equal mode give -1, which empties the hint.
  const int hinted = !automatic_ && heard >= 0 && !(ModeDetector::Mode(heard) == StationMode()) ? heard : -1;
  if (hinted == hinted_) return;
  hinted_ = hinted;
  hint_.clear();
  if (hinted >= 0) hint_ = "MT63 " + ModeDetector::Mode(hinted).Name() + " heard";
}

const MT63rx* ModeWatch::StatusReceiver() const {
  if (!automatic_ || !ready_ || detector_.Named() < 0) return nullptr;
  return &detector_.Receiver(detector_.Named());
}

double ModeWatch::Snr3000Db() const {
  if (!ready_) return std::numeric_limits<double>::quiet_NaN();
  if (automatic_) {
    // Until a mode is named, the one merely detected is measured; with neither, m is -1 and the
    // result NaN.
    const int m = detector_.Named() >= 0 ? detector_.Named() : detector_.Detected();
    return m >= 0 ? detector_.SnrDb3000(m) : std::numeric_limits<double>::quiet_NaN();
  }
  const ModemMode station = StationMode();
  return meter_.SnrDb(0, station.bandwidth, stationRx_.FrequencyOffsetHz());
}

void ModeWatch::CompleteStatus(StationStatus& status) const {
  status.automaticMode = automatic_;
  status.heard = hint_;
  const double snr = Snr3000Db();
  char text[40];
  // NaN fails this test and prints as "--"; 12.34 prints as "+12.3", with the sign even when
  // positive.
  if (std::isfinite(snr)) {
    std::snprintf(text, sizeof text, "S/N in 3 kHz: %+.1f dB", snr);
  } else {
    std::snprintf(text, sizeof text, "S/N in 3 kHz: --");
  }
  status.snr3000 = text;
}

std::optional<ModemMode> ModeWatch::DetectedMode() const {
  if (lastDetected_ < 0) return std::nullopt;
  return ModeDetector::Mode(lastDetected_);
}
