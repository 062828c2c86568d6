/*
 * Moves 8-bit audio between float samples and a PortAudio device through a fixed set of buffers
 * that circulate between this code and the device. OpenDevice creates and prepares the buffers,
 * and the device reports finished ones through notices_, which the reading and writing calls wait
 * on with a time limit. The recorder hands each buffer back once its samples are copied out, while
 * the player keeps returned ones in a free list until Write fills them again. Open must succeed
 * before any other call, and playback needs Finish at the end to send the last partly filled
 * buffer.
 */
#include "sound_card.h"

#include "dsp/sample_convert.h"
#include "station/sound/device_list.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The sound system's plugins (ALSA's, PulseAudio's, JACK's) are loaded while
// a device opens and unloaded at the end, leaving allocations the leak
// checker of the sanitizer build cannot trace to any code: what they
// allocate while a device is set up is not counted as a leak.
class PluginAllocations {
 public:
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer counts disable and enable calls per thread, so they must pair up. A copy of this
  // object would enable once too often, hence the deleted copy operations.
  PluginAllocations() { __lsan_disable(); }
  ~PluginAllocations() { __lsan_enable(); }
#else
  PluginAllocations() = default;
#endif
  PluginAllocations(const PluginAllocations&) = delete;
  PluginAllocations& operator=(const PluginAllocations&) = delete;
};

constexpr int kBufferBytes = 512;  // 64 ms at 8000 Hz
// Eight buffers of 64 ms hold 512 ms of audio, which is how far the caller may lag before the
// device runs out of buffers.
constexpr int kBuffers = 8;
// A device that delivers nothing for this long has stopped.
constexpr int kStallMs = 5000;

const AudioFormat kFormat{};

// The reason a device cannot be opened, with the names of those there are
// when the named one is not among them.
std::string OpenFailure(PortAudioDevice& device, SoundDirection direction, const std::string& name) {
  const bool capture = direction == SoundDirection::Capture;
  const std::string what = std::string("cannot ") + (capture ? "record from " : "play to ") + CardName(name) + ": ";
  if (device.DeviceCount() == 0) {
    return what + "there is no sound card for " + (capture ? "recording" : "playing");
  }
  if (!device.Missing().empty()) {
    const SoundDeviceList list = ListSoundDevices();
    std::string names;
    for (const SoundDeviceInfo& d : capture ? list.capture : list.playback) {
      names += (names.empty() ? "" : ", ") + ("'" + d.name + "'");
    }
    return what + "no such " + (capture ? "capture" : "playback") + " device; the devices are " + names;
  }
  return what + device.LastError();
}

}  // namespace

std::string CardName(const std::string& name) { return name.empty() ? "the default device" : "'" + name + "'"; }

// Closing has to happen in this body: buffers_ is declared after device_ and so would be destroyed
// first, while an open device could still be using the buffers. device_ is null if OpenDevice was
// never called.
CardStream::~CardStream() {
  if (device_ && device_->IsOpen()) {
    device_->Reset();
    device_->Close();
  }
}

bool CardStream::OpenDevice(SoundDirection direction, const std::string& name, std::string& error) {
  [[maybe_unused]] PluginAllocations plugins;
  name_ = name;
  device_ = std::make_unique<PortAudioDevice>(direction, name);
  if (device_->DeviceCount() == 0 || !device_->Open(kFormat, notices_)) {
    error = OpenFailure(*device_, direction, name);
    return false;
  }
  for (int i = 0; i < kBuffers; ++i) {
    auto b = std::make_unique<AudioBuffer>();
    // 128 is the midpoint of unsigned 8-bit audio, so a fresh buffer holds silence.
    b->data.assign(kBufferBytes, 128);
    b->length = kBufferBytes;
    if (!device_->Prepare(*b)) {
      error = std::string(direction == SoundDirection::Capture ? "cannot record from " : "cannot play to ") +
              CardName(name) + ": its buffers were refused";
      return false;
    }
    // Each buffer is its own heap object, so its address stays the same when the vector grows. The
    // device, the notices and free_ all refer to buffers by raw address.
    buffers_.push_back(std::move(b));
  }
  return true;
}

// ------------------------------------------------------------------ recording

bool CardRecorder::Open(const std::string& name, std::string& error) {
  if (!OpenDevice(SoundDirection::Capture, name, error)) return false;
  // The device gets all its buffers before it starts, so the first samples have somewhere to go.
  for (auto& b : buffers_) device_->Add(*b);
  if (!device_->Start()) {
    error = "cannot record from " + CardName(name) + ": " + device_->LastError();
    return false;
  }
  return true;
}

bool CardRecorder::Read(std::vector<float>& samples, std::string& error) {
  samples.clear();
  for (;;) {
    if (!notices_.Wait(kStallMs)) {
      error = CardName(name_) + " delivered no samples for " + std::to_string(kStallMs / 1000) + " s";
      return false;
    }
    SoundMessage m;
    // Draining the queue means one call can return several blocks: two full ones waiting give 1024
    // samples.
    while (notices_.Take(m)) {
      if (m.notice == SoundNotice::CaptureClosed) {
        error = CardName(name_) + " was closed";
        return false;
      }
      if (m.notice != SoundNotice::CaptureData || m.buffer == nullptr) continue;
      // Maps 0 to -1, 128 to 0 and 255 to 127/128, just under full scale.
      for (int i = 0; i < m.buffer->recorded; ++i) samples.push_back((m.buffer->data[i] - 128) / 128.0f);
      m.buffer->recorded = 0;
      device_->Add(*m.buffer);
    }
    // Notices that brought no samples lead to another wait, with the full time limit again.
    if (!samples.empty()) return true;
  }
}

// ------------------------------------------------------------------- playing

bool CardPlayer::Open(const std::string& name, std::string& error) {
  if (!OpenDevice(SoundDirection::Playback, name, error)) return false;
  // free_ only borrows the buffers; buffers_ goes on owning them. From here on each buffer is in
  // free_, is filling_, or is counted in out_.
  for (auto& b : buffers_) free_.push_back(b.get());
  return true;
}

bool CardPlayer::WaitForOne(std::string& error) {
  for (;;) {
    if (!notices_.Wait(kStallMs)) {
      error = CardName(name_) + " played nothing for " + std::to_string(kStallMs / 1000) + " s";
      return false;
    }
    SoundMessage m;
    bool got = false;
    while (notices_.Take(m)) {
      if (m.notice == SoundNotice::PlaybackDone && m.buffer != nullptr) {
        free_.push_back(m.buffer);
        --out_;
        got = true;
      }
    }
    if (got) return true;
  }
}

bool CardPlayer::Queue(std::string& error) {
  // Nothing is pending when the samples ended exactly on a buffer boundary: after 1024 samples
  // both buffers are already queued and filling_ is null.
  if (filling_ == nullptr || filling_->length == 0) return true;
  if (!device_->Add(*filling_)) {
    error = "cannot play to " + CardName(name_) + ": a buffer was refused";
    return false;
  }
  // The count and filling_ change only once the device has accepted the buffer, so a refused one
  // is not waited for.
  ++out_;
  filling_ = nullptr;
  return true;
}

// Samples are gathered across calls: writing 600 queues one buffer of 512 and leaves 88 in
// filling_ for the next Write or Finish.
bool CardPlayer::Write(const float* samples, int count, std::string& error) {
  for (int i = 0; i < count; ++i) {
    if (filling_ == nullptr) {
      if (free_.empty() && !WaitForOne(error)) return false;
      filling_ = free_.back();
      free_.pop_back();
      // Buffers arrive with their previous length, 512 after preparation, and length serves as the
      // write position here.
      filling_->length = 0;
    }
    filling_->data[filling_->length++] = FloatToU8(samples[i]);
    if (filling_->length == kBufferBytes && !Queue(error)) return false;
  }
  return true;
}

bool CardPlayer::Finish(std::string& error) {
  if (!Queue(error)) return false;
  // The time limit applies to each wait, not to the whole drain, so it restarts whenever a buffer
  // comes back.
  while (out_ > 0) {
    if (!WaitForOne(error)) return false;
  }
  return true;
}
