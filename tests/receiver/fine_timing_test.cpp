// The data windows timed finer than the synchronizer times them
// (MT63rxOptions::fineTiming): the demodulator's timing error
// (RxClassicDemodulator::timingError) and the correction it turns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mt63/mt63rx.h"
#include "signal_helpers.h"

namespace {

constexpr int kN = 32;

struct HeldResult {
  double error = 0.0;  // the mean timing error over the text
  double snr = 0.0;    // the mean decoder S/N over the text
};

// The audio through a receiver whose timing is held at t (and frequency at
// the truth, 0): the means over the symbols of the text's middle half.
HeldResult ReceiveHeldAt(const std::vector<float>& audio, int bandwidth, double t) {
  MT63rx rx;
  MT63rxOptions options;
  options.held = HeldSync{true, static_cast<float>(t), true, 0.f};
  rx.SetOptions(options);
  EXPECT_EQ(rx.Configure(bandwidth, 0, kN, nullptr), 0);
  std::vector<double> errors, snrs;
  float_buff in;
  in.Reserve(512);
  const int block = 128;
  for (size_t p = 0; p < audio.size(); p += block) {
    rxtest::FeedBlock(rx, in, audio.data() + p, static_cast<int>(std::min<size_t>(block, audio.size() - p)));
    const MT63rxDiagnostics d = rx.Diagnostics();
    if (rx.output.count > 0 && d.timingErrorValid && rx.ReceivedSnr() > 0.f) {
      errors.push_back(d.timingError);
      snrs.push_back(rx.ReceivedSnr());
    }
  }
  HeldResult r;
  const size_t from = errors.size() / 4, to = errors.size() * 3 / 4;
  for (size_t i = from; i < to; ++i) r.error += errors[i], r.snr += snrs[i];
  if (to > from) r.error /= static_cast<double>(to - from), r.snr /= static_cast<double>(to - from);
  return r;
}

}  // namespace

// Held at every timing of a symbol, a signal's mean timing error rises
// through zero where the decoder's S/N is highest (the windows see each
// carrier's symbols whole), negative with the windows early, positive late.
TEST(FineTiming, TheTimingErrorCrossesZeroWhereTheDecoderHearsBest) {
  const std::string text = rxtest::RandomText(80, 21);
  const std::vector<float> audio = rxtest::SeededAudio(1000, 0, text, -6.0, 21);
  constexpr int kStep = 10;
  std::vector<HeldResult> at;
  for (int t = 0; t < 200; t += kStep) at.push_back(ReceiveHeldAt(audio, 1000, t));
  const int n = static_cast<int>(at.size());
  int best = 0;
  for (int i = 1; i < n; ++i) {
    if (at[i].snr > at[best].snr) best = i;
  }
  const auto around = [&](int d) { return at[((best + d) % n + n) % n]; };
  EXPECT_LT(around(-3).error, -0.05) << "30 samples early";
  EXPECT_GT(around(3).error, 0.05) << "30 samples late";
  for (int d = -3; d < 3; ++d) EXPECT_LT(around(d).error, around(d + 1).error) << d * kStep;
  // The S/N's peak (a parabola through the best three) and the error's zero
  // (between its neighbours of either sign), samples from the best step.
  const double s0 = around(-1).snr, s1 = around(0).snr, s2 = around(1).snr;
  const double peak = 0.5 * kStep * (s0 - s2) / (s0 - 2.0 * s1 + s2);
  const int below = around(0).error < 0.0 ? 0 : -1;
  const double e0 = around(below).error, e1 = around(below + 1).error;
  const double zero = kStep * (below - e0 / (e1 - e0));
  EXPECT_NEAR(zero, peak, 5.0);
}

// Weak transmissions whose synchronizer's timing wanders by 15 - 30 complex
// samples: with the windows timed finer the text comes through.
TEST(FineTiming, WeakTransmissionsCopyWithTheWindowsTimedFiner) {
  using rxtest::SeededCase;
  for (const SeededCase c :
       {SeededCase{1000, 1, -10.5, 195}, SeededCase{1000, 0, -10.0, 147}, SeededCase{2000, 0, -7.0, 188}}) {
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(c, kN, [](MT63rxOptions& o, bool on) { o.fineTiming = on; });
    EXPECT_GT(cer[0], 0.04) << "timed by the synchronizer alone";
    EXPECT_LT(cer[1], 0.025) << "timed finer";
  }
}
