// A sound card for the `mt63` command, through the station's device layer:
// 8000 samples per second, 8 bits, mono, as the station records and plays.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "station/sound/portaudio_device.h"
#include "station/sound/sound_device.h"

// Records from a capture device for as long as it is read.
class CardRecorder {
 public:
  CardRecorder() = default;
  ~CardRecorder();
  CardRecorder(const CardRecorder&) = delete;
  CardRecorder& operator=(const CardRecorder&) = delete;

  // name: a device name as PortAudio lists it (or a part of one); empty for
  // the default device. False with a one-line reason in `error`.
  bool Open(const std::string& name, std::string& error);
  // Waits for the next block and puts its samples (full scale +-1) into
  // `samples`. False when the device stops delivering.
  bool Read(std::vector<float>& samples, std::string& error);

 private:
  NoticeQueue notices_;
  std::unique_ptr<PortAudioDevice> device_;
  std::vector<std::unique_ptr<AudioBuffer>> buffers_;
  std::string name_;
};

// Plays to a playback device; Finish waits until the last sample is out.
class CardPlayer {
 public:
  CardPlayer() = default;
  ~CardPlayer();
  CardPlayer(const CardPlayer&) = delete;
  CardPlayer& operator=(const CardPlayer&) = delete;

  bool Open(const std::string& name, std::string& error);
  // Queues count samples (full scale +-1) at 8000 Hz; waits while the
  // device's buffers are full.
  bool Write(const float* samples, int count, std::string& error);
  bool Finish(std::string& error);

 private:
  bool Queue(std::string& error);
  bool WaitForOne(std::string& error);

  NoticeQueue notices_;
  std::unique_ptr<PortAudioDevice> device_;
  std::vector<std::unique_ptr<AudioBuffer>> buffers_;
  std::vector<AudioBuffer*> free_;
  AudioBuffer* filling_ = nullptr;
  int out_ = 0;  // buffers with the device
  std::string name_;
};

// "'NAME'" or "the default device", for messages.
std::string CardName(const std::string& name);
