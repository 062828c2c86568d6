// The kept input decoded again by the receiver's second receiver: the
// characters the squelch held back before a late lock, at the timing and
// frequency the lock stands at, shown before the text that ended them
// (MT63rxOptions::recoverHeldBack); and the lock's neighbouring aliases,
// tried against it (MT63rxOptions::aliasTrials); and the characters decided
// from pipes still on a far estimate, held back (holdStalePipes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signal_helpers.h"

namespace {

constexpr int kN = 32;

// Weak transmissions (seeded) whose lock came late or was taken again while
// the synchronizer settled: without the recovery the window lost the text
// from before the lock (tens of characters); with it that text is shown,
// and what is shown copies.
TEST(Recovery, WeakTransmissionsLockedLateShowTheTextBeforeTheLock) {
  using rxtest::SeededCase;
  for (const SeededCase c : {SeededCase{2000, 1, -7.0, 129}, SeededCase{1000, 0, -10.0, 115}}) {
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(
        c, kN, [](MT63rxOptions& o, bool on) { o.recoverHeldBack = on; },
        [](MT63rx& rx, bool on) {
          if (on) {
            EXPECT_GE(rx.Diagnostics().recovered, 10);
          } else {
            EXPECT_EQ(rx.Diagnostics().recoveries, 0);
          }
        });
    EXPECT_GT(cer[0], 0.1) << "the text before the lock lost";
    EXPECT_LT(cer[1], 0.05) << "recovered";
  }
}

// A weak transmission (seeded) whose lock was lost and taken back by the
// decoder: the characters held back meanwhile, each decision weak while the
// decoder alone held the lock, are recovered too (they used to stop the
// walk back, as a rule on what a decision is).
TEST(Recovery, TheTextBeforeTheDecoderTookTheLockBackIsShown) {
  const rxtest::SeededCase c{2000, 1, -7.5, 103};
  const auto cer = rxtest::ShownCerOffAndOn(
      c, kN, [](MT63rxOptions& o, bool on) { o.recoverHeldBack = on; },
      [](MT63rx& rx, bool on) {
        if (on) EXPECT_GE(rx.Diagnostics().recovered, 20);
      });
  EXPECT_GE(cer[0], 0.08) << "lost while the lock was taken back";
  EXPECT_LT(cer[1], 0.07) << "recovered";
}

// A strong transmission in every mode is locked before its text: nothing is
// held back that a recovery could show (the input is not even decoded again),
// and the window shows the text alone.
TEST(Recovery, StrongTransmissionsRecoverNothing) {
  const std::string text = "\r*DE T3ST*\r" + rxtest::RandomText(40, 7) + "\r*EOT*\r";
  for (const int bandwidth : {500, 1000, 2000}) {
    for (const int longInterleave : {0, 1}) {
      SCOPED_TRACE(std::to_string(bandwidth) + (longInterleave ? "L" : "S"));
      std::vector<float> audio(8000, 0.f);
      const std::vector<float> tx = rxtest::Transmission(bandwidth, longInterleave, text, 11);
      audio.insert(audio.end(), tx.begin(), tx.end());
      // Silence until the receiver has put out its last character.
      audio.insert(audio.end(), static_cast<std::size_t>((2 * kN + 40) * 800000 / bandwidth), 0.f);
      rxtest::AddNoise(audio, rxtest::Power(tx), 10.0, 12);
      MT63rx rx;
      ASSERT_EQ(rx.Configure(bandwidth, longInterleave, kN, nullptr), 0);
      const rxtest::Reception r = rxtest::Receive(rx, audio);
      EXPECT_EQ(rxtest::Printable(r.shown), text);
      EXPECT_EQ(rx.Diagnostics().recovered, 0);
      EXPECT_EQ(rx.Diagnostics().recoveries, 0);
      EXPECT_EQ(rx.Diagnostics().staleChecks, 0);
    }
  }
}

// A weak transmission (seeded) whose lock fell on a wrong 1.28-bin alias and
// stayed there while the alias check's measures did not agree: decoded again
// at the neighbouring aliases, the right one's decisions stand well above the
// lock's (mean decision S/N about 12 against 8.5 - 10), and the lock moves
// onto it. Without the trials most of the text was shown wrong.
TEST(AliasTrial, AWrongAliasTheCheckLeftIsMoved) {
  const rxtest::SeededCase c{2000, 1, -7.5, 112};
  const auto cer = rxtest::ShownCerOffAndOn(
      c, kN,
      [](MT63rxOptions& o, bool on) {
        o.aliasTrials = on;
        o.recoverHeldBack = false;
      },
      [](MT63rx& rx, bool on) {
        if (on) EXPECT_GE(rx.Diagnostics().aliasTrialMoves, 1);
      });
  EXPECT_GT(cer[0], 0.5) << "left on the wrong alias";
  EXPECT_LT(cer[1], 0.5 * cer[0]) << "moved by a trial";
}

// Weak transmissions locked on the right alias: the trials run and never
// move the lock.
TEST(AliasTrial, ARightLockStays) {
  for (const uint64_t seed : {100u, 101u, 102u}) {
    const rxtest::SeededCase c{1000, 1, -10.0, seed};
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(
        c, kN, [](MT63rxOptions& o, bool on) { o.aliasTrials = on; },
        [](MT63rx& rx, bool on) {
          if (on) EXPECT_GE(rx.Diagnostics().aliasTrials, 1);
        });
    EXPECT_LE(cer[1], cer[0]);
  }
}

// A weak transmission (seeded) locked after the acquisition wandered: the
// pipes were to be demodulated again at the lock, but the new values were
// refused, and the decoder went on deciding from the old ones at a wrong
// alignment, shown as text for seconds. Decoded again at the lock's
// estimate, the decisions stand as a signal's and nearly all differ: the
// characters are held back until the pipes renew, and shown decoded at the
// lock, with those from before the lock.
TEST(StalePipes, CharactersDecidedFromAFarEstimateAreHeldAndShownDecodedAtTheLock) {
  const rxtest::SeededCase c{1000, 0, -10.5, 197};
  const auto cer = rxtest::ShownCerOffAndOn(
      c, kN, [](MT63rxOptions& o, bool on) { o.holdStalePipes = on; },
      [](MT63rx& rx, bool on) { EXPECT_EQ(rx.Diagnostics().staleHolds >= 1, on); });
  EXPECT_GT(cer[0], 0.1) << "shown from the far estimate's values";
  EXPECT_LT(cer[1], 0.03) << "held back, and shown decoded at the lock";
}

}  // namespace
