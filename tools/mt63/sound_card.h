// A sound card for the `mt63` command, through the station's device layer:
// 8000 samples per second, 8 bits, mono, as the station records and plays.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "station/sound/portaudio_device.h"
#include "station/sound/sound_device.h"

// One direction of a sound card with its buffers.
class CardStream {
 public:
  CardStream(const CardStream&) = delete;
  CardStream& operator=(const CardStream&) = delete;

 protected:
  CardStream() = default;
  ~CardStream();
  // name: a device name as PortAudio lists it (or a part of one); empty for
  // the default device. Opens it for 8000 Hz, 8 bits, mono with its buffers
  // prepared. False with a one-line reason in `error`.
  bool OpenDevice(SoundDirection direction, const std::string& name, std::string& error);

  NoticeQueue notices_;
  std::unique_ptr<PortAudioDevice> device_;
  std::vector<std::unique_ptr<AudioBuffer>> buffers_;
  std::string name_;
};

// Records from a capture device for as long as it is read.
class CardRecorder : public CardStream {
 public:
  bool Open(const std::string& name, std::string& error);
  // Waits for the next block and puts its samples (full scale +-1) into
  // `samples`. False when the device stops delivering.
  bool Read(std::vector<float>& samples, std::string& error);
};

// Plays to a playback device; Finish waits until the last sample is out.
class CardPlayer : public CardStream {
 public:
  bool Open(const std::string& name, std::string& error);
  // Queues count samples (full scale +-1) at 8000 Hz; waits while the
  // device's buffers are full.
  bool Write(const float* samples, int count, std::string& error);
  bool Finish(std::string& error);

 private:
  bool Queue(std::string& error);
  bool WaitForOne(std::string& error);

  std::vector<AudioBuffer*> free_;
  AudioBuffer* filling_ = nullptr;
  int out_ = 0;  // buffers with the device
};

// "'NAME'" or "the default device", for messages.
std::string CardName(const std::string& name);
