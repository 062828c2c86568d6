// The `mt63 decode` command, run as a program.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "signal_helpers.h"
#include "station/audiofile/audio_file.h"
#include "tests/common/shell_command.h"

namespace {

const std::string kBin = MT63_BIN;

TEST(DecodeCommand, EncodeThroughDecodeGivesTheText) {
  const std::string wav = TempPath("rt.wav");
  const Result enc = RunCommand("printf 'cq cq de t3st pse k' | " + kBin + " encode -m 2000S --call T3ST --seed 9 -o " + wav);
  ASSERT_EQ(enc.status, 0);
  // The default receiver and the classic one.
  for (const char* receiver : {"", "--demodulator classic --synchronizer classic ", "--demodulator deep "}) {
    const Result dec = RunCommand(kBin + " decode -q " + receiver + "-m 2000S " + wav);
    EXPECT_EQ(dec.status, 0) << receiver;
    EXPECT_NE(dec.out.find("\n*DE T3ST*\ncq cq de t3st pse k\n*EOT*\n"), std::string::npos) << receiver << dec.out;
  }
  EXPECT_EQ(RunCommand(kBin + " decode --demodulator other " + wav + " 2>&1").status, 2);
  EXPECT_EQ(RunCommand(kBin + " decode --synchronizer other " + wav + " 2>&1").status, 2);
}

// Received codes are printed by the receive window's rule: code 127 like
// any other 7-bit character, other control codes (here 1 and 31) not at all.
TEST(DecodeCommand, PrintsTheCodesTheReceiveWindowShows) {
  const std::string wav = TempPath("codes.wav");
  const Result enc = RunCommand("printf 'ab\\001\\037\\177cd' | " + kBin + " encode -m 2000S --call T3ST --seed 3 -o " + wav);
  ASSERT_EQ(enc.status, 0);
  const Result dec = RunCommand(kBin + " decode -q -m 2000S " + wav);
  EXPECT_EQ(dec.status, 0);
  EXPECT_NE(dec.out.find("\n*DE T3ST*\nab\x7f" "cd\n*EOT*\n"), std::string::npos) << dec.out;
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

// A float file with one sample of 1e25 in its first transmission and half a
// second of 1e10 ... 3.4e38 before its second, at 11025 Hz: both are decoded,
// and one warning says how many samples were taken as silence.
TEST(DecodeCommand, HugeSamplesAreTakenAsSilenceAndReported) {
  const std::string one = "\r*DE T3ST*\rbefore the hit, after the hit\r*EOT*\r";
  const std::string two = "\r*DE T3ST*\rafter the burst\r*EOT*\r";
  const std::vector<float> tx1 = rxtest::Transmission(2000, 0, "ab ab ab ab" + one, 5);
  const std::vector<float> tx2 = rxtest::Transmission(2000, 0, "ab ab ab ab" + two, 6);
  std::vector<float> audio(4000, 0.f);
  audio.insert(audio.end(), tx1.begin(), tx1.end());
  const std::size_t hit = 4000 + tx1.size() / 2;
  const std::size_t burst = audio.size() + 4000;
  audio.insert(audio.end(), 16000, 0.f);
  audio.insert(audio.end(), tx2.begin(), tx2.end());
  audio.insert(audio.end(), 24000, 0.f);
  rxtest::AddNoise(audio, rxtest::Power(tx1), 10.0, 7);
  std::vector<float> resampled;
  std::string error;
  ASSERT_TRUE(Resample(audio, 8000, 11025, resampled, error)) << error;
  const auto at = [](std::size_t i) { return static_cast<std::size_t>(i * 11025.0 / 8000.0); };
  resampled[at(hit)] = 1e25f;
  for (std::size_t i = at(burst); i < at(burst + 4000); ++i) {
    resampled[i] = (i % 2 ? -1.f : 1.f) * std::pow(10.f, 10.f + 28.5f * (i - at(burst)) / (at(burst + 4000) - at(burst)));
  }
  const std::string path = TempPath("huge.wav");
  WriteFloatWav(path, resampled, 1, 11025);
  const Result r = RunCommand(kBin + " decode -m 2000S " + path + " 2>&1");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\nbefore the hit, after the hit\n*EOT*\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nafter the burst\n*EOT*\n"), std::string::npos) << r.out;
  const std::size_t warning = r.out.find("mt63 decode: warning: ");
  ASSERT_NE(warning, std::string::npos) << r.out;
  const std::string count = std::to_string(1 + at(burst + 4000) - at(burst));
  EXPECT_EQ(r.out.compare(warning + 22, std::string::npos, count + " samples beyond +-65536 were taken as silence\n"), 0)
      << r.out;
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
