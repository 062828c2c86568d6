// The two receiving faults of the original station, mended on the receiving
// side: the end of a transmission lost when the lock falls, and a lock kept
// on the wrong frequency alias.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "signal_helpers.h"

namespace {

// At -3 dB with noise after the signal the lock falls while the receiver
// still holds the last 2N - 1 symbols of characters; the station must still
// show everything up to and including the end marker.
TEST(ReceiverFaults, EndOfTransmissionIsShownAtMinus3dB) {
  struct Case {
    int bandwidth;
    int longInterleave;
    uint64_t seed;
  };
  for (const Case c : {Case{2000, 0, 11}, Case{2000, 1, 12}, Case{1000, 0, 13}, Case{1000, 1, 14}, Case{500, 0, 15}}) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + " seed " + std::to_string(c.seed));
    const std::string body = rxtest::RandomText(20, c.seed) + "\r*EOT*\r";
    const std::string text = rxtest::RandomText(32, c.seed + 1) + body;
    std::vector<float> audio(4000, 0.f);
    const std::vector<float> tx = rxtest::Transmission(c.bandwidth, c.longInterleave, text, c.seed);
    audio.insert(audio.end(), tx.begin(), tx.end());
    audio.insert(audio.end(), 50 * 200 * 8000 / c.bandwidth * 2 / 4, 0.f);  // 50 symbols
    rxtest::AddNoise(audio, rxtest::Power(tx), -3.0, c.seed + 2);
    MT63rx rx;
    ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 16, nullptr), 0);
    const rxtest::Reception r = rxtest::Receive(rx, audio);
    EXPECT_NE(r.shown.find(body), std::string::npos) << r.shown;
    // Little shown after the end (the idle symbols are code 0, which the
    // receive window drops): the delayed path closes too.
    const std::string after = r.shown.substr(r.shown.find(body) + body.size());
    EXPECT_LT(after.size() - std::count(after.begin(), after.end(), '\0'), 4u) << after;
  }
}

// A lock moved onto the wrong alias (1.28 bins off, where the decoder turns
// out the complementary codes with a good S/N) is moved back by the alias
// check; without the check it stays wrong for good.
TEST(ReceiverFaults, WrongFrequencyAliasIsLeft) {
  const std::string tail = rxtest::RandomText(40, 21) + "\r*EOT*\r";
  const std::string text = rxtest::RandomText(150, 22) + tail;
  std::vector<float> audio(4000, 0.f);
  const std::vector<float> tx = rxtest::Transmission(1000, 1, text, 23);
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.insert(audio.end(), 8000 * 5, 0.f);
  rxtest::AddNoise(audio, rxtest::Power(tx), 10.0, 24);
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "alias check" : "no alias check");
    MT63rx rx;
    ASSERT_EQ(rx.Configure(1000, 1, 16, nullptr), 0);
    MT63rxOptions options;
    options.aliasCheck = check;
    rx.SetOptions(options);
    std::string shown;
    float_buff in;
    in.Reserve(128);
    bool moved = false;
    for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
      rxtest::FeedBlock(rx, in, audio.data() + pos, 128);
      rxtest::AppendShown(rx, shown);
      if (!moved && pos > 8000 * 3) {
        ASSERT_EQ(rx.IsSynchronized(), 1);
        rx.Synchronizer().MoveFrequency(1.28);
        moved = true;
      }
    }
    if (check) {
      EXPECT_EQ(rx.Diagnostics().aliasCorrections, 1);
      EXPECT_NE(shown.find(tail), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find(tail), std::string::npos);
      EXPECT_GT(shown.size(), 100u) << "garbage shown with a good S/N";
    }
  }
}

// The quick path of the alias check: a lock moved onto either neighbouring
// alias in the middle of a transmission at 0 dB is moved back within 2N
// symbols (the slow path alone waits at least 4N), and the text after the
// de-interleaver has flushed is shown again.
TEST(ReceiverFaults, WrongAliasIsLeftWithinTwoIntegrationPeriods) {
  struct Case {
    int bandwidth;
    int longInterleave;
    float step;  // bins added to the locked frequency
    uint64_t seed;
  };
  for (const Case c : {Case{1000, 1, 1.28f, 31}, Case{1000, 1, -1.28f, 32}, Case{2000, 0, 1.28f, 33},
                       Case{2000, 1, -1.28f, 34}}) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + " step " + std::to_string(c.step) +
                 " seed " + std::to_string(c.seed));
    const int symbolSamples = 200 * 8000 / c.bandwidth * 2 / 4;
    const std::string tail = rxtest::RandomText(30, c.seed) + "\r*EOT*\r";
    const std::string text = rxtest::RandomText(60 + 2 * (c.longInterleave ? 64 : 32), c.seed + 1) + tail;
    std::vector<float> audio(4000, 0.f);
    const std::vector<float> tx = rxtest::Transmission(c.bandwidth, c.longInterleave, text, c.seed + 2);
    audio.insert(audio.end(), tx.begin(), tx.end());
    audio.insert(audio.end(), 50 * symbolSamples, 0.f);
    rxtest::AddNoise(audio, rxtest::Power(tx), 0.0, c.seed + 3);
    MT63rx rx;
    ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 16, nullptr), 0);
    std::string shown;
    float_buff in;
    in.Reserve(128);
    const std::size_t moveAt = 4000 + 40 * static_cast<std::size_t>(symbolSamples);
    int symbolsSinceMove = -1, symbolsToCorrection = -1;
    for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
      rxtest::FeedBlock(rx, in, audio.data() + pos, 128);
      rxtest::AppendShown(rx, shown);
      if (symbolsSinceMove >= 0) {
        symbolsSinceMove += rx.output.count;
        if (symbolsToCorrection < 0 && rx.Diagnostics().aliasCorrections == 1) symbolsToCorrection = symbolsSinceMove;
      } else if (pos >= moveAt) {
        ASSERT_EQ(rx.IsSynchronized(), 1);
        ASSERT_EQ(rx.Diagnostics().aliasCorrections, 0);
        rx.Synchronizer().MoveFrequency(c.step);
        symbolsSinceMove = 0;
      }
    }
    EXPECT_GT(symbolsToCorrection, 0);
    EXPECT_LE(symbolsToCorrection, 2 * 16);
    EXPECT_EQ(rx.Diagnostics().aliasCorrections, 1);
    EXPECT_NE(shown.find(tail), std::string::npos) << shown;
  }
}

// The half-symbol correlation that the alias check relies on: about 0 on the
// right frequency, and a residual of the right sign, well clear of 0, when
// the data are demodulated 1.28 bins too high or too low.
TEST(ReceiverFaults, HalfSymbolCorrelationShowsTheResidualError) {
  for (int bandwidth : {500, 1000, 2000}) {
    for (float error : {0.f, 1.28f, -1.28f}) {
      SCOPED_TRACE(std::to_string(bandwidth) + " Hz, demodulated " + std::to_string(error) + " bins off");
      std::vector<float> audio(3000, 0.f);
      const std::vector<float> tx = rxtest::Transmission(bandwidth, 0, rxtest::RandomText(120, 41), 42);
      audio.insert(audio.end(), tx.begin(), tx.end());
      MT63rx rx;
      ASSERT_EQ(rx.Configure(bandwidth, 0, 16, nullptr), 0);
      MT63rxOptions options;
      options.aliasCheck = false;  // keeps the correlation's smoother running
      options.held.frequency = true;
      options.held.freqOffsetBins = error;
      rx.SetOptions(options);
      rxtest::Receive(rx, audio);
      const double residual = rx.Diagnostics().halfLagBins;
      if (error == 0.f) {
        EXPECT_LT(std::fabs(residual), 0.02);
      } else {
        // Demodulated too high: the signal sits below, a negative residual.
        EXPECT_LT(residual * (error > 0.f ? 1.0 : -1.0), -0.25);
      }
    }
  }
}

// Near the ends of the design range (here 7 carrier spacings) the tracked
// frequency may sit on a representation that needs a decoder alignment of 9
// or 10 spacings, beyond the decoder's -8 .. +8: the carrier-range check must
// move it back into range, and must leave alone a lock that needs 7 or 8.
TEST(ReceiverFaults, AlignmentBeyondTheDecoderRangeIsMovedBack) {
  struct Case {
    int bandwidth;
    int longInterleave;
    int spacings;   // applied offset, carrier spacings
    bool beyond;    // set the lock up to need 9 or 10 spacings (else 7 or 8)
    uint64_t seed;
  };
  for (const Case c : {Case{2000, 0, 7, true, 51}, Case{2000, 0, -7, true, 52}, Case{1000, 0, 7, true, 53},
                       Case{1000, 0, -7, true, 54}, Case{2000, 0, 7, false, 55}, Case{2000, 0, -7, false, 56}}) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + " spacings " +
                 std::to_string(c.spacings) + (c.beyond ? " beyond" : " at the edge") + " seed " +
                 std::to_string(c.seed));
    const int symbolSamples = 200 * 8000 / c.bandwidth * 2 / 4;
    const double binHz = c.bandwidth / 256.0;
    const double offsetBins = 4.0 * c.spacings;
    const std::string tail = rxtest::RandomText(30, c.seed) + "\r*EOT*\r";
    const std::string text = rxtest::RandomText(60 + 3 * (c.longInterleave ? 64 : 32), c.seed + 1) + tail;
    std::vector<float> audio(4000, 0.f);
    const std::vector<float> tx = rxtest::Transmission(c.bandwidth, c.longInterleave, text, c.seed + 2);
    audio.insert(audio.end(), tx.begin(), tx.end());
    audio.insert(audio.end(), 50 * symbolSamples, 0.f);
    audio = rxtest::Shift(audio, offsetBins * binHz);
    rxtest::AddNoise(audio, rxtest::Power(tx), 0.0, c.seed + 3);
    MT63rx rx;
    ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 16, nullptr), 0);
    std::string shown;
    float_buff in;
    in.Reserve(128);
    const std::size_t setAt = 4000 + 40 * static_cast<std::size_t>(symbolSamples);
    const std::size_t readAt = 4000 + tx.size() - 20 * static_cast<std::size_t>(symbolSamples);
    bool set = false;
    int movesBefore = 0;
    float offsetHz = 0.f;
    for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
      rxtest::FeedBlock(rx, in, audio.data() + pos, 128);
      rxtest::AppendShown(rx, shown);
      if (pos < readAt) offsetHz = rx.FrequencyOffsetHz();
      if (!set && pos >= setAt) {
        ASSERT_EQ(rx.IsSynchronized(), 1);
        movesBefore = rx.Diagnostics().rangeMoves;
        // The alignment this representation needs, moved by twos (8 bins of
        // frequency) to the wanted distance from the range's end.
        const int sign = c.spacings > 0 ? 1 : -1;
        int needed = static_cast<int>(std::lround((offsetBins - rx.Diagnostics().meanFreq) / 4.0));
        double step = 0.0;
        while (needed * sign > (c.beyond ? 10 : 8)) needed -= 2 * sign, step += 8.0 * sign;
        while (needed * sign < (c.beyond ? 9 : 7)) needed += 2 * sign, step -= 8.0 * sign;
        rx.Synchronizer().MoveFrequency(step);
        set = true;
      }
    }
    ASSERT_TRUE(set);
    if (c.beyond) {
      EXPECT_GE(rx.Diagnostics().rangeMoves - movesBefore, 1);
    } else {
      EXPECT_EQ(rx.Diagnostics().rangeMoves - movesBefore, 0);
    }
    EXPECT_NE(shown.find(tail), std::string::npos) << shown;
    EXPECT_NEAR(offsetHz, offsetBins * binHz, 0.5 * binHz);
  }
}


// At the start of a transmission the decoder decides on the transmitter's
// random initial fill while the S/N estimate already passes (and at wrong
// alignments on real characters shifted by a few carriers): none of it is
// shown, in any mode, on a strong signal and on one at -5 dB, with the
// integration of the automatic detector (16) and the station's (32), in every
// transmission; the text comes through from its header on. Without the rule
// on the signal's start about 5 to 12 such characters showed in nearly every
// transmission at -5 dB, and up to 16 in some at +10 dB.
// Whether part is what remains of whole with characters lost and at most
// one of them decoded wrong: every character of part stands for one of whole,
// in the same order, and all but at most one are equal to it.
bool InOrderWithin(const std::string& part, const std::string& whole, int wrongAllowed = 1) {
  if (part.empty()) return true;
  for (std::size_t at = 0; at < whole.size(); ++at) {
    const int wrong = part[0] == whole[at] ? 0 : 1;
    if (wrong > wrongAllowed) continue;
    if (InOrderWithin(part.substr(1), whole.substr(at + 1), wrongAllowed - wrong)) return true;
  }
  return false;
}

TEST(ReceiverFaults, NoJunkBeforeTheText) {
  const std::string head = "\r*DE T3ST*\r";
  struct Case {
    double snrDb;
    int integration;
  };
  const Case cases[] = {{10.0, 16}, {10.0, 32}, {-5.0, 16}, {-5.0, 32}};
  for (const Case& c : cases) {
    for (const int bandwidth : {500, 1000, 2000}) {
      for (const int longInterleave : {0, 1}) {
        for (const uint64_t seed : {31u, 32u}) {
          const uint64_t s = seed + 10u * static_cast<uint64_t>(bandwidth + longInterleave);
          SCOPED_TRACE(std::to_string(bandwidth) + (longInterleave ? "L" : "S") + " seed " + std::to_string(s) +
                       " at " + std::to_string(c.snrDb) + " dB, N " + std::to_string(c.integration));
          const std::string text = head + rxtest::RandomText(30, s) + "\r*EOT*\r";
          // 0.5 .. 0.9 s of noise before the signal.
          std::vector<float> audio(4000 + 400 * (s % 11), 0.f);
          const std::vector<float> tx = rxtest::Transmission(bandwidth, longInterleave, text, s + 1);
          audio.insert(audio.end(), tx.begin(), tx.end());
          audio.insert(audio.end(), 50 * 200 * 8000 / bandwidth * 2 / 4, 0.f);  // 50 symbols
          rxtest::AddNoise(audio, rxtest::Power(tx), c.snrDb, s + 2);
          MT63rx rx;
          ASSERT_EQ(rx.Configure(bandwidth, longInterleave, c.integration, nullptr), 0);
          const rxtest::Reception r = rxtest::Receive(rx, audio);
          // What the receive window shows: printable characters and line ends.
          std::string shown;
          for (const char ch : r.shown)
            if (ch == '\r' || (ch >= 32 && ch < 127)) shown.push_back(ch);
          if (c.snrDb > 0.0) {
            EXPECT_EQ(shown.substr(0, head.size()), head) << shown;
          } else {
            // Near the limit a character of the header may be lost or
            // wrong: what comes before the call sign is part of the header's
            // "\r*DE ", in order, and nothing else.
            const std::size_t call = shown.find("T3ST*");
            ASSERT_NE(call, std::string::npos) << shown;
            EXPECT_TRUE(InOrderWithin(shown.substr(0, call), "\r*DE ")) << shown;
          }
        }
      }
    }
  }
}

// Strong signals whose start went wrong in the synchronizer: 1.7 and 1.9 s
// of noise before them let it lock on the noise and hold that lock into the
// signal (seeds 28, 29; the start of the signal came long after the lock),
// and seed 18 locks on a wrong 1.28-bin alias at the start, which the alias
// check moves a couple of seconds later (the header decided across the move
// came out as "cD*+N:]=T*"). Whatever is shown is the sent text from some
// character on: no junk before it; with the lock from the noise, the whole
// text from the header on.
TEST(ReceiverFaults, NoJunkWhenTheStartWentWrongInTheSynchronizer) {
  const std::string head = "\r*DE T3ST*\r";
  struct Case {
    int longInterleave;
    uint64_t seed;
  };
  for (const double snrDb : {10.0, 30.0}) {
    for (const Case c : {Case{0, 18}, Case{0, 28}, Case{0, 29}, Case{1, 28}, Case{1, 29}}) {
      SCOPED_TRACE(std::string(c.longInterleave ? "2000L" : "2000S") + " seed " + std::to_string(c.seed) + " at " +
                   std::to_string(snrDb) + " dB");
      const std::string text = head + rxtest::RandomText(30, c.seed) + "\r*EOT*\r";
      std::vector<float> audio(4000 + 1600 * (c.seed % 11), 0.f);
      const std::vector<float> tx = rxtest::Transmission(2000, c.longInterleave, text, c.seed + 1);
      audio.insert(audio.end(), tx.begin(), tx.end());
      audio.insert(audio.end(), 100 * 200 * 2, 0.f);  // 100 symbols
      rxtest::AddNoise(audio, rxtest::Power(tx), snrDb, c.seed + 2);
      MT63rx rx;
      ASSERT_EQ(rx.Configure(2000, c.longInterleave, 32, nullptr), 0);
      const rxtest::Reception r = rxtest::Receive(rx, audio);
      std::string shown;
      for (const char ch : r.shown) {
        if (ch == '\r' || (ch >= 32 && ch < 127)) shown.push_back(ch);
      }
      ASSERT_GE(shown.size(), 20u) << shown;
      EXPECT_NE(text.find(shown.substr(0, 12)), std::string::npos) << shown;
      EXPECT_NE(shown.find("*EOT*"), std::string::npos) << shown;
      if (c.seed != 18) {
        EXPECT_EQ(shown.substr(0, head.size()), head) << shown;
      }
    }
  }
}

// Two transmissions back to back at +10 dB, 0.3 or 1 s apart (a station
// answering at once): the lock holds from one into the other, and what the
// decoder decides on the first one's tail, the gap and the second one's fill
// is not shown. The window shows the two texts and nothing between them.
TEST(ReceiverFaults, NoJunkBetweenTwoTransmissionsBackToBack) {
  struct Case {
    int bandwidth;
    int longInterleave;
    double gapSeconds;
    uint64_t seed;
  };
  for (const Case c : {Case{500, 0, 1.0, 6}, Case{1000, 1, 1.0, 2}, Case{1000, 1, 0.3, 3}, Case{2000, 0, 0.3, 4},
                       Case{2000, 1, 1.0, 3}}) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + " gap " +
                 std::to_string(c.gapSeconds) + " s, seed " + std::to_string(c.seed));
    const std::string first = "\r*DE AAA1*\r" + rxtest::RandomText(20, c.seed) + "\r*EOT*\r";
    const std::string second = "\r*DE BBB2*\r" + rxtest::RandomText(20, c.seed + 500) + "\r*EOT*\r";
    std::vector<float> audio(8000, 0.f);
    const std::vector<float> a = rxtest::Transmission(c.bandwidth, c.longInterleave, first, c.seed + 1);
    const std::vector<float> b = rxtest::Transmission(c.bandwidth, c.longInterleave, second, c.seed + 2);
    audio.insert(audio.end(), a.begin(), a.end());
    audio.insert(audio.end(), static_cast<std::size_t>(c.gapSeconds * 8000), 0.f);
    audio.insert(audio.end(), b.begin(), b.end());
    audio.insert(audio.end(), 100 * 200 * 8000 / c.bandwidth * 2 / 4, 0.f);  // 100 symbols
    rxtest::AddNoise(audio, rxtest::Power(a), 10.0, c.seed + 3);
    MT63rx rx;
    ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 32, nullptr), 0);
    const rxtest::Reception r = rxtest::Receive(rx, audio);
    std::string shown;
    for (const char ch : r.shown)
      if (ch == '\r' || (ch >= 32 && ch < 127)) shown.push_back(ch);
    EXPECT_EQ(shown, first + second);
  }
}

// The answer of another station right after a transmission, at +10 dB: its
// own symbol timing (the gap is no whole number of symbols) and its own
// frequency. The lock on the first transmission, held on by the decoder's
// S/N or kept after its loss, would demodulate the answer at the first one's
// timing and frequency and lose all of it (or, near an alias of the first
// one's frequency, turn the first one's last characters into junk); the
// receiver takes the answer's lock afresh, and the window shows both texts,
// nothing between them.
TEST(ReceiverFaults, AnswerOfAnotherStationIsShownWhole) {
  struct Case {
    int bandwidth;
    int longInterleave;
    double gapSeconds;
    double offsetHz;
    uint64_t seed;
  };
  for (const Case c : {Case{500, 0, 0.13, 12.0, 61}, Case{500, 1, 1.55, -25.0, 62}, Case{1000, 0, 0.13, -25.0, 63},
                       Case{1000, 1, 1.55, 12.0, 64}, Case{2000, 0, 0.13, -25.0, 65}, Case{2000, 1, 0.13, 12.0, 66}}) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + " gap " +
                 std::to_string(c.gapSeconds) + " s, " + std::to_string(c.offsetHz) + " Hz, seed " +
                 std::to_string(c.seed));
    const std::string first = "\r*DE AAA1*\r" + rxtest::RandomText(20, c.seed) + "\r*EOT*\r";
    const std::string second = "\r*DE BBB2*\r" + rxtest::RandomText(20, c.seed + 500) + "\r*EOT*\r";
    std::vector<float> audio(8000, 0.f);
    const std::vector<float> a = rxtest::Transmission(c.bandwidth, c.longInterleave, first, c.seed + 1);
    const std::vector<float> b =
        rxtest::Shift(rxtest::Transmission(c.bandwidth, c.longInterleave, second, c.seed + 2), c.offsetHz);
    audio.insert(audio.end(), a.begin(), a.end());
    audio.insert(audio.end(), static_cast<std::size_t>(c.gapSeconds * 8000), 0.f);
    audio.insert(audio.end(), b.begin(), b.end());
    audio.insert(audio.end(), 100 * 200 * 8000 / c.bandwidth * 2 / 4, 0.f);  // 100 symbols
    rxtest::AddNoise(audio, rxtest::Power(a), 10.0, c.seed + 3);
    for (const bool follow : {false, true}) {
      SCOPED_TRACE(follow ? "new signal followed" : "lock standing on");
      MT63rx rx;
      MT63rxOptions options;
      options.followNewSignal = follow;
      rx.SetOptions(options);
      ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 32, nullptr), 0);
      const rxtest::Reception r = rxtest::Receive(rx, audio);
      std::string shown;
      for (const char ch : r.shown)
        if (ch == '\r' || (ch >= 32 && ch < 127)) shown.push_back(ch);
      // The answer's leading line break may go (decided on the gap).
      const bool whole = shown == first + second || shown == first + second.substr(1);
      EXPECT_EQ(whole, follow) << rxtest::Printable(shown);
    }
  }
}

// A clean signal (a digital loopback: no noise, every decision exact, so the
// Walsh decisions have no noise at all) shows its whole text from the header
// on, in every mode, with the station's integration of 32 too.
TEST(ReceiverFaults, CleanSignalShowsTheWholeText) {
  const std::string text = "\r*DE AAA1*\rHELLO FROM A OVER PULSEAUDIO\r\r*EOT*\r";
  for (const int bandwidth : {500, 1000, 2000}) {
    for (const int longInterleave : {0, 1}) {
      for (const int integration : {16, 32}) {
        SCOPED_TRACE(std::to_string(bandwidth) + (longInterleave ? "L" : "S") + " N " + std::to_string(integration));
        std::vector<float> audio(8000, 0.f);
        const std::vector<float> tx = rxtest::Transmission(bandwidth, longInterleave, text, 12);
        audio.insert(audio.end(), tx.begin(), tx.end());
        audio.insert(audio.end(), 120 * 200 * 8000 / bandwidth * 2 / 4, 0.f);  // 120 symbols
        MT63rx rx;
        ASSERT_EQ(rx.Configure(bandwidth, longInterleave, integration, nullptr), 0);
        const rxtest::Reception r = rxtest::Receive(rx, audio);
        EXPECT_NE(r.shown.find(text), std::string::npos) << r.shown;
      }
    }
  }
}

}  // namespace

namespace {

// A signal 300 Hz off in 1000L (19 carrier spacings, far beyond the 9 the
// decoder aligns) at +10 dB: the carrier-range check follows it a step at a
// time, and nothing decoded across a step is shown, so what is shown is the
// text's own (its end, or nothing); the receiver says the signal is off the
// tuning range, and on which side, and once it copies, by how much.
TEST(ReceiverFaults, SignalBeyondTheTuningRangeShowsNoGarbageAndIsHinted) {
  const std::string text = "\r*DE T3ST*\rthe quick brown fox jumps over the lazy dog 0123456789 " +
                           rxtest::RandomText(150, 40) + "\r*EOT*\r";
  for (const double offsetHz : {300.0, -300.0}) {
    for (const uint64_t seed : {41u, 42u}) {
      SCOPED_TRACE(std::to_string(offsetHz) + " Hz, seed " + std::to_string(seed));
      std::vector<float> audio(8000, 0.f);
      const std::vector<float> tx = rxtest::Transmission(1000, 1, text, seed);
      audio.insert(audio.end(), tx.begin(), tx.end());
      audio.insert(audio.end(), 80000, 0.f);
      audio = rxtest::Shift(audio, offsetHz);
      rxtest::AddNoise(audio, rxtest::Power(tx), 10.0, seed + 1);
      MT63rx rx;
      ASSERT_EQ(rx.Configure(1000, 1, 16, nullptr), 0);
      float_buff in;
      in.Reserve(128);
      std::string shown, hintCopying, hintBefore;
      int side = 0;
      for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
        rxtest::FeedBlock(rx, in, audio.data() + pos, 128);
        for (int i = 0; i < rx.output.count; ++i) {
          const char ch = rx.output.items[i];
          // What the receive window shows: printable characters and line ends.
          if (rx.CharacterShown(i) && (ch == '\r' || (ch >= 32 && ch < 127))) shown.push_back(ch);
        }
        if (rx.OffTuningRange() != 0) side = rx.OffTuningRange();
        char hint[80];
        if (FormatTuningHint(rx, hint, sizeof hint) > 0) {
          if (rx.ReceivedSnr() <= 3.5f) hintBefore = hint;
          if (rx.ReceivedSnr() > 8.f) hintCopying = hint;
        }
      }
      // Up to the end marker, line ends aside, a part of the text as it was
      // sent. (After the marker a few characters of the idle tail can still
      // show while the lock outlasts the signal.)
      auto flat = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
        return t;
      };
      const std::size_t end = shown.find("*EOT*");
      const std::string copied = flat(end == std::string::npos ? shown : shown.substr(0, end + 5));
      EXPECT_NE(flat(text).find(copied), std::string::npos) << shown;
      EXPECT_EQ(side, offsetHz > 0 ? 1 : -1);
      EXPECT_EQ(hintBefore, std::string("Signal off the tuning range: too ") + (offsetHz > 0 ? "high" : "low"));
      if (!shown.empty()) {
        EXPECT_EQ(hintCopying, std::string("Signal off the tuning range: 300 Hz ") + (offsetHz > 0 ? "high" : "low"));
      }
    }
  }
}

// A signal within the range (60 Hz off) raises no hint.
TEST(ReceiverFaults, SignalInTheTuningRangeIsNotHinted) {
  const std::string text = "\r*DE T3ST*\rthe quick brown fox jumps over the lazy dog\r*EOT*\r";
  std::vector<float> audio(8000, 0.f);
  const std::vector<float> tx = rxtest::Transmission(1000, 1, text, 43);
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.insert(audio.end(), 80000, 0.f);
  audio = rxtest::Shift(audio, 60.0);
  rxtest::AddNoise(audio, rxtest::Power(tx), 10.0, 44);
  MT63rx rx;
  ASSERT_EQ(rx.Configure(1000, 1, 16, nullptr), 0);
  float_buff in;
  in.Reserve(128);
  std::string shown;
  for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
    rxtest::FeedBlock(rx, in, audio.data() + pos, 128);
    rxtest::AppendShown(rx, shown);
    EXPECT_EQ(rx.OffTuningRange(), 0);
  }
  EXPECT_NE(shown.find(text), std::string::npos) << shown;
}

}  // namespace
