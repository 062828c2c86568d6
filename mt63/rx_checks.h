// Two checks on the synchronizer's lock that move it onto the right
// representation of the frequency: the 1.28-bin alias check and the
// carrier-range check.
#pragma once

#include <cstdint>

#include "dsp/cmpx.h"

class RxSynchronizer;

// When a lock's frequency sits 1.28 bins (one turn of the phase-derived
// estimate) away from the frequency the comb magnitude shows, the lock is
// moved onto the right alias; see Check.
class RxAliasCheck {
 public:
  int32_t integration = 0;
  double aliasStage1 = 0.0, aliasStage2 = 0.0;  // smoothed disagreement, bins (6N)
  double quickStage1 = 0.0, quickStage2 = 0.0;  // the same over 2N
  int32_t aliasCount = 0;        // symbols since the last lock or correction
  int32_t aliasCorrections = 0;  // corrections made since Configure
  // The demodulator's half-symbol correlation, smoothed over 2N symbols since
  // the lock. Read as a residual in bins (angle / 2 pi x 512 / 100) it shows
  // about 0.4 on a wrong alias at a high S/N; noise, correlated between the
  // overlapping windows, pulls it towards 0 (0.12 at the 1 % CER point, 0.08
  // two dB below).
  wide_cmpx halfLagStage1 = {0.0, 0.0}, halfLagStage2 = {0.0, 0.0};
  // The quick path also acts on a larger comb disagreement with a smaller
  // half-symbol residual (see Check); false: the first quick path alone.
  bool secondQuickPath = true;
  // The quick path's comb disagreement is the average over the symbols since
  // the lock (or the last correction): the two-stage smoothing over 2N
  // divided by that smoothing of a constant 1 from the same start, so that
  // it does not read low while its smoothing fills up from zero (at N
  // symbols, the first the quick path may act, it showed about 40 % of the
  // disagreement, and a lock on the wrong alias was often lost before the
  // quick path moved it). false: the smoothing as it fills.
  bool quickFromLock = true;
  double quickWeight1 = 0.0, quickWeight2 = 0.0;  // that smoothing of 1
  // The lock was found on the right alias since the lock or the last
  // correction (see Check): a later move is a new signal's, taken as a
  // fresh lock where the synchronizer's fresh means show it (with
  // RxSynchronizer::followNewSignal; counted in its newSignals).
  bool confirmed = false;

  void Configure(int integration);
  void Reset();
  // Once per data symbol: the demodulator's half-symbol correlation.
  void AddHalfLag(fcmpx halfLag);
  // Once per evaluation, after the tracking stage.
  void Check(RxSynchronizer& sync);
  // The smoothed half-symbol correlation as a residual frequency error, bins.
  double HalfLagResidualBins() const;
  // The comb disagreement the quick path reads, bins (see quickFromLock).
  double QuickDisagreement() const;
  // The half-symbol correlation smoothed over N symbols while not locked,
  // restarted at every alias step of the demodulator, as a residual in bins
  // (0 until the first symbol).
  wide_cmpx acqHalfLag1 = {0.0, 0.0}, acqHalfLag2 = {0.0, 0.0};
  int32_t acqHalfLagCount = 0;
  void ResetAcquisitionHalfLag();
  double AcquisitionResidualBins() const;
};

// When a lock's decoder alignment would lie beyond the decoder's -8 .. +8
// carriers, the lock is moved by two carrier spacings; see Check.
class RxRangeCheck {
 public:
  int32_t integration = 0;
  int32_t rangeCount = 0;  // evaluations in a row with the signal at one edge (signed)
  int32_t rangeMoves = 0;  // moves made since Configure

  void Configure(int integration);
  // Once per evaluation; power: the demodulator's smoothed power of its 80
  // positions.
  void Check(RxSynchronizer& sync, const double* power);
};
