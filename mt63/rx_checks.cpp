#include "mt63/rx_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "dsp/numeric.h"
#include "mt63/rx_sync.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// The alias check: smoothing length and the wait before acting, in
// integration periods, and the threshold in bins, of the averaged disagreement
// between the comb and the phase-derived frequency. Consecutive estimates are
// strongly correlated (the correlations behind them are smoothed over N
// symbols), so the average must span several N: over 2N a right alias still
// reached 0.6 .. 1.1 bins at -5 dB in the 2000 Hz mode; over 6N it stays
// below 0.8 bins down to -7 dB.
constexpr double kAliasSmoothing = 6;
constexpr int kAliasWait = 4;
constexpr double kAliasThreshold = 0.8;
// The quick path of the alias check: both the comb's disagreement and the
// half-symbol correlation, each averaged over 2N symbols, must point to the
// same neighbouring alias, at least N symbols after the lock. On the right
// alias each passes its threshold only now and then (the comb's average over
// 2N exceeds 0.6 bins in about 1 % of the spans at the 1 % CER point, the
// correlation's residual 0.08 bins in well under 1 %), seldom both towards
// the same side at once; on a wrong alias the residual reads about 0.12 bins
// at the 1 % CER point (0.4 at a high S/N) and the comb about 1.2.
constexpr double kQuickSmoothing = 2;
constexpr int kQuickWait = 1;
constexpr double kQuickThreshold = 0.6;    // comb disagreement, bins
constexpr double kHalfLagThreshold = 0.08; // half-symbol residual, bins
// The second quick path: a larger comb disagreement with a smaller residual.
// At the 1 % CER point a wrong alias often shows the comb near 1.2 bins with
// the residual at 0.05 .. 0.08, under the first path's residual threshold
// for seconds; on the right alias the comb's average over 2N passed 0.9 bins
// together with a residual of 0.05 towards the same side in none of the
// traces of 240 runs per mode at and around the 1 % CER point.
constexpr double kStrongCombThreshold = 0.9;   // comb disagreement, bins
constexpr double kWeakHalfLagThreshold = 0.05; // half-symbol residual, bins
// A lock counts as confirmed on its alias once the quick path's comb
// disagreement, when it may first act or later, reads under this (on a wrong
// alias it reads about 1.2 from then on).
constexpr double kConfirmedAlias = 0.3;

// The carrier-range check: how much more power the middle of the band must
// show than positions taken to hold only noise (at +10 dB the ratio is far
// larger; 1.6 still acts at -3 dB and never acted in the white-noise and
// fading sweeps without an offset) ...
constexpr double kRangeContrast = 1.6;
// ... and how much more the edge the signal reaches must show than those
// positions.
constexpr double kRangeEdgeContrast = 1.2;

}  // namespace

void RxAliasCheck::Check(RxSynchronizer& sync) {
  // The phase-derived frequency is ambiguous by 1.28 bins, and once locked
  // every new estimate is kept within 0.64 bins of meanFreq, so a lock taken
  // on the wrong alias (early at low S/N, or on noise before the signal) would
  // never be corrected: the decoder would show the complementary codes with a
  // good S/N. The interpolated comb candidate has no such ambiguity. Its
  // disagreement with the value stored for the same estimate averages about
  // 0 on the right alias and about 1.28 bins on a wrong one. When its average
  // over 6N symbols, taken at least 4N symbols after the lock or the last
  // correction, passes 0.8 bins, the whole frequency history moves onto the
  // alias the comb shows, keeping the lock.
  //
  // That slow path alone leaves a wrong lock taken at the start of a
  // transmission in place for 4N symbols, and the de-interleaver then holds
  // its garbage for another interleave depth. The quick path also uses the
  // half-symbol correlation of the data windows (see halfLagStage1), an
  // independent measure of the residual error that is not ambiguous by 1.28
  // bins, and moves the lock as soon as both measures, averaged over 2N
  // symbols, agree on the same neighbouring alias, N symbols after the lock.
  // With secondQuickPath, a comb disagreement beyond 0.9 bins also moves it
  // on a smaller residual (0.05 bins) towards the same side.
  if (!sync.locked || (sync.evalVector.re == 0.f && sync.evalVector.im == 0.f)) {
    Reset();
    return;
  }
  const double d = static_cast<double>(sync.evalFreq) - sync.evalCoarseFreq + sync.trackAliasStep;
  const double L = kAliasSmoothing * integration;
  TwoStageSmooth(d, aliasStage1, aliasStage2, 1.0 / L, 2.0 / L, 5.0 / L);
  const double Lq = kQuickSmoothing * integration;
  TwoStageSmooth(d, quickStage1, quickStage2, 1.0 / Lq, 2.0 / Lq, 5.0 / Lq);
  TwoStageSmooth(1.0, quickWeight1, quickWeight2, 1.0 / Lq, 2.0 / Lq, 5.0 / Lq);
  ++aliasCount;
  const double quick = QuickDisagreement();
  if (aliasCount >= kQuickWait * integration && std::fabs(quick) < kConfirmedAlias) confirmed = true;
  double step = 0.0;
  if (aliasCount >= kAliasWait * integration && std::fabs(aliasStage2) > kAliasThreshold) {
    step = aliasStage2 > 0.0 ? -1.28 : 1.28;
  } else if (aliasCount >= kQuickWait * integration && std::fabs(quick) > kQuickThreshold) {
    // Residual frequency error from the half-symbol correlation, in bins.
    const double residual = HalfLagResidualBins();
    const double combStep = quick > 0.0 ? -1.28 : 1.28;
    const bool sameSide = (residual > 0.0) == (combStep > 0.0);
    const bool first = std::fabs(residual) > kHalfLagThreshold;
    const bool second = secondQuickPath && std::fabs(quick) > kStrongCombThreshold &&
                        std::fabs(residual) > kWeakHalfLagThreshold;
    if (sameSide && (first || second)) step = combStep;
  }
  if (step == 0.0) return;
  // A lock the check had found on its alias whose quick path now points to
  // another soon after a gap: a new signal near an alias of the old one's
  // frequency (another station answering 10 Hz or so off in the 2000 Hz
  // modes). When the synchronizer's fresh means show it, the lock is taken
  // afresh on them: a move would turn the old signal's last characters,
  // still in the pipes, onto the new alias.
  if (sync.followNewSignal && confirmed && sync.RecentGap() && sync.TakeFreshLock(step)) {
    Reset();
    return;
  }
  sync.MoveFrequency(step);
  Reset();
  ++aliasCorrections;
}

namespace {

// A half-symbol correlation's turn as a frequency error, bins.
double HalfLagBins(wide_cmpx halfLag) { return std::atan2(halfLag.im, halfLag.re) / kTwoPi * 512.0 / 100.0; }

}  // namespace

double RxAliasCheck::HalfLagResidualBins() const { return HalfLagBins(halfLagStage2); }

double RxAliasCheck::QuickDisagreement() const {
  // The smoothing's weight of 1 is 0 only before the second evaluation.
  if (!quickFromLock || quickWeight2 <= 0.0) return quickStage2;
  return quickStage2 / quickWeight2;
}

void RxAliasCheck::AddHalfLag(fcmpx halfLag) {
  const double L = kQuickSmoothing * integration;
  TwoStageSmooth(halfLag, halfLagStage1, halfLagStage2, 1.0 / L, 2.0 / L, 5.0 / L);
  const double La = integration;
  TwoStageSmooth(halfLag, acqHalfLag1, acqHalfLag2, 1.0 / La, 2.0 / La, 5.0 / La);
  ++acqHalfLagCount;
}

void RxAliasCheck::ResetAcquisitionHalfLag() {
  acqHalfLag1 = acqHalfLag2 = {0.0, 0.0};
  acqHalfLagCount = 0;
}

double RxAliasCheck::AcquisitionResidualBins() const {
  if (acqHalfLagCount < integration) return 1.0;
  return HalfLagBins(acqHalfLag2);
}

namespace {

// Median of four values.
double MedianOf4(double a, double b, double c, double d) {
  if (a > b) std::swap(a, b);
  if (c > d) std::swap(c, d);
  // The middle two of four: the larger of the two minima and the smaller of
  // the two maxima.
  return 0.5 * (std::max(a, c) + std::min(b, d));
}

}  // namespace

void RxRangeCheck::Check(RxSynchronizer& sync, const double* power) {
  // The decoder finds the whole carrier spacings of the offset in -8 .. +8
  // around freqOffsetBins, and the tracking stage keeps freqOffsetBins only
  // modulo two spacings, near its earlier values (about -8 .. +8 bins). Near
  // the ends of the design range (+-8 spacings) the alignment needed can
  // then be 9 or 10 spacings, which the decoder never tries: the whole
  // transmission is garbage at any S/N. The smoothed powers of the
  // demodulated positions show it. With an alignment s the 64 carriers take
  // positions 8 + s .. 71 + s. Positions 16 and 17 carry signal for every s
  // from -8 to 8 (for s = 8 they hold carriers 0 and 1), and only noise for
  // s >= 9, as do the bottom four positions, while the middle of the band
  // (positions 38 .. 41) always carries signal and the top four positions do
  // too, though the receive filter may weaken them at the band's edge (in
  // the 2000 Hz mode). s <= -9 is the mirror image, with positions 62 and
  // 63. The identification tone, two spacings below carrier 0 (position
  // 6 + s), can sit on one of 16 and 17 but not both, and on at most one of
  // the four positions of a median. When this holds for N evaluations in a
  // row while locked, freqOffsetBins and its history move by two carrier
  // spacings towards the signal. Nothing else changes: the total offset, the
  // timing and the 1.28-bin alias stay, and the decoder's alignment moves by
  // 2 into its range.
  if (!sync.locked || power == nullptr) {
    rangeCount = 0;
    return;
  }
  const double* p = power;
  const int n = 80;  // demodulated positions
  const double bottom = MedianOf4(p[0], p[1], p[2], p[3]);
  const double top = MedianOf4(p[n - 4], p[n - 3], p[n - 2], p[n - 1]);
  const double middle = MedianOf4(p[n / 2 - 2], p[n / 2 - 1], p[n / 2], p[n / 2 + 1]);
  auto noiseLike = [&](double x) { return middle > kRangeContrast * x; };
  int side = 0;
  const double gapUp = std::min(p[16], p[17]);
  const double gapDown = std::min(p[n - 18], p[n - 17]);
  if (noiseLike(gapUp) && noiseLike(bottom) && top > kRangeEdgeContrast * gapUp) side = 1;
  if (noiseLike(gapDown) && noiseLike(top) && bottom > kRangeEdgeContrast * gapDown) side = -1;
  if (side == 0 || (rangeCount != 0 && (rangeCount > 0) != (side > 0))) {
    rangeCount = side;
    return;
  }
  rangeCount += side;
  // Evaluations in a row before acting: N, at most 16 (a longer integration
  // would only delay the move, and the text with it).
  if (std::abs(rangeCount) < std::min(integration, 16)) return;
  sync.MoveFrequency(8.0 * side);
  rangeCount = 0;
  ++rangeMoves;
}

void RxAliasCheck::Configure(int newIntegration) {
  integration = newIntegration;
  Reset();
  ResetAcquisitionHalfLag();
  aliasCorrections = 0;
}

void RxRangeCheck::Configure(int newIntegration) {
  integration = newIntegration;
  rangeCount = 0;
  rangeMoves = 0;
}

void RxAliasCheck::Reset() {
  aliasStage1 = aliasStage2 = 0.0;
  quickStage1 = quickStage2 = 0.0;
  quickWeight1 = quickWeight2 = 0.0;
  halfLagStage1 = halfLagStage2 = {0.0, 0.0};
  aliasCount = 0;
  confirmed = false;
}

