// The station squelch through fades: text the decoder copies while its
// smoothed S/N dips in a fade is shown, and nothing more is shown where the
// signal ends or is cut off. (Noise alone: ReceiverNoise.NoiseAloneShowsNothing.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signal_helpers.h"

namespace {

// What a fresh deep receiver (the station's default) shows, printable, with
// or without the rule through fades.
std::string Shown(int bandwidth, int longInterleave, const std::vector<float>& audio, bool throughFades) {
  MT63rx rx;
  MT63rxOptions options;
  options.squelchThroughFades = throughFades;
  rx.SetOptions(options);
  EXPECT_EQ(rx.Configure(bandwidth, longInterleave, 32, nullptr), 0);
  return rxtest::Printable(rxtest::Receive(rx, audio).shown);
}

// Seeded 1000L transmissions in poor fading (2 ms, 1 Hz) near the 1 % point:
// in the fades the decoder's smoothed S/N drops under the squelch while its
// decisions are mostly right. Through fades the station shows that text, with
// fewer errors in every case and far fewer over all; without the rule (the
// squelch as it was) it is hidden.
TEST(SquelchThroughFades, ShowsTheTextCopiedInPoorFading) {
  struct Case {
    double snrDb;
    uint64_t seed;
  };
  const Case cases[] = {{-8.0, 24}, {-8.0, 30}, {-8.5, 15}};
  int through = 0, without = 0;
  for (const Case& c : cases) {
    const rxtest::FadedRun run = rxtest::Faded(1000, 1, "poor", c.snrDb, c.seed);
    const int now = rxtest::ErrorsWithin(run.text, Shown(1000, 1, run.audio, true));
    const int before = rxtest::ErrorsWithin(run.text, Shown(1000, 1, run.audio, false));
    EXPECT_LT(now, before) << c.snrDb << " dB, seed " << c.seed;
    through += now;
    without += before;
  }
  EXPECT_LT(through, 0.75 * without);
}

// Where the signal ends, the rule shows nothing the squelch without it would
// not: a transmission cut off mid-text (its power falls to the noise's while
// the lock holds) at +5 and -3 dB, and a whole transmission whose idle
// characters end the text, followed by noise (2000S, where the lock outlasts
// the signal longest). White noise, so that the decoder's S/N dips nowhere
// in the text: the shown text is the same with and without the rule, to the
// character.
TEST(SquelchThroughFades, ShowsNothingMoreWhereTheSignalEnds) {
  struct Case {
    int bandwidth, longInterleave;
    double snrDb;
    bool cut;  // cut off after 60 % of its audio, else sent to its end
  };
  const Case cases[] = {{1000, 1, 5.0, true}, {2000, 1, 5.0, true}, {1000, 0, -3.0, true}, {500, 0, -3.0, true},
                        {2000, 0, -3.0, false}};
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      std::vector<float> tx =
          rxtest::Transmission(c.bandwidth, c.longInterleave, rxtest::RandomText(150, seed) + "\r*EOT*\r", seed + 1);
      if (c.cut) tx.resize(tx.size() * 6 / 10);
      std::vector<float> audio(8000, 0.f);
      audio.insert(audio.end(), tx.begin(), tx.end());
      audio.insert(audio.end(), 8000 * 12, 0.f);
      rxtest::AddNoise(audio, rxtest::Power(tx), c.snrDb, seed + 2);
      EXPECT_EQ(Shown(c.bandwidth, c.longInterleave, audio, true), Shown(c.bandwidth, c.longInterleave, audio, false))
          << c.bandwidth << (c.longInterleave ? "L " : "S ") << c.snrDb << " dB, seed " << seed;
    }
  }
}

}  // namespace
