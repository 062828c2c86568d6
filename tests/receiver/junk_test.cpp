// Junk the station squelch keeps out of the receive window: a strong signal
// in a mode the receiver does not decode, the noise after a weak
// transmission, and the junk between two transmissions sent with no gap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signal_helpers.h"

namespace {

// What a fresh receiver of the station's defaults shows (printable), with or
// without the rule named.
enum class Rule { kFirstText, kAfterIdle, kAlike, kHalfBand };
std::string Shown(int bandwidth, int longInterleave, const std::vector<float>& audio, Rule rule, bool on) {
  MT63rx rx;
  MT63rxOptions options;
  (rule == Rule::kFirstText  ? options.squelchFirstText
   : rule == Rule::kAfterIdle ? options.squelchAfterIdle
   : rule == Rule::kAlike     ? options.squelchAlikeAlignments
                              : options.squelchHalfBandStarts) = on;
  rx.SetOptions(options);
  EXPECT_EQ(rx.Configure(bandwidth, longInterleave, 32, nullptr), 0);
  return rxtest::Printable(rxtest::Receive(rx, audio).shown);
}

// Transmissions of `texts` in one mode, one right after the other, with 1 s
// of noise before and `after` s after (default: 1 s more than the receiver
// needs to put out its last character, 2N + 18 symbols at N = 32), at snrDb
// and shifted by offsetHz.
std::vector<float> Received(int bandwidth, int longInterleave, const std::vector<std::string>& texts, double snrDb,
                            double offsetHz, uint64_t seed, double after = -1.0) {
  if (after < 0.0) after = 1.0 + 82.0 * 100.0 / bandwidth;
  std::vector<float> audio(8000, 0.f), tx;
  for (const std::string& text : texts) {
    const std::vector<float> one = rxtest::Transmission(bandwidth, longInterleave, text, seed + tx.size());
    tx.insert(tx.end(), one.begin(), one.end());
  }
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.insert(audio.end(), static_cast<std::size_t>(after * 8000), 0.f);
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
    const std::vector<float> audio =
        Received(c.txBandwidth, c.txLong, {text}, c.snrDb, c.offsetHz, c.seed + 10, 2.0);
    EXPECT_EQ(Shown(c.rxBandwidth, c.rxLong, audio, Rule::kFirstText, true), "");
    without += Shown(c.rxBandwidth, c.rxLong, audio, Rule::kFirstText, false);
  }
  EXPECT_GE(without.size(), 4u) << "the signals no longer show the junk: \"" << without << "\"";
}

// A strong transmission in a mode of twice the receiver's bandwidth (1000L
// in a 500S receiver, 2000L in 1000S): its code-0 flush is a steady tone on
// every other carrier position, which the decoder decides as one code at
// most alignments, and 'AAAA...' came out 6 - 15 s after the end in most
// runs (the receiver's interleave and data lag). Now nothing is shown; the
// squelch without the rule showed the run. A text in the receiver's own mode
// that repeats 'A' for longer than an interleave is shown whole.
TEST(NoJunk, FromTheFlushOfAModeOfTwiceTheBandwidth) {
  struct Case {
    int rxBandwidth, txBandwidth;
    double snrDb;
    uint64_t seed;
  };
  const Case cases[] = {{500, 1000, 20.0, 1}, {500, 1000, 30.0, 2}, {1000, 2000, 20.0, 3}, {1000, 2000, 30.0, 4}};
  std::string without;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rxBandwidth) + "S receiver, " + std::to_string(c.txBandwidth) + "L at " +
                 std::to_string(c.snrDb) + " dB, seed " + std::to_string(c.seed));
    const std::string text = "\r*DE T3ST*\r" + rxtest::RandomText(40, c.seed) + "\r*EOT*\r";
    const std::vector<float> audio = Received(c.txBandwidth, 1, {text}, c.snrDb, 0.0, c.seed + 40, 16.0);
    EXPECT_EQ(Shown(c.rxBandwidth, 0, audio, Rule::kAlike, true), "");
    without += Shown(c.rxBandwidth, 0, audio, Rule::kAlike, false);
  }
  EXPECT_GE(without.size(), 8u) << "the signals no longer show the junk: \"" << without << "\"";
  const std::string run = "CQ TEST " + std::string(80, 'A') + " END\r";
  for (const double snrDb : {10.0, 0.0}) {
    const std::vector<float> audio = Received(1000, 0, {run}, snrDb, 0.0, 50);
    EXPECT_EQ(Shown(1000, 0, audio, Rule::kAlike, true), run) << snrDb << " dB";
  }
}

// A station answers in the receiver's mode 0.7 s after a transmission in
// the mode of half its bandwidth. The receiver locked on the narrower
// signal (in the lower half of its band) and showed nothing of it; at the
// answer the band's power hardly rose, no start was found, and the
// decisions on the answer's random fill came out before its header. Now
// exactly the answer is shown; without the rule the fill's junk was there.
TEST(NoJunk, BeforeAnAnswerInTheOwnModeAfterANarrowerMode) {
  struct Case {
    int firstBandwidth, firstLong, bandwidth, longInterleave;
    double snrDb;
    uint64_t seed;
  };
  const Case cases[] = {{1000, 1, 2000, 0, 10.0, 1}, {1000, 0, 2000, 1, 20.0, 2}, {500, 0, 1000, 1, 20.0, 3},
                        {1000, 1, 2000, 0, 20.0, 4}, {500, 1, 1000, 0, 10.0, 5}, {1000, 0, 2000, 1, 10.0, 6}};
  std::size_t without = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstBandwidth) + (c.firstLong ? "L" : "S") + " then " +
                 std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + " at " + std::to_string(c.snrDb) +
                 " dB, seed " + std::to_string(c.seed));
    const std::string answer = "\r*DE T4ST*\r" + rxtest::RandomText(20, c.seed + 60) + "\r";
    const std::vector<float> first =
        rxtest::Transmission(c.firstBandwidth, c.firstLong, "\r*DE T3ST*\rfirst station here\r", c.seed + 61);
    const std::vector<float> second = rxtest::Transmission(c.bandwidth, c.longInterleave, answer, c.seed + 62);
    std::vector<float> audio(4000, 0.f);
    audio.insert(audio.end(), first.begin(), first.end());
    audio.insert(audio.end(), 5600, 0.f);  // 0.7 s
    audio.insert(audio.end(), second.begin(), second.end());
    audio.insert(audio.end(), static_cast<std::size_t>((1.0 + 82.0 * 100.0 / c.bandwidth) * 8000), 0.f);
    rxtest::AddNoise(audio, rxtest::Power(second), c.snrDb, c.seed + 63);
    EXPECT_EQ(Shown(c.bandwidth, c.longInterleave, audio, Rule::kHalfBand, true), answer);
    const std::string plain = Shown(c.bandwidth, c.longInterleave, audio, Rule::kHalfBand, false);
    without += plain.size() > answer.size() ? plain.size() - answer.size() : 0;
  }
  EXPECT_GE(without, 10u) << "the answers no longer show the junk";
}

// The characters shown after the last end marker.
std::size_t AfterTheEnd(const std::string& shown) {
  const std::size_t end = shown.rfind("*EOT*\r");
  return end == std::string::npos ? shown.size() : shown.size() - end - 6;
}

// A 2000S transmission at -3 dB with the noise going on after it: the lock,
// held by the decoder, outlasts the signal while the decoder's smoothed S/N
// decays, and its decisions on the noise after the idle characters that end
// every transmission (each far weaker than the text's, decision S/N 4 - 5.5)
// came out as junk after the end marker in most runs. Now nothing is shown
// after it; without the rule after idle characters the junk was there.
TEST(NoJunk, AfterTheEndOfAWeakTransmissionIntoNoise) {
  std::size_t without = 0;
  for (const uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string text = "\r*DE T3ST*\r" + rxtest::RandomText(40, seed + 20) + "\r*EOT*\r";
    const std::vector<float> audio = Received(2000, 0, {text}, -3.0, 0.0, seed + 30);
    const std::string shown = Shown(2000, 0, audio, Rule::kAfterIdle, true);
    EXPECT_LE(rxtest::ErrorsWithin(text, shown), 1) << shown;
    EXPECT_EQ(AfterTheEnd(shown), 0u) << shown;
    without += AfterTheEnd(Shown(2000, 0, audio, Rule::kAfterIdle, false));
  }
  EXPECT_GE(without, 4u) << "the runs no longer show the junk";
}

// Two transmissions sent with no gap at all at +10 dB: the lock holds, and
// no fall of the power marks the end of the first. The decisions between the
// first's idle characters and the second's text (the second's fill mixed
// with the first's last zeros, decision S/N 2.5 - 5.5, the smoothed S/N well
// above the squelch) came out as junk in about half the pairs; now exactly
// the two texts are shown. An operator's pause inside a text (40 idle
// characters, at +10 and -3 dB) keeps the text after it.
TEST(NoJunk, BetweenTwoTransmissionsWithNoGapButNotAfterAPause) {
  struct Case {
    int bandwidth, longInterleave;
    uint64_t seed;
  };
  const Case cases[] = {{500, 0, 1}, {1000, 1, 2}, {2000, 0, 3}, {2000, 1, 4}, {1000, 0, 5}, {2000, 0, 6}};
  std::size_t without = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + ", seed " + std::to_string(c.seed));
    const std::string first = "\r*DE AAA1*\r" + rxtest::RandomText(20, c.seed) + "\r*EOT*\r";
    const std::string second = "\r*DE BBB2*\r" + rxtest::RandomText(20, c.seed + 500) + "\r*EOT*\r";
    const std::vector<float> pair = Received(c.bandwidth, c.longInterleave, {first, second}, 10.0, 0.0, c.seed);
    EXPECT_EQ(Shown(c.bandwidth, c.longInterleave, pair, Rule::kAfterIdle, true), first + second);
    without += Shown(c.bandwidth, c.longInterleave, pair, Rule::kAfterIdle, false).size() - (first + second).size();
    for (const double snrDb : {10.0, -3.0}) {
      const std::string before = rxtest::RandomText(40, c.seed + 700), after = rxtest::RandomText(30, c.seed + 800);
      const std::vector<float> paused =
          Received(c.bandwidth, c.longInterleave, {before + std::string(40, '\0') + after}, snrDb, 0.0, c.seed + 9);
      const std::string shown = Shown(c.bandwidth, c.longInterleave, paused, Rule::kAfterIdle, true);
      EXPECT_NE(shown.find(after), std::string::npos) << snrDb << " dB: " << shown;
    }
  }
  EXPECT_GE(without, 8u) << "the pairs no longer show the junk";
}

}  // namespace
