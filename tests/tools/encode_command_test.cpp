// The `mt63` command and its encode verb, run as a separate process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/sample_convert.h"
#include "mt63/mt63tx.h"
#include "mt63/tables.h"
#include "station/audiofile/audio_file.h"
#include "run_mt63.h"

namespace {

// What the command should produce: the transmitter driven directly, with the
// end sequence of a transmission.
std::vector<float> Expected(int bandwidth, int longInterleave, const std::string& text, uint64_t seed,
                            const char* cwid = nullptr) {
  // The seed goes in before Configure. The encoder draws its random interleave fill while it is
  // being configured, so a later seed would leave the first symbols different from run to run.
  MT63tx tx;
  tx.Seed(seed);
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile in
  // a function that returns a vector.
  EXPECT_EQ(tx.Configure(bandwidth, longInterleave, cwid), 0);
  return TransmissionAudio(tx, text);
}

// Hands back the decoded samples and sets `rate` from the file. A read failure is recorded but
// does not stop the caller, which goes on with whatever `samples` holds.
std::vector<float> ReadWav(const std::string& path, int& rate) {
  std::vector<float> samples;
  std::string error;
  EXPECT_TRUE(ReadAudioFile(path, samples, rate, error)) << error;
  return samples;
}

// The 8-bit file as libsndfile reads it back: (byte - 128) / 128.
std::vector<float> AsU8(const std::vector<float>& x) {
  std::vector<float> y;
  // Byte 128 gives 0, byte 0 gives -1 and byte 255 gives 127/128. Dividing by a power of two is
  // exact in float, so the tests can compare whole vectors with ==.
  for (float v : x) y.push_back((FloatToU8(v) - 128) / 128.0f);
  return y;
}

TEST(Mt63Command, HelpAndVersion) {
  Scratch s;
  Result r = RunMt63(s, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("encode"), std::string::npos);
  r = RunMt63(s, {"--version"});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the start, so this is a "starts with" test that leaves
  // the rest of the version line open.
  EXPECT_EQ(r.out.rfind("mt63 (Tessaro) ", 0), 0u) << r.out;
  r = RunMt63(s, {"encode", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: mt63 encode [-m MODE]"), std::string::npos);
  EXPECT_TRUE(r.err.empty());
  r = RunMt63(s, {});
  EXPECT_EQ(r.status, 2);
  r = RunMt63(s, {"frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("unknown command 'frobnicate'"), std::string::npos) << r.err;
}

// One refused command line: `args` follow the word "encode", and `message` is a fragment that may
// stand anywhere in the error line.
struct ErrorCase {
  std::vector<std::string> args;
  int status;
  const char* message;
};

TEST(EncodeCommand, RefusesWithOneLineAndTheRightStatus) {
  Scratch s;
  WriteFile(s.Path("a.txt"), "a");
  WriteFile(s.Path("b.txt"), "b");
  // Status 2 marks a mistake on the command line, status 1 a file that cannot be read or written.
  // The table is built inside the test because some rows need paths in its scratch folder.
  const ErrorCase cases[] = {
      {{"-m", "1500L"}, 2, "unknown mode '1500L'; expected 500S, 500L, 1000S, 1000L, 2000S or 2000L"},
      {{"--mode=2000X"}, 2, "unknown mode '2000X'"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"-x"}, 2, "unknown option '-x'"},
      {{"-m"}, 2, "option '--mode' needs a value"},
      {{"-f", "u16"}, 2, "unknown sample format 'u16'; expected u8, s16 or f32"},
      {{"-r", "12"}, 2, "bad sample rate '12'"},
      {{"-r", "48k"}, 2, "bad sample rate '48k'"},
      {{"--seed", "-3"}, 2, "bad seed '-3'"},
      {{"--help=yes"}, 2, "takes no value"},
      {{s.Path("a.txt"), s.Path("b.txt")}, 2, "more than one text file"},
      {{"-o", s.Path("x.wav"), s.Path("missing.txt")}, 1, "cannot read '"},
      {{"-o", s.Path("no/such/dir.wav")}, 1, "cannot write '"},
  };
  for (const ErrorCase& c : cases) {
    std::vector<std::string> args = {"encode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunMt63(s, args, "text");
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.err.rfind("mt63 encode: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The first line feed must be the last byte. Empty output would also pass here, since npos
    // equals 0 - 1 in size_t, but the prefix check above has already failed it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // Standard output is where the audio goes when no -o is given, so a refused run must not leave
    // even a header there.
    EXPECT_TRUE(r.out.empty()) << c.message;
  }
  EXPECT_FALSE(Exists(s.Path("x.wav")));  // nothing written for an unreadable input
}

// A mode as typed after -m, with the bandwidth in Hz and the interleave flag (0 short, 1 long)
// that the reference transmitter needs for it.
struct ModeCase {
  const char* name;
  int bandwidth;
  int longInterleave;
};

class EncodeModes : public ::testing::TestWithParam<ModeCase> {};

// The file holds exactly the transmission the transmitter makes, end sequence
// included, in the sound card's 8-bit conversion.
TEST_P(EncodeModes, OutputIsTheWholeTransmission) {
  const ModeCase c = GetParam();
  Scratch s;
  const Result r = RunMt63(s, {"encode", "-m", c.name, "--seed", "42", "-o", s.Path("out.wav")}, "Hi there");
  ASSERT_EQ(r.status, 0) << r.err;
  int rate = 0;
  const std::vector<float> got = ReadWav(s.Path("out.wav"), rate);
  EXPECT_EQ(rate, 8000);
  const std::vector<float> want = Expected(c.bandwidth, c.longInterleave, "Hi there", 42);
  const int depth = c.longInterleave ? 64 : 32;
  // Checks the length of the reference itself, so that two equally shortened signals cannot pass.
  // Eight characters, one symbol per row of interleave depth and two more make 42 symbols for a
  // short mode; at 1600 samples each, 500S gives 67200.
  ASSERT_EQ(want.size(), static_cast<std::size_t>(8 + depth + 2) * MT63Mode(c.bandwidth)->symbolSamples);
  EXPECT_EQ(got, AsU8(want));
}

// "1000l" is in lower case on purpose: the mode letter must be accepted either way.
INSTANTIATE_TEST_SUITE_P(Modes, EncodeModes,
                         ::testing::Values(ModeCase{"500S", 500, 0}, ModeCase{"500L", 500, 1},
                                           ModeCase{"1000S", 1000, 0}, ModeCase{"1000l", 1000, 1},
                                           ModeCase{"2000S", 2000, 0}, ModeCase{"2000L", 2000, 1}));

TEST(EncodeCommand, DefaultModeIs1000LongInterleave) {
  Scratch s;
  ASSERT_EQ(RunMt63(s, {"encode", "--seed", "9", "-o", s.Path("d.wav")}, "x").status, 0);
  int rate = 0;
  EXPECT_EQ(ReadWav(s.Path("d.wav"), rate), AsU8(Expected(1000, 1, "x", 9)));
}

// Every line end is sent as CR LF; bytes above 127 as their low 7 bits; a file
// argument, "-" and standard input are the same text.
TEST(EncodeCommand, TextAsTheStationSendsIt) {
  Scratch s;
  const std::vector<float> want = AsU8(Expected(2000, 0, "ab\r\ncd\r\n\r\nei", 3));
  // Holds all three line ends: LF after "ab", then a lone CR and a CR LF after "cd". 0xE5 and 0xE9
  // lose their top bit and become 0x65 'e' and 0x69 'i'.
  WriteFile(s.Path("t.txt"), "ab\ncd\r\r\n\xE5\xE9");
  // Each row pairs extra arguments with the bytes on standard input. The last row leaves standard
  // input empty, so its text can come only from the file.
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{}, "ab\ncd\n\nei"},
      {{}, "ab\r\ncd\r\n\r\nei"},
      {{}, "ab\rcd\r\rei"},
      {{"-"}, "ab\ncd\r\n\r\xE5\xE9"},
      {{s.Path("t.txt")}, ""},
  };
  for (const auto& [extra, input] : runs) {
    std::vector<std::string> args = {"encode", "-m", "2000S", "--seed", "3", "-o", s.Path("t.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_EQ(RunMt63(s, args, input).status, 0);
    int rate = 0;
    EXPECT_EQ(ReadWav(s.Path("t.wav"), rate), want) << input;
  }
}

TEST(EncodeCommand, CallFramesTheTextAndCwidKeysMorse) {
  Scratch s;
  ASSERT_EQ(RunMt63(s, {"encode", "-m", "2000L", "--seed", "5", "--call", "AB1CD", "-o", s.Path("c.wav")}, "hi").status, 0);
  int rate = 0;
  // --call changes the text that is sent: an identification line before it and an *EOT* line after
  // it.
  EXPECT_EQ(ReadWav(s.Path("c.wav"), rate), AsU8(Expected(2000, 1, "\r*DE AB1CD*\rhi\r*EOT*\r", 5)));
  ASSERT_EQ(RunMt63(s, {"encode", "-m", "2000L", "--seed", "5", "--cwid", "AB1CD", "-o", s.Path("w.wav")}, "hi").status, 0);
  // --cwid leaves the text as "hi" and reaches the transmitter through Configure instead, so the
  // Morse is part of the signal and not of the characters.
  EXPECT_EQ(ReadWav(s.Path("w.wav"), rate), AsU8(Expected(2000, 1, "hi", 5, "AB1CD")));
}

TEST(EncodeCommand, SampleFormats) {
  Scratch s;
  const std::vector<float> x = Expected(1000, 0, "fmt", 8);
  int rate = 0;
  ASSERT_EQ(RunMt63(s, {"encode", "-m", "1000S", "--seed", "8", "-f", "f32", "-o", s.Path("f.wav")}, "fmt").status, 0);
  // 32-bit float loses nothing, so the file must equal the transmitter's samples without any
  // conversion.
  EXPECT_EQ(ReadWav(s.Path("f.wav"), rate), x);
  ASSERT_EQ(RunMt63(s, {"encode", "-m", "1000S", "--seed", "8", "--format=S16", "-o", s.Path("s.wav")}, "fmt").status, 0);
  std::vector<float> s16;
  // Dividing by 32768, a power of two, is exact in float, so this comparison needs no tolerance
  // either.
  for (float v : x) s16.push_back(FloatToS16(v) / 32768.0f);
  EXPECT_EQ(ReadWav(s.Path("s.wav"), rate), s16);
}

// -r converts the 8000 Hz signal: same duration, same level.
TEST(EncodeCommand, ResamplesOnRequest) {
  Scratch s;
  ASSERT_EQ(RunMt63(s, {"encode", "-m", "1000L", "--seed", "4", "-r", "48000", "-f", "f32", "-o", s.Path("r.wav")},
                "resampled text for other audio tools")
                .status,
            0);
  int rate = 0;
  const std::vector<float> got = ReadWav(s.Path("r.wav"), rate);
  const std::vector<float> base = Expected(1000, 1, "resampled text for other audio tools", 4);
  EXPECT_EQ(rate, 48000);
  // 48000 / 8000 is 6 output samples for each input sample; the tolerance of 6 is one input
  // sample.
  EXPECT_NEAR(static_cast<double>(got.size()), 6.0 * base.size(), 6.0);
  // Root mean square over [from, to). The range is not checked, so the vector must hold at least
  // `to` samples and `to` must be above `from`.
  auto rms = [](const std::vector<float>& v, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / (to - from));
  };
  // Over the same stretch of time, the same level.
  EXPECT_NEAR(rms(got, 6 * 8000, 6 * 24000), rms(base, 8000, 24000), 0.002);
}

TEST(EncodeCommand, StandardOutputAndSeeds) {
  Scratch s;
  ASSERT_EQ(RunMt63(s, {"encode", "--seed", "77", "-o", s.Path("file.wav")}, "same").status, 0);
  const Result piped = RunMt63(s, {"encode", "--seed", "77", "-o", "-"}, "same");
  ASSERT_EQ(piped.status, 0) << piped.err;
  // The files match byte for byte, header included, as RunMt63 points standard output at a regular
  // file. Through a pipe the header carries no lengths.
  EXPECT_EQ(piped.out, ReadFile(s.Path("file.wav")));
  const Result implicit = RunMt63(s, {"encode", "--seed", "77"}, "same");
  EXPECT_EQ(implicit.out, piped.out);
  // Without a seed every run draws its own.
  const Result a = RunMt63(s, {"encode"}, "same");
  const Result b = RunMt63(s, {"encode"}, "same");
  ASSERT_EQ(a.status, 0);
  // The length depends on the mode and the text alone, so different seeds change the samples but
  // not the size.
  EXPECT_EQ(a.out.size(), piped.out.size());
  EXPECT_NE(a.out, b.out);
}

TEST(EncodeCommand, EmptyTextIsJustTheEndSequence) {
  Scratch s;
  ASSERT_EQ(RunMt63(s, {"encode", "-m", "500S", "--seed", "1", "-o", s.Path("e.wav")}, "").status, 0);
  int rate = 0;
  // With no characters, the 32 symbols of the short interleave and two more remain: 34 * 1600 =
  // 54400 samples, or 6.8 seconds at 8000 Hz.
  EXPECT_EQ(ReadWav(s.Path("e.wav"), rate).size(), static_cast<std::size_t>(32 + 2) * 1600);
}

}  // namespace
