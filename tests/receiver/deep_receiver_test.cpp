// The deep receiver (decision-directed demodulator, holding synchronizer)
// against the classic one on the same seeded transmissions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "signal_helpers.h"
#include "tools/channel/channel.h"

namespace {

// Errors of `text` inside `shown`: the edit distance of the text to its best
// match anywhere in what was shown, so that junk before and after it (a
// missed preamble, the end marker) costs nothing.
int ErrorsWithin(const std::string& text, const std::string& shown) {
  // row[j]: errors of text[0, i) ending at shown[0, j), starting anywhere.
  std::vector<int> row(shown.size() + 1, 0);
  for (std::size_t i = 1; i <= text.size(); ++i) {
    int diag = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= shown.size(); ++j) {
      const int up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (text[i - 1] == shown[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return *std::min_element(row.begin(), row.end());
}

// The text as the receive window shows it: printable characters and line ends.
std::string Printable(const std::string& s) {
  std::string out;
  for (const char c : s)
    if (c == '\r' || (c >= 32 && c < 127)) out.push_back(c);
  return out;
}

// The share of `text` received wrong by a fresh receiver.
double Cer(int bandwidth, int longInterleave, const std::vector<float>& audio, const std::string& text,
           RxDemodulator demodulator, RxSynchronizerKind synchronizer, int integration = 16) {
  MT63rx rx;
  MT63rxOptions options;
  options.demodulator = demodulator;
  options.synchronizer = synchronizer;
  rx.SetOptions(options);
  EXPECT_EQ(rx.Configure(bandwidth, longInterleave, integration, nullptr), 0);
  const std::string shown = Printable(rxtest::Receive(rx, audio).shown);
  return static_cast<double>(ErrorsWithin(text, shown)) / static_cast<double>(text.size());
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

// A fixed transmission through a seeded Watterson channel: the text, the
// sent text (with a preamble and the end marker) and the audio.
struct FadedRun {
  std::string text;
  std::vector<float> audio;
};
FadedRun Faded(int bandwidth, int longInterleave, const char* profile, double snrDb, uint64_t seed) {
  FadedRun run;
  run.text = rxtest::RandomText(300, seed);
  const std::string sent = rxtest::RandomText(40, seed + 1) + run.text + "\r*EOT*\r";
  channel::ChannelSettings settings;
  settings.snrDb = snrDb;
  settings.fading = true;
  EXPECT_TRUE(channel::FindProfile(profile, &settings.profile));
  settings.seed = seed + 3;
  run.audio = channel::ApplyChannel(rxtest::Transmission(bandwidth, longInterleave, sent, seed + 2), settings, 0.5, 8.0);
  return run;
}

// Poor fading (2 ms, 1 Hz), 1000L at -7 dB, the station's integration: the
// deep receiver copies it with under 1 % errors, the classic one does not
// (its 1 % point in this channel is about -6.4 dB).
TEST(DeepReceiver, CopiesPoorFadingWhereTheClassicDoesNot) {
  const FadedRun run = Faded(1000, 1, "poor", -7.0, 1);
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
    const FadedRun run = Faded(2000, 1, "flutter", 20.0, seed);
    deep += Cer(2000, 1, run.audio, run.text, RxDemodulator::kDeep, RxSynchronizerKind::kHolding, 32);
    classic += Cer(2000, 1, run.audio, run.text, RxDemodulator::kClassic, RxSynchronizerKind::kClassic, 32);
  }
  EXPECT_LT(classic / 8, 0.5);  // the classic receiver copies part of it
  EXPECT_LE(deep, classic);
}

}  // namespace
