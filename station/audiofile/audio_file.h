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

// Writes one mono WAV file as the samples come, never holding it in memory.
// A file is written as RF64 when it outgrows the 4 GiB a WAV header can
// give, and as a plain WAV otherwise. "-" is standard output: a file there is
// written the same way; a pipe gets a WAV stream whose header gives the
// largest sizes (0xFFFFFFFF, "to the end of the stream"), as Linux audio
// tools write and read them. A file that is not finished by Close (a failed
// write, Abandon, destruction) is removed; on standard output what was
// written stays.
class AudioFileWriter {
 public:
  AudioFileWriter();
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  // sampleRate in Hz (1 .. 1000000). False with a one-line reason in `error`.
  bool Open(const std::string& path, int sampleRate, AudioSampleFormat format, std::string& error);

  // Appends count samples.
  bool Write(const float* samples, int64_t count, std::string& error);

  // Finishes the file (header lengths). On failure the file is removed.
  bool Close(std::string& error);

  // Stops without finishing and removes what was written.
  void Abandon();

  bool IsOpen() const { return open_; }
  int64_t FramesWritten() const { return frames_; }

 private:
  bool WriteStream(const void* bytes, std::size_t count, std::string& error);
  std::string Shown() const;

  bool open_ = false;
  SNDFILE* file_ = nullptr;  // null for a stream
  int fd_ = -1;              // ours to close; -1 for standard output
  bool removable_ = false;   // a regular file this writer opened
  std::string path_;
  AudioSampleFormat format_ = AudioSampleFormat::U8;
  int64_t frames_ = 0;
  std::vector<short> shorts_;
  std::vector<unsigned char> bytes_;
};

// How raw samples without a header are laid out (little-endian, interleaved).
enum class RawSampleFormat {
  None,  // the input has a header
  S16,   // 16-bit signed
  U8,    // 8-bit unsigned
  F32,   // 32-bit float
};

// "s16le", "u8", "f32le" (either case); false for anything else.
bool ParseRawSampleFormat(const std::string& text, RawSampleFormat& format);

// Reads an audio file in any format libsndfile knows, or raw samples, from a
// file, a pipe or standard input ("-"), as the bytes arrive: nothing is read
// ahead beyond what libsndfile asks for, so a live stream is decoded live.
//
// What goes wrong is said in the reader's own words and names the input: a
// folder, a file that is no sound file, a header that is damaged or of a kind
// that cannot be read, a sample rate of 0, a file cut short. A WAV header whose
// data size is 0 (or the "to the end" value of streaming writers) with samples
// after it is read to the end of the file, and `Note` says so. Messages that
// the libraries behind libsndfile print themselves are kept off standard error.
class AudioFileReader {
 public:
  AudioFileReader();
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // Opens a file with a header. False with a one-line reason in `error`.
  bool Open(const std::string& path, std::string& error);
  // Opens raw samples (format not None) at the given rate and channel count.
  bool OpenRaw(const std::string& path, RawSampleFormat format, int sampleRate, int channels, std::string& error);

  // Up to maxFrames mono samples (the mean of the channels) into `mono`;
  // returns the number read, 0 at the end, -1 on a read error (reason in
  // `error`).
  int64_t Read(float* mono, int64_t maxFrames, std::string& error);
  // Up to maxFrames frames of Channels() interleaved samples.
  int64_t ReadFrames(float* interleaved, int64_t maxFrames, std::string& error);

  void Close();

  // True when the input held no bytes at all.
  bool Empty() const { return empty_; }
  int SampleRate() const { return sampleRate_; }
  int Channels() const { return channels_; }
  int64_t Frames() const { return frames_; }  // as the header says
  // "standard input" or the quoted path, for messages.
  const std::string& Name() const { return shownName_; }
  // A repair made to read the file, for a warning; empty when none.
  const std::string& Note() const { return note_; }
  // After the end was read: the file ended before the samples its header
  // gives (cut short), with the reason in `error`.
  bool CutShort(std::string& error) const;

  struct Source;  // the bytes behind libsndfile's virtual I/O

 private:
  bool OpenSource(const std::string& path, std::string& error);
  bool OpenFile(int rawFormat, int sampleRate, int channels, std::string& error);

  SNDFILE* file_ = nullptr;
  Source* source_ = nullptr;
  bool empty_ = false;
  int sampleRate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
  std::string shownName_;
  std::string note_;
  int64_t declaredDataEnd_ = -1;  // where the header says the samples end; -1 unknown
  bool framesExact_ = false;      // the header's frame count is exact (not WAV, known to be so)
  int64_t framesRead_ = 0;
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
