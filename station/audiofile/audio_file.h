// Audio files (libsndfile) and sample-rate conversion (libsoxr).
//
// Samples are floats at full scale +-1, mono. The path "-" is standard output
// for writing and standard input for reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;
struct soxr;

// Sample format of a written WAV file.
enum class AudioSampleFormat {
  U8,   // 8-bit unsigned, the sound card's format: FloatToU8 (clipped)
  S16,  // 16-bit signed: FloatToS16 (clipped)
  F32,  // 32-bit float, the samples as they are
};

// "u8", "s16", "f32" (either case); false for anything else.
bool ParseAudioSampleFormat(const std::string& text, AudioSampleFormat& format);

// Writes one mono WAV file. A file that is not finished by Close (a failed
// write, Abandon, destruction) is removed; standard output gets nothing then.
class AudioFileWriter {
 public:
  AudioFileWriter();
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // sampleRate in Hz (1 .. 1000000). "-" builds the file in memory and writes
  // it to standard output at Close (a WAV header needs its final length).
  // False with a one-line reason in `error`.
  bool Open(const std::string& path, int sampleRate, AudioSampleFormat format, std::string& error);

  // Appends count samples.
  bool Write(const float* samples, int64_t count, std::string& error);

  // Finishes the file (header lengths). On failure the file is removed.
  bool Close(std::string& error);

  // Stops without finishing and removes what was written.
  void Abandon();

  bool IsOpen() const { return file_ != nullptr; }
  int64_t FramesWritten() const { return frames_; }

  struct Memory;  // the in-memory image behind "-"

 private:
  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  bool removable_ = false;  // a regular file this writer opened
  std::string path_;
  AudioSampleFormat format_ = AudioSampleFormat::U8;
  int64_t frames_ = 0;
  Memory* memory_ = nullptr;
  std::vector<short> shorts_;
};

// Reads an audio file in any format libsndfile knows, mixed down to mono
// (the mean of the channels).
class AudioFileReader {
 public:
  AudioFileReader();
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // "-" reads standard input to its end first.
  bool Open(const std::string& path, std::string& error);

  // Up to maxFrames mono samples into `mono`; returns the number read, 0 at
  // the end of the file, -1 on a read error (reason in `error`).
  int64_t Read(float* mono, int64_t maxFrames, std::string& error);

  void Close();

  int SampleRate() const { return sampleRate_; }
  int Channels() const { return channels_; }
  int64_t Frames() const { return frames_; }  // as the header says

 private:
  SNDFILE* file_ = nullptr;
  int sampleRate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
  AudioFileWriter::Memory* memory_ = nullptr;
  std::vector<float> interleaved_;
};

// Whole-file helpers.
bool ReadAudioFile(const std::string& path, std::vector<float>& mono, int& sampleRate, std::string& error);
bool WriteAudioFile(const std::string& path, const std::vector<float>& samples, int sampleRate,
                    AudioSampleFormat format, std::string& error);

// Streaming sample-rate conversion of mono float samples (libsoxr, high
// quality). The output keeps the input's time scale: n input samples give
// about n * outRate / inRate output samples once Finish has run.
class Resampler {
 public:
  Resampler() = default;
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool Configure(double inRate, double outRate, std::string& error);
  // Appends the output that `count` more input samples complete.
  bool Process(const float* in, int64_t count, std::vector<float>& out, std::string& error);
  // Appends the rest of the output.
  bool Finish(std::vector<float>& out, std::string& error);

 private:
  soxr* soxr_ = nullptr;
  bool same_ = false;
  std::vector<float> chunk_;
};

// The whole of `in`, from inRate to outRate Hz.
bool Resample(const std::vector<float>& in, double inRate, double outRate, std::vector<float>& out,
              std::string& error);
