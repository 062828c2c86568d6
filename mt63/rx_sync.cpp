#include "mt63/rx_sync.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "dsp/numeric.h"
#include "dsp/wide_vectors.h"
#include "mt63/tables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// The half-symbol residual (bins) under which the decoder may lock: about
// 0.1 on a wrong alias at the 1 % CER point, near 0 on the right one.
constexpr double kDecoderLockResidual = 0.05;

// An unlocked estimate's frequency, modulo two carrier spacings (8 bins),
// within 4 bins of the estimate before it.
double FoldNear(double f, double before) {
  f -= 8.0 * std::floor(f / 8.0 + 0.5);
  const double g = f - before;
  if (g > 4.0) return f - 8.0;
  if (g < -4.0) return f + 8.0;
  return f;
}

// How near the means must come to the demodulator's timing (complex
// samples) and frequency (bins) to end a hold that lasts until they agree.
constexpr double kAgreeTiming = 25.0;
constexpr double kAgreeFrequency = 0.3;
// A decoder S/N the decoder copies clearly at (as the decoder's own lock
// asks): over it, and under kWeakCopySnr (a weak signal's; idle code and
// repeats of a strong signal in another mode give far more), a lock whose
// means disagree is held where it copies, while the means' length stays
// under kClearSignalQuality times the lock level (a clear signal's means
// are right: a strong new transmission in the band, a new signal's lock).
constexpr float kClearCopySnr = 5.f;
constexpr float kWeakCopySnr = 8.f;
constexpr float kClearSignalQuality = 4.f;

// The band's power over a symbol at this share of its level while locked or
// less: the signal gone (see RxSynchronizer::RecentGap).
constexpr double kGapShare = 0.25;

inline double Abs(fcmpx z) { return std::sqrt(static_cast<double>(z.re) * z.re + static_cast<double>(z.im) * z.im); }

}  // namespace

RobustComplexMean RobustMeanComplex(const fcmpx* x, int n, float limit, int passes) {
  double sumRe = 0.0, sumIm = 0.0, sumSq = 0.0;
  for (int i = 0; i < n; ++i) {
    sumRe += x[i].re;
    sumIm += x[i].im;
    sumSq += static_cast<double>(x[i].re) * x[i].re + static_cast<double>(x[i].im) * x[i].im;
  }
  double meanRe = sumRe / n;
  double meanIm = sumIm / n;
  double var = sumSq / n - (meanRe * meanRe + meanIm * meanIm);
  int accepted = n;
  for (int pass = 0; pass < passes; ++pass) {
    const double threshold = 0.5 * static_cast<double>(limit) * limit * var;
    int c = 0;
    double sRe = 0.0, sIm = 0.0, sDist = 0.0;
    for (int i = 0; i < n; ++i) {
      const double dRe = x[i].re - meanRe;
      const double dIm = x[i].im - meanIm;
      const double dist = dRe * dRe + dIm * dIm;
      if (dist <= threshold) {
        ++c;
        sRe += x[i].re;
        sIm += x[i].im;
        sDist += dist;
      }
    }
    accepted = c;
    // A negative variance from rounding can leave every entry outside the
    // threshold; the previous mean and spread then stand.
    if (c == 0) break;
    const double newRe = sRe / c;
    const double newIm = sIm / c;
    const double deltaRe = newRe - meanRe;
    const double deltaIm = newIm - meanIm;
    var = std::fabs(sDist / c - (deltaRe * deltaRe + deltaIm * deltaIm));
    meanRe = newRe;
    meanIm = newIm;
  }
  return {{meanRe, meanIm}, std::sqrt(std::fabs(var)), accepted};
}

RobustRealMean RobustMeanReal(const float* x, int n, float limit, int passes) {
  double sum = 0.0, sumSq = 0.0;
  for (int i = 0; i < n; ++i) {
    sum += x[i];
    sumSq += static_cast<double>(x[i]) * x[i];
  }
  double mean = sum / n;
  double var = sumSq / n - mean * mean;
  int accepted = n;
  for (int pass = 0; pass < passes; ++pass) {
    const double threshold = static_cast<double>(limit) * limit * var;
    int c = 0;
    double s = 0.0, sDist = 0.0;
    for (int i = 0; i < n; ++i) {
      const double d = x[i] - mean;
      const double dist = d * d;
      if (dist <= threshold) {
        ++c;
        s += x[i];
        sDist += dist;
      }
    }
    accepted = c;
    if (c == 0) break;  // as above: keep the previous mean
    const double next = s / c;
    const double delta = next - mean;
    var = std::fabs(sDist / c - delta * delta);
    mean = next;
  }
  return {mean, std::sqrt(std::fabs(var)), accepted};
}

int RxSynchronizer::Configure(int firstBin, int newIntegration, SpectrumSink sink) {
  if (newIntegration < 2) {
    Release();
    return -1;
  }
  const int N = newIntegration;
  integration = N;
  firstCarrierBin = firstBin;
  windowShape_ = SymbolWindow();
  bool ok = fft_.Configure(512) == 0 && spectrum_.Resize(512);
  syncFirstBin = firstCarrierBin - 4 * 8;
  if (syncFirstBin < 0) syncFirstBin += 512;
  for (int k = 0; k < 4 && ok; ++k) ok = prevSquared[k].ResizeZeroed(kSyncBinCount);
  phaseCounter = 0;

  ok = ok && binRotation.Resize(kSyncBinCount);
  if (ok) {
    for (int i = 0; i < kSyncBinCount; ++i) {
      const int k = ((syncFirstBin + i) * 200) % 512;
      const double c = fft_.twiddles[k].re;
      const double s = fft_.twiddles[k].im;
      binRotation[i] = {static_cast<float>(c * c - s * s), static_cast<float>(2.0 * c * s)};
    }
  }

  for (int k = 0; k < 4 && ok; ++k) {
    ok = corrStage1[k].ResizeZeroed(kSyncBinCount) && corrStage2[k].ResizeZeroed(kSyncBinCount);
  }
  ok = ok && powerStage1.ResizeZeroed(kSyncBinCount) && powerStage2.ResizeZeroed(kSyncBinCount);
  corrW1 = 1.0f / N;
  corrW2 = 2.0f / N;
  corrW5 = 5.0f / N;
  powerW1 = 1.0f / (4 * N);
  powerW2 = 2.0f / (4 * N);
  powerW5 = 5.0f / (4 * N);
  for (int k = 0; k < 4 && ok; ++k) ok = normCorr[k].Resize(kSyncBinCount);
  for (int k = 0; k < 4 && ok; ++k) ok = combSum[k].Resize(kOffsetCount);
  ok = ok && timingVector.Resize(kOffsetCount);

  historyLen = N;
  ok = ok && vectorHistory.ResizeZeroed(historyLen) && freqHistory.ResizeZeroed(historyLen);
  historyPos = 0;
  lastPeak = 32;
  locked = 0;
  quality = 0.f;
  freqOffsetBins = 0.f;
  heldAge = 0;
  agreeHeld = 0;
  copyHold_ = false;
  decoderShowing = false;
  freqSpread = 0.f;
  symbolPhase = 0;
  symbolTime = 0.f;
  holdLevel = static_cast<float>(1.5 * std::sqrt(1.0 / (N * 64.0)));
  lockLevel = 1.5f * holdLevel;
  evalVector = {0.f, 0.f};
  evalFreq = 0.f;
  evalCoarseFreq = 0.f;
  trackAliasStep = 0.f;
  steadyValid = false;
  decoderSnr = 0.f;
  heldByDecoder = false;
  decoderFrequencyValid = false;
  frequencyMoves = 0;
  keptLeft = 0;
  steadyAge = 0;
  acquisitionFreq = 0.0;
  representationKeeps = 0;
  decoderLocks = 0;

  ok = ok && folded_.ResizeZeroed(historyLen);
  ok = ok && freshVectors_.ResizeZeroed(historyLen) && freshFreqs_.ResizeZeroed(historyLen);
  freshPos_ = 0;
  freshCount_ = 0;
  sinceLoss_ = 1 << 20;
  sinceGap_ = 1 << 20;
  weakRun_ = 0;
  bandPowerSum_ = bandPower_ = bandLevel_ = 0.0;
  newSignals = 0;

  spectrumSink_ = std::move(sink);
  if (ok && spectrumSink_) ok = spectrumOut_.Resize(512);
  if (!spectrumSink_) spectrumOut_.Release();
  if (!ok) {
    Release();
    return -1;
  }
  return 0;
}

void RxSynchronizer::Release() {
  fft_.Release();
  spectrum_.Release();
  spectrumOut_.Release();
  spectrumSink_ = nullptr;
  for (int k = 0; k < 4; ++k) {
    prevSquared[k].Release();
    corrStage1[k].Release();
    corrStage2[k].Release();
    normCorr[k].Release();
    combSum[k].Release();
  }
  binRotation.Release();
  powerStage1.Release();
  powerStage2.Release();
  timingVector.Release();
  freqHistory.Release();
  folded_.Release();
  freshVectors_.Release();
  freshFreqs_.Release();
  vectorHistory.Release();
  historyLen = 0;
  locked = 0;
  quality = 0.f;
  freqOffsetBins = 0.f;
  keptLeft = 0;
}

DSP_WIDE_VECTORS bool RxSynchronizer::Step(const fcmpx* window) {
  phaseCounter = (phaseCounter + 1) % 4;
  fcmpx* X = spectrum_.data();
  const int32_t* rev = fft_.bitReversed;
  for (int n = 0; n < 512; ++n) {
    const float w = windowShape_[n];
    X[rev[n]] = {window[n].re * w, window[n].im * w};
  }
  fft_.Transform(X);

  if (spectrumSink_) {
    const int start = firstCarrierBin + 128 - 256;
    for (int j = 0; j < 512; ++j) {
      const fcmpx x = X[(start + j) & 511];
      spectrumOut_[j] = static_cast<float>(static_cast<double>(x.re) * x.re + static_cast<double>(x.im) * x.im);
    }
    spectrumSink_(spectrumOut_.data(), 512);
  }

  // Two passes over the band: first each bin's power and unit square (the
  // roots and divisions of neighbouring bins overlap), then the smoothing.
  std::array<double, kSyncBinCount> power;
  std::array<fcmpx, kSyncBinCount> squared;
  double band = 0.0;
  for (int i = 0; i < kSyncBinCount; ++i) {
    const fcmpx x = X[(syncFirstBin + i) & 511];
    const double pw = static_cast<double>(x.re) * x.re + static_cast<double>(x.im) * x.im;
    band += pw;
    fcmpx q = {0.f, 0.f};
    if (pw > 0.0) {
      const double mag = std::sqrt(pw);
      q.re = static_cast<float>((static_cast<double>(x.re) * x.re - static_cast<double>(x.im) * x.im) / mag);
      q.im = static_cast<float>(2.0 * x.re * static_cast<double>(x.im) / mag);
    }
    power[i] = pw;
    squared[i] = q;
  }
  fcmpx* prev = prevSquared[phaseCounter].data();
  wide_cmpx* c1 = corrStage1[phaseCounter].data();
  wide_cmpx* c2 = corrStage2[phaseCounter].data();
  for (int i = 0; i < kSyncBinCount; ++i) {
    const fcmpx q = squared[i];
    TwoStageSmooth(power[i], powerStage1[i], powerStage2[i], powerW1, powerW2, powerW5);
    const fcmpx p = prev[i];
    const fcmpx r = binRotation[i];
    const double tRe = static_cast<double>(p.re) * r.re - static_cast<double>(p.im) * r.im;
    const double tIm = static_cast<double>(p.re) * r.im + static_cast<double>(p.im) * r.re;
    const fcmpx t = {static_cast<float>(tRe), static_cast<float>(tIm)};
    const fcmpx z = {static_cast<float>(static_cast<double>(q.re) * t.re + static_cast<double>(q.im) * t.im),
                     static_cast<float>(static_cast<double>(q.im) * t.re - static_cast<double>(q.re) * t.im)};
    TwoStageSmooth(z, c1[i], c2[i], corrW1, corrW2, corrW5);
    prev[i] = q;
  }

  bandPowerSum_ += band;
  if (phaseCounter != (symbolPhase ^ 2)) return false;
  bandPower_ = bandPowerSum_;
  bandPowerSum_ = 0.0;
  Evaluate();
  return true;
}

DSP_WIDE_VECTORS void RxSynchronizer::Evaluate() {
  // 1. Normalized correlations.
  for (int k = 0; k < 4; ++k) {
    const wide_cmpx* c2 = corrStage2[k].data();
    fcmpx* nc = normCorr[k].data();
    for (int i = 0; i < kSyncBinCount; ++i) {
      const double pw = powerStage2[i];
      if (pw > 0.0) {
        nc[i] = {static_cast<float>(c2[i].re / pw), static_cast<float>(c2[i].im / pw)};
      } else {
        nc[i] = {0.f, 0.f};
      }
    }
  }
  // 2. Comb sums over the 64 carrier positions of each candidate, all
  // candidates side by side (each one's terms summed in the same order).
  for (int k = 0; k < 4; ++k) {
    const fcmpx* a = normCorr[k].data();
    const fcmpx* b = normCorr[(k + 2) % 4].data();
    std::array<wide_cmpx, kOffsetCount> sum{};
    for (int n = 0; n < 32; ++n) {
      for (int r = 0; r < kOffsetCount; ++r) {
        sum[r].re += a[r + 8 * n].re;
        sum[r].im += a[r + 8 * n].im;
      }
    }
    for (int n = 0; n < 32; ++n) {
      for (int r = 0; r < kOffsetCount; ++r) {
        sum[r].re += b[r + 4 + 8 * n].re;
        sum[r].im += b[r + 4 + 8 * n].im;
      }
    }
    for (int r = 0; r < kOffsetCount; ++r) {
      combSum[k][r] = {static_cast<float>(sum[r].re / 64.0), static_cast<float>(sum[r].im / 64.0)};
    }
  }
  // 3. Timing vectors.
  for (int r = 0; r < kOffsetCount; ++r) {
    timingVector[r] = {static_cast<float>(Abs(combSum[0][r]) - Abs(combSum[2][r])),
                       static_cast<float>(Abs(combSum[1][r]) - Abs(combSum[3][r]))};
  }
  // 4. Peak, with the jump from the previous choice limited.
  int index = 0;
  const double P = IndexOfMaxPower(timingVector.data() + 2, 60, index);
  int p = index + 2;
  const int d = p - lastPeak;
  const int e = d / 4;  // toward zero
  if (e > 1) p -= 4 * (e - 1);
  if (e < -1) p -= 4 * (e + 1);
  lastPeak = p;

  fcmpx v = {0.f, 0.f};
  float f = 0.f;
  float coarse = 0.f;
  if (P > 0.0) {
    const fcmpx* tv = timingVector.data();
    v = {tv[p].re + 0.5f * (tv[p - 1].re + tv[p + 1].re), tv[p].im + 0.5f * (tv[p - 1].im + tv[p + 1].im)};
    double phi = std::atan2(static_cast<double>(v.im), static_cast<double>(v.re)) / kTwoPi * 4.0;
    if (phi < 0.0) phi += 4.0;
    // A tiny negative angle can round up to a full turn: that is timing 0.
    if (phi >= 4.0) phi = 0.0;
    double a[5];
    for (int m = -2; m <= 2; ++m) {
      a[m + 2] = static_cast<double>(v.re) * tv[p + m].re + static_cast<double>(v.im) * tv[p + m].im;
    }
    const double y0 = a[2] + 0.7 * a[1] + 0.7 * a[3];
    const double y1 = 0.7 * a[3] - 0.7 * a[1] + 0.5 * a[4] - 0.5 * a[0];
    double freq = p + std::atan2(y1, y0) * 4.0 / kPi;
    coarse = static_cast<float>(freq);
    int iF = static_cast<int>(std::floor(freq + 0.5));
    // Near either end of the peak range iF can fall just outside the comb:
    // read the nearest candidate instead, and refine against that one.
    if (iF < 0) iF = 0;
    if (iF > kOffsetCount - 1) iF = kOffsetCount - 1;
    const int iT = static_cast<int>(std::floor(phi)) % 4;
    const int iT1 = (iT + 1) % 4;
    const double w0 = iT + 1 - phi;
    const double w1 = phi - iT;
    const double cRe = w0 * combSum[iT][iF].re + w1 * combSum[iT1][iF].re;
    const double cIm = w0 * combSum[iT][iF].im + w1 * combSum[iT1][iF].im;
    double g = std::atan2(cIm, cRe) / kTwoPi * 1.28 + iF - freq;
    if (g > 0.64) {
      g -= 1.28;
    } else if (g < -0.64) {
      g += 1.28;
    }
    freq += g;
    f = static_cast<float>(freq);
  }
  evalVector = v;
  evalFreq = f;
  evalCoarseFreq = coarse;
  Track(v, f);
}

void RxSynchronizer::Hold(const HeldSync& heldSync) {
  // A pair (timing, frequency) is equivalent to (timing + 100, frequency - 4):
  // half a symbol later the odd carriers take the even ones' place. The part
  // not held is moved into the representation of the held one.
  if (heldSync.timing) {
    double d = symbolTime - heldSync.symbolTime;
    d -= 200.0 * std::floor(d / 200.0 + 0.5);
    if (!heldSync.frequency && std::fabs(d) > 50.0) freqOffsetBins -= 4.f;
    symbolTime = heldSync.symbolTime;
  } else {
    double d = freqOffsetBins - heldSync.freqOffsetBins;
    d -= 8.0 * std::floor(d / 8.0 + 0.5);
    if (std::fabs(d) > 2.0) symbolTime = std::fmod(symbolTime + 100.f, 200.f);
  }
  if (heldSync.frequency) freqOffsetBins = heldSync.freqOffsetBins;
  symbolPhase = static_cast<int32_t>(symbolTime) / 50;
}

void RxSynchronizer::Track(fcmpx v, float fIn) {
  double f = fIn;
  if (followNewSignal) TrackFresh(v, f);
  const fcmpx newest = vectorHistory[historyPos];
  const double newestFreq = freqHistory[historyPos];
  // While the decoder holds the lock, estimates are resolved against the
  // means from before the hold, so that the history cannot walk away from
  // them onto another alias.
  const wide_cmpx lockedRef = heldByDecoder ? lastGoodVector : meanVector;
  const double lockedFreq = heldByDecoder ? lastGoodFreq : meanFreq;
  const double refRe = locked ? lockedRef.re : newest.re;
  const double refIm = locked ? lockedRef.im : newest.im;
  if (v.re * refRe + v.im * refIm < 0.0) {
    v.re = -v.re;
    v.im = -v.im;
    f -= 4.0;
  }
  trackAliasStep = 0.f;
  if (locked) {
    f -= 8.0 * std::floor((f - lockedFreq) / 8.0 + 0.5);
    const double g = f - lockedFreq;
    if (g > 0.64) {
      f -= 1.28;
      trackAliasStep = -1.28f;
    } else if (g < -0.64) {
      f += 1.28;
      trackAliasStep = 1.28f;
    }
  } else {
    f = FoldNear(f, newestFreq);
  }

  historyPos = (historyPos + 1) % historyLen;
  vectorHistory[historyPos] = v;
  freqHistory[historyPos] = static_cast<float>(f);

  const wide_cmpx previousVector = meanVector;
  const double previousFreq = meanFreq;
  const RobustComplexMean mv = RobustMeanComplex(vectorHistory.data(), historyLen, 3.0f, 4);
  meanVector = mv.mean;
  const RobustRealMean mf = RobustMeanReal(freqHistory.data(), historyLen, 2.5f, 4);
  meanFreq = mf.mean;
  freqSpread = static_cast<float>(mf.spread);

  quality = static_cast<float>(std::sqrt(meanVector.re * meanVector.re + meanVector.im * meanVector.im));

  // Lock decision, on the full length just computed.
  const int32_t wasLocked = locked;
  const bool lost = quality < holdLevel || freqSpread > 0.25f;
  if (locked) {
    const bool wasHeld = heldByDecoder;
    heldByDecoder = lost && holdSnr > 0.f && decoderSnr > holdSnr;
    // The decoder's copy outranks means that disagree with where it copies
    // (holdUntilMeansAgree): a hold outlasts the loss, and a clear copy
    // holds the lock where it is.
    bool heldWhereCopying = false;
    if (holdUntilMeansAgree && !heldByDecoder && holdSnr > 0.f) {
      const bool outlasting = wasHeld && decoderSnr > holdSnr && heldAge < historyLen;
      const bool clearCopy = holdWhereCopying && (!wasHeld || copyHold_) && steadyValid && decoderShowing &&
                             decoderSnr > kClearCopySnr && decoderSnr < kWeakCopySnr &&
                             quality < kClearSignalQuality * lockLevel;
      if ((outlasting || clearCopy) && !MeansAgreeWithOutput()) {
        heldByDecoder = true;
        heldWhereCopying = !outlasting && !wasHeld;
        ++agreeHeld;
      }
    }
    if (lost && !heldByDecoder) {
      locked = 0;
      if (keepSymbols > 0) {
        keptLeft = keepSymbols;
        // The means before this loss, for a lock the decoder takes back.
        if (!wasHeld) {
          lastGoodVector = previousVector;
          lastGoodFreq = previousFreq;
        }
      }
    }
    if (heldWhereCopying) {
      copyHold_ = true;
      // Estimates resolved against where the decoder copies, not against
      // the means that walked away from it.
      lastGoodVector = OutputVector();
      lastGoodFreq = freqOffsetBins;
    } else if (heldByDecoder && !wasHeld) {
      lastGoodVector = previousVector;
      lastGoodFreq = previousFreq;
    }
  } else {
    heldByDecoder = false;
    const bool decoderSure =
        decoderLockSnr > 0.f && decoderSnr > decoderLockSnr && std::fabs(acquisitionResidual) < kDecoderLockResidual;
    if (acquisitionAlias) acquisitionFreq = MajorityAliasMean(f);
    if (quality > lockLevel && freqSpread < 0.125f) {
      if (keepRepresentation && keptLeft > 0) KeepRepresentation();
      locked = 1;
      keptLeft = 0;
      ++frequencyMoves;
    } else if (keptLeft > 0) {
      --keptLeft;
      // The decoder takes the lock back only while the synchronizer still
      // sees a signal (quality above the hold level: the loss came from the
      // frequency spread), or when its S/N passes decoderLockSnr. A strong
      // signal in another mode can drive the decoder's S/N above holdSnr with
      // a quality far below.
      if (decoderSnr > holdSnr && (quality > holdLevel || decoderSure)) {
        if (keepRepresentation) KeepRepresentation();
        locked = 1;
        heldByDecoder = true;
        keptLeft = 0;
        if (quality <= holdLevel) ++decoderLocks;
      }
    } else if (decoderSure) {
      // The decoder copies at the timing and frequency the demodulator works
      // at: the lock holds them (estimates resolved against them) until the
      // synchronizer's own means agree.
      lastGoodVector = OutputVector();
      lastGoodFreq = freqOffsetBins;
      locked = 1;
      heldByDecoder = true;
      ++decoderLocks;
    }
  }
  // Evaluations since the lock rule last found a lock lost, and since the
  // signal was gone for two evaluations in a row (see RecentGap: a gap
  // between two transmissions, which the N-symbol means ride over), for
  // TakeNewSignal and the alias check.
  const bool ruleLost = (wasLocked && lost) || keptLeft > 0;
  const bool gone = wasLocked && bandPower_ < kGapShare * bandLevel_;
  if (!wasLocked) {
    bandLevel_ = bandPower_;
  } else if (!gone) {
    bandLevel_ += (bandPower_ - bandLevel_) / historyLen;
  }
  weakRun_ = gone ? weakRun_ + 1 : 0;
  sinceGap_ = weakRun_ >= 2 ? 0 : std::min(sinceGap_ + 1, 1 << 20);
  sinceLoss_ = ruleLost ? 0 : std::min(sinceLoss_ + 1, 1 << 20);
  if (followNewSignal && (locked || keptLeft > 0) && TakeNewSignal()) return;
  quality *= 0.5f;
  // After a loss the old estimate stays while it is kept.
  if (!heldByDecoder && (keptLeft == 0 || locked)) TrackOutputs(wasLocked);
  heldAge = heldByDecoder ? heldAge + 1 : 0;
  if (!heldByDecoder) copyHold_ = false;
  if (locked && decoderFrequencyValid) {
    // The decisions' frequency, taken on the alias (and the representation)
    // of the tracked one.
    const double base = freqOffsetBins;
    double d = decoderFrequency - base;
    d -= 1.28 * std::floor(d / 1.28 + 0.5);
    freqOffsetBins = static_cast<float>(base + d);
  }
}

wide_cmpx RxSynchronizer::OutputVector() const {
  const double turn = kTwoPi * symbolTime / 200.0;
  return {std::cos(turn), std::sin(turn)};
}

double RxSynchronizer::MeanTimingLead() const {
  double lead = std::atan2(meanVector.im, meanVector.re) / kTwoPi * 200.0 - symbolTime;
  lead -= 200.0 * std::floor(lead / 200.0 + 0.5);
  return lead;
}

bool RxSynchronizer::MeansAgreeWithOutput() const {
  return std::fabs(MeanTimingLead()) < kAgreeTiming && std::fabs(meanFreq - freqOffsetBins) < kAgreeFrequency;
}

namespace {

// A new signal (see TakeNewSignal): fresh means kNewQuality times as long as
// the lock rule asks (a clear signal), kNewTiming complex samples or
// kNewFrequency bins from the demodulator's estimate; kNewAliasMargin: how
// near a whole number of 1.28-bin aliases a frequency difference counts as
// an alias; a loss or gap counts for kNewAfterLoss x N evaluations.
constexpr double kNewQuality = 4.0;
constexpr double kNewTiming = 20.0;
constexpr double kNewFrequency = 0.4;
constexpr double kNewAliasMargin = 0.25;
constexpr int kNewAfterLoss = 2;

}  // namespace

void RxSynchronizer::TrackFresh(fcmpx v, double f) {
  // As the unlocked history: against the estimate before it.
  const fcmpx newest = freshVectors_[freshPos_];
  if (v.re * newest.re + v.im * newest.im < 0.f) {
    v = {-v.re, -v.im};
    f -= 4.0;
  }
  f = FoldNear(f, freshFreqs_[freshPos_]);
  freshPos_ = (freshPos_ + 1) % historyLen;
  freshVectors_[freshPos_] = v;
  freshFreqs_[freshPos_] = static_cast<float>(f);
  if (freshCount_ < historyLen) ++freshCount_;
}

bool RxSynchronizer::FreshMeans(RobustComplexMean& vector, RobustRealMean& freq, double& length) const {
  if (freshCount_ < historyLen) return false;
  vector = RobustMeanComplex(freshVectors_.data(), historyLen, 3.0f, 4);
  freq = RobustMeanReal(freshFreqs_.data(), historyLen, 2.5f, 4);
  length = std::sqrt(vector.mean.re * vector.mean.re + vector.mean.im * vector.mean.im);
  return length > lockLevel && freq.spread < 0.125;
}

void RxSynchronizer::FreshOffset(const RobustComplexMean& vector, const RobustRealMean& freq, double& dt,
                                 double& df) const {
  // The demodulator's estimate, against the fresh means in the same form.
  const wide_cmpx out = OutputVector();
  const double ore = out.re, oim = out.im;
  double re = vector.mean.re, im = vector.mean.im, f = freq.mean;
  if (re * ore + im * oim < 0.0) {
    re = -re;
    im = -im;
    f -= 4.0;
  }
  df = f - freqOffsetBins;
  df -= 8.0 * std::floor(df / 8.0 + 0.5);
  dt = std::atan2(im * ore - re * oim, re * ore + im * oim) / kTwoPi * 200.0;
}

bool RxSynchronizer::TakeNewSignal() {
  RobustComplexMean mv;
  RobustRealMean mf;
  double length = 0.0;
  if (!FreshMeans(mv, mf, length) || length <= kNewQuality * lockLevel) return false;
  double dt = 0.0, df = 0.0;
  FreshOffset(mv, mf, dt, df);
  if (std::fabs(dt) <= kNewTiming && std::fabs(df) <= kNewFrequency) return false;
  // Another frequency, not an alias of the old, or a timing a fifth of a
  // symbol away: a new signal. A smaller timing step, or an alias of the
  // frequency, only after a loss or a gap: in a fade the fresh means' timing
  // strays a tenth of a symbol from the steady output's now and then, and a
  // lock on the wrong alias is the alias check's.
  const bool otherFrequency =
      std::fabs(df) > kNewFrequency && std::fabs(df - 1.28 * std::floor(df / 1.28 + 0.5)) > kNewAliasMargin;
  const bool otherTiming = std::fabs(dt) > 2.0 * kNewTiming;
  if (!otherFrequency && !otherTiming && !RecentGap() && sinceLoss_ > kNewAfterLoss * historyLen) return false;
  LockFresh(mv, mf, length);
  return true;
}

bool RxSynchronizer::RecentGap() const { return sinceGap_ <= kNewAfterLoss * historyLen; }

bool RxSynchronizer::TakeFreshLock(double step) {
  RobustComplexMean mv;
  RobustRealMean mf;
  double length = 0.0;
  if (!FreshMeans(mv, mf, length)) return false;
  double dt = 0.0, df = 0.0;
  FreshOffset(mv, mf, dt, df);
  if (std::fabs(dt) > kNewTiming || std::fabs(df - step) > kNewFrequency) return false;
  LockFresh(mv, mf, length);
  return true;
}

void RxSynchronizer::LockFresh(const RobustComplexMean& vector, const RobustRealMean& freq, double length) {
  for (int i = 0; i < historyLen; ++i) {
    vectorHistory[i] = freshVectors_[i];
    freqHistory[i] = freshFreqs_[i];
  }
  historyPos = freshPos_;
  meanVector = vector.mean;
  meanFreq = freq.mean;
  freqSpread = static_cast<float>(freq.spread);
  quality = static_cast<float>(0.5 * length);
  acquisitionFreq = meanFreq;
  lastGoodVector = meanVector;
  lastGoodFreq = meanFreq;
  locked = 1;
  heldByDecoder = false;
  copyHold_ = false;
  keptLeft = 0;
  steadyValid = false;
  // Not a frequency move (frequencyMoves): what the pipes hold belongs to
  // the old signal and is not turned onto the new one's alias.
  ++newSignals;
  TrackOutputs(0);
}

void RxSynchronizer::KeepRepresentation() {
  // The new means and the lost lock's may describe the same timing and
  // frequency in two forms: (timing + 100, frequency - 4) is the same
  // signal, and so is a frequency 8 bins (two carrier spacings) away, read
  // at another decoder alignment. The demodulator still works at the old
  // lock's estimate, and the decoder's pipes and alignment hold what that
  // gave; taking the lock in the other form would move the data windows by
  // half a symbol and the alignment by one or two carriers, and the decoder
  // would need a whole interleave to settle again. So the history is put
  // into the form nearest the old lock's.
  double delta = 0.0;
  if (meanVector.re * lastGoodVector.re + meanVector.im * lastGoodVector.im < 0.0) {
    for (int i = 0; i < historyLen; ++i) {
      vectorHistory[i] = {-vectorHistory[i].re, -vectorHistory[i].im};
    }
    meanVector = {-meanVector.re, -meanVector.im};
    delta = 4.0;
  }
  double d = meanFreq + delta - lastGoodFreq;
  d -= 8.0 * std::floor(d / 8.0 + 0.5);
  delta = lastGoodFreq + d - meanFreq;
  if (delta == 0.0) return;
  for (int i = 0; i < historyLen; ++i) freqHistory[i] = static_cast<float>(freqHistory[i] + delta);
  meanFreq += delta;
  acquisitionFreq += delta;
  ++representationKeeps;
}

double RxSynchronizer::MajorityAliasMean(double newest) {
  int counts[9] = {};  // entries per alias, -4 .. +4 steps of 1.28 bins from newest's
  for (int i = 0; i < historyLen; ++i) {
    const double k = std::floor((freqHistory[i] - newest) / 1.28 + 0.5);
    folded_[i] = static_cast<float>(freqHistory[i] - 1.28 * k);
    const int cell = static_cast<int>(k) + 4;
    if (cell >= 0 && cell < 9) ++counts[cell];
  }
  int best = 4;
  for (int k = 0; k < 9; ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  const RobustRealMean folded = RobustMeanReal(folded_.data(), historyLen, 2.5f, 4);
  return folded.mean + 1.28 * (best - 4);
}

void RxSynchronizer::TrackOutputs(int32_t wasLocked) {
  freqOffsetBins = static_cast<float>(meanFreq);
  if (!locked && acquisitionAlias) freqOffsetBins = static_cast<float>(acquisitionFreq);
  wide_cmpx timing = meanVector;
  if (steadyPeriods > 0) {
    if (wasLocked && steadyValid) {
      double L = static_cast<double>(steadyPeriods) * integration;
      ++steadyAge;
      if (steadyRamp) L = std::min(L, static_cast<double>(integration + steadyAge));
      TwoStageSmooth(meanFreq, steadyFreq1, steadyFreq2, 1.0 / L, 2.0 / L, 5.0 / L);
      TwoStageSmooth(meanVector.re, steadyVector1.re, steadyVector2.re, 1.0 / L, 2.0 / L, 5.0 / L);
      TwoStageSmooth(meanVector.im, steadyVector1.im, steadyVector2.im, 1.0 / L, 2.0 / L, 5.0 / L);
      freqOffsetBins = static_cast<float>(steadyFreq2);
      timing = steadyVector2;
    } else {
      steadyFreq1 = steadyFreq2 = meanFreq;
      steadyVector1 = steadyVector2 = meanVector;
      steadyAge = 0;
    }
    steadyValid = wasLocked != 0;
  }

  if (quality > 0.f) {
    const double turn = std::atan2(timing.im, timing.re) / kTwoPi;
    float t = static_cast<float>(turn * 200.0);
    if (t < 0.f) t += 200.f;
    int ph = static_cast<int>(std::floor(turn * 4.0));
    if (ph < 0) ph += 4;
    // A tiny negative angle rounds up to a full symbol: that is timing 0,
    // taken at phase 0 so that the data window stays where it was.
    if (t >= 200.f) {
      t = 0.f;
      ph = 0;
    }
    symbolTime = t;
    symbolPhase = ph;
  }
}

void RxSynchronizer::MoveFrequency(double bins) {
  ++frequencyMoves;
  for (int i = 0; i < historyLen; ++i) freqHistory[i] = static_cast<float>(freqHistory[i] + bins);
  const float heldOutput = freqOffsetBins;
  meanFreq += bins;
  lastGoodFreq += bins;
  freqOffsetBins = static_cast<float>(meanFreq);
  if (steadyPeriods > 0 && steadyValid) {
    steadyFreq1 += bins;
    steadyFreq2 += bins;
    freqOffsetBins = static_cast<float>(steadyFreq2);
  }
  if (heldByDecoder) freqOffsetBins = static_cast<float>(heldOutput + bins);
}
