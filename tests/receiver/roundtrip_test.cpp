// Text through the transmitter, a channel and the receiver, checked on what
// the station would show.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "signal_helpers.h"

namespace {

uint64_t TestSeed(uint64_t fallback) {
  const char* s = std::getenv("TESSARO_SEED");
  return s ? std::strtoull(s, nullptr, 10) : fallback;
}

double BinHz(int bandwidth) { return bandwidth / 256.0; }  // 1.953125, 3.90625, 7.8125

struct ModeCase {
  int bandwidth;
  int longInterleave;
  double offsetBins;  // applied frequency offset, FFT bins
};

std::string Name(const ModeCase& c) {
  std::string s = std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + "_offset";
  s += c.offsetBins < 0 ? "m" : "p";
  s += std::to_string(static_cast<int>(std::lround(std::fabs(c.offsetBins) * 100)));
  return s;
}

class ModeRoundTrip : public ::testing::TestWithParam<ModeCase> {};

// +10 dB, a random leading silence, noise throughout: the whole text, end
// marker included, is shown exactly.
TEST_P(ModeRoundTrip, TextComesBackAtPlus10dB) {
  const ModeCase c = GetParam();
  const uint64_t seed = TestSeed(1000 + c.bandwidth + c.longInterleave);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 gen(seed);
  const std::string text = "\r*DE T3ST*\r" + rxtest::RandomText(24, seed) + "\r*EOT*\r";
  const std::vector<float> tx = rxtest::Transmission(c.bandwidth, c.longInterleave, text, seed);
  const double power = rxtest::Power(tx);
  std::vector<float> audio(std::uniform_int_distribution<int>(0, 8000)(gen), 0.f);
  audio.insert(audio.end(), tx.begin(), tx.end());
  // The receiver holds 2N - 1 = 31 symbols of characters when the signal ends.
  audio.insert(audio.end(), 40 * 200 * 8000 / c.bandwidth / 2 * 2, 0.f);
  audio = rxtest::Shift(audio, c.offsetBins * BinHz(c.bandwidth));
  rxtest::AddNoise(audio, power, 10.0, seed + 1);

  MT63rx rx;
  ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 16, nullptr), 0);
  const rxtest::Reception r = rxtest::Receive(rx, audio);
  EXPECT_NE(r.shown.find(text), std::string::npos) << "shown: " << r.shown;
  ASSERT_FALSE(r.offsetHzWhenLocked.empty());
}

INSTANTIATE_TEST_SUITE_P(AllModes, ModeRoundTrip,
                         ::testing::Values(ModeCase{500, 0, 0.37}, ModeCase{500, 1, -12.0},
                                           ModeCase{1000, 0, 12.0}, ModeCase{1000, 1, -0.61},
                                           ModeCase{2000, 0, -12.0}, ModeCase{2000, 1, 0.5}),
                         [](const auto& info) { return Name(info.param); });

// The offset display in the 1000 Hz mode follows the applied offset to
// within 1 Hz, over a fraction of a bin and whole carrier spacings.
TEST(ReceiverOffset, FrequencyOffsetHzWithinOneHertz) {
  for (double hz : {-47.0, 7.3, 0.0, 31.25}) {
    SCOPED_TRACE(hz);
    // The decoder's alignment shows once real characters leave the
    // de-interleaver, (64 + 1) + 2N - 1 symbols (9.6 s) after the start.
    const std::string text = rxtest::RandomText(60, 5);
    std::vector<float> audio = rxtest::Transmission(1000, 1, text, 5);
    audio = rxtest::Shift(audio, hz);
    rxtest::AddNoise(audio, rxtest::Power(audio), 10.0, 6);
    MT63rx rx;
    ASSERT_EQ(rx.Configure(1000, 1, 16, nullptr), 0);
    float_buff in;
    int lockedBlocks = 0;
    for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
      in.Reserve(128);
      std::copy(audio.begin() + pos, audio.begin() + pos + 128, in.items);
      in.count = 128;
      rx.ProcessAudio(in);
      if (pos > 10 * 8000 && rx.IsSynchronized()) {
        ++lockedBlocks;
        ASSERT_NEAR(rx.FrequencyOffsetHz(), hz, 1.0) << "at sample " << pos << " shift " << rx.Diagnostics().carrierShift << " bins " << rx.Diagnostics().freqOffsetBins;
      }
    }
    EXPECT_GT(lockedBlocks, 100);
  }
}

// Noise alone shows nothing. The synchronizer can lock on noise for a
// while (its smoothed correlations change slowly, so a chance comb peak looks
// steady), but it does not stay locked, and the decoder's S/N stays below the
// squelch.
TEST(ReceiverNoise, NoiseAloneShowsNothing) {
  for (int bw : {500, 1000, 2000}) {
    for (int lng : {0, 1}) {
      std::vector<float> audio(8000 * 20, 0.f);
      rxtest::AddNoise(audio, 0.03, 0.0, 77 + bw + lng);
      MT63rx rx;
      ASSERT_EQ(rx.Configure(bw, lng, 16, nullptr), 0);
      const rxtest::Reception r = rxtest::Receive(rx, audio);
      EXPECT_TRUE(r.shown.empty()) << bw << ": " << r.shown;
      EXPECT_LT(r.offsetHzWhenLocked.size(), audio.size() / 128 / 4) << bw;
    }
  }
}

}  // namespace
