// Audio files and rate conversion behind the mt63 command.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/sample_convert.h"
#include "station/audiofile/audio_file.h"

namespace {

// Writes sound files into a fresh temporary folder, reads them back and compares the samples with
// what the sample conversions predict, then checks rate conversion on a sine. The file tests get
// their folder from TempDir, where mkdtemp replaces the X characters in place and so needs a
// writable array, and remove it as their last step. The calls under test return false on failure
// and explain it in an error string, which the tests print or search.
std::string TempDir() {
  char pattern[] = "/tmp/mt63-audiofile-test-XXXXXX";
  return mkdtemp(pattern);
}

TEST(AudioFile, RoundTripInEachFormat) {
  const std::string dir = TempDir();
  // The list goes up to and beyond full scale: 1.0 would be 32768 in 16 bits, one more than a
  // sample can hold, and 1.5 fits only the float format.
  const std::vector<float> x = {0.0f, 0.5f, -0.5f, 0.999f, -1.0f, 1.0f, 1.5f, -0.001f};
  struct Case {
    AudioSampleFormat format;
    const char* name;
  };
  for (const Case& c : {Case{AudioSampleFormat::U8, "u8"}, Case{AudioSampleFormat::S16, "s16"},
                        Case{AudioSampleFormat::F32, "f32"}}) {
    AudioSampleFormat parsed;
    ASSERT_TRUE(ParseAudioSampleFormat(c.name, parsed));
    EXPECT_EQ(parsed, c.format);
    const std::string path = dir + "/" + c.name + ".wav";
    std::string error;
    ASSERT_TRUE(WriteAudioFile(path, x, 11025, c.format, error)) << error;
    std::vector<float> back;
    int rate = 0;
    ASSERT_TRUE(ReadAudioFile(path, back, rate, error)) << error;
    EXPECT_EQ(rate, 11025);
    ASSERT_EQ(back.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const float want = c.format == AudioSampleFormat::U8    ? (FloatToU8(x[i]) - 128) / 128.0f
                         : c.format == AudioSampleFormat::S16 ? FloatToS16(x[i]) / 32768.0f
                                                              : x[i];
      // Exact comparison works because dividing the integer codes by 128 or 32768, both powers of
      // two, loses nothing in a float.
      EXPECT_EQ(back[i], want) << c.name << " " << i;
    }
  }
  AudioSampleFormat f;
  EXPECT_FALSE(ParseAudioSampleFormat("u16", f));
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(AudioFile, StereoIsMixedDownAndErrorsAreReported) {
  const std::string dir = TempDir();
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open((dir + "/st.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  // Three frames of left and right in turn; mixing down takes the mean, so 0.2 and 0.4 give 0.3
  // and -1.0 and 0.0 give -0.5.
  const float frames[6] = {0.2f, 0.4f, -1.0f, 0.0f, 0.5f, 0.5f};
  sf_writef_float(f, frames, 3);
  sf_close(f);
  std::vector<float> mono;
  int rate = 0;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(dir + "/st.wav", mono, rate, error)) << error;
  ASSERT_EQ(mono.size(), 3u);
  EXPECT_NEAR(mono[0], 0.3f, 1e-6);
  EXPECT_NEAR(mono[1], -0.5f, 1e-6);
  EXPECT_NEAR(mono[2], 0.5f, 1e-6);

  EXPECT_FALSE(ReadAudioFile(dir + "/missing.wav", mono, rate, error));
  EXPECT_NE(error.find("missing.wav"), std::string::npos) << error;
  AudioFileWriter w;
  EXPECT_FALSE(w.Open(dir + "/no/dir.wav", 8000, AudioSampleFormat::U8, error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  // An unfinished file does not stay behind.
  ASSERT_TRUE(w.Open(dir + "/partial.wav", 8000, AudioSampleFormat::U8, error));
  ASSERT_TRUE(w.Write(frames, 6, error));
  w.Abandon();
  EXPECT_FALSE(ReadAudioFile(dir + "/partial.wav", mono, rate, error));
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Resampler, KeepsDurationAndTone) {
  std::vector<float> in(8000);
  for (std::size_t n = 0; n < in.size(); ++n) in[n] = 0.5f * std::sin(2 * std::numbers::pi * 1000.0 * n / 8000.0);
  std::vector<float> out;
  std::string error;
  ASSERT_TRUE(Resample(in, 8000, 44100, out, error)) << error;
  EXPECT_NEAR(static_cast<double>(out.size()), 44100.0, 2.0);
  // Well inside the signal the tone is there at the new rate with its level.
  double worst = 0.0;
  // A tenth of a second, 4410 samples, is left out at each end. Comparing with the sine itself
  // also catches a delay: one sample late is 0.142 radians, an error of up to about 0.07, well
  // over the 0.01 allowed.
  for (std::size_t n = 4410; n < 39690; ++n) {
    worst = std::max(worst, std::fabs(out[n] - 0.5 * std::sin(2 * std::numbers::pi * 1000.0 * n / 44100.0)));
  }
  EXPECT_LT(worst, 0.01);
  ASSERT_TRUE(Resample(in, 8000, 8000, out, error));
  EXPECT_EQ(out, in);
  Resampler bad;
  EXPECT_FALSE(bad.Configure(0, 8000, error));
}

}  // namespace
