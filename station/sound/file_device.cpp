#include "station/sound/file_device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "dsp/sample_convert.h"

namespace {
// Samples per pacing step, 64 ms: four capture buffers at a time, which
// keeps the wake-ups few while the station still sees real time.
constexpr int kStep = 512;
}

void PaceThread::Start(std::function<void(int)> step) {
  Stop();
  stop_ = false;
  thread_ = std::thread([this, step = std::move(step)] {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    int64_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      const auto due = start + std::chrono::microseconds((done + kStep) * 1000000 / 8000);
      if (wake_.wait_until(lock, due, [this] { return stop_; })) break;
      const int64_t now =
          std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count() * 8000 /
          1000000;
      const int count = static_cast<int>(now - done);
      if (count <= 0) continue;
      lock.unlock();
      step(count);
      lock.lock();
      done = now;
    }
  });
}

void PaceThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------- capture

FileCaptureDevice::FileCaptureDevice(std::string path, FilePacing pacing)
    : BufferedDevice(SoundDirection::Capture), path_(std::move(path)), pacing_(pacing) {
  std::memset(silence_, 128, sizeof silence_);
}

FileCaptureDevice::~FileCaptureDevice() { pace_.Stop(); }

bool FileCaptureDevice::OpenStream(const AudioFormat& format) {
  if (opened_) return true;
  if (!reader_.Open(path_, error_)) return false;
  resample_ = reader_.SampleRate() != format.sampleRate;
  if (resample_ && !resampler_.Configure(reader_.SampleRate(), format.sampleRate, error_)) {
    reader_.Close();
    return false;
  }
  opened_ = true;
  return true;
}

void FileCaptureDevice::Refill() {
  // One block of the recording, converted: the file is read as it is
  // played, never held whole.
  static constexpr int64_t kReadFrames = 4096;
  frames_.resize(kReadFrames);
  converted_.clear();
  std::string error;
  const int64_t n = readerDone_ ? 0 : reader_.Read(frames_.data(), kReadFrames, error);
  if (n > 0) {
    if (!resample_) {
      converted_.assign(frames_.begin(), frames_.begin() + n);
    } else if (!resampler_.Process(frames_.data(), n, converted_, error)) {
      error_ = error;
      readerDone_ = true;
    }
  } else {
    // The end of the recording (or a read error, which ends it too): what
    // the converter still holds comes out.
    if (n < 0) error_ = error;
    readerDone_ = true;
    if (resample_) resampler_.Finish(converted_, error);
    reader_.Close();
  }
  chunk_.resize(converted_.size());
  FloatToU8(converted_.data(), chunk_.data(), static_cast<int>(converted_.size()));
  chunkPos_ = 0;
  if (readerDone_ && chunk_.empty()) atEnd_.store(true);
}

void FileCaptureDevice::Deliver(int count) {
  int64_t done = 0;
  while (done < count) {
    if (chunkPos_ == chunk_.size() && !atEnd_.load()) {
      Refill();
      continue;
    }
    int n;
    int kept;
    if (chunkPos_ < chunk_.size()) {
      n = static_cast<int>(std::min<int64_t>(count - done, static_cast<int64_t>(chunk_.size() - chunkPos_)));
      // Paced capture records whether or not buffers are waiting (samples
      // with nowhere to go are lost, as on a sound card); fast capture only
      // takes what the buffers hold.
      kept = Record(chunk_.data() + chunkPos_, n);
    } else {
      // After the recording the receiver hears silence, so that the last
      // characters still in its pipeline come out: for ever at real time,
      // for kTrailingSilence samples when fast.
      int64_t room = count - done;
      if (pacing_ == FilePacing::Fast) room = std::min<int64_t>(room, kTrailingSilence - silenceDelivered_);
      if (room <= 0) break;
      n = static_cast<int>(std::min<int64_t>(room, static_cast<int64_t>(sizeof silence_)));
      kept = Record(silence_, n);
    }
    const int moved = pacing_ == FilePacing::RealTime ? n : kept;
    if (chunkPos_ < chunk_.size()) {
      chunkPos_ += static_cast<std::size_t>(moved);
      if (chunkPos_ == chunk_.size() && readerDone_) atEnd_.store(true);
    } else {
      silenceDelivered_ += moved;
    }
    done += moved;
    if (moved < n) break;
  }
}

bool FileCaptureDevice::StartStream() {
  started_ = true;
  if (pacing_ == FilePacing::RealTime) {
    pace_.Start([this](int count) { Deliver(count); });
  }
  return true;
}

bool FileCaptureDevice::Start() {
  if (!BufferedDevice::Start()) return false;
  if (pacing_ == FilePacing::Fast) Deliver(128 * Held());
  return true;
}

bool FileCaptureDevice::Add(AudioBuffer& buffer) {
  if (!BufferedDevice::Add(buffer)) return false;
  // Fast capture fills every held buffer once recording runs.
  if (pacing_ == FilePacing::Fast && IsStarted()) Deliver(buffer.length * Held());
  return true;
}

void FileCaptureDevice::StopStream() {
  pace_.Stop();
  started_ = false;
}

// ---------------------------------------------------------------- playback

FilePlaybackDevice::FilePlaybackDevice(std::string path, FilePacing pacing)
    : BufferedDevice(SoundDirection::Playback), path_(std::move(path)), pacing_(pacing) {}

FilePlaybackDevice::~FilePlaybackDevice() {
  pace_.Stop();
  Finish();
}

bool FilePlaybackDevice::OpenStream(const AudioFormat& format) {
  {
    std::lock_guard<std::mutex> lock(fileMutex_);
    if (!writer_.IsOpen() && !writer_.Open(path_, format.sampleRate, AudioSampleFormat::U8, error_))
      return false;
  }
  if (pacing_ == FilePacing::RealTime) pace_.Start([this](int count) { PlayStep(count); });
  return true;
}

void FilePlaybackDevice::PlayStep(int count) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  if (static_cast<int>(block_.size()) < count) {
    block_.resize(count);
    floats_.resize(count);
  }
  const int taken = Play(block_.data(), count);
  if (taken <= 0 || !writer_.IsOpen()) return;
  for (int i = 0; i < taken; ++i) floats_[i] = (static_cast<float>(block_[i]) - 128.0f) / 128.0f;
  std::string error;
  if (!writer_.Write(floats_.data(), taken, error) && error_.empty()) {
    error_ = error;
    writeFailed_ = true;
  }
}

bool FilePlaybackDevice::Add(AudioBuffer& buffer) {
  if (!BufferedDevice::Add(buffer)) return false;
  if (pacing_ == FilePacing::Fast) PlayStep(buffer.length);
  return true;
}

void FilePlaybackDevice::StopStream() { pace_.Stop(); }

bool FilePlaybackDevice::Finish() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  if (!writer_.IsOpen()) return error_.empty();
  return writer_.Close(error_);
}

int64_t FilePlaybackDevice::SamplesWritten() const {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return writer_.FramesWritten();
}

bool FilePlaybackDevice::WriteFailed() const {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return writeFailed_;
}

std::string FilePlaybackDevice::Error() const {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return error_;
}
