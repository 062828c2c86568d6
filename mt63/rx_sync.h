// The receiver's synchronizer: the squared-phase correlation of every sync
// window, the once-per-symbol evaluation of the timing vector and frequency,
// and the tracking stage that averages them and decides the lock.
#pragma once

#include <cstdint>
#include <functional>

#include "dsp/cmpx.h"
#include "dsp/fft.h"
#include "mt63/stage_array.h"

// Receives the power spectrum of every synchronizer window (every 50 complex
// samples): power[j] = |X|^2 of FFT bin (firstCarrierBin + 128 - 256 + j)
// modulo 512, j = 0 .. count - 1 (count is 512), so entry 256 is the centre of
// the data band. The array is only valid during the call.
using SpectrumSink = std::function<void(const float* power, int count)>;

// Result of a robust (outlier-rejecting) mean.
struct RobustComplexMean {
  wide_cmpx mean;
  double spread;  // standard deviation of the accepted entries
  int accepted;   // entries accepted in the last pass
};
struct RobustRealMean {
  double mean;
  double spread;
  int accepted;
};

// Mean of n complex values, refined `passes` times over the entries within
// limit standard deviations (per component) of the previous mean.
RobustComplexMean RobustMeanComplex(const fcmpx* x, int n, float limit, int passes);
// The same for real values.
RobustRealMean RobustMeanReal(const float* x, int n, float limit, int passes);

// Held synchronization, for measurements: when a part is held, every
// evaluation ends by replacing the synchronizer's estimate of it with the
// value given here, so that the synchronizer's share of the errors can be
// told from the demodulator's (the signal demodulated at its true timing and
// frequency).
struct HeldSync {
  bool timing = false;
  float symbolTime = 0.f;      // 0 .. just under 200
  bool frequency = false;
  float freqOffsetBins = 0.f;
};

class RxSynchronizer {
 public:
  // ---- Set-up ----
  int32_t integration = 0;     // N, symbols
  int32_t firstCarrierBin = 0;
  int32_t syncFirstBin = 0;    // firstCarrierBin - 32, modulo 512
  static constexpr int32_t kSyncBinCount = 320;  // 80 carrier spacings
  static constexpr int32_t kOffsetCount = 64;    // frequency candidates
  float corrW1 = 0.f, corrW2 = 0.f, corrW5 = 0.f;
  float powerW1 = 0.f, powerW2 = 0.f, powerW5 = 0.f;
  float lockLevel = 0.f;       // 1.5 x holdLevel
  float holdLevel = 0.f;       // 1.5 / sqrt(64 N)

  // ---- Correlation state (per sync step) ----
  int32_t phaseCounter = 0;    // phase of the current step, 0 .. 3
  StageArray<fcmpx> prevSquared[4];
  StageArray<fcmpx> binRotation;
  StageArray<wide_cmpx> corrStage1[4], corrStage2[4];
  StageArray<double> powerStage1, powerStage2;
  StageArray<fcmpx> normCorr[4];
  StageArray<fcmpx> combSum[4];
  StageArray<fcmpx> timingVector;
  int32_t lastPeak = 32;

  // ---- Tracking state (per symbol) ----
  StageArray<float> freqHistory;
  StageArray<fcmpx> vectorHistory;
  int32_t historyLen = 0;
  int32_t historyPos = 0;
  double meanFreq = 0.0;
  wide_cmpx meanVector = {0.0, 0.0};
  float freqSpread = 0.f;
  int32_t locked = 0;
  float quality = 0.f;         // half the length of meanVector after Track
  float freqOffsetBins = 0.f;
  float symbolTime = 0.f;      // 0 .. just under 200 complex samples
  int32_t symbolPhase = 0;     // the step phase of the data windows, 0 .. 3
  // The last evaluation's estimate, as handed to Track, and its interpolated
  // candidate before the phase-derived refinement.
  fcmpx evalVector = {0.f, 0.f};
  float evalFreq = 0.f;
  float evalCoarseFreq = 0.f;
  // The 1.28-bin step Track added to the last estimate when locked (0 or
  // +-1.28).
  float trackAliasStep = 0.f;

  // The steady output: when steadyPeriods > 0, while locked, the timing and
  // frequency handed to the demodulator (symbolTime, symbolPhase,
  // freqOffsetBins) come from meanVector and meanFreq smoothed once more over
  // steadyPeriods x N symbols, started afresh at every lock. The lock
  // decision and the quality still read the N-symbol means. 0: the
  // demodulator follows the N-symbol means (the classic synchronizer).
  int32_t steadyPeriods = 0;
  // The lock that listens to the decoder: when holdSnr > 0, a lock whose
  // quality or frequency spread would drop it is kept while the decoder's
  // smoothed S/N (decoderSnr, given once per data symbol) is above holdSnr;
  // meanwhile the demodulator's timing and frequency stay where they were
  // (heldByDecoder). Noise alone keeps the decoder's S/N below 3.5.
  float holdSnr = 0.f;
  // Re-acquisition that keeps the old estimate: when keepSymbols > 0 and a
  // lock is lost (the decoder not holding it), the demodulator's timing and
  // frequency stay where they were for up to keepSymbols evaluations, and a
  // decoder S/N above holdSnr in that time, with the quality above
  // holdLevel, takes the lock back (held by the decoder, against the means
  // from before the loss).
  int32_t keepSymbols = 0;
  int32_t keptLeft = 0;        // evaluations the old estimate is still kept
  // A lock gained again while the old estimate is kept (by the lock rule or
  // taken back by the decoder) takes the timing and frequency in the form
  // nearest the old lock's (see KeepRepresentation); false: in the form the
  // acquisition's history happened to hold.
  bool keepRepresentation = true;
  int32_t representationKeeps = 0;  // locks moved into the old form since Configure
  // The steady output's smoothing starts at N symbols at every lock and
  // lengthens by one symbol per evaluation up to steadyPeriods x N, so that
  // the means at the moment of the lock (often still off) do not linger.
  bool steadyRamp = false;
  int32_t steadyAge = 0;       // evaluations since the steady output started
  // Before the lock the estimates of a weak signal are often split between
  // two 1.28-bin aliases, and their plain mean lies between them. With
  // acquisitionAlias the demodulator's frequency before the lock is the mean
  // of the history folded onto the alias most of its entries sit on
  // (acquisitionFreq). The lock rule is unchanged.
  bool acquisitionAlias = false;
  double acquisitionFreq = 0.0;
  // The lock the decoder gains: when decoderLockSnr > 0 and the lock rule
  // has not locked, a decoder S/N above decoderLockSnr with the half-symbol
  // residual before the lock (acquisitionResidual) under 0.05 bins locks
  // (held by the decoder) at the timing and frequency the demodulator works
  // at, whatever the quality; within the re-acquisition window after a loss
  // it takes the lock back whatever the quality too. At the 1 % CER point the
  // decoder often copies at an S/N of 5 or 6 for seconds while the quality
  // (the N-symbol means' timing wandering through a whole symbol) stays under
  // the hold level. The decoder's S/N alone does not tell the aliases apart
  // (500S passed 5 on a wrong alias), the residual does (about 0.1 bins on a
  // wrong alias); noise alone keeps the decoder's S/N below 3.5. 0: the
  // quality rules alone.
  float decoderLockSnr = 0.f;
  double acquisitionResidual = 1.0;  // bins; given once per data symbol
  int32_t decoderLocks = 0;    // locks gained or taken back by decoderLockSnr since Configure
  float decoderSnr = 0.f;
  bool heldByDecoder = false;
  // The frequency the decoder's decisions show (modulo 1.28 bins, see
  // RxDeepDecoder::frequencyBins), given once per data symbol; while locked
  // and decoderFrequencyValid, the demodulator's frequency follows it
  // instead of the tracked mean.
  double decoderFrequency = 0.0;
  bool decoderFrequencyValid = false;
  int32_t frequencyMoves = 0;  // MoveFrequency calls and locks gained since Configure
  // A new signal while locked: when followNewSignal, the estimates are also
  // averaged over N symbols as if unlocked (each resolved against the one
  // before it, not against the lock), and when those fresh means show a
  // clear signal at a timing or frequency other than the one the
  // demodulator works at (in no equivalent form; see TakeNewSignal for
  // which steps count when), the lock is taken afresh on them. A
  // transmission that follows another with a short gap comes with its own
  // timing and frequency; the lock on the first (held by the decoder's S/N,
  // which the first's strong text keeps up for seconds, or kept after its
  // loss) would demodulate the second at the first's estimate and its
  // history, resolved against the old lock, cannot follow a half-symbol or
  // a carrier-spacing jump. A fade leaves the signal's estimate where it
  // was, so the fresh means agree with the lock and nothing happens.
  bool followNewSignal = false;
  int32_t newSignals = 0;      // locks taken afresh on a new signal since Configure
  // Holds that last until the means agree: when holdUntilMeansAgree, a
  // lock held by the decoder stays held after the quality and spread
  // recover, while the decoder's S/N stays above holdSnr, until the N-symbol
  // means agree with the timing and frequency the demodulator works at
  // (MeansAgreeWithOutput) or the hold has lasted N evaluations, so that
  // the history has been renewed under it. A lock taken back after a loss
  // comes with a history gathered over the noise of the re-acquisition,
  // resolved against nothing; when its quality passes the hold level before
  // those entries have passed out, the steady output would walk from where
  // the decoder copies onto them (500L: 80 samples of timing and a 1.28-bin
  // alias within 20 s). And while the decoder copies a weak signal clearly
  // (S/N 5 - 8), a lock whose means disagree with the demodulator's
  // estimate is held there, estimates resolved against it, until they
  // agree: at a low sync quality the means pass into the other timing form
  // on a neighbouring alias now and then, and the steady output slid after
  // them through timings between the forms while the decoder was copying at
  // an S/N of 6 or 7; only while the squelch shows the decoder's text (idle
  // code and repeats from a signal in another mode give the decoder a high
  // S/N too) and the synchronizer does not see a clear signal itself (the
  // means' length under 4 times the lock level), and only with
  // holdWhereCopying. false: the hold ends with the loss.
  bool holdUntilMeansAgree = false;
  bool holdWhereCopying = false;
  bool decoderShowing = false;  // the squelch showed the last character; given once per data symbol
  int32_t heldAge = 0;         // evaluations the decoder has held the lock, 0 when it does not
  int32_t agreeHeld = 0;       // evaluations held only until the means agree, since Configure

  wide_cmpx lastGoodVector = {0.0, 0.0};  // the means from before the hold
  double lastGoodFreq = 0.0;
  bool steadyValid = false;
  double steadyFreq1 = 0.0, steadyFreq2 = 0.0;
  wide_cmpx steadyVector1 = {0.0, 0.0}, steadyVector2 = {0.0, 0.0};

  RxSynchronizer() = default;
  RxSynchronizer(const RxSynchronizer&) = delete;
  RxSynchronizer& operator=(const RxSynchronizer&) = delete;

  // firstCarrierBin: FFT bin of carrier 0 (256, 128 or 64); integration: N,
  // at least 2; sink: called with the spectrum of every window, or empty.
  // Resets all history. Returns 0, or -1 (everything released).
  int Configure(int firstCarrierBin, int integration, SpectrumSink sink);
  void Release();

  // One step on the 512 complex samples of a window, 50 samples after the
  // previous one. Returns true when the step ran the evaluation (once per
  // symbol, half a symbol away from the data phase).
  bool Step(const fcmpx* window);
  // The once-per-symbol evaluation of the correlations; ends with Track.
  void Evaluate();
  // Resolves, stores and averages one estimate; updates the lock.
  void Track(fcmpx v, float f);
  // The mean of the frequency history folded onto the 1.28-bin alias of the
  // most entries, reference: the alias of `newest`.
  double MajorityAliasMean(double newest);
  // Replaces the held parts of the estimate by the given values.
  void Hold(const HeldSync& held);
  // The N-symbol means' timing ahead of the demodulator's (symbolTime),
  // within half a symbol either way, complex samples.
  double MeanTimingLead() const;
  // Moves the whole frequency history (and the mean) by `bins`, keeping the
  // lock: used when a check finds the lock on the wrong representation.
  void MoveFrequency(double bins);
  // Puts the history and the means into the representation of the timing
  // and frequency nearest lastGoodVector and lastGoodFreq.
  void KeepRepresentation();
  // For the alias check, whose quick path points a lock it had found right
  // onto the alias `step` away (a new signal near an alias of the old one):
  // when the fresh means (see followNewSignal) pass the lock rule within
  // 0.4 bins of that alias, the lock is taken afresh on them. Returns
  // whether it was.
  bool TakeFreshLock(double step);
  // The signal was gone (two evaluations in a row with the band's power at
  // a quarter of its level while locked or less: a gap between two
  // transmissions) within the last 2N evaluations. Never at a low S/N: the
  // signal there adds a third or less to the band's power.
  bool RecentGap() const;

 private:
  // The demodulator's timing and frequency from the means (or their steady
  // smoothing).
  void TrackOutputs(int32_t wasLocked);
  // The N-symbol means within 25 complex samples and 0.3 bins of the
  // timing and frequency the demodulator works at.
  bool MeansAgreeWithOutput() const;
  // The timing vector of the demodulator's timing (symbolTime), unit length.
  wide_cmpx OutputVector() const;
  // Stores an estimate in the fresh history (see followNewSignal).
  void TrackFresh(fcmpx v, double f);
  // Whether the fresh means show a clear signal away from the demodulator's
  // estimate; when they do, the lock is taken afresh on them.
  bool TakeNewSignal();
  // The fresh means, or false when they do not pass the lock rule.
  bool FreshMeans(RobustComplexMean& vector, RobustRealMean& freq, double& length) const;
  // The fresh means' timing (complex samples) and frequency (bins) from the
  // demodulator's estimate, in its form.
  void FreshOffset(const RobustComplexMean& vector, const RobustRealMean& freq, double& dt, double& df) const;
  // The lock afresh on the fresh history (its means given).
  void LockFresh(const RobustComplexMean& vector, const RobustRealMean& freq, double length);

  StageArray<fcmpx> freshVectors_;
  StageArray<float> freshFreqs_;
  bool copyHold_ = false;        // the decoder's hold began on a clear copy (holdWhereCopying)
  int32_t freshPos_ = 0;
  int32_t freshCount_ = 0;
  int32_t sinceLoss_ = 1 << 20;  // evaluations since the lock rule found a lock lost
  int32_t sinceGap_ = 1 << 20;   // evaluations since the signal was gone (see RecentGap)
  int32_t weakRun_ = 0;          // evaluations in a row with the signal gone
  double bandPowerSum_ = 0.0;    // the band's power summed over the steps since the last evaluation
  double bandPower_ = 0.0;       // that sum at the last evaluation
  double bandLevel_ = 0.0;       // its level while locked

  const float* windowShape_ = nullptr;  // the symbol window, 512 floats
  r2FFT fft_;
  StageArray<fcmpx> spectrum_;     // the window's FFT
  StageArray<float> spectrumOut_;  // handed to the sink
  StageArray<float> folded_;       // the frequency history folded onto one alias
  SpectrumSink spectrumSink_;
};
