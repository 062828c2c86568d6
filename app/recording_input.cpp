#include "app/recording_input.h"

void RecordingInput::Begin(const std::string& path) {
  if (&switched_.InUse() != &soundCard_) return;  // a recording is playing: it goes on
  recording_ = std::make_unique<FileCaptureDevice>(path, FilePacing::RealTime);
  want_ = Want::Recording;
  trailingSteps_ = 0;
}

RecordingInput::Step RecordingInput::Next(bool rxOn, bool captureOpen, bool playbackOpen,
                                          bool transmissionRequested, bool receiverLocked) {
  if (want_ == Want::Nothing && recording_ && &switched_.InUse() == recording_.get() && recording_->AtEnd() &&
      (!receiverLocked || ++trailingSteps_ >= kMaxTrailingSteps))
    want_ = Want::SoundCard;
  if (want_ == Want::Nothing) return Step::None;
  // A transmission keeps the device it has; the switch waits for reception.
  if (transmissionRequested || playbackOpen) return Step::None;
  if (rxOn) return Step::StopReceiving;
  if (captureOpen) return Step::None;  // still draining: the closed notice comes
  if (want_ == Want::Recording) {
    switched_.Use(*recording_);
  } else {
    switched_.Use(soundCard_);
    recording_.reset();
  }
  want_ = Want::Nothing;
  return Step::StartReceiving;
}

void RecordingInput::Abandon() {
  switched_.Use(soundCard_);
  recording_.reset();
  want_ = Want::Nothing;
}
