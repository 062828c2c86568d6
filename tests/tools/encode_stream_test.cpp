// `mt63 encode` as a stream: the audio leaves while the text still arrives,
// through a pipe with a WAV header for a stream, from an input that never
// ends.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <string>
#include <vector>

#include "run_mt63.h"
#include "station/audiofile/audio_file.h"

namespace {

struct Piped {
  pid_t pid = -1;
  int in = -1;   // the command's standard input (-1: none given)
  int out = -1;  // its standard output
};

// Starts mt63 with pipes on standard input (when `withInput`) and output.
Piped StartPiped(const std::vector<std::string>& args, bool withInput, const std::string& errFile) {
  int in[2] = {-1, -1}, out[2];
  if (withInput && ::pipe(in) != 0) return {};
  if (::pipe(out) != 0) return {};
  Piped p;
  p.pid = ::fork();
  if (p.pid == 0) {
    if (withInput) {
      ::dup2(in[0], 0);
      ::close(in[1]);
    }
    ::dup2(out[1], 1);
    ::close(out[0]);
    const int e = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(MT63_COMMAND)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(MT63_COMMAND, argv.data());
    ::_exit(127);
  }
  if (withInput) {
    ::close(in[0]);
    p.in = in[1];
  }
  ::close(out[1]);
  p.out = out[0];
  return p;
}

// Reads from fd until `bytes` holds at least n bytes, the end, or the time is up.
void ReadAtLeast(int fd, std::string& bytes, std::size_t n, double seconds) {
  WaitFor(
      [&] {
        pollfd p{fd, POLLIN, 0};
        while (bytes.size() < n && ::poll(&p, 1, 0) == 1) {
          char buf[65536];
          const ssize_t got = ::read(fd, buf, sizeof buf);
          if (got <= 0) return true;
          bytes.append(buf, static_cast<std::size_t>(got));
        }
        return bytes.size() >= n;
      },
      seconds);
}

// While the text's writer still holds the pipe open, the symbols of what it
// wrote are already on standard output, after a header that gives no length;
// the whole stream decodes to the text.
TEST(EncodeStream, AudioLeavesWhileTheTextArrives) {
  Scratch s;
  Piped p = StartPiped({"encode", "-m", "2000S", "--seed", "4", "--call", "T3ST", "-o", "-"}, true, s.Path("err"));
  ASSERT_GT(p.pid, 0);
  const std::string first = "first line\r";
  ASSERT_EQ(::write(p.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  std::string wav;
  // The header and the symbols of the identification and the first line:
  // 200 samples a symbol at 2000 Hz.
  const std::size_t symbols = 12 + first.size() + 1;
  ReadAtLeast(p.out, wav, 44 + symbols * 200, 60);
  ASSERT_GE(wav.size(), 44 + symbols * 200) << "nothing came before the text ended";
  EXPECT_EQ(wav.substr(0, 12), std::string("RIFF\xFF\xFF\xFF\xFFWAVE", 12));
  EXPECT_EQ(wav.substr(36, 8), std::string("data\xFF\xFF\xFF\xFF", 8));
  const std::string second = "second line\r";
  ASSERT_EQ(::write(p.in, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  ::close(p.in);
  ReadAtLeast(p.out, wav, SIZE_MAX, 60);
  ::close(p.out);
  EXPECT_EQ(Reap(p.pid, 30), 0) << ReadFile(s.Path("err"));
  WriteFile(s.Path("stream.wav"), wav);
  const Result r = RunPiped(s, "cat '" + s.Path("stream.wav") + "'", "decode -m 2000S -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n*DE T3ST*\nfirst line\nsecond line\n\n*EOT*\n"), std::string::npos) << r.out;
}

// An input that never ends is said to be one and streamed: megabytes of
// audio come out, and the command ends when its reader goes away.
TEST(EncodeStream, EndlessInputIsStreamed) {
  Scratch s;
  Piped p = StartPiped({"encode", "-m", "2000S", "-o", "-", "/dev/zero"}, false, s.Path("err"));
  ASSERT_GT(p.pid, 0);
  std::string wav;
  ReadAtLeast(p.out, wav, 4 << 20, 120);
  EXPECT_GE(wav.size(), std::size_t{4} << 20);
  ::close(p.out);
  const int status = Reap(p.pid, 30);
  EXPECT_EQ(status, 128 + SIGPIPE) << "ended by the closed pipe";
  EXPECT_EQ(ReadFile(s.Path("err")),
            "mt63 encode: '/dev/zero' is a device that may never end: the audio is written as it is read, until it "
            "ends or the command is stopped\n");
}

// Every sample format as a WAV stream through a pipe decodes to the text;
// the float stream carries the extended format chunk.
TEST(EncodeStream, EverySampleFormatThroughAPipe) {
  Scratch s;
  WriteFile(s.Path("text"), "ab ab ab ab\r*DE T3ST*\rthrough a pipe\r*EOT*\r");
  for (const char* format : {"u8", "s16", "f32"}) {
    SCOPED_TRACE(format);
    const std::string encode = "'" + std::string(MT63_COMMAND) + "' encode -m 2000S --seed 3 -f " + format +
                               " -o - '" + s.Path("text") + "'";
    Result r = RunPiped(s, encode, "decode -m 2000S -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n*DE T3ST*\nthrough a pipe\n*EOT*\n"), std::string::npos) << r.out;
    // The stream's first bytes alone: "to the end" sizes never count as cut short.
    r = RunPiped(s, encode + " | head -c 64", "decode -m 2000S -");
    EXPECT_EQ(r.status, 0) << r.err;
    const bool isFloat = std::string(format) == "f32";
    std::system((encode + " | head -c 64 >'" + s.Path("head") + "'").c_str());
    const std::string header = ReadFile(s.Path("head"));
    ASSERT_GE(header.size(), 48u);
    EXPECT_EQ(static_cast<unsigned char>(header[16]), isFloat ? 18 : 16) << "format chunk size";
    EXPECT_EQ(static_cast<unsigned char>(header[20]), isFloat ? 3 : 1) << "format tag";
  }
}

}  // namespace
