// A lock gained again while the old estimate is kept takes its timing and
// frequency in the form nearest the old lock's (MT63rxOptions::relockKeepsForm,
// RxSynchronizer::keepRepresentation): (timing + 100, frequency - 4) and a
// frequency two carrier spacings away are the same signal, and the
// demodulator and the decoder still work in the old lock's form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mt63/rx_sync.h"
#include "signal_helpers.h"

namespace {

constexpr int kN = 32;

// Hands `count` identical estimates to the tracking stage.
void Feed(RxSynchronizer& sync, fcmpx v, float f, int count) {
  for (int i = 0; i < count; ++i) sync.Track(v, f);
}

// Estimates of no signal: no timing vector, the frequency spread over the
// whole range.
void FeedNoise(RxSynchronizer& sync, int count) {
  for (int i = 0; i < count; ++i) sync.Track({0.f, 0.f}, static_cast<float>((i * 37) % 64) / 8.f - 4.f);
}

}  // namespace

// The tracking stage alone: a lock, its loss, and a lock on estimates of the
// same signal in another form, gained again by the lock rule or taken back by
// the decoder. Kept, the means come back in the old form; not kept, they
// stay in the form the acquisition's history held.
TEST(Relock, ALockGainedAgainTakesTheOldForm) {
  struct Case {
    const char* name;
    bool byDecoder;   // the decoder takes the lock back (its S/N above holdSnr)
    float oldFreq;    // the first lock's frequency, bins
    double move;      // moved by the carrier-range check while locked
    fcmpx newVector;  // the estimates after the loss
    float newFreq;
    double keptFreq;  // the means' frequency in the old lock's form
  };
  const fcmpx v = {0.2f, 0.1f};
  const fcmpx minusV = {-0.2f, -0.1f};
  for (const Case& c : {Case{"other timing form", false, 1.0f, 0.0, minusV, -3.0f, 1.0},
                        Case{"two carrier spacings away", false, -1.0f, 8.0, v, -0.9f, 7.1},
                        Case{"both", false, -1.5f, 8.0, minusV, 2.6f, 6.6},
                        Case{"other timing form, taken back by the decoder", true, 1.0f, 0.0, minusV, -3.0f, 1.0}}) {
    SCOPED_TRACE(c.name);
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(keep ? "kept" : "not kept");
      RxSynchronizer sync;
      ASSERT_EQ(sync.Configure(256, kN, nullptr), 0);
      sync.keepSymbols = 200;
      sync.holdSnr = 3.6f;
      sync.keepRepresentation = keep;
      Feed(sync, v, c.oldFreq, kN);
      ASSERT_EQ(sync.locked, 1);
      if (c.move != 0.0) sync.MoveFrequency(c.move);
      FeedNoise(sync, kN);
      ASSERT_EQ(sync.locked, 0);
      ASSERT_GT(sync.keptLeft, 0);
      if (c.byDecoder) sync.decoderSnr = 5.f;
      for (int n = 0; sync.locked == 0 && n < 2 * kN; ++n) Feed(sync, c.newVector, c.newFreq, 1);
      ASSERT_EQ(sync.locked, 1);
      EXPECT_EQ(sync.heldByDecoder, c.byDecoder);
      const auto sameTimingForm = [&] { return sync.meanVector.re * v.re + sync.meanVector.im * v.im > 0.0; };
      EXPECT_EQ(sameTimingForm(), keep || c.newVector.re > 0.f) << "at the lock";
      Feed(sync, c.newVector, c.newFreq, kN);
      ASSERT_EQ(sync.locked, 1);
      if (keep) {
        EXPECT_TRUE(sameTimingForm());
        EXPECT_NEAR(sync.meanFreq, c.keptFreq, 0.01);
        EXPECT_EQ(sync.representationKeeps, 1);
      } else {
        // (Taken back by the decoder, later estimates are resolved against
        // the old lock's means, and the history passes into the old form
        // over N symbols, the output sliding between the two.)
        if (!c.byDecoder) {
          EXPECT_EQ(sameTimingForm(), c.newVector.re > 0.f);
          // The acquisition keeps the frequency modulo two spacings only.
          EXPECT_NEAR(std::remainder(sync.meanFreq - c.newFreq, 8.0), 0.0, 0.01);
          EXPECT_GT(std::fabs(sync.meanFreq - c.keptFreq), 2.0);
        }
        EXPECT_EQ(sync.representationKeeps, 0);
      }
    }
  }
}

// Weak transmissions (seeded) whose first lock was lost and gained again
// (by the lock rule or taken back by the decoder) in another form: taken in
// the old form, the decoder goes on at its alignment and the text copies
// under 1 %; in the new form the decoder needed most of an interleave to
// settle on its new alignment, or the output slid from one form to the other.
// (The hold on pipes still on a far estimate and the decoder's hold until
// the means agree, off here, save much of that text too.)
TEST(Relock, WeakTransmissionsLockedAgainInTheOldFormCopy) {
  using rxtest::SeededCase;
  for (const SeededCase c : {SeededCase{1000, 1, -10.0, 132}, SeededCase{2000, 1, -7.0, 115},
                             SeededCase{500, 0, -13.0, 140}, SeededCase{500, 1, -13.0, 100}}) {
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(
        c, kN,
        [](MT63rxOptions& o, bool on) {
          o.relockKeepsForm = on;
          o.holdStalePipes = false;
          o.holdUntilMeansAgree = false;
        },
        [](MT63rx& rx, bool keep) {
          if (keep) {
            EXPECT_GE(rx.Synchronizer().representationKeeps, 1);
          }
        });
    EXPECT_GT(cer[0], 0.1) << "the form the history held";
    EXPECT_LT(cer[1], 0.01) << "the old lock's form";
  }
}

// The tracking stage alone, hearing nothing its quality could lock on: a
// decoder S/N above decoderLockSnr locks (held by the decoder, at the output
// the demodulator works at) only while the half-symbol residual before the
// lock is small; a lower S/N, a residual of a wrong alias or the rule
// switched off leave it unlocked.
TEST(DecoderLock, TheDecoderLocksOnlyOnASmallResidual) {
  struct Case {
    const char* name;
    float lockSnr;   // decoderLockSnr (0: off)
    float snr;       // the decoder's S/N
    double residual; // before the lock, bins
    bool locks;
  };
  for (const Case& c : {Case{"copying, right alias", 5.f, 5.5f, 0.01, true},
                        Case{"copying, residual of a wrong alias", 5.f, 5.5f, 0.1, false},
                        Case{"S/N under the threshold", 5.f, 4.5f, 0.01, false},
                        Case{"switched off", 0.f, 5.5f, 0.01, false}}) {
    SCOPED_TRACE(c.name);
    RxSynchronizer sync;
    ASSERT_EQ(sync.Configure(256, kN, nullptr), 0);
    sync.holdSnr = 3.6f;
    sync.decoderLockSnr = c.lockSnr;
    FeedNoise(sync, 2 * kN);
    ASSERT_EQ(sync.locked, 0);
    const float time = sync.symbolTime, freq = sync.freqOffsetBins;
    sync.decoderSnr = c.snr;
    sync.acquisitionResidual = c.residual;
    FeedNoise(sync, 1);
    EXPECT_EQ(sync.locked, c.locks ? 1 : 0);
    EXPECT_EQ(sync.heldByDecoder, c.locks);
    EXPECT_EQ(sync.decoderLocks, c.locks ? 1 : 0);
    if (c.locks) {
      // Held where the decoder copied, through more estimates of nothing.
      FeedNoise(sync, kN);
      EXPECT_EQ(sync.locked, 1);
      EXPECT_EQ(sync.symbolTime, time);
      EXPECT_EQ(sync.freqOffsetBins, freq);
    }
  }
}

// Weak transmissions (seeded) the decoder copied for seconds before the
// lock rule locked or after it lost the lock (the sync quality at noise
// level, the N-symbol means wandering): locked by the decoder, the text
// shows with under half the errors.
TEST(DecoderLock, WeakTransmissionsTheDecoderCopiesAreShownSooner) {
  using rxtest::SeededCase;
  for (const SeededCase c : {SeededCase{1000, 0, -10.0, 155}, SeededCase{1000, 0, -10.0, 141}}) {
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(
        c, kN, [](MT63rxOptions& o, bool on) {
          o.decoderLock = on;
          o.recoverHeldBack = false;  // it shows much of the text the rule saves
        },
        [](MT63rx& rx, bool on) {
          if (on) {
            EXPECT_GE(rx.Synchronizer().decoderLocks, 1);
          }
        });
    EXPECT_GT(cer[0], 0.1) << "the quality rules alone";
    EXPECT_LT(cer[1], 0.5 * cer[0]) << "locked by the decoder";
  }
}

// The tracking stage alone: a lock lost and taken back by the decoder after
// a re-acquisition over noise, then clear estimates again. When they stand
// where the demodulator works, the hold ends with the loss. When they stand
// 40 samples away, the hold lasts until it has lasted N evaluations (the
// history renewed under it) and the demodulator's timing stays where the
// decoder copies; without the rule the timing walks off as soon as the
// loss ends.
TEST(DecoderHold, AHoldLastsUntilTheMeansAgree) {
  struct Case {
    const char* name;
    bool rule;
    double away;  // the clear estimates' timing from the demodulator's, samples
    bool heldAfterLoss;
  };
  for (const Case& c : {Case{"estimates away, rule on", true, 40.0, true},
                        Case{"estimates away, rule off", false, 40.0, false},
                        Case{"estimates agree, rule on", true, 0.0, false}}) {
    SCOPED_TRACE(c.name);
    RxSynchronizer sync;
    ASSERT_EQ(sync.Configure(256, kN, nullptr), 0);
    sync.holdSnr = 3.6f;
    sync.steadyPeriods = 8;
    sync.keepSymbols = 4 * kN;
    sync.decoderLockSnr = 4.f;  // takes the lock back at 4.5, under a clear copy's 5
    sync.holdUntilMeansAgree = c.rule;
    Feed(sync, {0.2f, 0.f}, 0.5f, 2 * kN);
    ASSERT_EQ(sync.locked, 1);
    const float time = sync.symbolTime;
    FeedNoise(sync, kN);
    ASSERT_EQ(sync.locked, 0);
    sync.decoderSnr = 4.5f;
    sync.acquisitionResidual = 0.01;
    FeedNoise(sync, 1);
    ASSERT_TRUE(sync.heldByDecoder) << "taken back by the decoder";
    const double turn = 2.0 * 3.14159265358979323846 * c.away / 200.0;
    const fcmpx clear = {static_cast<float>(0.2 * std::cos(turn)), static_cast<float>(0.2 * std::sin(turn))};
    // The loss ends once the clear estimates outweigh the noise.
    int evaluations = 1;
    while (sync.heldByDecoder && sync.agreeHeld == 0 && evaluations < 2 * kN) {
      Feed(sync, clear, 0.5f, 1);
      ++evaluations;
    }
    ASSERT_LT(evaluations, kN) << "the loss never ended";
    EXPECT_EQ(sync.heldByDecoder, c.heldAfterLoss);
    EXPECT_EQ(sync.agreeHeld > 0, c.heldAfterLoss);
    Feed(sync, clear, 0.5f, 2);
    evaluations += 2;
    if (c.heldAfterLoss) {
      EXPECT_EQ(sync.symbolTime, time) << "held where the decoder copies";
      Feed(sync, clear, 0.5f, kN + 1 - evaluations);
      EXPECT_FALSE(sync.heldByDecoder) << "released once the history is renewed";
    } else if (c.away > 0.0) {
      Feed(sync, clear, 0.5f, kN);
      EXPECT_GT(sync.symbolTime, time + 2.f) << "the timing walks toward the means";
    }
    EXPECT_EQ(sync.locked, 1);
  }
}

// The tracking stage alone, locked and steady on a weak signal, the decoder
// copying: the estimates move 40 samples away. With the decoder's S/N above
// 5 the lock is held where it copies (estimates resolved against it) while
// the means disagree, and the demodulator's timing stays. At an S/N of 4,
// with the rule off, or when the synchronizer sees a clear signal itself
// (the means' length 8 times the lock level), the timing follows the means.
TEST(DecoderHold, AClearCopyHoldsAWeakLockWhereItCopies) {
  struct Case {
    const char* name;
    bool rule;
    float snr;
    float length;  // of the estimates, times the lock level
    bool held;
  };
  for (const Case& c : {Case{"weak signal, copying clearly", true, 6.f, 2.f, true},
                        Case{"weak signal, copying weakly", true, 4.f, 2.f, false},
                        Case{"weak signal, rule off", false, 6.f, 2.f, false},
                        Case{"clear signal, copying clearly", true, 6.f, 8.f, false}}) {
    SCOPED_TRACE(c.name);
    RxSynchronizer sync;
    ASSERT_EQ(sync.Configure(256, kN, nullptr), 0);
    sync.holdSnr = 3.6f;
    sync.steadyPeriods = 8;
    sync.holdUntilMeansAgree = c.rule;
    sync.holdWhereCopying = c.rule;
    sync.decoderShowing = true;
    const float length = c.length * sync.lockLevel;
    Feed(sync, {length, 0.f}, 0.5f, 2 * kN);
    ASSERT_EQ(sync.locked, 1);
    const float time = sync.symbolTime;
    sync.decoderSnr = c.snr;
    const double turn = 2.0 * 3.14159265358979323846 * 40.0 / 200.0;
    Feed(sync, {static_cast<float>(length * std::cos(turn)), static_cast<float>(length * std::sin(turn))}, 0.5f,
         2 * kN);
    EXPECT_EQ(sync.locked, 1);
    EXPECT_EQ(sync.heldByDecoder, c.held);
    if (c.held) {
      EXPECT_NEAR(sync.symbolTime, time, 0.5f) << "held where the decoder copies";
    } else {
      EXPECT_GT(sync.symbolTime, time + 2.f) << "the timing follows the means";
    }
  }
}

// Weak transmissions (seeded) whose synchronizer's means walked away from
// where the decoder copied: a history filled during a loss the decoder held
// (500L, 1000S), the means passing into the other timing form on an alias
// while the decoder copied (2000S). When the demodulator's timing and
// frequency followed them the text was lost; held until the means agree,
// it copies.
TEST(DecoderHold, WeakTransmissionsHeldUntilTheMeansAgreeCopy) {
  using rxtest::SeededCase;
  for (const SeededCase c :
       {SeededCase{500, 1, -14.0, 149}, SeededCase{1000, 0, -10.5, 169}, SeededCase{2000, 0, -7.5, 101}}) {
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(
        c, kN, [](MT63rxOptions& o, bool on) { o.holdUntilMeansAgree = on; },
        [](MT63rx& rx, bool on) { EXPECT_EQ(rx.Synchronizer().agreeHeld > 0, on); });
    EXPECT_GT(cer[0], 0.15) << "the hold ended with the loss";
    EXPECT_LT(cer[1], 0.02) << "held until the means agree";
  }
}
