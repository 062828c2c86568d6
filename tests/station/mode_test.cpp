#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "station/mode.h"
#include "station/options.h"
#include "tests/station/ptt_fakes.h"
#include "tests/station/temp_dir.h"
#include "tools/channel/channel.h"

namespace {

// TESSARO_SEED overrides the seed of the signal tests.
uint64_t TestSeed(uint64_t fallback) {
  const char* s = std::getenv("TESSARO_SEED");
  return s ? std::strtoull(s, nullptr, 10) : fallback;
}


// Feeds the audio in the station's 128-sample blocks; returns what the
// receive window would show.
std::string Receive(MT63rx& rx, const std::vector<float>& audio, bool* everLocked = nullptr) {
  std::string shown;
  float_buff block;
  block.Reserve(128);
  for (std::size_t at = 0; at + 128 <= audio.size(); at += 128) {
    std::memcpy(block.items, audio.data() + at, 128 * sizeof(float));
    block.count = 128;
    rx.ProcessAudio(block);
    if (everLocked && rx.IsSynchronized()) *everLocked = true;
    for (int i = 0; i < rx.output.count; ++i) {
      if (rx.CharacterShown(i)) shown += static_cast<char>(rx.output.items[i]);
    }
  }
  return shown;
}

struct ModeCase {
  int modeIndex;
  int longInterleave;
  int decimation;      // receiver: 8000 Hz / decimation complex samples
  int interpolation;   // transmitter
  int depth;
};

TEST(ChangeMode, FirstStartIs1000HzLongIntegration32NoIdentification) {
  MT63rx rx;
  MT63tx tx;
  int sinkCalls = 0;
  ModeSelection mode(rx, tx, [&](const float*, int) { ++sinkCalls; });
  EXPECT_EQ(mode.modeIndex, 1);
  EXPECT_EQ(mode.longInterleave, 1);
  EXPECT_EQ(mode.cwIdText, "");
  mode.ChangeMode();
  EXPECT_EQ(rx.Decimation(), 4);
  EXPECT_EQ(rx.InterleaveDepth(), 64);
  EXPECT_EQ(rx.Integration(), ModeSelection::kDefaultIntegration);
  EXPECT_EQ(tx.interpolation, 4);
  EXPECT_EQ(tx.interleaveDepth, 64);
  EXPECT_EQ(tx.cwText, nullptr);
  // The sink is installed: the receiver feeds it as soon as it runs.
  Receive(rx, std::vector<float>(8000, 0.0f));
  EXPECT_GT(sinkCalls, 0);
}

TEST(ChangeMode, EveryModeConfiguresBothSides) {
  const ModeCase cases[] = {
      {0, 0, 8, 8, 32}, {0, 1, 8, 8, 64}, {1, 0, 4, 4, 32}, {1, 1, 4, 4, 64}, {2, 0, 2, 2, 32}, {2, 1, 2, 2, 64},
  };
  MT63rx rx;
  MT63tx tx;
  ModeSelection mode(rx, tx);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.modeIndex << " interleave " << c.longInterleave);
    mode.modeIndex = c.modeIndex;
    mode.longInterleave = c.longInterleave;
    mode.ChangeMode();
    EXPECT_EQ(rx.Decimation(), c.decimation);
    EXPECT_EQ(rx.InterleaveDepth(), c.depth);
    EXPECT_EQ(rx.Integration(), ModeSelection::kDefaultIntegration);
    EXPECT_EQ(tx.interpolation, c.interpolation);
    EXPECT_EQ(tx.interleaveDepth, c.depth);
  }
  EXPECT_EQ(ModeSelection::Bandwidth(7), 1000);
  EXPECT_EQ(ModeSelection::Bandwidth(-1), 1000);
}

TEST(ChangeMode, IdentificationOnlyWhileTextIsSet) {
  MT63rx rx;
  MT63tx tx;
  ModeSelection mode(rx, tx);
  mode.cwIdText = "DE XY1ABC";
  mode.ChangeMode();
  ASSERT_NE(tx.cwText, nullptr);
  EXPECT_STREQ(tx.cwText, "DE XY1ABC");
  mode.cwIdText.clear();  // cleared at the end of the transmission
  mode.ChangeMode();      // the next start of reception
  EXPECT_EQ(tx.cwText, nullptr);
}

TEST(ChangeMode, MidTransmissionRestartsPhasesAndPipe) {
  const uint64_t seed = 20240611;
  MT63rx rx;
  MT63tx tx;
  ModeSelection mode(rx, tx);
  mode.ChangeMode();
  TransmissionAudio(tx, "CQ CQ DE XY1ABC");  // a transmission under way, phases and pipe filled

  mode.modeIndex = 2;
  tx.Seed(seed);
  mode.ChangeMode();
  std::vector<float> afterChange = TransmissionAudio(tx, "K");

  MT63tx fresh;
  fresh.Seed(seed);
  ASSERT_EQ(fresh.Configure(2000, 1, nullptr), 0);
  std::vector<float> expected = TransmissionAudio(fresh, "K");
  EXPECT_EQ(afterChange, expected) << "the next symbols go out as from a fresh transmitter in the new mode";
}

TEST(ChangeMode, ResetOrNewModeWhileReceivingDropsLock) {
  const uint64_t seed = 7;
  MT63rx rx;
  MT63tx tx;
  ModeSelection mode(rx, tx);
  mode.ChangeMode();
  tx.Seed(seed);
  std::vector<float> audio = TransmissionAudio(tx, "RYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRYRY");
  const std::vector<float> part(audio.begin(), audio.begin() + audio.size() * 2 / 3);
  for (int newMode : {1, 2}) {  // Reset keeps the mode; the menu changes it
    SCOPED_TRACE(newMode);
    mode.modeIndex = 1;
    mode.ChangeMode();
    Receive(rx, part);
    ASSERT_TRUE(rx.IsSynchronized()) << "seed " << seed;
    mode.modeIndex = newMode;
    mode.ChangeMode();
    EXPECT_EQ(rx.IsSynchronized(), 0);
    EXPECT_EQ(rx.SyncQuality(), 0.0f);
    EXPECT_EQ(rx.FrequencyOffsetHz(), 0.0f);
  }
}

// Both ends configured by ChangeMode agree on the air: text through the
// transmitter, a noisy channel with a frequency offset, and the receiver.
TEST(ChangeMode, SelectedModeCarriesTextOverNoisyChannel) {
  const uint64_t seed = TestSeed(99);
  const std::string text = "CQ CQ CQ DE XY1ABC XY1ABC PSE K";
  MT63rx rx;
  MT63tx tx;
  ModeSelection mode(rx, tx);
  mode.modeIndex = 2;
  mode.longInterleave = 0;
  mode.ChangeMode();
  tx.Seed(seed);
  std::vector<float> audio = TransmissionAudio(tx, text);

  channel::ChannelSettings ch;
  ch.snrDb = 10.0;
  ch.offsetHz = 15.0;
  ch.seed = seed;
  // The receiver still holds 2N symbols of characters when the signal ends
  // (N = 32): 4 s of silence (80 symbols at 2000 Hz) lets them out.
  std::vector<float> received = channel::ApplyChannel(audio, ch, 1.0, 4.0);
  ASSERT_FALSE(received.empty());

  std::string shown = Receive(rx, received);
  EXPECT_NE(shown.find(text), std::string::npos) << "seed " << seed << ", shown '" << shown << "'";
}

}  // namespace
