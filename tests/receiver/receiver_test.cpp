// The receiver's set-up, framing, synchronizer tracking and lock decision.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/alloc.h"
#include "mt63/mt63rx.h"
#include "signal_helpers.h"
#include "tests/common/storage_failures.h"

namespace {

TEST(MT63rxSetup, RefusesBadModeAndKeepsWorking) {
  MT63rx rx;
  ASSERT_EQ(rx.Configure(1000, 1, 16, nullptr), 0);
  EXPECT_EQ(rx.Configure(1500, 1, 16, nullptr), -1);
  EXPECT_EQ(rx.Configure(0, 0, 16, nullptr), -1);
  EXPECT_EQ(rx.Configure(1000, 1, 1, nullptr), -1);
  EXPECT_EQ(rx.Decimation(), 4);
  EXPECT_EQ(rx.IsSynchronized(), 0);
  EXPECT_EQ(rx.SyncQuality(), 0.f);
  EXPECT_EQ(rx.ReceivedSnr(), 0.f);
  EXPECT_EQ(rx.FrequencyOffsetHz(), 0.f);
  EXPECT_FLOAT_EQ(rx.Synchronizer().lockLevel, 0.0703125f);
  EXPECT_FLOAT_EQ(rx.Synchronizer().holdLevel, 0.046875f);
  EXPECT_EQ(rx.InputStage().dataLag, 3200);
  EXPECT_EQ(rx.Demodulator().productRows, 8);
  EXPECT_EQ(rx.Synchronizer().syncFirstBin, 96);
  // Still works after the refusals.
  const std::string text = "\r*DE T3ST*\rstill here\r*EOT*\r";
  std::vector<float> audio = rxtest::Transmission(1000, 1, text, 2);
  audio.insert(audio.end(), 8000 * 4, 0.f);
  EXPECT_NE(rxtest::Receive(rx, audio).shown.find(text), std::string::npos);
}

TEST(MT63rxSetup, StorageFailureReleasesEverything) {
  MT63rx rx;
  const auto configure = [&] { return rx.Configure(2000, 0, 16, [](const float*, int) {}); };
  const int failures = SweepStorageFailures(nullptr, configure, [&](int ok) {
    EXPECT_FALSE(rx.IsConfigured()) << ok;
    EXPECT_TRUE(rx.Synchronizer().corrStage2[0].empty()) << ok;
    EXPECT_TRUE(rx.Demodulator().productHistory.empty()) << ok;
    EXPECT_EQ(rx.Decoder().softPipe, nullptr) << ok;
    EXPECT_FALSE(rx.InputStage().Configured()) << ok;
    float_buff in;
    in.Reserve(128);
    in.count = 128;
    for (int i = 0; i < 128; ++i) in.items[i] = 0.f;
    EXPECT_EQ(rx.ProcessAudio(in), -1);
    EXPECT_EQ(rx.output.count, 0);
  });
  EXPECT_GT(failures, 20);
  ASSERT_EQ(rx.Configure(2000, 0, 16, nullptr), 0);
}

TEST(MT63rxSetup, QualityAccessors) {
  MT63rx rx;
  ASSERT_EQ(rx.Configure(2000, 0, 16, nullptr), 0);
  rx.Decision().carrierShift = -1;
  rx.Synchronizer().freqOffsetBins = 1.5f;
  EXPECT_FLOAT_EQ(rx.FrequencyOffsetHz(), -19.53125f);
  rx.Synchronizer().quality = 1.3f;
  EXPECT_EQ(rx.SyncQuality(), 1.0f);
  rx.Synchronizer().quality = 0.25f;
  EXPECT_EQ(rx.SyncQuality(), 0.25f);
}

// The first sync window runs when the 513th complex sample has arrived, and
// steps follow every 50 complex samples whatever the block sizes.
TEST(MT63rxFraming, StepsFollowTheStreamNotTheBlocks) {
  const std::string text = "block sizes do not matter";
  std::vector<float> audio = rxtest::Transmission(2000, 0, text, 3);
  rxtest::AddNoise(audio, rxtest::Power(audio), 5.0, 4);
  MT63rx one, odd, big;
  ASSERT_EQ(one.Configure(2000, 0, 16, nullptr), 0);
  ASSERT_EQ(odd.Configure(2000, 0, 16, nullptr), 0);
  ASSERT_EQ(big.Configure(2000, 0, 16, nullptr), 0);

  // 2 audio samples per complex sample: 1024 samples give 512 complex ones.
  float_buff in;
  in.Reserve(1026);
  for (int i = 0; i < 1024; ++i) in.items[i] = audio[i];
  in.count = 1024;
  MT63rx probe;
  ASSERT_EQ(probe.Configure(2000, 0, 16, nullptr), 0);
  probe.ProcessAudio(in);
  EXPECT_EQ(probe.Diagnostics().phaseCounter, 0);
  in.items[0] = audio[1024];
  in.items[1] = audio[1025];
  in.count = 2;
  probe.ProcessAudio(in);
  EXPECT_EQ(probe.Diagnostics().phaseCounter, 1);

  const rxtest::Reception a = rxtest::Receive(one, audio, 1);
  const rxtest::Reception b = rxtest::Receive(odd, audio, 333);
  const rxtest::Reception c = rxtest::Receive(big, audio, static_cast<int>(audio.size()));
  EXPECT_EQ(a.all, b.all);
  EXPECT_EQ(a.all, c.all);
  EXPECT_EQ(one.Diagnostics().freqOffsetBins, big.Diagnostics().freqOffsetBins);
  EXPECT_EQ(one.Diagnostics().symbolTime, big.Diagnostics().symbolTime);
  EXPECT_GT(a.all.size(), 40u);
}

TEST(MT63rxFraming, EmptyBlockChangesNothing) {
  MT63rx rx;
  ASSERT_EQ(rx.Configure(500, 0, 16, nullptr), 0);
  float_buff empty;
  EXPECT_EQ(rx.ProcessAudio(empty), 0);
  EXPECT_EQ(rx.output.count, 0);
  EXPECT_EQ(rx.Diagnostics().syncPos, 0);
  EXPECT_EQ(rx.Diagnostics().phaseCounter, 0);
}

// The spectrum handed to the sink starts at bin firstCarrierBin + 128 - 256.
TEST(MT63rxSync, SpectrumSinkCoversTheCircleAroundTheBand) {
  for (const auto& [bw, startBin] : std::vector<std::pair<int, int>>{{2000, 448}, {1000, 0}, {500, 128}}) {
    // A tone on carrier 10: bin firstCarrierBin + 40.
    const int first = bw == 500 ? 256 : bw == 1000 ? 128 : 64;
    const double hz = 500.0 + 10 * bw / 64.0;
    std::vector<float> audio(16000);
    for (std::size_t n = 0; n < audio.size(); ++n) audio[n] = static_cast<float>(0.3 * std::cos(2 * M_PI * hz * n / 8000));
    int calls = 0;
    int peak = -1;
    MT63rx rx;
    ASSERT_EQ(rx.Configure(bw, 0, 16,
                           [&](const float* p, int count) {
                             ASSERT_EQ(count, 512);
                             ++calls;
                             int best = 0;
                             for (int j = 1; j < count; ++j)
                               if (p[j] > p[best]) best = j;
                             peak = best;
                           }),
              0);
    rxtest::Receive(rx, audio);
    EXPECT_GT(calls, 20);
    EXPECT_EQ((startBin + peak) % 512, first + 40) << bw;
  }
}

// Crafted correlations with a timing peak at candidate 5 (the parity-exchanged
// twin at 1 lies outside the peak range): the jump limit pulls it back toward
// the previous choice by whole carrier spacings.
TEST(MT63rxSync, PeakJumpIsLimited) {
  struct Case {
    int lastPeak;
    int expected;
  };
  for (const Case c : {Case{25, 21}, Case{12, 5}, Case{13, 9}, Case{5, 5}, Case{32, 25}}) {
    RxSynchronizer sync;
    ASSERT_EQ(sync.Configure(128, 16, nullptr), 0);
    for (int i = 0; i < RxSynchronizer::kSyncBinCount; ++i) sync.powerStage2[i] = 1.0;
    for (int i = 5; i <= 5 + 248; i += 8) sync.corrStage2[1][i] = {1.0, 0.0};
    sync.lastPeak = c.lastPeak;
    sync.Evaluate();
    EXPECT_EQ(sync.lastPeak, c.expected) << "from " << c.lastPeak;
  }
}

TEST(MT63rxTrack, AmbiguityResolutionAgainstTheReference) {
  struct Case {
    int locked;
    double meanFreq;     // reference when locked
    float newestFreq;    // reference when not locked
    fcmpx v;
    float f;
    float stored;
    fcmpx storedV;
  };
  const fcmpx ref = {1.f, 0.f};
  for (const Case c : {Case{0, 0.0, 0.0f, ref, 35.1f, 3.1f, ref},       // reduced into -4 .. 4
                       Case{0, 0.0, 3.5f, ref, 4.2f, 4.2f, ref},        // kept beside the newest
                       Case{1, 0.2, 0.0f, ref, 1.0f, -0.28f, ref},      // the 1.28 ambiguity
                       Case{1, 0.2, 0.0f, {-1.f, 0.f}, 5.0f, 1.0f - 1.28f, ref},  // negated, f - 4
                       Case{0, 0.0, 0.0f, {-0.5f, 0.1f}, 33.0f, -3.0f, {0.5f, -0.1f}}}) {
    RxSynchronizer sync;
    ASSERT_EQ(sync.Configure(128, 16, nullptr), 0);
    sync.locked = c.locked;
    sync.meanFreq = c.meanFreq;
    sync.meanVector = {1.0, 0.0};
    sync.vectorHistory[0] = ref;
    sync.freqHistory[0] = c.newestFreq;
    sync.Track(c.v, c.f);
    ASSERT_EQ(sync.historyPos, 1);
    EXPECT_NEAR(sync.freqHistory[1], c.stored, 1e-5) << c.f;
    EXPECT_EQ(sync.vectorHistory[1].re, c.storedV.re);
    EXPECT_EQ(sync.vectorHistory[1].im, c.storedV.im);
  }
}

TEST(MT63rxTrack, TimingFromTheMeanVector) {
  RxSynchronizer sync;
  ASSERT_EQ(sync.Configure(128, 16, nullptr), 0);
  for (int i = 0; i < 16; ++i) sync.Track({0.f, -0.5f}, 32.f);
  EXPECT_FLOAT_EQ(sync.symbolTime, 150.f);
  EXPECT_EQ(sync.symbolPhase, 3);
  EXPECT_FLOAT_EQ(sync.quality, 0.25f);  // half the length of the mean vector
}

// Lock at a length above 2.25 / sqrt(64 N), hold down to 1.5 / sqrt(64 N).
TEST(MT63rxTrack, LockHysteresis) {
  RxSynchronizer sync;
  ASSERT_EQ(sync.Configure(128, 16, nullptr), 0);
  auto feed = [&](float length, float freq) {
    for (int i = 0; i < 16; ++i) sync.Track({length, 0.f}, freq);
    return sync.locked;
  };
  EXPECT_EQ(feed(0.069f, 32.f), 0);
  EXPECT_EQ(feed(0.072f, 32.f), 1);
  EXPECT_EQ(feed(0.048f, 32.f), 1);
  EXPECT_EQ(feed(0.045f, 32.f), 0);
  EXPECT_EQ(feed(0.060f, 32.f), 0);
  EXPECT_EQ(feed(0.2f, 32.f), 1);
  // A spread frequency drops the lock.
  for (int i = 0; i < 16 && sync.locked; ++i) sync.Track({0.2f, 0.f}, i % 2 ? 32.6f : 31.4f);
  EXPECT_EQ(sync.locked, 0);
}

TEST(MT63rxTrack, RobustMeans) {
  std::vector<float> x = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 40};
  const RobustRealMean r = RobustMeanReal(x.data(), 16, 2.5f, 4);
  EXPECT_DOUBLE_EQ(r.mean, 1.0);
  EXPECT_EQ(r.accepted, 15);
  std::vector<fcmpx> z(16, fcmpx{0.5f, -0.5f});
  z[3] = {9.f, 9.f};
  const RobustComplexMean c = RobustMeanComplex(z.data(), 16, 3.0f, 4);
  EXPECT_NEAR(c.mean.re, 0.5, 1e-12);
  EXPECT_NEAR(c.mean.im, -0.5, 1e-12);
  EXPECT_EQ(c.accepted, 15);
  // All equal: zero spread, every entry accepted (an entry at the threshold is in).
  std::vector<float> same(16, 3.f);
  const RobustRealMean s = RobustMeanReal(same.data(), 16, 2.5f, 4);
  EXPECT_EQ(s.mean, 3.0);
  EXPECT_EQ(s.accepted, 16);
}

// A carrier keeping its phase gives +1 once the power smoother has settled,
// a reversal -1; the products lag the power by N/2 symbols.
TEST(MT63rxDemod, SteadyAndReversingCarriers) {
  RxClassicDemodulator demod;
  ASSERT_EQ(demod.Configure(128, 16), 0);
  std::vector<fcmpx> even(512), odd(512);
  // Position 10 (data carrier 2) steady; position 12 reverses every symbol.
  const int b10 = demod.dataFirstBin + 40;
  const int b12 = demod.dataFirstBin + 48;
  for (int t = 0; t < 60; ++t) {
    const double sign12 = (t % 2) ? -1.0 : 1.0;
    for (int n = 0; n < 512; ++n) {
      const double ph10 = 2 * M_PI * b10 * (n + 200.0 * t) / 512;
      const double ph12 = 2 * M_PI * b12 * (n + 200.0 * t) / 512;
      even[n] = {static_cast<float>(std::cos(ph10) + sign12 * std::cos(ph12)),
                 static_cast<float>(std::sin(ph10) + sign12 * std::sin(ph12))};
      odd[n] = {0.f, 0.f};
    }
    demod.Demodulate(even.data(), odd.data(), 0.f, 200);
    // The products lag the power by N/2 = 8 symbols: the first ones are zero.
    if (t < 8) {
      EXPECT_EQ(demod.softValues[10], 0.f) << t;
    }
  }
  EXPECT_NEAR(demod.softValues[10], 1.0f, 0.01f);
  EXPECT_NEAR(demod.softValues[12], -1.0f, 0.01f);
  EXPECT_EQ(demod.softValues[11], 0.f);  // no power: an erasure
}

}  // namespace
