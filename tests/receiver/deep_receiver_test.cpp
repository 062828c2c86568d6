// The deep receiver (decision-directed demodulator, holding synchronizer)
// against the classic one on the same seeded transmissions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "signal_helpers.h"

namespace {

// The characters of `text` received wrong by a fresh receiver.
int Errors(int bandwidth, int longInterleave, const std::vector<float>& audio, const std::string& text,
           RxDemodulator demodulator, RxSynchronizerKind synchronizer, int integration = 16,
           bool softFeedback = true) {
  MT63rx rx;
  MT63rxOptions options;
  options.demodulator = demodulator;
  options.synchronizer = synchronizer;
  options.softFeedback = softFeedback;
  rx.SetOptions(options);
  EXPECT_EQ(rx.Configure(bandwidth, longInterleave, integration, nullptr), 0);
  const std::string shown = rxtest::Printable(rxtest::Receive(rx, audio).shown);
  return rxtest::ErrorsWithin(text, shown);
}

// The share of `text` received wrong.
double Cer(int bandwidth, int longInterleave, const std::vector<float>& audio, const std::string& text,
           RxDemodulator demodulator, RxSynchronizerKind synchronizer, int integration = 16) {
  return static_cast<double>(Errors(bandwidth, longInterleave, audio, text, demodulator, synchronizer, integration)) /
         static_cast<double>(text.size());
}

// A fixed 1000L transmission at -9.5 dB in 3000 Hz (seeded noise), 1.4 dB
// below the classic receiver's 1 % point: the deep receiver copies it with
// under 1 % errors, the classic one does not.
TEST(DeepReceiver, CopiesMinus9_5dBWhereTheClassicDoesNot) {
  const uint64_t seed = 64;
  const std::string text = rxtest::RandomText(300, seed);
  // A preamble the receiver may miss while it locks, not counted.
  const std::string sent = rxtest::RandomText(40, seed + 1) + text + "\r*EOT*\r";
  std::vector<float> audio(4000, 0.f);
  const std::vector<float> tx = rxtest::Transmission(1000, 1, sent, seed + 2);
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.insert(audio.end(), 8000 * 8, 0.f);
  rxtest::AddNoise(audio, rxtest::Power(tx), -9.5, seed + 3);

  const double deep = Cer(1000, 1, audio, text, RxDemodulator::kDeep, RxSynchronizerKind::kHolding);
  const double classic = Cer(1000, 1, audio, text, RxDemodulator::kClassic, RxSynchronizerKind::kClassic);
  EXPECT_LT(deep, 0.01);
  EXPECT_GT(classic, 0.01);
}

// Poor fading (2 ms, 1 Hz), 1000L at -7 dB, the station's integration: the
// deep receiver copies it with under 1 % errors, the classic one does not
// (its 1 % point in this channel is about -6.4 dB).
TEST(DeepReceiver, CopiesPoorFadingWhereTheClassicDoesNot) {
  const rxtest::FadedRun run = rxtest::Faded(1000, 1, "poor", -7.0, 1);
  const double deep = Cer(1000, 1, run.audio, run.text, RxDemodulator::kDeep, RxSynchronizerKind::kHolding, 32);
  const double classic =
      Cer(1000, 1, run.audio, run.text, RxDemodulator::kClassic, RxSynchronizerKind::kClassic, 32);
  EXPECT_LT(deep, 0.01);
  EXPECT_GT(classic, 0.02);
}

// Flutter (0.5 ms, 10 Hz) turns a 2000L carrier's phase by about a radian
// from one symbol to the next: no reference built over several symbols holds,
// and the deep receiver must fall back on the plain differential. Over eight
// seeded transmissions at +20 dB (single runs scatter from 3 % to 70 %
// errors) it copies at least as well as the classic one.
TEST(DeepReceiver, NoWorseThanTheClassicInFlutter) {
  double deep = 0.0, classic = 0.0;
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    const rxtest::FadedRun run = rxtest::Faded(2000, 1, "flutter", 20.0, seed);
    deep += Cer(2000, 1, run.audio, run.text, RxDemodulator::kDeep, RxSynchronizerKind::kHolding, 32);
    classic += Cer(2000, 1, run.audio, run.text, RxDemodulator::kClassic, RxSynchronizerKind::kClassic, 32);
  }
  EXPECT_LT(classic / 8, 0.5);  // the classic receiver copies part of it
  EXPECT_LE(deep, classic);
}

// At the 1 % point in fading a wrong decision turned its neighbours'
// references round, and runs of two to four neighbouring characters came
// out wrong. With each decided bit weighted by how sure its decision was
// (the default), an unsure decision disturbs its neighbours less: over eight
// seeded 1000L transmissions at -8 dB in each channel the errors are fewer
// than with hard bits (measured: moderate 11 against 17, poor 40 against
// 56).
TEST(DeepReceiver, SureDecisionsTurnTheReferencesMoreThanUnsureOnes) {
  int soft = 0, hard = 0;
  for (const char* profile : {"moderate", "poor"}) {
    int profileSoft = 0, profileHard = 0;
    for (uint64_t seed = 1; seed <= 8; ++seed) {
      const rxtest::FadedRun run = rxtest::Faded(1000, 1, profile, -8.0, seed);
      profileSoft +=
          Errors(1000, 1, run.audio, run.text, RxDemodulator::kDeep, RxSynchronizerKind::kHolding, 32, true);
      profileHard +=
          Errors(1000, 1, run.audio, run.text, RxDemodulator::kDeep, RxSynchronizerKind::kHolding, 32, false);
    }
    EXPECT_LT(profileSoft, profileHard) << profile;
    soft += profileSoft;
    hard += profileHard;
  }
  EXPECT_GT(hard, 40);  // the hard bits do spread errors here
  EXPECT_LT(soft, 0.8 * hard);
}

}  // namespace
