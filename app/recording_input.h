// Receiving from a recording for a while: the capture device the engine
// drives is a switch between the sound card and a recording played at real
// time. The switch is thrown only while the capture device is closed. The
// station goes back to the sound card by itself once the recording has
// played and the receiver has let go of its signal (the text still in the
// receiver's interleave comes out in the silence that follows the
// recording), or at the latest kMaxTrailingSteps steps after the end.
#pragma once

#include <memory>
#include <string>

#include "station/sound/file_device.h"
#include "station/sound/sound_device.h"

// A capture device that passes every call to the device in use (every
// virtual of SoundDevice: one added there must be passed on here too).
class SwitchedCapture : public SoundDevice {
 public:
  explicit SwitchedCapture(SoundDevice& device) : device_(&device) {}
  void Use(SoundDevice& device) { device_ = &device; }
  SoundDevice& InUse() const { return *device_; }

  SoundDirection Direction() const override { return device_->Direction(); }
  int DeviceCount() override { return device_->DeviceCount(); }
  bool Open(const AudioFormat& format, NoticeQueue& notices) override { return device_->Open(format, notices); }
  bool Prepare(AudioBuffer& buffer) override { return device_->Prepare(buffer); }
  bool Add(AudioBuffer& buffer) override { return device_->Add(buffer); }
  bool Start() override { return device_->Start(); }
  void Reset() override { device_->Reset(); }
  bool Unprepare(AudioBuffer& buffer) override { return device_->Unprepare(buffer); }
  void Close() override { device_->Close(); }
  void SetVolume(uint16_t left, uint16_t right) override { device_->SetVolume(left, right); }
  std::string Name() const override { return device_->Name(); }
  std::string LastError() const override { return device_->LastError(); }
  std::string Missing() override { return device_->Missing(); }

 private:
  SoundDevice* device_;
};

class RecordingInput {
 public:
  explicit RecordingInput(SoundDevice& soundCard) : soundCard_(soundCard), switched_(soundCard) {}

  // The capture device for the engine.
  SoundDevice& Device() { return switched_; }

  // Receive from the recording at path from now on (real time), then return
  // to the sound card.
  void Begin(const std::string& path);
  // True from Begin until the station is back on the sound card.
  bool Active() const { return recording_ != nullptr; }

  // What the station must do next, given the engine's state after the last
  // notices: stop reception (to switch), start it (after a switch), or nothing.
  // receiverLocked: the receiver is synchronised to a signal. Called after
  // every batch of notices.
  enum class Step { None, StopReceiving, StartReceiving };
  Step Next(bool rxOn, bool captureOpen, bool playbackOpen, bool transmissionRequested, bool receiverLocked);
  static constexpr int kMaxTrailingSteps = 2000;
  // Reception could not be started on the recording: back to the sound card.
  void Abandon();

 private:
  enum class Want { Nothing, Recording, SoundCard };
  SoundDevice& soundCard_;
  SwitchedCapture switched_;
  std::unique_ptr<FileCaptureDevice> recording_;
  Want want_ = Want::Nothing;
  int trailingSteps_ = 0;
};
