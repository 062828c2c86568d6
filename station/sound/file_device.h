// Sound devices backed by files: capture from a recording, playback into a
// WAV file. Either runs at real time (a thread of its own moves 512 samples
// on every 64 ms) or as fast as the station hands it buffers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/audiofile/audio_file.h"
#include "station/sound/buffered_device.h"

enum class FilePacing {
  RealTime,  // 8000 samples per second of wall-clock time
  Fast,      // a capture buffer is filled as soon as it is added; a playback
             // buffer is played as soon as it is written
};

// Runs a step every 512 samples (64 ms) of real time on a thread of its own.
class PaceThread {
 public:
  ~PaceThread() { Stop(); }
  // step(count) is called with the samples due since the last call.
  void Start(std::function<void(int)> step);
  void Stop();

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

// Capture from any audio file libsndfile reads (any rate, any channel count:
// mixed to mono, converted to 8000 Hz and to 8-bit). The recording is opened
// when the device is first opened and read block by block as it is played
// (never held whole); later openings go on from where the last one stopped. The recording is followed by silence (byte
// 128): for ever at real time, for 5 s when fast; after that a fast device
// fills no more buffers (they come back at Reset, empty).
class FileCaptureDevice : public BufferedDevice {
 public:
  FileCaptureDevice(std::string path, FilePacing pacing);
  ~FileCaptureDevice() override;

  bool Add(AudioBuffer& buffer) override;
  bool Start() override;
  static constexpr int64_t kTrailingSilence = 5 * 8000;
  // True once every sample of the recording has been delivered.
  bool AtEnd() const { return atEnd_.load(); }
  // Why the last Open failed.
  const std::string& Error() const { return error_; }
  std::string Name() const override { return "recording " + path_; }
  std::string LastError() const override { return error_; }

 protected:
  bool OpenStream(const AudioFormat& format) override;
  bool StartStream() override;
  void StopStream() override;

 private:
  void Deliver(int count);  // up to count samples from the recording
  void Refill();            // the next block of the recording into chunk_

  std::string path_;
  FilePacing pacing_;
  bool opened_ = false;
  AudioFileReader reader_;
  Resampler resampler_;
  bool resample_ = false;
  bool readerDone_ = false;           // the file has been read to its end
  std::vector<float> frames_;         // one block as read
  std::vector<float> converted_;      // the same at 8000 Hz
  std::vector<uint8_t> chunk_;        // and as bytes; chunk_[chunkPos_..] not yet delivered
  std::size_t chunkPos_ = 0;
  std::atomic<bool> atEnd_{false};    // every sample of the recording delivered
  int64_t silenceDelivered_ = 0;      // trailing silence, fast pacing
  uint8_t silence_[1024];
  std::string error_;
  PaceThread pace_;
  bool started_ = false;
};

// Playback into a WAV file (8000 Hz, 8-bit unsigned, mono): the samples of
// every buffer played, transmissions one after another. The file is created
// at the first Open and finished by Finish or destruction.
class FilePlaybackDevice : public BufferedDevice {
 public:
  FilePlaybackDevice(std::string path, FilePacing pacing);
  ~FilePlaybackDevice() override;

  bool Add(AudioBuffer& buffer) override;
  // Finishes the WAV file; false with a reason in Error().
  bool Finish();
  // The first failure to create, write or finish the file; empty while all is well.
  std::string Error() const;
  std::string Name() const override { return "playback file " + path_; }
  std::string LastError() const override { return Error(); }
  // True once a write into the opened file has failed (a full disk): what
  // was played after it is lost, and the file is not finished.
  bool WriteFailed() const;
  int64_t SamplesWritten() const;

 protected:
  bool OpenStream(const AudioFormat& format) override;
  void StopStream() override;

 private:
  void PlayStep(int count);

  std::string path_;
  FilePacing pacing_;
  mutable std::mutex fileMutex_;
  AudioFileWriter writer_;
  std::vector<uint8_t> block_;
  std::vector<float> floats_;
  std::string error_;
  bool writeFailed_ = false;
  PaceThread pace_;
};
