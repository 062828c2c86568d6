// Two stations in one process joined by an in-memory radio link, moved on by
// a simulated clock: what station A plays is what station B records, and the
// other way round. Each direction can pass through a channel (noise, offset,
// fading) working on float samples at 8000 Hz, full scale +-1.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "station/sound/buffered_device.h"

class LoopbackLink {
 public:
  // Works in place on count samples; must give the same number back.
  using Channel = std::function<void(float* samples, int count)>;

  LoopbackLink();

  // Station A's devices (plays into B's capture) and station B's.
  SoundDevices A() { return SoundDevices{captureA, playbackA}; }
  SoundDevices B() { return SoundDevices{captureB, playbackB}; }

  // The channel from A to B and from B to A; empty for a clean link.
  void SetChannelAtoB(Channel channel) { channelAtoB_ = std::move(channel); }
  void SetChannelBtoA(Channel channel) { channelBtoA_ = std::move(channel); }

  // Moves the simulated clock on by count samples (at most kMaxStep at a
  // time): both playback devices play, both capture devices record. Notices
  // are posted to the stations' queues, to be handled by their owners.
  void Advance(int count);
  int64_t Now() const { return now_; }

  static constexpr int kMaxStep = 4096;

  BufferedDevice captureA{SoundDirection::Capture};
  BufferedDevice playbackA{SoundDirection::Playback};
  BufferedDevice captureB{SoundDirection::Capture};
  BufferedDevice playbackB{SoundDirection::Playback};

 private:
  void Carry(BufferedDevice& from, BufferedDevice& to, const Channel& channel, int count);

  Channel channelAtoB_, channelBtoA_;
  std::vector<uint8_t> air_;
  std::vector<float> samples_;
  int64_t now_ = 0;
};
