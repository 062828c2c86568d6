/*
 * Each step plays one device into a shared byte buffer, passes it through the channel if set, and
 * records it at the other end.
 */
#include "station/sound/loopback.h"

#include "dsp/sample_convert.h"

LoopbackLink::LoopbackLink() : air_(kMaxStep), samples_(kMaxStep) {}

void LoopbackLink::Carry(BufferedDevice& from, BufferedDevice& to, const Channel& channel, int count) {
  from.Play(air_.data(), count);
  if (channel) {
    for (int i = 0; i < count; ++i) samples_[i] = (static_cast<float>(air_[i]) - 128.0f) / 128.0f;
    channel(samples_.data(), count);
    FloatToU8(samples_.data(), air_.data(), count);
  }
  to.Record(air_.data(), count);
}

void LoopbackLink::Advance(int count) {
  while (count > 0) {
    // The buffers hold kMaxStep samples, so 10000 goes as 4096, 4096 and 1808.
    const int n = count < kMaxStep ? count : kMaxStep;
    Carry(playbackA, captureB, channelAtoB_, n);
    Carry(playbackB, captureA, channelBtoA_, n);
    now_ += n;
    count -= n;
  }
}
