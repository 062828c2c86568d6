// A sound device whose buffers live in memory, moved on by whoever supplies
// or takes the samples: the loopback link's simulated clock, a file reader's
// pacing, or a sound card's callback. Safe to drive from another thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "station/sound/sound_device.h"

class BufferedDevice : public SoundDevice {
 public:
  explicit BufferedDevice(SoundDirection direction, int deviceCount = 1);
  ~BufferedDevice() override;

  SoundDirection Direction() const override { return direction_; }
  int DeviceCount() override { return deviceCount_; }
  bool Open(const AudioFormat& format, NoticeQueue& notices) override;
  bool Prepare(AudioBuffer& buffer) override;
  bool Add(AudioBuffer& buffer) override;
  bool Start() override;
  void Reset() override;
  bool Unprepare(AudioBuffer& buffer) override;
  void Close() override;
  void SetVolume(uint16_t left, uint16_t right) override;

  // Capture: count recorded bytes go into the held buffers, in order; every
  // buffer filled is posted. Bytes with no buffer to take them are lost (as
  // on a sound card). Nothing is recorded before Start. Returns the bytes kept.
  int Record(const uint8_t* in, int count);
  // Playback: fills out with count bytes: the held buffers' samples (volume
  // applied), then silence. A buffer whose last sample was taken is posted
  // once doneDelay more samples have been played, the time its last sample
  // needs to reach the output. Returns the bytes taken from buffers.
  int Play(uint8_t* out, int count, int64_t doneDelay = 0);

  bool IsOpen() const;
  bool IsStarted() const;
  // Buffers held, including played ones waiting for their done notice.
  int Held() const;
  // Samples taken by Play since construction (the playback clock).
  int64_t PlayedSamples() const;
  uint16_t Volume() const;

 protected:
  // Hooks for a device with a stream behind it; called without the lock held.
  virtual bool OpenStream(const AudioFormat&) { return true; }
  virtual bool StartStream() { return true; }
  virtual void StopStream() {}

 private:
  struct Pending {
    AudioBuffer* buffer;
    int64_t due;  // playback clock at which the done notice is posted
  };
  void ReturnAllLocked();

  const SoundDirection direction_;
  const int deviceCount_;
  mutable std::mutex mutex_;
  NoticeQueue* notices_ = nullptr;
  bool open_ = false;
  bool started_ = false;
  std::deque<AudioBuffer*> held_;  // in the order given
  int frontPos_ = 0;               // bytes of held_.front() already filled or played
  std::deque<Pending> playedOut_;  // played, done notice not yet due
  int64_t playClock_ = 0;
  uint16_t volume_ = 65535;
};
