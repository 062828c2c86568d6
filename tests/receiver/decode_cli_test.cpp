// The `mt63 decode` command, run as a program.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "signal_helpers.h"
#include "station/audiofile/audio_file.h"

namespace {

struct Result {
  int status;
  std::string out;
};

Result RunCommand(const std::string& command) {
  Result r{-1, {}};
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

// Writes frames of `channels` interleaved float samples.
void WriteFloatWav(const std::string& path, const std::vector<float>& interleaved, int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(f);
}

const std::string kBin = MT63_BIN;

TEST(DecodeCommand, EncodeThroughDecodeGivesTheText) {
  const std::string wav = TempPath("rt.wav");
  const Result enc = RunCommand("printf 'cq cq de t3st pse k' | " + kBin + " encode -m 2000S --call T3ST --seed 9 -o " + wav);
  ASSERT_EQ(enc.status, 0);
  const Result dec = RunCommand(kBin + " decode -q -m 2000S " + wav);
  EXPECT_EQ(dec.status, 0);
  EXPECT_NE(dec.out.find("\n*DE T3ST*\ncq cq de t3st pse k\n*EOT*\n"), std::string::npos) << dec.out;
}

// A stereo float file at 11025 Hz with the signal on the right channel only,
// and samples that are not numbers on the left: --channel right decodes it;
// the mix replaces the bad samples by 0 and warns once.
TEST(DecodeCommand, ChannelChoiceRateConversionAndNonFiniteSamples) {
  const std::string text = "\r*DE T3ST*\rrate and channel\r*EOT*\r";
  const std::vector<float> tx = rxtest::Transmission(2000, 0, text, 4);
  std::vector<float> mono;
  std::string error;
  ASSERT_TRUE(Resample(tx, 8000, 11025, mono, error)) << error;
  std::vector<float> stereo(2 * mono.size());
  for (std::size_t i = 0; i < mono.size(); ++i) {
    stereo[2 * i] = (i % 1000 == 0) ? NAN : 0.f;
    stereo[2 * i + 1] = mono[i];
  }
  const std::string path = TempPath("stereo.wav");
  WriteFloatWav(path, stereo, 2, 11025);

  const Result right = RunCommand(kBin + " decode -m 2000S --channel right " + path + " 2>&1");
  EXPECT_EQ(right.status, 0);
  EXPECT_NE(right.out.find("\n*DE T3ST*\nrate and channel\n*EOT*\n"), std::string::npos) << right.out;
  EXPECT_EQ(right.out.find("warning"), std::string::npos) << "the right channel has no bad samples";

  const Result mix = RunCommand(kBin + " decode -m 2000S " + path + " 2>&1 >/dev/null");
  EXPECT_EQ(mix.status, 0);
  EXPECT_NE(mix.out.find("warning"), std::string::npos);
  EXPECT_EQ(std::count(mix.out.begin(), mix.out.end(), '\n'), 1) << mix.out;
}

TEST(DecodeCommand, ErrorsAndEmptyInput) {
  const Result missing = RunCommand(kBin + " decode /nonexistent/x.wav 2>&1");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(std::count(missing.out.begin(), missing.out.end(), '\n'), 1) << missing.out;
  const Result garbage = RunCommand("echo garbage | " + kBin + " decode - 2>&1");
  EXPECT_EQ(garbage.status, 1);
  const Result empty = RunCommand(": | " + kBin + " decode - 2>&1");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  const Result usage = RunCommand(kBin + " decode -m 1500S x.wav 2>&1");
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
