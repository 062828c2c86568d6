// mt63 decode -m auto, run as a program.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "signals.h"
#include "tests/common/shell_command.h"

namespace {

std::string WriteWav(const std::string& name, const std::vector<float>& audio) {
  const std::string path = TempPath(name);
  WriteFloatWav(path, audio, 1, 8000);
  return path;
}

const std::string kBin = MT63_BIN;

// The last S/N in 3 kHz that the status lines of -v give (they show "--"
// while there is none).
bool LastReading(const std::string& lines, double& value) {
  const std::string key = "S/N in 3 kHz ";
  bool found = false;
  for (size_t p = lines.find(key); p != std::string::npos; p = lines.find(key, p + 1)) {
    double v = 0.0;
    if (std::sscanf(lines.c_str() + p + key.size(), "%lf dB", &v) == 1) {
      value = v;
      found = true;
    }
  }
  return found;
}

// Each of the six modes at +10 dB, 50 Hz off: -m auto prints the text and,
// with -v, names the mode once.
TEST(DecodeAuto, NamesTheModeOfEachOfTheSixModes) {
  uint64_t seed = 40;
  for (const ModemMode& mode : ModemMode::All()) {
    const std::string text = "\r*DE T3ST*\rcq cq in " + mode.Name() + " pse k\r*EOT*\r";
    const std::string wav = WriteWav("auto_" + mode.Name() + ".wav", autotest::OnTheAir(mode, text, 10.0, 50.0, seed++));
    const Result text_out = RunCommand(kBin + " decode -m auto " + wav + " 2>/dev/null");
    EXPECT_EQ(text_out.status, 0);
    EXPECT_NE(text_out.out.find("\n*DE T3ST*\ncq cq in " + mode.Name() + " pse k\n*EOT*\n"), std::string::npos)
        << mode.Name() << ": " << text_out.out;
    const Result verbose = RunCommand(kBin + " decode -m auto -v " + wav + " 2>&1 >/dev/null");
    const std::string detected = "MT63 " + mode.Name() + " detected";
    const size_t at = verbose.out.find(detected);
    EXPECT_NE(at, std::string::npos) << verbose.out;
    EXPECT_EQ(verbose.out.find(" detected", at + detected.size()), std::string::npos) << "one mode only";
    // The status lines name the mode and give the S/N in 3 kHz.
    EXPECT_NE(verbose.out.find(mode.Name() + " "), std::string::npos);
    double snr3k = 0.0;
    EXPECT_TRUE(LastReading(verbose.out, snr3k)) << verbose.out;
  }
}

TEST(DecodeAuto, NoiseAlonePrintsNothing) {
  const std::string wav = WriteWav("auto_noise.wav", autotest::NoiseOnly(60.0, 9));
  const Result r = RunCommand(kBin + " decode -m auto " + wav + " 2>&1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const Result v = RunCommand(kBin + " decode -m auto -v " + wav + " 2>&1");
  EXPECT_EQ(v.out.find("detected"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("searching"), std::string::npos) << v.out;
}

// The S/N in 3 kHz of a fixed mode, in the status lines of -v.
TEST(DecodeAuto, VerboseFixedModeGivesTheSnrInThreeKilohertz) {
  const std::string wav =
      WriteWav("fixed_snr.wav", autotest::OnTheAir({2000, false}, std::string(300, 'e') + "\r", 6.0, 0.0, 3));
  const Result v = RunCommand(kBin + " decode -m 2000S -v " + wav + " 2>&1 >/dev/null");
  double value = 0.0;
  ASSERT_TRUE(LastReading(v.out, value)) << v.out;
  EXPECT_NEAR(value, 6.0, 1.0) << v.out;
}

TEST(DecodeAuto, UnknownModeIsAUsageError) {
  const Result r = RunCommand(kBin + " decode -m automatic x.wav 2>&1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("or auto"), std::string::npos) << r.out;
}

}  // namespace
