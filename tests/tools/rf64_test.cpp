// Audio files beyond the 4 GiB a WAV header can give: written as RF64 (4 GiB
// of samples go to the disk, so this test is a slow one).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "scratch.h"
#include "station/audiofile/audio_file.h"

namespace {

std::string Head(const std::string& path) {
  std::string head(4, '\0');
  std::ifstream f(path, std::ios::binary);
  f.read(head.data(), 4);
  return head;
}

// A file stays a plain WAV while its sizes fit in one (every reader knows
// it) and becomes RF64 beyond 4 GiB, where the WAV sizes would wrap.
TEST(AudioFileWriter, FilesBeyondFourGibibytesAreRf64) {
  Scratch s;
  std::string error;
  AudioFileWriter small;
  ASSERT_TRUE(small.Open(s.Path("small.wav"), 8000, AudioSampleFormat::F32, error)) << error;
  const std::vector<float> block(1 << 20, 0.25f);
  ASSERT_TRUE(small.Write(block.data(), static_cast<int64_t>(block.size()), error)) << error;
  ASSERT_TRUE(small.Close(error)) << error;
  EXPECT_EQ(Head(s.Path("small.wav")), "RIFF");

  AudioFileWriter big;
  ASSERT_TRUE(big.Open(s.Path("big.wav"), 8000, AudioSampleFormat::F32, error)) << error;
  const int64_t frames = (int64_t{1} << 30) + (1 << 20);  // 4 GiB + 4 MiB of samples
  for (int64_t done = 0; done < frames; done += static_cast<int64_t>(block.size())) {
    ASSERT_TRUE(big.Write(block.data(), static_cast<int64_t>(block.size()), error)) << error;
  }
  ASSERT_TRUE(big.Close(error)) << error;
  EXPECT_EQ(Head(s.Path("big.wav")), "RF64");
  SF_INFO info{};
  SNDFILE* f = sf_open(s.Path("big.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.frames, frames);
  sf_close(f);
}

}  // namespace
