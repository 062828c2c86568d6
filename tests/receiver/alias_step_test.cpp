// The demodulator's offset stepping by a 1.28-bin alias (the alias check's
// correction, the acquisition changing alias): what the demodulator and the
// decoders already hold is turned onto the new offset at once
// (MT63rxOptions::followSteps), instead of passing out of the de-interleaver
// over a whole interleave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "signal_helpers.h"

namespace {

using rxtest::ErrorsWithin;
using rxtest::Printable;

constexpr int kPreamble = 32;

}  // namespace

// Weak transmissions (seeded) that the station's receiver, without following
// the steps, lost for most of an interleave after its demodulator's offset
// moved onto the right alias (2000S: a lock on the wrong alias that the alias
// check corrected; 1000L, 500L: the acquisition changing alias before the
// lock): with the pipes turned at every step they copy under 1 %.
TEST(AliasStep, WeakTransmissionsCopyAcrossTheStepOntoTheRightAlias) {
  struct Case {
    rxtest::SeededCase run;
    bool corrected;  // the alias check moved the lock
  };
  for (const Case c : {Case{{2000, 0, -6.5, 126}, true}, Case{{1000, 1, -9.5, 104}, false},
                       Case{{500, 1, -12.5, 124}, false}}) {
    SCOPED_TRACE(c.run.Name());
    const auto cer = rxtest::ShownCerOffAndOn(
        c.run, 32, [](MT63rxOptions& o, bool on) {
          o.followSteps = on;
          o.recoverHeldBack = false;  // it shows much of the text the rule saves
        },
        [&c](MT63rx& rx, bool) {
          if (c.corrected) {
            EXPECT_GE(rx.Diagnostics().aliasCorrections, 1);
          }
        });
    EXPECT_GT(cer[0], 0.05) << "without following the steps";
    EXPECT_LT(cer[1], 0.01) << "following the steps";
  }
}

// A strong signal demodulated on a wrong alias for a while (the alias check
// off, the lock moved 1.28 bins away and, later, back): following the steps,
// the text is right again within N + 8 characters of the move back; without, the
// de-interleaver still holds the wrong alias's values for most of an
// interleave and the text after the move back is garbage for as long.
TEST(AliasStep, TextIsRightAgainWithinNSymbolsOfTheMoveBack) {
  struct Case {
    int bandwidth;
    int longInterleave;
    float step;
    uint64_t seed;
  };
  for (const Case c : {Case{1000, 1, 1.28f, 41}, Case{2000, 0, 1.28f, 43}, Case{500, 1, -1.28f, 46}}) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + " step " + std::to_string(c.step));
    const int symbolSamples = 200 * 8000 / c.bandwidth * 2 / 4;
    const int depth = c.longInterleave ? 64 : 32;
    const std::string text = rxtest::RandomText(300, c.seed);
    const std::vector<float> audio = rxtest::SeededAudio(c.bandwidth, c.longInterleave, text, 10.0, c.seed);
    const std::size_t moveAt = 4000 + 60 * static_cast<std::size_t>(symbolSamples);
    const std::size_t backAt = 4000 + 200 * static_cast<std::size_t>(symbolSamples);
    for (const bool follow : {false, true}) {
      SCOPED_TRACE(follow ? "following the steps" : "not following");
      MT63rx rx;
      MT63rxOptions options;
      options.followSteps = follow;
      options.aliasCheck = false;
      rx.SetOptions(options);
      ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 32, nullptr), 0);
      std::string shown;
      float_buff in;
      in.Reserve(128);
      std::size_t shownAtBack = 0;
      for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
        rxtest::FeedBlock(rx, in, audio.data() + pos, 128);
        rxtest::AppendShown(rx, shown);
        if (pos < moveAt && pos + 128 >= moveAt) {
          ASSERT_EQ(rx.IsSynchronized(), 1);
          rx.Synchronizer().MoveFrequency(c.step);
        }
        if (pos < backAt && pos + 128 >= backAt) {
          rx.Synchronizer().MoveFrequency(-c.step);
          shownAtBack = Printable(shown).size();
        }
      }
      ASSERT_GT(shownAtBack, static_cast<std::size_t>(kPreamble));
      // The text from N characters after the move back (the demodulator's
      // and the decision ring's N/2 symbols each), with a few to spare.
      const std::size_t from = shownAtBack - kPreamble + 32 + 8;
      ASSERT_LT(from + 100, text.size());
      const int errors = ErrorsWithin(text.substr(from), Printable(shown));
      if (follow) {
        EXPECT_EQ(errors, 0) << Printable(shown);
      } else {
        EXPECT_GT(errors, depth / 2);
      }
    }
  }
}

namespace {

// Seeded weak transmissions locked on a wrong alias, received with an alias
// check option off and on (set): with it the check moves the lock, and the
// text has more than minOff errors without it and under `ratio` times as
// many with it.
void ExpectWrongLocksMovedSooner(const std::vector<rxtest::SeededCase>& cases,
                                 const std::function<void(MT63rxOptions&, bool)>& set, double minOff, double ratio) {
  for (const rxtest::SeededCase& c : cases) {
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(c, 32, set, [](MT63rx& rx, bool on) {
      if (on) {
        EXPECT_GE(rx.Diagnostics().aliasCorrections, 1);
      }
    });
    EXPECT_GT(cer[0], minOff) << "without";
    EXPECT_LT(cer[1], ratio * cer[0]) << "with";
  }
}

}  // namespace

// Weak transmissions (seeded) locked on a wrong alias whose half-symbol
// residual stayed under the alias check's first quick path while the comb
// disagreed by more than 0.9 bins: the second quick path moves the lock
// (where the slow path alone came late or never) and the text copies with
// less than half the errors.
TEST(AliasCheck, TheSecondQuickPathMovesWrongLocksSooner) {
  ExpectWrongLocksMovedSooner({{500, 0, -13.0, 162}, {2000, 0, -7.0, 124}, {1000, 1, -9.5, 185}},
                              [](MT63rxOptions& o, bool on) {
                                o.aliasSecondQuickPath = on;
                                o.recoverHeldBack = false;  // it shows much of the text the rule saves
                              },
                              0.05, 0.5);
}

// Weak transmissions (seeded) whose first lock fell on a wrong alias: the
// quick path reading the comb disagreement averaged over the symbols since
// the lock moves the lock within about N symbols, where its smoothing read
// as it filled from zero showed under half the disagreement then and the
// move came seconds later (or the lock was lost first).
TEST(AliasCheck, TheQuickPathAveragedSinceTheLockMovesWrongLocksSooner) {
  ExpectWrongLocksMovedSooner({{500, 0, -13.5, 279}, {2000, 0, -7.5, 120}, {2000, 1, -7.5, 205}},
                              [](MT63rxOptions& o, bool on) {
                                o.aliasQuickFromLock = on;
                                o.recoverHeldBack = false;  // it shows much of the text the rule saves
                                // With the finer windows the rule saves the
                                // 2000L text from 0.44 to 0.27 CER, short of
                                // the ratio.
                                o.fineTiming = false;
                              },
                              0.1, 0.6);
}

// A weak transmission (seeded) whose lock an alias trial moves onto another
// alias: with the pipes demodulated again there the text comes through;
// with what they held only turned onto it, most of it is lost.
TEST(AliasCheck, PipesDemodulatedAgainAfterAMoveCopy) {
  const rxtest::SeededCase c{500, 1, -13.5, 162};
  const auto cer = rxtest::ShownCerOffAndOn(
      c, 32, [](MT63rxOptions& o, bool on) { o.refillAfterAliasMove = on; },
      [](MT63rx& rx, bool) { EXPECT_EQ(rx.Diagnostics().aliasTrialMoves, 1); });
  EXPECT_GT(cer[0], 0.3) << "turned only";
  EXPECT_LT(cer[1], 0.03) << "demodulated again";
}
