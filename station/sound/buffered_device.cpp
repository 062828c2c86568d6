/*
 * Passes 8-bit mono audio at 8000 samples a second between a sound stream and buffers that the
 * caller lends. Buffers are prepared, then added to a queue; Record fills them or Play drains them
 * from the front, and each goes back to its owner through a notice. A played buffer waits in a
 * second queue until the sample clock reaches its due time. One mutex guards the queues, the front
 * position and the flags, and it is released around the calls that open, start and stop the
 * stream.
 */
#include "station/sound/buffered_device.h"

#include <algorithm>
#include <cstring>

// Scales around 128, the silent level of unsigned 8-bit audio. Sample 255 at volume 32768 gives
// 127 * 32768 / 65535 = 63, so 191.
uint8_t ApplyVolume(uint8_t sample, uint16_t volume) {
  if (volume == 65535) return sample;
  const int32_t centred = static_cast<int32_t>(sample) - 128;
  // Truncation toward zero keeps the result between the sample and silence.
  return static_cast<uint8_t>(128 + centred * static_cast<int32_t>(volume) / 65535);
}

BufferedDevice::BufferedDevice(SoundDirection direction, int deviceCount)
    : direction_(direction), deviceCount_(deviceCount) {}

BufferedDevice::~BufferedDevice() = default;

bool BufferedDevice::Open(const AudioFormat& format, NoticeQueue& notices) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_ || deviceCount_ < 1) return false;
    if (format.sampleRate != 8000 || format.channels != 1 || format.bitsPerSample != 8) return false;
  }
  if (!OpenStream(format)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  notices_ = &notices;
  open_ = true;
  started_ = false;
  frontPos_ = 0;
  volume_ = 65535;
  return true;
}

bool BufferedDevice::Prepare(AudioBuffer& buffer) {
  // The flag set here is what Add checks, so a buffer whose data size differs from its length
  // never enters the queue, and the copies in Record and Play stay in bounds.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || buffer.data.size() != static_cast<std::size_t>(buffer.length)) return false;
  buffer.flags |= AudioBuffer::kPrepared;
  return true;
}

bool BufferedDevice::Add(AudioBuffer& buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !(buffer.flags & AudioBuffer::kPrepared)) return false;
  buffer.recorded = 0;
  held_.push_back(&buffer);
  return true;
}

bool BufferedDevice::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return false;
  }
  if (!StartStream()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = true;
  return true;
}

// The caller must hold mutex_ and the device must be open, since notices_ is set by Open.
// Played-out buffers go first because they left the queue before those still held.
void BufferedDevice::ReturnAllLocked() {
  const SoundNotice notice =
      direction_ == SoundDirection::Capture ? SoundNotice::CaptureData : SoundNotice::PlaybackDone;
  for (const Pending& p : playedOut_) notices_->Post(notice, p.buffer);
  playedOut_.clear();
  for (AudioBuffer* b : held_) notices_->Post(notice, b);
  held_.clear();
  frontPos_ = 0;
}

void BufferedDevice::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return;
  ReturnAllLocked();
}

bool BufferedDevice::Unprepare(AudioBuffer& buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A buffer in either queue is still in use by the device, so it keeps its flag until its notice
  // has been posted.
  if (std::find(held_.begin(), held_.end(), &buffer) != held_.end()) return false;
  for (const Pending& p : playedOut_)
    if (p.buffer == &buffer) return false;
  buffer.flags &= ~AudioBuffer::kPrepared;
  return true;
}

void BufferedDevice::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return;
  }
  // Called without mutex_: Record and Play take it, so a stop that waits for a running one would
  // otherwise deadlock.
  StopStream();
  std::lock_guard<std::mutex> lock(mutex_);
  // A buffer still held comes back before the closed notice, so the notice
  // order holds even for a careless caller.
  ReturnAllLocked();
  notices_->Post(direction_ == SoundDirection::Capture ? SoundNotice::CaptureClosed
                                                       : SoundNotice::PlaybackClosed,
                 nullptr);
  open_ = false;
  started_ = false;
}

void BufferedDevice::SetVolume(uint16_t left, uint16_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  volume_ = left;
}

int BufferedDevice::Record(const uint8_t* in, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !started_ || direction_ != SoundDirection::Capture) return 0;
  int kept = 0;
  // Input may span buffers: 300 samples into two of length 200 return the first full and leave 100
  // recorded in the second. Samples that find no buffer are dropped, and the result tells how many
  // were kept.
  while (count > 0 && !held_.empty()) {
    AudioBuffer* b = held_.front();
    const int n = std::min(count, b->length - frontPos_);
    std::memcpy(b->data.data() + frontPos_, in, static_cast<std::size_t>(n));
    frontPos_ += n;
    b->recorded = frontPos_;
    in += n;
    count -= n;
    kept += n;
    if (frontPos_ == b->length) {
      held_.pop_front();
      frontPos_ = 0;
      notices_->Post(SoundNotice::CaptureData, b);
    }
  }
  return kept;
}

int BufferedDevice::Play(uint8_t* out, int count, int64_t doneDelay) {
  std::lock_guard<std::mutex> lock(mutex_);
  int taken = 0;
  int filled = 0;
  if (open_ && direction_ == SoundDirection::Playback) {
    while (filled < count && !held_.empty()) {
      AudioBuffer* b = held_.front();
      const int n = std::min(count - filled, b->length - frontPos_);
      const uint8_t* src = b->data.data() + frontPos_;
      for (int i = 0; i < n; ++i) out[filled + i] = ApplyVolume(src[i], volume_);
      frontPos_ += n;
      filled += n;
      taken += n;
      if (frontPos_ == b->length) {
        held_.pop_front();
        frontPos_ = 0;
        // With the clock at 1000, a buffer ending 100 samples into a 160-sample call with a delay
        // of 80 is due at 1180. That call ends at 1160, so a later one posts the notice.
        playedOut_.push_back(Pending{b, playClock_ + filled + doneDelay});
      }
    }
  }
  std::memset(out + filled, 128, static_cast<std::size_t>(count - filled));
  // Counts silence too, so that waiting buffers still fall due when the queue has run empty.
  playClock_ += count;
  while (!playedOut_.empty() && playedOut_.front().due <= playClock_) {
    notices_->Post(SoundNotice::PlaybackDone, playedOut_.front().buffer);
    playedOut_.pop_front();
  }
  return taken;
}

bool BufferedDevice::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

bool BufferedDevice::IsStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

int BufferedDevice::Held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(held_.size() + playedOut_.size());
}

int64_t BufferedDevice::PlayedSamples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playClock_;
}

uint16_t BufferedDevice::Volume() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return volume_;
}
