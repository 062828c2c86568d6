// Junk the station squelch keeps out of the receive window: a strong signal
// in a mode the receiver does not decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signal_helpers.h"

namespace {

// What a fresh receiver of the station's defaults shows (printable), with or
// without the first-text rule.
std::string Shown(int bandwidth, int longInterleave, const std::vector<float>& audio, bool firstText) {
  MT63rx rx;
  MT63rxOptions options;
  options.squelchFirstText = firstText;
  rx.SetOptions(options);
  EXPECT_EQ(rx.Configure(bandwidth, longInterleave, 32, nullptr), 0);
  return rxtest::Printable(rxtest::Receive(rx, audio).shown);
}

// A transmission of `text` in one mode, with 1 s of noise before and 2 s
// after, at snrDb and shifted by offsetHz.
std::vector<float> Received(int bandwidth, int longInterleave, const std::string& text, double snrDb,
                            double offsetHz, uint64_t seed) {
  std::vector<float> audio(8000, 0.f);
  const std::vector<float> tx = rxtest::Transmission(bandwidth, longInterleave, text, seed);
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.insert(audio.end(), 16000, 0.f);
  audio = rxtest::Shift(audio, offsetHz);
  rxtest::AddNoise(audio, rxtest::Power(tx), snrDb, seed + 1);
  return audio;
}

// A strong 2000L signal in a 2000S receiver: the lock holds on it, its bits
// form no characters at the short depth, but in the transmitter's code-0
// flush more and more of them are zeros, and the decisions on that mix
// (each weak, the S/N smoothed over the strong zeros after them above the
// squelch) came out as 1 - 4 characters of junk in most runs. A receiver
// shows nothing of a signal in another mode; the squelch without the rule
// showed that junk on these signals. The reverse (a 2000L receiver on 2000S)
// and another bandwidth (the 1000S receiver on 2000L) show nothing either.
TEST(NoJunk, FromAStrongSignalInAnotherMode) {
  struct Case {
    int rxBandwidth, rxLong;  // the receiver's mode
    int txBandwidth, txLong;  // the transmission's
    double snrDb, offsetHz;
    uint64_t seed;
  };
  const Case cases[] = {
      {2000, 0, 2000, 1, 10.0, 0.0, 1},  {2000, 0, 2000, 1, 10.0, 60.0, 2}, {2000, 0, 2000, 1, 30.0, 0.0, 3},
      {2000, 0, 2000, 1, 30.0, 60.0, 4}, {2000, 0, 2000, 1, 20.0, 0.0, 5},  {2000, 0, 2000, 1, 20.0, -45.0, 6},
      {2000, 1, 2000, 0, 20.0, 0.0, 7},  {1000, 0, 2000, 1, 20.0, 0.0, 8},
  };
  std::string without;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rxBandwidth) + (c.rxLong ? "L" : "S") + " receiver, " +
                 std::to_string(c.txBandwidth) + (c.txLong ? "L" : "S") + " at " + std::to_string(c.snrDb) +
                 " dB, " + std::to_string(c.offsetHz) + " Hz, seed " + std::to_string(c.seed));
    const std::string text = "\r*DE T3ST*\r" + rxtest::RandomText(50, c.seed) + "\r*EOT*\r";
    const std::vector<float> audio = Received(c.txBandwidth, c.txLong, text, c.snrDb, c.offsetHz, c.seed + 10);
    EXPECT_EQ(Shown(c.rxBandwidth, c.rxLong, audio, true), "");
    without += Shown(c.rxBandwidth, c.rxLong, audio, false);
  }
  EXPECT_GE(without.size(), 4u) << "the signals no longer show the junk: \"" << without << "\"";
}

}  // namespace
