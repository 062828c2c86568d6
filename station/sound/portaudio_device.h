// Sound cards through PortAudio (ALSA, and PulseAudio or PipeWire behind
// ALSA's "pulse" and "default" devices). Capture and playback are two
// separate streams, never one full-duplex stream.
#pragma once

#include <string>

#include "station/sound/buffered_device.h"

typedef void PaStream;

// Initialises PortAudio for as long as one exists; ALSA's and JACK's
// start-up chatter on standard error is silenced.
class PortAudioSession {
 public:
  PortAudioSession();
  ~PortAudioSession();
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;
  bool Ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class PortAudioDevice : public BufferedDevice {
 public:
  // deviceName: a device's name as PortAudio lists it (exactly, or else the
  // first name containing it: MatchSoundDevice); empty for the system's
  // default device.
  PortAudioDevice(SoundDirection direction, std::string deviceName);
  ~PortAudioDevice() override;

  int DeviceCount() override;
  const std::string& Error() const { return error_; }
  std::string Name() const override;
  std::string LastError() const override { return error_; }
  std::string Missing() override;

 protected:
  bool OpenStream(const AudioFormat& format) override;
  bool StartStream() override;
  void StopStream() override;

 private:
  static int Callback(const void* input, void* output, unsigned long frames, const void* timeInfo,
                      unsigned long flags, void* self);

  PortAudioSession session_;
  std::string deviceName_;
  PaStream* stream_ = nullptr;
  // The stream's reported output latency in samples: how long a sample
  // written in the callback takes to reach the converter, for host APIs
  // whose callbacks carry no timestamps.
  int64_t outputLatencySamples_ = 0;
  std::string error_;
};
