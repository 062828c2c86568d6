#include "mt63/mode_detector.h"

#include <gtest/gtest.h>

#include <string>

#include "signals.h"

namespace {

struct Heard {
  std::string text;             // the detector's output
  std::string followedModes;    // every mode followed, in order, by name
  std::string namedModes;       // every mode named (Named()), in order, by name
  std::string fixedText;        // what a receiver fixed in `fixedMode` showed
  // Audio times in s: the first name, the detector's first character, the
  // fixed receiver's first lock and first shown character (-1: never).
  double namedAt = -1.0, followedAt = -1.0, textAt = -1.0, fixedLockAt = -1.0, fixedShownAt = -1.0;
};

// Runs audio through a detector of `mask` and, beside it, a receiver fixed in
// fixedMode (when given).
Heard Listen(const std::vector<float>& audio, uint32_t mask, const ModemMode* fixedMode = nullptr,
             InterleaveEvidence::Method method = InterleaveEvidence::Method::kLikelihood) {
  Heard h;
  ModeDetector det;
  det.SetEvidenceMethod(method);
  EXPECT_EQ(det.Configure(mask, 16), 0);
  EXPECT_EQ(det.EvidenceMethod(), method);
  MT63rx fixed;
  if (fixedMode != nullptr) {
    EXPECT_EQ(fixed.Configure(fixedMode->bandwidth, fixedMode->InterleaveFlag(), 16, nullptr), 0);
  }
  float_buff in;
  in.Reserve(128);
  int last = -1, lastNamed = -1;
  for (size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
    const double t = static_cast<double>(pos + 128) / 8000.0;
    for (int i = 0; i < 128; ++i) in.items[i] = audio[pos + i];
    in.count = 128;
    det.ProcessAudio(in);
    if (det.output.count > 0 && h.textAt < 0) h.textAt = t;
    h.text.append(det.output.items, static_cast<size_t>(det.output.count));
    if (det.Followed() >= 0 && det.Followed() != last) {
      last = det.Followed();
      h.followedModes += ModeDetector::Mode(last).Name() + " ";
      if (h.followedAt < 0) h.followedAt = t;
    }
    if (det.Named() >= 0 && det.Named() != lastNamed) {
      lastNamed = det.Named();
      h.namedModes += ModeDetector::Mode(lastNamed).Name() + " ";
      if (h.namedAt < 0) h.namedAt = t;
    }
    if (fixedMode != nullptr) {
      fixed.ProcessAudio(in);
      if (fixed.IsSynchronized() && h.fixedLockAt < 0) h.fixedLockAt = t;
      for (int i = 0; i < fixed.output.count; ++i) {
        if (!fixed.CharacterShown(i)) continue;
        if (h.fixedShownAt < 0) h.fixedShownAt = t;
        h.fixedText.push_back(fixed.output.items[i]);
      }
    }
  }
  return h;
}

// A weak signal (2 dB above the receiver's 1 % point) in the long-interleave
// 1000 Hz mode: that mode is followed, no other, and the text shown is the
// text a receiver fixed in that mode shows.
TEST(ModeDetector, FollowsTheModeOfAWeakSignalAndShowsWhatItsReceiverShows) {
  const ModemMode mode{1000, true};
  const std::string text = "\r*DE T3ST*\rthe quick brown fox jumps over the lazy dog 0123456789\r*EOT*\r";
  const Heard h = Listen(autotest::OnTheAir(mode, text, -6.1, 40.0, 21), ModeDetector::kAllModes, &mode);
  EXPECT_EQ(h.followedModes, "1000L ");
  EXPECT_EQ(h.text, h.fixedText);
  EXPECT_NE(h.text.find("quick brown fox"), std::string::npos) << h.text;
}

// Each of the six modes, 2 dB above its receiver's 1 % point: the mode is
// named (and no other) once a receiver fixed in it has locked, soon after
// (from the interleave evidence, seconds before the text rule follows it)
// and before that receiver shows its first character; the detector's text
// starts no earlier than the fixed receiver's and is the same text.
TEST(ModeDetector, NamesEachModeAfterTheLockAndBeforeItsText) {
  const std::string text = "\r*DE T3ST*\rthe quick brown fox jumps over the lazy dog\r*EOT*\r";
  const struct {
    ModemMode mode;
    double snr;
  } cases[] = {{{500, false}, -9.1}, {{500, true}, -9.2}, {{1000, false}, -6.4},
               {{1000, true}, -6.1},  {{2000, false}, -3.2}, {{2000, true}, -3.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.Name());
    const Heard h = Listen(autotest::OnTheAir(c.mode, text, c.snr, 0.0, 40), ModeDetector::kAllModes, &c.mode);
    EXPECT_EQ(h.namedModes, c.mode.Name() + " ");
    EXPECT_EQ(h.followedModes, c.mode.Name() + " ");
    ASSERT_GT(h.fixedLockAt, 0.0);
    ASSERT_GT(h.fixedShownAt, 0.0);
    EXPECT_GE(h.namedAt, h.fixedLockAt);
    EXPECT_LT(h.namedAt, h.fixedShownAt);
    // Soon after the lock, well before the text rule could follow.
    EXPECT_LE(h.namedAt, h.fixedLockAt + 2.5);
    EXPECT_LE(h.namedAt + 1.5, h.followedAt);
    EXPECT_GE(h.textAt, h.fixedShownAt);
    EXPECT_EQ(h.text, h.fixedText);
    EXPECT_NE(h.text.find("brown fox"), std::string::npos) << h.text;
  }
}

// Both ways of scoring the interleave evidence name a weak long-interleave
// signal's mode and no other, after the lock of a receiver fixed in it; the
// log-likelihood (the default) within 1 s of that lock, the peak score
// (kept selectable) later. Without evidence the mode is named only when the
// text rule follows it, seconds later; the text is the same in every case.
TEST(ModeDetector, NamesWithEitherEvidenceMethod) {
  const ModemMode mode{1000, true};
  const std::string text = "\r*DE T3ST*\rthe quick brown fox jumps over the lazy dog\r*EOT*\r";
  const std::vector<float> audio = autotest::OnTheAir(mode, text, -6.1, 0.0, 40);
  const struct {
    InterleaveEvidence::Method method;
    double within;  // s after the fixed receiver's lock
  } cases[] = {{InterleaveEvidence::Method::kLikelihood, 1.0},
               {InterleaveEvidence::Method::kPeakScore, 2.5},
               {InterleaveEvidence::Method::kOff, 30.0}};
  double namedAt[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Heard h = Listen(audio, ModeDetector::kAllModes, &mode, cases[i].method);
    EXPECT_EQ(h.namedModes, "1000L ");
    EXPECT_EQ(h.followedModes, "1000L ");
    ASSERT_GT(h.fixedLockAt, 0.0);
    EXPECT_GE(h.namedAt, h.fixedLockAt);
    EXPECT_LE(h.namedAt, h.fixedLockAt + cases[i].within);
    EXPECT_EQ(h.text, h.fixedText);
    if (cases[i].method == InterleaveEvidence::Method::kOff) {
      EXPECT_EQ(h.namedAt, h.followedAt);
    }
    namedAt[i] = h.namedAt;
  }
  EXPECT_LT(namedAt[0], namedAt[1]);
  EXPECT_LT(namedAt[1] + 1.5, namedAt[2]);
}

// A mode that does not run is never named, even with its signal on the air:
// the evidence of the other depth at its bandwidth does not stand in for it.
TEST(ModeDetector, NamesOnlyModesThatRun) {
  const ModemMode mode{1000, true};
  const std::vector<float> audio =
      autotest::OnTheAir(mode, "\r*DE T3ST*\rthe quick brown fox jumps over the lazy dog\r", 10.0, 0.0, 41);
  const Heard h = Listen(audio, ModeDetector::kAllModes & ~(1u << ModeDetector::IndexOf(mode)));
  EXPECT_EQ(h.namedModes, "");
  EXPECT_EQ(h.text, "");
}

// One station in 2000S, then after a pause another in 500L: the detector
// lets go of the first at the end of its transmission and follows the second.
TEST(ModeDetector, FollowsTheNextStationInAnotherMode) {
  std::vector<float> audio = autotest::OnTheAir({2000, false}, "\r*DE T3ST*\rfirst station here\r", 10.0, 0.0, 5);
  const std::vector<float> second = autotest::OnTheAir(
      {500, true}, "\r*DE T4ST*\rsecond station answering in the narrow mode\r", 10.0, 0.0, 6, 2.0, 20.0);
  audio.insert(audio.end(), second.begin(), second.end());
  const Heard h = Listen(audio, ModeDetector::kAllModes);
  EXPECT_EQ(h.followedModes, "2000S 500L ");
  EXPECT_EQ(h.namedModes, "2000S 500L ");
  EXPECT_NE(h.text.find("first station here"), std::string::npos) << h.text;
  EXPECT_NE(h.text.find("answering in the narrow mode"), std::string::npos) << h.text;
}

// The answer comes at once (0.7 s after the first transmission's end) in a
// wider mode: the followed receiver's lock is held on by the answer's signal
// in its band while it brings nothing but the idle code and repeats, and the
// answer's receiver, passing the rule, is followed before the answer is over.
TEST(ModeDetector, FollowsAnAnswerAtOnceInAnotherMode) {
  std::vector<float> audio = autotest::OnTheAir({1000, true}, "\r*DE T3ST*\rfirst station here\r", 10.0, 0.0, 7, 0.5, 0.7);
  const std::vector<float> second =
      autotest::OnTheAir({2000, false}, "\r*DE T4ST*\ranswering at once in the wide mode\r", 10.0, 9.0, 8, 0.0, 20.0);
  audio.insert(audio.end(), second.begin(), second.end());
  const Heard h = Listen(audio, ModeDetector::kAllModes);
  // Nothing else is followed: once the answer is, the first receiver (its
  // lock held, its smoothed S/N above the squelch on idle code) does not take
  // over again (the two were followed by turns at every block for 1.5 s after
  // the answer), and after the answer's end a 500S receiver passing the rule
  // on weak decisions ("{j>") is not followed either.
  EXPECT_EQ(h.followedModes, "1000L 2000S ");
  EXPECT_NE(h.text.find("first station here"), std::string::npos) << h.text;
  EXPECT_NE(h.text.find("answering at once in the wide mode"), std::string::npos) << h.text;
}

// An operator pauses for 100 characters of idle code: every carrier sends a
// steady tone, and the receiver of twice the bandwidth decides junk from it
// that passes the rule ("bB!\"!ab\"...", S/N 4 - 5). The followed receiver,
// still passing the rule on the idle code, was let go for it, and the junk
// filled the pause. Now the mode heard is followed alone, and the text goes
// on after the pause with nothing between.
TEST(ModeDetector, KeepsTheModeThroughAnOperatorsPause) {
  const std::string before = "\r*DE T3ST*\rthe quick brown fox ", after = "jumps over the lazy dog\r";
  for (const ModemMode mode : {ModemMode{500, false}, ModemMode{1000, false}, ModemMode{500, true}}) {
    SCOPED_TRACE(mode.Name());
    const std::vector<float> audio = autotest::OnTheAir(mode, before + std::string(100, '\0') + after, 10.0, 0.0, 9, 0.5, 12.0);
    const Heard h = Listen(audio, ModeDetector::kAllModes);
    EXPECT_EQ(h.followedModes, mode.Name() + " ");
    std::string text;  // without the idle code, which shows nothing
    for (const char c : h.text) text += c == 0 ? "" : c == '\r' ? "|" : std::string(1, c);
    EXPECT_NE(text.find("the quick brown fox jumps over the lazy dog"), std::string::npos) << text;
  }
}

// At the end of a transmission the long-interleave signal's idle symbols
// come out of the short-interleave decoder too, with a high S/N: a strong
// signal in 1000L or 2000L is never taken for 1000S or 2000S (the station's
// hint of another mode runs on the same rule).
TEST(ModeDetector, StrongLongInterleaveIsNotTakenForShort) {
  for (const ModemMode mode : {ModemMode{1000, true}, ModemMode{2000, true}}) {
    const std::vector<float> audio = autotest::OnTheAir(mode, "\r*DE T3ST*\rlong interleave text\r", 20.0, 0.0, 8);
    const Heard h = Listen(audio, ModeDetector::kAllModes);
    EXPECT_EQ(h.followedModes, mode.Name() + " ");
    EXPECT_EQ(h.namedModes, mode.Name() + " ");
  }
}

TEST(ModeDetector, NoiseSelectsNothing) {
  const Heard h = Listen(autotest::NoiseOnly(90.0, 31), ModeDetector::kAllModes);
  EXPECT_EQ(h.followedModes, "");
  EXPECT_EQ(h.namedModes, "");
  EXPECT_EQ(h.text, "");
}

TEST(ModeDetector, RefusesAnEmptyMaskAndABadIntegration) {
  ModeDetector det;
  EXPECT_EQ(det.Configure(0, 16), -1);
  EXPECT_EQ(det.Configure(1u << 6, 16), -1);  // no such mode
  EXPECT_EQ(det.Configure(ModeDetector::kAllModes, 1), -1);
  float_buff in;
  EXPECT_EQ(det.ProcessAudio(in), -1);
  EXPECT_EQ(det.Configure(1u << 3, 16), 0);
  EXPECT_TRUE(det.Runs(3));
  EXPECT_FALSE(det.Runs(2));
  EXPECT_EQ(det.ProcessAudio(in), 0);
  EXPECT_EQ(det.Followed(), -1);
  EXPECT_EQ(det.Named(), -1);
}

TEST(ModeDetector, ModesAreNumberedAsTheModeMenu) {
  for (int m = 0; m < ModeDetector::kModes; ++m) {
    EXPECT_EQ(ModeDetector::IndexOf(ModeDetector::Mode(m)), m);
    EXPECT_EQ(ModeDetector::Mode(m), ModemMode::All()[static_cast<size_t>(m)]);
  }
}

}  // namespace

// The characters the detector releases when it starts following a receiver
// are what that receiver showed: on a clean short-interleave transmission
// (as `mt63 encode` makes it) and on one at +10 dB they begin with the
// header, with nothing decoded from the transmitter's initial fill before it.
TEST(ModeDetector, ReleasesNoJunkBeforeTheHeader) {
  const std::string text = "\r*DE T3ST*\rthe quick brown fox jumps over the lazy dog\r*EOT*\r";
  for (const ModemMode mode : {ModemMode{500, false}, ModemMode{1000, false}, ModemMode{2000, false}}) {
    for (const double snr : {100.0, 10.0}) {
      SCOPED_TRACE(mode.Name() + " at " + std::to_string(snr) + " dB");
      const Heard h = Listen(autotest::OnTheAir(mode, text, snr, 0.0, 2), ModeDetector::kAllModes, &mode);
      EXPECT_EQ(h.followedModes, mode.Name() + " ");
      EXPECT_EQ(h.text.substr(0, 11), "\r*DE T3ST*\r") << h.text;
      EXPECT_EQ(h.fixedText.substr(0, 11), "\r*DE T3ST*\r") << h.fixedText;
    }
  }
}
