// The sound-device layer's promises: buffers back in order with one notice
// each, everything back after a reset (capture buffers with what they hold),
// the closed notice last; playback done only once played; the file devices.
#include <gtest/gtest.h>

#include <iterator>

#include <fstream>

#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

#include "station/audiofile/audio_file.h"
#include "station/sound/buffered_device.h"
#include "station/sound/file_device.h"

namespace {

std::vector<std::unique_ptr<AudioBuffer>> Queue(SoundDevice& device, int count, int length) {
  std::vector<std::unique_ptr<AudioBuffer>> buffers;
  for (int i = 0; i < count; ++i) {
    auto b = std::make_unique<AudioBuffer>();
    b->data.assign(static_cast<std::size_t>(length), 0);
    b->length = length;
    b->user = i;
    EXPECT_TRUE(device.Prepare(*b));
    EXPECT_TRUE(device.Add(*b));
    buffers.push_back(std::move(b));
  }
  return buffers;
}

std::vector<SoundMessage> Drain(NoticeQueue& q) {
  std::vector<SoundMessage> all;
  SoundMessage m;
  while (q.Take(m)) all.push_back(m);
  return all;
}

TEST(BufferedDevice, CaptureResetReturnsEveryBufferInOrderThenClosed) {
  BufferedDevice capture(SoundDirection::Capture);
  NoticeQueue q;
  ASSERT_TRUE(capture.Open(AudioFormat{}, q));
  auto buffers = Queue(capture, 3, 128);
  std::vector<uint8_t> in(200, 7);
  EXPECT_EQ(capture.Record(in.data(), 200), 0);  // not started: nothing recorded
  ASSERT_TRUE(capture.Start());
  EXPECT_EQ(capture.Record(in.data(), 200), 200);
  capture.Reset();
  capture.Close();
  const auto notices = Drain(q);
  ASSERT_EQ(notices.size(), 4u);
  const int recorded[] = {128, 72, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(notices[i].notice, SoundNotice::CaptureData);
    EXPECT_EQ(notices[i].buffer->user, i);
    EXPECT_EQ(notices[i].buffer->recorded, recorded[i]);
    EXPECT_TRUE(capture.Unprepare(*notices[i].buffer));
  }
  EXPECT_EQ(notices[3].notice, SoundNotice::CaptureClosed);
  EXPECT_EQ(notices[3].buffer, nullptr);
}

TEST(BufferedDevice, PlaybackDoneOnlyAfterLastSampleReachedOutput) {
  BufferedDevice playback(SoundDirection::Playback);
  NoticeQueue q;
  ASSERT_TRUE(playback.Open(AudioFormat{}, q));
  auto buffers = Queue(playback, 2, 100);
  EXPECT_FALSE(playback.Unprepare(*buffers[0]));  // still held by the device
  std::vector<uint8_t> out(100);
  // The first buffer leaves the device now but takes 50 samples to be heard.
  EXPECT_EQ(playback.Play(out.data(), 100, 50), 100);
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(playback.Play(out.data(), 49, 50), 49);
  EXPECT_TRUE(q.Empty());
  playback.Play(out.data(), 1, 50);
  auto notices = Drain(q);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].buffer->user, 0);
  // A reset gives back the rest, played or not, before the closed notice.
  playback.Reset();
  playback.Close();
  notices = Drain(q);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].notice, SoundNotice::PlaybackDone);
  EXPECT_EQ(notices[0].buffer->user, 1);
  EXPECT_EQ(notices[1].notice, SoundNotice::PlaybackClosed);
  // Silence when nothing is queued.
  EXPECT_EQ(playback.Play(out.data(), 10), 0);
  EXPECT_EQ(out[0], 128);
}

TEST(BufferedDevice, RefusesOtherFormatsAndSecondOpen) {
  BufferedDevice capture(SoundDirection::Capture);
  NoticeQueue q;
  AudioFormat stereo;
  stereo.channels = 2;
  EXPECT_FALSE(capture.Open(stereo, q));
  EXPECT_TRUE(capture.Open(AudioFormat{}, q));
  EXPECT_FALSE(capture.Open(AudioFormat{}, q));
  BufferedDevice none(SoundDirection::Capture, 0);
  EXPECT_EQ(none.DeviceCount(), 0);
  EXPECT_FALSE(none.Open(AudioFormat{}, q));
}

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/tessaro-device-XXXXXX";
    path = mkdtemp(pattern) ? pattern : "";
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

TEST(FileDevices, CaptureConvertsRateAndPlaybackWritesWav) {
  TempFolder dir;
  // One second of a 1 kHz tone at 16 kHz, half scale.
  std::vector<float> tone(16000);
  for (int i = 0; i < 16000; ++i) tone[i] = 0.5f * (i % 16 < 8 ? 1.0f : -1.0f);
  std::string error;
  ASSERT_TRUE(WriteAudioFile(dir.path + "/in.wav", tone, 16000, AudioSampleFormat::F32, error)) << error;

  FileCaptureDevice capture(dir.path + "/in.wav", FilePacing::Fast);
  NoticeQueue q;
  ASSERT_TRUE(capture.Open(AudioFormat{}, q));
  auto buffers = Queue(capture, 4, 128);
  ASSERT_TRUE(capture.Start());
  auto notices = Drain(q);
  ASSERT_EQ(notices.size(), 4u);  // filled as soon as recording starts
  int high = 0, low = 0;
  for (const auto& n : notices) {
    EXPECT_EQ(n.buffer->recorded, 128);
    for (uint8_t b : n.buffer->data) {
      high += b > 160;
      low += b < 96;
    }
  }
  EXPECT_GT(high, 100);
  EXPECT_GT(low, 100);
  capture.Close();
  EXPECT_FALSE(capture.AtEnd());  // 8000 samples in the file, 512 taken

  {
    FilePlaybackDevice playback(dir.path + "/out.wav", FilePacing::Fast);
    ASSERT_TRUE(playback.Open(AudioFormat{}, q));
    auto played = Queue(playback, 3, 400);
    for (auto& b : played) std::fill(b->data.begin(), b->data.end(), 200);
    Drain(q);
    playback.Close();
    EXPECT_TRUE(playback.Finish()) << playback.Error();
    EXPECT_EQ(playback.SamplesWritten(), 1200);
  }
  std::vector<float> back;
  int rate = 0;
  ASSERT_TRUE(ReadAudioFile(dir.path + "/out.wav", back, rate, error)) << error;
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(back.size(), 1200u);
}

// The recording is read as it is played, not loaded whole at the start: a
// part of the file changed after the device began shows up in what it
// delivers. And every sample comes out once, in order, then silence.
TEST(FileDevices, CaptureReadsTheRecordingAsItGoes) {
  TempFolder dir;
  const std::string path = dir.path + "/in.wav";
  const int total = 6 * 8000;
  std::string error;
  ASSERT_TRUE(WriteAudioFile(path, std::vector<float>(total, 0.0f), 8000, AudioSampleFormat::U8, error)) << error;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  const std::size_t firstSample = data + 8;
  ASSERT_EQ(bytes.size(), firstSample + total);

  FileCaptureDevice capture(path, FilePacing::Fast);
  NoticeQueue q;
  ASSERT_TRUE(capture.Open(AudioFormat{}, q));
  std::vector<uint8_t> got;
  auto take = [&](int buffers) {
    auto held = Queue(capture, buffers, 128);
    for (const auto& n : Drain(q))
      got.insert(got.end(), n.buffer->data.begin(), n.buffer->data.begin() + n.buffer->recorded);
  };
  ASSERT_TRUE(capture.Start());
  take(4);
  // The second half of the file changes now.
  {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(firstSample + total / 2));
    out << std::string(total / 2, static_cast<char>(200));
  }
  while (!capture.AtEnd()) take(16);
  take(16);
  capture.Close();
  ASSERT_GE(got.size(), static_cast<std::size_t>(total));
  for (int i = 0; i < total / 2; ++i) ASSERT_EQ(got[i], 128) << i;
  for (int i = total / 2; i < total; ++i) ASSERT_EQ(got[i], 200) << i;
  for (std::size_t i = total; i < got.size(); ++i) ASSERT_EQ(got[i], 128) << i;  // trailing silence
}

TEST(FileDevices, MissingRecordingCannotBeOpened) {
  FileCaptureDevice capture("/nonexistent/recording.wav", FilePacing::Fast);
  NoticeQueue q;
  EXPECT_FALSE(capture.Open(AudioFormat{}, q));
  EXPECT_FALSE(capture.Error().empty());
}

}  // namespace
