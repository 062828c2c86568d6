/*
 * Reads sound files into float samples, writes mono ones and converts sample rates. The writer
 * sends a seekable regular file through libsndfile and anything else through a WAV header and
 * samples it encodes itself; an output that is not closed properly is removed if it is a regular
 * file the writer opened by name. The reader puts a Source between the descriptor and libsndfile,
 * so that Open can inspect and patch a WAV header in memory before libsndfile parses it. The
 * resampler is used in the order Configure, Process, Finish, since its last samples come out in
 * Finish. Failures are reported by the return value, with the text in error.
 */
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

namespace {

// libsndfile's message without its "System error : " or "Error : " prefix
// and final stop.
std::string SfMessage(SNDFILE* file) {
  // With a null file libsndfile gives the message of the last failed open, which is how Open asks
  // when it got no handle.
  std::string m = sf_strerror(file);
  for (const std::string prefix : {"System error : ", "Error : "}) {
    if (m.compare(0, prefix.size(), prefix) == 0) m.erase(0, prefix.size());
  }
  while (!m.empty() && (m.back() == '.' || m.back() == '\n')) m.pop_back();
  return m;
}

}  // namespace

bool ParseAudioSampleFormat(const std::string& text, AudioSampleFormat& format) {
  std::string lower = text;
  // Lowers A to Z by hand, so the result does not depend on the locale. An unknown name leaves
  // format unchanged.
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

// A writer destroyed before Close counts as failed, and its partial file goes. After Close the
// descriptor is already -1, so a finished file stays.
AudioFileWriter::~AudioFileWriter() { Abandon(); }

std::string AudioFileWriter::Shown() const { return path_ == "-" ? std::string("standard output") : "'" + path_ + "'"; }

bool AudioFileWriter::Open(const std::string& path, int sampleRate, AudioSampleFormat format, std::string& error) {
  // An output still open from an earlier Open is dropped here, not finished.
  Abandon();
  if (sampleRate < 1 || sampleRate > 1000000) {
    error = "sample rate " + std::to_string(sampleRate) + " Hz is out of range";
    return false;
  }
  path_ = path;
  format_ = format;
  frames_ = 0;
  const int subtype = format == AudioSampleFormat::U8    ? SF_FORMAT_PCM_U8
                      : format == AudioSampleFormat::S16 ? SF_FORMAT_PCM_16
                                                         : SF_FORMAT_FLOAT;
  // For "-" only this local variable holds the descriptor. fd_ stays -1, so Close and Abandon
  // leave standard output open, and WriteStream takes -1 to mean standard output.
  int fd = STDOUT_FILENO;
  if (path != "-") {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = "cannot write " + Shown() + ": " + std::strerror(errno);
      return false;
    }
    fd_ = fd;
  }
  struct stat st{};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Only a regular file is removed when it cannot be finished: a device
  // (/dev/full, a terminal) or a pipe named as the output stays.
  removable_ = path != "-" && regular;
  // Standard output redirected to a regular file passes this test too and gets a header with real
  // sizes, though removable_ is false for it.
  const bool seekable = regular && ::lseek(fd, 0, SEEK_CUR) >= 0;
  if (!seekable) {
    // A stream: the header cannot be come back to, so it says "to the end".
    const int bits = format == AudioSampleFormat::U8 ? 8 : format == AudioSampleFormat::S16 ? 16 : 32;
    const uint32_t rate = static_cast<uint32_t>(sampleRate);
    // The four 0xFF bytes are the RIFF size. With the fields below the header comes to 44 bytes
    // for PCM and 46 for float samples.
    std::string h = "RIFF\xFF\xFF\xFF\xFFWAVEfmt ";
    const auto put16 = [&h](uint32_t v) {
      h.push_back(static_cast<char>(v & 0xFF));
      h.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    // Low half first, as WAV is little-endian: 8000 (0x1F40) becomes the bytes 40 1F 00 00.
    const auto put32 = [&](uint32_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    // Float samples take the extended format chunk (with its extra size 0),
    // as readers expect for every format but plain PCM.
    const bool pcm = format != AudioSampleFormat::F32;
    put32(pcm ? 16 : 18);
    put16(pcm ? 1 : 3);  // PCM or IEEE float
    put16(1);
    put32(rate);
    // Bytes per second, then bytes per frame: 8000 Hz in S16 gives 16000 and 2. At the highest
    // rate allowed above, float samples give 4000000, well within 32 bits.
    put32(rate * static_cast<uint32_t>(bits / 8));
    put16(static_cast<uint32_t>(bits / 8));
    put16(static_cast<uint32_t>(bits));
    if (!pcm) put16(0);
    h += "data\xFF\xFF\xFF\xFF";
    // Set before the header is written, because a failing WriteStream calls Abandon, which must
    // have the last word and leave open_ false.
    open_ = true;
    if (!WriteStream(h.data(), h.size(), error)) return false;
    return true;
  }
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  // RF64 that stays a plain WAV while the sizes fit in one.
  info.format = SF_FORMAT_RF64 | subtype;
  // SF_FALSE keeps the descriptor ours: sf_close does not close it, so Close can check the result
  // of closing it and standard output survives.
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file_ == nullptr) {
    error = "cannot write " + Shown() + ": " + SfMessage(nullptr);
    Abandon();
    return false;
  }
  // This has to come before the first samples; libsndfile ignores the request once data has been
  // written.
  sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  open_ = true;
  return true;
}

// Writes all count bytes or fails. A pipe may accept a part at a time, so the loop goes on from
// what was taken. On failure the whole output is abandoned, and callers need only return false.
bool AudioFileWriter::WriteStream(const void* data, std::size_t count, std::string& error) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd_ >= 0 ? fd_ : STDOUT_FILENO, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes is reported as EIO, as retrying it could loop forever. The message is
    // built before Abandon, whose own system calls may change errno.
    if (n <= 0) {
      error = "cannot write " + Shown() + ": " + std::strerror(n < 0 ? errno : EIO);
      Abandon();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Takes one of two paths: without a libsndfile handle the samples are encoded to little-endian
// bytes here, otherwise libsndfile encodes them. A failed write abandons the output, so later
// calls find no open file. A count of 0 or less succeeds without writing.
bool AudioFileWriter::Write(const float* samples, int64_t count, std::string& error) {
  if (!open_) {
    error = "no audio file is open";
    return false;
  }
  if (count <= 0) return true;
  if (file_ == nullptr) {
    static_assert(sizeof(float) == 4);
    bytes_.resize(static_cast<std::size_t>(count) * (format_ == AudioSampleFormat::U8 ? 1 : format_ == AudioSampleFormat::S16 ? 2 : 4));
    for (int64_t i = 0; i < count; ++i) {
      if (format_ == AudioSampleFormat::U8) {
        bytes_[i] = FloatToU8(samples[i]);
      } else if (format_ == AudioSampleFormat::S16) {
        // The unsigned copy makes the byte split independent of the sign: -2 becomes 0xFFFE and is
        // stored as FE FF.
        const uint16_t v = static_cast<uint16_t>(FloatToS16(samples[i]));
        bytes_[2 * i] = static_cast<unsigned char>(v & 0xFF);
        bytes_[2 * i + 1] = static_cast<unsigned char>(v >> 8);
      } else {
        uint32_t v;
        // Copies the bits of the float, not its value: 1.0 is 0x3F800000 and is stored as 00 00 80
        // 3F.
        std::memcpy(&v, &samples[i], 4);
        for (int k = 0; k < 4; ++k) bytes_[4 * i + k] = static_cast<unsigned char>((v >> (8 * k)) & 0xFF);
      }
    }
    if (!WriteStream(bytes_.data(), bytes_.size(), error)) return false;
    frames_ += count;
    return true;
  }
  sf_count_t written = 0;
  if (format_ == AudioSampleFormat::F32) {
    written = sf_write_float(file_, samples, count);
  } else {
    // For U8 the byte 200 becomes (200 - 128) * 256 = 18432, which libsndfile turns back into 72 +
    // 128 = 200. Both paths therefore store the same bytes.
    shorts_.resize(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      // libsndfile stores a short s as the byte (s >> 8) + 128 in an 8-bit
      // file, so (b - 128) << 8 gives exactly the byte b of the conversion.
      shorts_[i] = format_ == AudioSampleFormat::U8 ? static_cast<short>((FloatToU8(samples[i]) - 128) * 256)
                                                    : FloatToS16(samples[i]);
    }
    written = sf_write_short(file_, shorts_.data(), count);
  }
  // A short count is a failure, since the frames after it would be missing from the file.
  if (written != count) {
    error = "cannot write " + Shown() + ": " + SfMessage(file_);
    Abandon();
    return false;
  }
  frames_ += count;
  return true;
}

// Completes the file. Until this returns true the output may be incomplete, so callers must check
// it even when each Write succeeded.
bool AudioFileWriter::Close(std::string& error) {
  if (!open_) {
    error = "no audio file is open";
    return false;
  }
  open_ = false;
  int closed = 0;
  if (file_ != nullptr) {
    sf_write_sync(file_);
    // sf_close writes the final sizes into the header through the descriptor, so it has to run
    // before the descriptor is closed.
    closed = sf_close(file_);
    file_ = nullptr;
  }
  // Closing can report a write error that was held back until now, so its result counts. errno is
  // saved at once, before other calls can change it.
  const bool descriptorFailed = fd_ >= 0 && ::close(fd_) != 0;
  const int savedErrno = errno;
  // With fd_ at -1 the destructor's Abandon neither closes the number a second time nor removes
  // the finished file.
  fd_ = -1;
  if (closed != 0 || descriptorFailed) {
    error = "cannot finish " + Shown() + ": " + (closed != 0 ? sf_error_number(closed) : std::strerror(savedErrno));
    if (removable_) std::remove(path_.c_str());
    return false;
  }
  return true;
}

// Drops the output without reporting anything. Closing and removal depend on fd_, so calling it
// twice, or after Close, does nothing more. libsndfile goes first because it still writes through
// the descriptor.
void AudioFileWriter::Abandon() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    if (removable_) std::remove(path_.c_str());
  }
  open_ = false;
}

// ------------------------------------------------------------------ reading

namespace {

// Keeps what the libraries behind libsndfile print (the MPEG decoder's notes
// on a file it cannot parse, for one) off standard error for its lifetime.
class StderrHush {
 public:
  // Points descriptor 2 at /dev/null and keeps a duplicate for the way back. The descriptor
  // belongs to the whole process, so an object should span a single library call. The flush first
  // sends text already buffered to the real standard error.
  StderrHush() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Redirects only when the duplicate exists; without it the destructor could not restore
    // standard error.
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~StderrHush() {
    // Flushes while descriptor 2 still points at /dev/null, so text the library left in the buffer
    // does not appear after the restore.
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
    }
  }
  // A copy would restore and close the same saved descriptor twice.
  StderrHush(const StderrHush&) = delete;
  StderrHush& operator=(const StderrHush&) = delete;

 private:
  int saved_ = -1;
};

// A length for a stream, larger than any header's sizes can reach.
constexpr sf_count_t kStreamLength = sf_count_t{1} << 60;

// The caller makes sure that four bytes exist at this offset. Each goes through unsigned char, as
// a plain char may be signed and 0xFF would then spread ones over the higher bytes.
uint32_t Le32(const std::string& b, int64_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, int64_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// Overwrites four bytes in place, so the length and the offsets after them do not change.
void PutLe32(std::string& b, int64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The kind of sound file the first bytes announce, or null when they
// announce none that libsndfile reads.
const char* SoundFileKind(const std::string& head) {
  // False when head is too short to hold the magic at that offset, so short inputs need no check
  // of their own.
  const auto starts = [&](const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    return head.size() >= at + n && head.compare(at, n, magic) == 0;
  };
  if ((starts("RIFF") || starts("RIFX")) && starts("WAVE", 8)) return "WAV";
  if (starts("RF64") || starts("BW64")) return "RF64";
  if (starts("riff") && head.size() >= 16) return "W64";
  if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8))) return "AIFF";
  if (starts(".snd") || starts("dns.")) return "AU";
  if (starts("fLaC")) return "FLAC";
  if (starts("OggS")) return "Ogg";
  if (starts("caff")) return "CAF";
  if (starts("FORM") && starts("8SVX", 8)) return "8SVX";
  if (starts("Creative Voice File")) return "VOC";
  if (starts("NIST_1A")) return "NIST";
  // The loosest test comes last: an ID3 tag, or 11 set bits as in an MPEG frame header. FF FB
  // passes, since FB & E0 is E0.
  if (starts("ID3") ||
      (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0))
    return "MPEG";
  return nullptr;
}

}  // namespace

// The bytes of the input as libsndfile's virtual I/O reads them. A regular
// file is read where libsndfile asks; a stream (pipe, terminal, device,
// standard input) is read in order, and the bytes read so far are kept for
// the header's sake (libsndfile seeks back in it) up to kHistory.
struct AudioFileReader::Source {
  static constexpr int64_t kHistory = 1 << 20;

  int fd = -1;
  // False for standard input, which the destructor then leaves open.
  bool ownFd = false;
  bool seekable = false;
  int64_t size = 0;         // seekable: the file's length
  std::string buffer;       // bytes [base, base + size) of the input, repaired
  // Input offset of buffer[0]. It stays 0 until a stream outgrows kHistory; bytes before it are
  // gone.
  int64_t base = 0;
  // Where libsndfile reads next. Ensure does not move it, so bytes looked at in advance are still
  // delivered from the start.
  int64_t position = 0;
  bool ended = false;       // a stream's end was read
  // Kept because libsndfile sees a failed read only as a short one. It is not cleared, so the
  // reader can check it after any library call.
  int readErrno = 0;

  ~Source() {
    if (ownFd && fd >= 0) ::close(fd);
  }

  int64_t BufferEnd() const { return base + static_cast<int64_t>(buffer.size()); }

  // One read from the descriptor: > 0 bytes, 0 at the end, -1 on an error.
  int64_t ReadFd(void* dest, int64_t count, int64_t at) {
    for (;;) {
      // pread takes the offset from the argument and needs no seek. For a stream the argument at
      // is ignored, and bytes come in order.
      const ssize_t n = seekable ? ::pread(fd, dest, static_cast<std::size_t>(count), at)
                                 : ::read(fd, dest, static_cast<std::size_t>(count));
      if (n >= 0) {
        if (n == 0 && !seekable) ended = true;
        return n;
      }
      if (errno == EINTR) continue;
      readErrno = errno;
      return -1;
    }
  }

  // Makes the first n bytes of the input present in `buffer` as far as the
  // input has them (only while nothing has been dropped); returns how many.
  int64_t Ensure(int64_t n) {
    // Repeats because a pipe may deliver less than asked: for 12 bytes it may give 5, then 7. The
    // buffer is grown first and cut back to what arrived, so its size counts real bytes only.
    while (base == 0 && static_cast<int64_t>(buffer.size()) < n) {
      const std::size_t had = buffer.size();
      buffer.resize(static_cast<std::size_t>(n));
      const int64_t got = ReadFd(&buffer[had], n - static_cast<int64_t>(had), static_cast<int64_t>(had));
      buffer.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
      if (got <= 0) break;
    }
    return std::min<int64_t>(static_cast<int64_t>(buffer.size()), n);
  }

  // Fills dest from the buffer, then from the file or stream. It returns less than count at the
  // end of the input, on a read error, or where the bytes at position were dropped.
  sf_count_t Read(void* dest, sf_count_t count) {
    char* out = static_cast<char*>(dest);
    sf_count_t done = 0;
    while (done < count) {
      if (position < base) return done;  // dropped history: cannot happen after the header
      // Buffered bytes win even for a seekable file. This is how the sizes patched by Open reach
      // libsndfile while the file itself stays unchanged.
      if (position < BufferEnd()) {
        const int64_t n = std::min<int64_t>(count - done, BufferEnd() - position);
        std::memcpy(out + done, buffer.data() + (position - base), static_cast<std::size_t>(n));
        done += n;
        position += n;
        continue;
      }
      if (seekable) {
        const int64_t n = ReadFd(out + done, count - done, position);
        if (n <= 0) break;
        done += n;
        position += n;
        continue;
      }
      if (BufferEnd() < kHistory) {
        // Still within the header's reach: keep what is read.
        const std::size_t had = buffer.size();
        // Reads at least 4096 bytes ahead, so the many small reads of a header do not each cost a
        // system call. The next turn of the loop copies them out of the buffer.
        const int64_t want = std::max<int64_t>(count - done, 4096);
        buffer.resize(had + static_cast<std::size_t>(want));
        const int64_t n = ReadFd(&buffer[had], want, 0);
        buffer.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n <= 0) break;
        continue;
      }
      // Beyond it the bytes go straight through; a forward seek skips.
      base = BufferEnd();
      buffer.clear();
      // position is ahead of base after a forward seek. The gap is read and thrown away in pieces:
      // 10000 bytes go as 4096, 4096 and 1808.
      if (position > base) {
        char skip[4096];
        const int64_t n = ReadFd(skip, std::min<int64_t>(sizeof skip, position - base), 0);
        if (n <= 0) break;
        base += n;
        continue;
      }
      const int64_t n = ReadFd(out + done, count - done, 0);
      if (n <= 0) break;
      done += n;
      position += n;
      // Keeps BufferEnd equal to the bytes taken from the stream, with an empty buffer. CutShort
      // uses it as the stream's length.
      base = position;
    }
    return done;
  }

  // Only moves position; the reading happens in Read. A stream has no known end to count from, and
  // a target before base is refused because those bytes are dropped.
  sf_count_t Seek(sf_count_t offset, int whence) {
    sf_count_t target = offset;
    if (whence == SEEK_CUR) target = position + offset;
    if (whence == SEEK_END) {
      if (!seekable) return -1;
      target = size + offset;
    }
    if (target < 0 || target < base) return -1;
    position = target;
    return position;
  }

  static sf_count_t IoLength(void* user) {
    const Source* s = static_cast<Source*>(user);
    // A stream claims a huge length, so that libsndfile does not take the sizes in its header for
    // more than the input holds.
    return s->seekable ? s->size : kStreamLength;
  }
  static sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
    return static_cast<Source*>(user)->Seek(offset, whence);
  }
  static sf_count_t IoRead(void* dest, sf_count_t count, void* user) {
    return static_cast<Source*>(user)->Read(dest, count);
  }
  // libsndfile's table has a slot for writing, but the source is opened for reading, so nothing is
  // accepted.
  static sf_count_t IoWrite(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t IoTell(void* user) { return static_cast<Source*>(user)->position; }
  static SF_VIRTUAL_IO Io() { return SF_VIRTUAL_IO{IoLength, IoSeek, IoRead, IoWrite, IoTell}; }
};

// The names carry the byte order OpenRaw asks for, little-endian. An unknown name leaves format
// unchanged.
bool ParseRawSampleFormat(const std::string& text, RawSampleFormat& format) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "s16le") {
    format = RawSampleFormat::S16;
  } else if (lower == "u8") {
    format = RawSampleFormat::U8;
  } else if (lower == "f32le") {
    format = RawSampleFormat::F32;
  } else {
    return false;
  }
  return true;
}

AudioFileReader::AudioFileReader() = default;

AudioFileReader::~AudioFileReader() { Close(); }

// The common start of Open and OpenRaw. On success the source holds at least the first byte of the
// input; on failure everything is closed again and error says why.
bool AudioFileReader::OpenSource(const std::string& path, std::string& error) {
  Close();
  shownName_ = path == "-" ? std::string("standard input") : "'" + path + "'";
  // Owned by the reader and deleted in Close, which each failure below calls after building its
  // message.
  source_ = new Source;
  if (path == "-") {
    source_->fd = STDIN_FILENO;
  } else {
    source_->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source_->fd < 0) {
      error = "cannot read " + shownName_ + ": " + std::strerror(errno);
      Close();
      return false;
    }
    source_->ownFd = true;
  }
  struct stat st{};
  if (::fstat(source_->fd, &st) != 0) {
    error = "cannot read " + shownName_ + ": " + std::strerror(errno);
    Close();
    return false;
  }
  // Opening a folder for reading succeeds, so it has to be recognized here; otherwise the failure
  // would show up as a read error.
  if (S_ISDIR(st.st_mode)) {
    error = shownName_ + " is a folder, not a sound file";
    Close();
    return false;
  }
  // A regular file of length 0 may still have contents (the kernel's files
  // under /proc): read it as a stream.
  source_->seekable = S_ISREG(st.st_mode) && st.st_size > 0;
  source_->size = source_->seekable ? st.st_size : 0;
  // One byte is enough to tell an unreadable or empty input from one that libsndfile should judge.
  if (source_->Ensure(1) == 0) {
    if (source_->readErrno != 0) {
      error = "cannot read " + shownName_ + ": " + std::strerror(source_->readErrno);
    } else {
      error = shownName_ + " is empty";
      empty_ = true;
    }
    // Close clears empty_, so the flag is set again after it to reach the caller.
    Close();
    empty_ = error.find(" is empty") != std::string::npos;
    return false;
  }
  return true;
}

// Walks the chunks of a WAV file up to its data chunk, then hands over to OpenFile. Other formats
// skip the walk. What is read here stays in the source's buffer, so libsndfile still sees the
// input from its first byte, even on a pipe.
bool AudioFileReader::Open(const std::string& path, std::string& error) {
  if (!OpenSource(path, error)) return false;
  Source& src = *source_;
  // A WAV header is read here first: to say what is wrong with it in our
  // words, and to read the samples after a data size of 0.
  src.Ensure(12);
  if (src.buffer.size() < 12 && src.buffer.compare(0, 4, "RIFF") == 0) {
    error = shownName_ + " ends inside its WAV header, after " + std::to_string(src.buffer.size()) +
            " bytes: it is cut short";
    Close();
    return false;
  }
  const bool wav = src.buffer.size() >= 12 && src.buffer.compare(0, 4, "RIFF") == 0 && src.buffer.compare(8, 4, "WAVE") == 0;
  if (wav) {
    // Offset of the current chunk's 8-byte head, an id and a size. The first chunk follows the 12
    // bytes of RIFF, size and WAVE.
    int64_t at = 12;
    bool haveFormat = false;
    for (;;) {
      if (at + 8 > Source::kHistory) break;  // chunks beyond reason: libsndfile decides
      if (src.Ensure(at + 8) < at + 8) {
        error = shownName_ + " ends inside its WAV header, after " + std::to_string(src.buffer.size()) +
                " bytes: it is cut short";
        Close();
        return false;
      }
      const std::string id = src.buffer.substr(static_cast<std::size_t>(at), 4);
      const uint32_t size = Le32(src.buffer, at + 4);
      if (id == "fmt ") {
        if (src.Ensure(at + 8 + 16) < at + 8 + 16) {
          error = shownName_ + " ends inside its WAV header, after " + std::to_string(src.buffer.size()) +
                  " bytes: it is cut short";
          Close();
          return false;
        }
        // Counted from the chunk's head: the format tag lies at 8, the channel count at 10 and the
        // sample rate at 12.
        const uint16_t channels = Le16(src.buffer, at + 10);
        const uint32_t rate = Le32(src.buffer, at + 12);
        if (rate == 0 || channels == 0) {
          error = shownName_ + ": its WAV header gives " +
                  (rate == 0 ? std::string("a sample rate of 0 Hz") : std::string("0 channels"));
          Close();
          return false;
        }
        haveFormat = true;
      }
      if (id == "data") {
        if (!haveFormat) break;  // libsndfile says what it makes of it
        const int64_t dataOffset = at + 8;
        // 0 from a writer that never came back to fill it in, or one of the
        // values streaming writers put there for "to the end".
        const bool unknown = size == 0 || size >= 0x7FFF0000u;
        // CutShort compares this with the real length. Samples starting at 44 with a size of 16000
        // should end at 16044. For an unknown size it stays -1 and no such check is made.
        if (!unknown) declaredDataEnd_ = dataOffset + size;
        if (size == 0) {
          if (src.seekable && src.size > dataOffset) {
            // Fills in the sizes from the file's length, in the buffer only. A file of 16044 bytes
            // with samples at 44 gets a data size of 16000 and a RIFF size of 16036. Larger values
            // are capped at what 32 bits hold.
            const int64_t rest = src.size - dataOffset;
            PutLe32(src.buffer, at + 4, static_cast<uint32_t>(std::min<int64_t>(rest, 0xFFFFFFFFu)));
            PutLe32(src.buffer, 4, static_cast<uint32_t>(std::min<int64_t>(src.size - 8, 0xFFFFFFFFu)));
            note_ = shownName_ + ": the WAV header gives a data size of 0; the " + std::to_string(rest) +
                    " bytes after it are read as samples";
          } else if (!src.seekable) {
            // The length of a stream is not known yet, so both sizes get the largest value and
            // reading goes on until the stream ends.
            PutLe32(src.buffer, at + 4, 0xFFFFFFFFu);
            PutLe32(src.buffer, 4, 0xFFFFFFFFu);
            note_ = shownName_ + ": the WAV header gives a data size of 0; the samples are read to its end";
          }
        }
        break;
      }
      // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14. The 64-bit sum
      // cannot wrap on a huge size.
      at += 8 + static_cast<int64_t>(size) + (size & 1);
    }
  }
  // Format 0 lets libsndfile find the format from the header.
  return OpenFile(0, 0, 0, error);
}

bool AudioFileReader::OpenRaw(const std::string& path, RawSampleFormat format, int sampleRate, int channels,
                              std::string& error) {
  // Raw samples have no header to supply these values, so they are checked before the input is
  // touched.
  if (format == RawSampleFormat::None || sampleRate < 1 || channels < 1) {
    error = "raw samples need a format, a sample rate and a channel count";
    return false;
  }
  if (!OpenSource(path, error)) return false;
  const int subtype = format == RawSampleFormat::S16  ? SF_FORMAT_PCM_16
                      : format == RawSampleFormat::U8 ? SF_FORMAT_PCM_U8
                                                      : SF_FORMAT_FLOAT;
  return OpenFile(SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE, sampleRate, channels, error);
}

// Opens the source with libsndfile; a rawFormat other than 0 describes samples without a header.
// On failure it picks the most telling message and closes the reader.
bool AudioFileReader::OpenFile(int rawFormat, int sampleRate, int channels, std::string& error) {
  SF_INFO info{};
  info.format = rawFormat;
  info.samplerate = sampleRate;
  info.channels = channels;
  SF_VIRTUAL_IO io = Source::Io();
  {
    StderrHush hush;
    // libsndfile keeps the pointer to the source and calls back through it on later reads, so the
    // source must outlive file_.
    file_ = sf_open_virtual(&io, SFM_READ, &info, source_);
  }
  if (file_ == nullptr) {
    // Without a handle the error code of the failed open is global to libsndfile, so it is fetched
    // before other library calls.
    const int code = sf_error(nullptr);
    const char* kind = SoundFileKind(source_->buffer.substr(0, 64));
    // A read error is tested first, because libsndfile sees only missing bytes and would blame the
    // header.
    if (source_->readErrno != 0) {
      error = "cannot read " + shownName_ + ": " + std::strerror(source_->readErrno);
    } else if (kind == nullptr) {
      error = shownName_ + " is not a sound file";
    } else if (code == SF_ERR_UNSUPPORTED_ENCODING) {
      error = shownName_ + ": its " + kind + " header gives a sample encoding that cannot be read";
    } else {
      error = shownName_ + " has a damaged or unsupported " + kind + " header";
    }
    Close();
    return false;
  }
  if (info.samplerate < 1 || info.channels < 1) {
    error = shownName_ + ": its header gives " +
            (info.samplerate < 1 ? std::string("a sample rate of 0 Hz") : std::string("0 channels"));
    Close();
    return false;
  }
  sampleRate_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames;
  // Formats whose header counts the frames exactly: reading fewer means the
  // file was cut (a WAV's data size is checked against the file instead).
  // libsndfile already trims the count of a cut AIFF, AU or CAF file to what
  // the file holds, so in practice this catches FLAC.
  const char* kind = SoundFileKind(source_->buffer.substr(0, 64));
  if (kind != nullptr && source_->seekable && rawFormat == 0) {
    const std::string k = kind;
    framesExact_ = k == "FLAC" || k == "AIFF" || k == "AU" || k == "CAF" || k == "W64";
  }
  framesRead_ = 0;
  return true;
}

// Returns the frames read, 0 at the end or -1 on an error. The buffer needs room for maxFrames
// times the channel count.
int64_t AudioFileReader::ReadFrames(float* interleaved, int64_t maxFrames, std::string& error) {
  if (file_ == nullptr) {
    error = "no audio file is open";
    return -1;
  }
  sf_count_t n;
  {
    StderrHush hush;
    n = sf_readf_float(file_, interleaved, maxFrames);
  }
  // Checked even when frames came back: a failed read looks like an early end to libsndfile, and
  // the file would seem complete.
  if (source_->readErrno != 0) {
    error = "cannot read " + shownName_ + ": " + std::strerror(source_->readErrno);
    return -1;
  }
  // Frames decoded before a damaged spot are still delivered; a call that yields none reports the
  // error.
  if (n < 0 || (n == 0 && sf_error(file_) != SF_ERR_NO_ERROR)) {
    error = "cannot read " + shownName_ + " after " + std::to_string(framesRead_) +
            " frames: the samples are damaged or cut short (" + SfMessage(file_) + ")";
    return -1;
  }
  framesRead_ += n;
  return n;
}

// Mixes the channels down to one by their mean. With one channel the samples go straight to the
// caller's buffer, without a copy.
int64_t AudioFileReader::Read(float* mono, int64_t maxFrames, std::string& error) {
  if (channels_ == 1) return ReadFrames(mono, maxFrames, error);
  interleaved_.resize(static_cast<std::size_t>(maxFrames * channels_));
  const int64_t n = ReadFrames(interleaved_.data(), maxFrames, error);
  // When ReadFrames fails, n is -1, the loop does not run and the -1 is passed on.
  for (int64_t f = 0; f < n; ++f) {
    // Dividing by the channel count keeps the mix within the range of its inputs: 0.5 and -0.1
    // give 0.2.
    double sum = 0.0;
    for (int c = 0; c < channels_; ++c) sum += interleaved_[f * channels_ + c];
    mono[f] = static_cast<float>(sum / channels_);
  }
  return n;
}

// Meant for after the last Read has returned 0: before that framesRead_ is still below the
// header's count and a whole file would look cut.
bool AudioFileReader::CutShort(std::string& error) const {
  if (source_ == nullptr) return false;
  if (framesExact_ && frames_ > framesRead_) {
    error = shownName_ + " holds " + std::to_string(framesRead_) + " of the " + std::to_string(frames_) +
            " frames its header gives: it is cut short";
    return true;
  }
  if (declaredDataEnd_ < 0) return false;
  // A stream's length is known once its end was read; until then -1 means no verdict. With 16044
  // declared and 12044 present, 4000 bytes are reported missing.
  const int64_t length = source_->seekable ? source_->size : (source_->ended ? source_->BufferEnd() : -1);
  if (length < 0 || length >= declaredDataEnd_) return false;
  error = shownName_ + " ends " + std::to_string(declaredDataEnd_ - length) +
          " bytes before the samples its header gives: it is cut short";
  return true;
}

// libsndfile is closed before the source it reads through, and deleting the source closes the
// descriptor. The remaining fields go back to their initial values, so the reader can be opened
// again.
void AudioFileReader::Close() {
  if (file_ != nullptr) sf_close(file_);
  file_ = nullptr;
  delete source_;
  source_ = nullptr;
  sampleRate_ = channels_ = 0;
  frames_ = 0;
  empty_ = false;
  note_.clear();
  declaredDataEnd_ = -1;
  framesExact_ = false;
  framesRead_ = 0;
}

// Reads in chunks until Read returns 0. mono is cleared after a successful open, so a failed open
// leaves it alone, while a later read error leaves the frames read so far. CutShort is not
// consulted here.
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
  // On an early return the writer's destructor drops the partial file.
  if (!writer.Write(samples.data(), static_cast<int64_t>(samples.size()), error)) return false;
  return writer.Close(error);
}

Resampler::~Resampler() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

// May be called again for new rates; the old converter and the samples it still holds are
// discarded.
bool Resampler::Configure(double inRate, double outRate, std::string& error) {
  if (soxr_ != nullptr) soxr_delete(soxr_);
  soxr_ = nullptr;
  // Written as a negation so that NaN is refused as well.
  if (!(inRate > 0.0) || !(outRate > 0.0)) {
    error = "sample rates must be positive";
    return false;
  }
  // Equal rates need no converter: soxr_ stays null, Process copies its input and Finish has
  // nothing to add.
  same_ = inRate == outRate;
  if (same_) return true;
  soxr_error_t failure = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One channel of 32-bit floats in and out, so the counts given to soxr_process are plain
  // samples.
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

// Appends to out and keeps what is there, so a long signal can be converted piece by piece. The
// converter holds back some output until later input or Finish.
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
  // One call fills at most chunk_, so the input may take many turns: 65536 samples from 8000 to
  // 48000 Hz make about 393216, or 24 chunks of 16384.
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
    // Without progress on either side another turn would be the same, so this prevents an endless
    // loop.
    if (used == 0 && made == 0) break;
  } while (at < count);
  return true;
}

// Call once after the last Process; a new signal then needs Configure again.
bool Resampler::Finish(std::vector<float>& out, std::string& error) {
  if (same_) return true;
  if (soxr_ == nullptr) {
    error = "the resampler is not configured";
    return false;
  }
  for (;;) {
    size_t made = 0;
    // A null input tells soxr that the signal has ended. It then gives out the samples held back,
    // chunk by chunk, until a call makes none.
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
  // out is emptied before in is read, so they must be different vectors. If a step fails, the ones
  // after it are skipped and out may hold a part of the result.
  out.clear();
  Resampler r;
  return r.Configure(inRate, outRate, error) && r.Process(in.data(), static_cast<int64_t>(in.size()), out, error) &&
         r.Finish(out, error);
}
