#include "station/audiofile/audio_file.h"

#include <sndfile.h>
#include <soxr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dsp/sample_convert.h"

// A growable file image in memory, reached through libsndfile's virtual I/O.
struct AudioFileWriter::Memory {
  std::string bytes;
  sf_count_t position = 0;

  static sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    Memory* m = static_cast<Memory*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = m->position;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(m->bytes.size());
    const sf_count_t target = base + offset;
    if (target < 0) return -1;
    m->position = target;
    return target;
  }
  static sf_count_t Read(void* dest, sf_count_t count, void* user) {
    Memory* m = static_cast<Memory*>(user);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
    if (m->position >= size || count <= 0) return 0;
    const sf_count_t n = std::min(count, size - m->position);
    std::memcpy(dest, m->bytes.data() + m->position, static_cast<std::size_t>(n));
    m->position += n;
    return n;
  }
  static sf_count_t Write(const void* src, sf_count_t count, void* user) {
    Memory* m = static_cast<Memory*>(user);
    const std::size_t end = static_cast<std::size_t>(m->position + count);
    if (end > m->bytes.size()) m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->position, src, static_cast<std::size_t>(count));
    m->position += count;
    return count;
  }
  static sf_count_t Tell(void* user) { return static_cast<Memory*>(user)->position; }

  static SF_VIRTUAL_IO Io() { return SF_VIRTUAL_IO{Length, Seek, Read, Write, Tell}; }
};

namespace {

// libsndfile's message without its "System error : " prefix and final stop.
std::string SfMessage(SNDFILE* file) {
  std::string m = sf_strerror(file);
  const std::string prefix = "System error : ";
  if (m.compare(0, prefix.size(), prefix) == 0) m.erase(0, prefix.size());
  while (!m.empty() && (m.back() == '.' || m.back() == '\n')) m.pop_back();
  return m;
}

}  // namespace

bool ParseAudioSampleFormat(const std::string& text, AudioSampleFormat& format) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "u8") {
    format = AudioSampleFormat::U8;
  } else if (lower == "s16") {
    format = AudioSampleFormat::S16;
  } else if (lower == "f32") {
    format = AudioSampleFormat::F32;
  } else {
    return false;
  }
  return true;
}

AudioFileWriter::AudioFileWriter() = default;

AudioFileWriter::~AudioFileWriter() { Abandon(); }

bool AudioFileWriter::Open(const std::string& path, int sampleRate, AudioSampleFormat format, std::string& error) {
  Abandon();
  if (sampleRate < 1 || sampleRate > 1000000) {
    error = "sample rate " + std::to_string(sampleRate) + " Hz is out of range";
    return false;
  }
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | (format == AudioSampleFormat::U8    ? SF_FORMAT_PCM_U8
                                 : format == AudioSampleFormat::S16 ? SF_FORMAT_PCM_16
                                                                    : SF_FORMAT_FLOAT);
  const std::string shown = path == "-" ? std::string("standard output") : "'" + path + "'";
  if (path == "-") {
    memory_ = new Memory;
    SF_VIRTUAL_IO io = Memory::Io();
    file_ = sf_open_virtual(&io, SFM_WRITE, &info, memory_);
  } else {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = "cannot write " + shown + ": " + std::strerror(errno);
      return false;
    }
    // Only a regular file is removed when it cannot be finished: a device
    // (/dev/full, a terminal) or a pipe named as the output stays.
    struct stat st {};
    removable_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The descriptor stays ours: closed after sf_close, or here on failure.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, 0);
    if (file_ == nullptr) {
      ::close(fd);
      if (removable_) std::remove(path.c_str());
    } else {
      fd_ = fd;
    }
  }
  if (file_ == nullptr) {
    error = "cannot write " + shown + ": " + SfMessage(nullptr);
    delete memory_;
    memory_ = nullptr;
    return false;
  }
  path_ = path;
  format_ = format;
  frames_ = 0;
  return true;
}

bool AudioFileWriter::Write(const float* samples, int64_t count, std::string& error) {
  if (file_ == nullptr) {
    error = "no audio file is open";
    return false;
  }
  sf_count_t written = 0;
  if (format_ == AudioSampleFormat::F32) {
    written = sf_write_float(file_, samples, count);
  } else {
    shorts_.resize(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      // libsndfile stores a short s as the byte (s >> 8) + 128 in an 8-bit
      // file, so (b - 128) << 8 gives exactly the byte b of the conversion.
      shorts_[i] = format_ == AudioSampleFormat::U8 ? static_cast<short>((FloatToU8(samples[i]) - 128) * 256)
                                                    : FloatToS16(samples[i]);
    }
    written = sf_write_short(file_, shorts_.data(), count);
  }
  if (written != count) {
    error = "cannot write '" + (path_ == "-" ? std::string("standard output") : path_) + "': " + SfMessage(file_);
    Abandon();
    return false;
  }
  frames_ += count;
  return true;
}

bool AudioFileWriter::Close(std::string& error) {
  if (file_ == nullptr) {
    error = "no audio file is open";
    return false;
  }
  const std::string shown = path_ == "-" ? std::string("standard output") : "'" + path_ + "'";
  sf_write_sync(file_);
  const int closed = sf_close(file_);
  file_ = nullptr;
  const bool descriptorFailed = fd_ >= 0 && ::close(fd_) != 0;
  fd_ = -1;
  if (closed != 0 || descriptorFailed) {
    error = "cannot finish " + shown + ": " + (closed != 0 ? sf_error_number(closed) : std::strerror(errno));
    if (path_ != "-" && removable_) std::remove(path_.c_str());
    delete memory_;
    memory_ = nullptr;
    return false;
  }
  if (memory_ != nullptr) {
    const std::string& bytes = memory_->bytes;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = "cannot write standard output: " + std::string(std::strerror(errno));
        delete memory_;
        memory_ = nullptr;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    delete memory_;
    memory_ = nullptr;
  }
  return true;
}

void AudioFileWriter::Abandon() {
  if (file_ != nullptr) {
    sf_close(file_);
    file_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (path_ != "-" && removable_) std::remove(path_.c_str());
  }
  delete memory_;
  memory_ = nullptr;
}

AudioFileReader::AudioFileReader() = default;

AudioFileReader::~AudioFileReader() { Close(); }

bool AudioFileReader::Open(const std::string& path, std::string& error) {
  Close();
  SF_INFO info{};
  if (path == "-") {
    memory_ = new AudioFileWriter::Memory;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) memory_->bytes.append(chunk, n);
    if (std::ferror(stdin)) {
      error = "cannot read standard input: " + std::string(std::strerror(errno));
      Close();
      return false;
    }
    SF_VIRTUAL_IO io = AudioFileWriter::Memory::Io();
    file_ = sf_open_virtual(&io, SFM_READ, &info, memory_);
  } else {
    file_ = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (file_ == nullptr) {
    const std::string shown = path == "-" ? std::string("standard input") : "'" + path + "'";
    error = "cannot read " + shown + " as audio: " + SfMessage(nullptr);
    Close();
    return false;
  }
  sampleRate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
  return true;
}

int64_t AudioFileReader::Read(float* mono, int64_t maxFrames, std::string& error) {
  if (file_ == nullptr) {
    error = "no audio file is open";
    return -1;
  }
  if (channels_ == 1) {
    const sf_count_t n = sf_readf_float(file_, mono, maxFrames);
    if (n < 0 || (n == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) {
      error = SfMessage(file_);
      return -1;
    }
    return n;
  }
  interleaved_.resize(static_cast<std::size_t>(maxFrames * channels_));
  const sf_count_t n = sf_readf_float(file_, interleaved_.data(), maxFrames);
  if (n < 0) {
    error = SfMessage(file_);
    return -1;
  }
  for (sf_count_t f = 0; f < n; ++f) {
    double sum = 0.0;
    for (int c = 0; c < channels_; ++c) sum += interleaved_[f * channels_ + c];
    mono[f] = static_cast<float>(sum / channels_);
  }
  return n;
}

void AudioFileReader::Close() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  delete memory_;
  memory_ = nullptr;
  sampleRate_ = channels_ = 0;
  frames_ = 0;
}

bool ReadAudioFile(const std::string& path, std::vector<float>& mono, int& sampleRate, std::string& error) {
  AudioFileReader reader;
  if (!reader.Open(path, error)) return false;
  sampleRate = reader.SampleRate();
  mono.clear();
  std::vector<float> chunk(65536);
  for (;;) {
    const int64_t n = reader.Read(chunk.data(), static_cast<int64_t>(chunk.size()), error);
    if (n < 0) return false;
    if (n == 0) break;
    mono.insert(mono.end(), chunk.begin(), chunk.begin() + n);
  }
  return true;
}

bool WriteAudioFile(const std::string& path, const std::vector<float>& samples, int sampleRate,
                    AudioSampleFormat format, std::string& error) {
  AudioFileWriter writer;
  if (!writer.Open(path, sampleRate, format, error)) return false;
  if (!writer.Write(samples.data(), static_cast<int64_t>(samples.size()), error)) return false;
  return writer.Close(error);
}

Resampler::~Resampler() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

bool Resampler::Configure(double inRate, double outRate, std::string& error) {
  if (soxr_ != nullptr) soxr_delete(soxr_);
  soxr_ = nullptr;
  if (!(inRate > 0.0) || !(outRate > 0.0)) {
    error = "sample rates must be positive";
    return false;
  }
  same_ = inRate == outRate;
  if (same_) return true;
  soxr_error_t failure = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(inRate, outRate, 1, &failure, &io, &quality, nullptr);
  if (soxr_ == nullptr || failure != nullptr) {
    error = std::string("cannot convert the sample rate: ") + (failure != nullptr ? failure : "unknown failure");
    if (soxr_ != nullptr) soxr_delete(soxr_);
    soxr_ = nullptr;
    return false;
  }
  chunk_.resize(16384);
  return true;
}

bool Resampler::Process(const float* in, int64_t count, std::vector<float>& out, std::string& error) {
  if (same_) {
    out.insert(out.end(), in, in + count);
    return true;
  }
  if (soxr_ == nullptr) {
    error = "the resampler is not configured";
    return false;
  }
  int64_t at = 0;
  do {
    size_t used = 0;
    size_t made = 0;
    const soxr_error_t failure = soxr_process(soxr_, in + at, static_cast<size_t>(count - at), &used, chunk_.data(),
                                              chunk_.size(), &made);
    if (failure != nullptr) {
      error = std::string("cannot convert the sample rate: ") + failure;
      return false;
    }
    out.insert(out.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(made));
    at += static_cast<int64_t>(used);
    if (used == 0 && made == 0) break;
  } while (at < count);
  return true;
}

bool Resampler::Finish(std::vector<float>& out, std::string& error) {
  if (same_) return true;
  if (soxr_ == nullptr) {
    error = "the resampler is not configured";
    return false;
  }
  for (;;) {
    size_t made = 0;
    const soxr_error_t failure = soxr_process(soxr_, nullptr, 0, nullptr, chunk_.data(), chunk_.size(), &made);
    if (failure != nullptr) {
      error = std::string("cannot convert the sample rate: ") + failure;
      return false;
    }
    if (made == 0) break;
    out.insert(out.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(made));
  }
  return true;
}

bool Resample(const std::vector<float>& in, double inRate, double outRate, std::vector<float>& out,
              std::string& error) {
  out.clear();
  Resampler r;
  return r.Configure(inRate, outRate, error) && r.Process(in.data(), static_cast<int64_t>(in.size()), out, error) &&
         r.Finish(out, error);
}
