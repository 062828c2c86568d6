#include "mt63/mt63rx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dsp/alloc.h"
#include "dsp/numeric.h"
#include "mt63/tables.h"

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

// The carrier-range check: how much more power the middle of the band must
// show than positions taken to hold only noise (at +10 dB the ratio is far
// larger; 1.6 still acts at -3 dB and never acted in the white-noise and
// fading sweeps without an offset) ...
constexpr double kRangeContrast = 1.6;
// ... and how much more the edge the signal reaches must show than those
// positions.
constexpr double kRangeEdgeContrast = 1.2;

template <typename T>
void Free(T*& p) {
  DspFree(p);
  p = nullptr;
}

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

int MT63rx::Configure(int bandwidth, int longInterleave, int newIntegration, SpectrumSink sink) {
  const MT63ModeParams* mode = MT63Mode(bandwidth);
  if (mode == nullptr || newIntegration < 2) return -1;
  decimation = mode->rate;
  firstCarrierBin = mode->firstCarrierBin;
  splitLen = mode->bandTaps;
  splitShapeI = mode->bandShapeI;
  splitShapeQ = mode->bandShapeQ;

  carrierCount = 64;
  fftLen = 512;
  windowShape = SymbolWindow();
  marginCarriers = 8;
  integration = newIntegration;
  phasesPerSymbol = 4;
  stepLen = 50;
  dataLag = integration * 200;
  dataMargin = 8;
  interleaveDepth = InterleaveDepth(longInterleave);
  interleaveSteps = InterleaveSteps(longInterleave);

  const int N = integration;
  bool ok = fft.Configure(512) == 0 && DspResize(workSpectrumA, 512) && DspResize(workSpectrumB, 512);
  fftMask = 511;
  ok = ok && splitter.Configure(splitLen, splitShapeI, splitShapeQ, decimation) == 0;
  ok = ok && sampleHistory.Configure(dataLag + 512 + 200, 0) == 0;

  syncPos = 0;
  syncFirstBin = firstCarrierBin - 4 * 8;
  if (syncFirstBin < 0) syncFirstBin += 512;
  syncBinCount = 320;
  for (int k = 0; k < 4 && ok; ++k) ok = DspResizeZeroed(prevSquared[k], syncBinCount);
  phaseCounter = 0;

  ok = ok && DspResize(binRotation, syncBinCount);
  if (ok) {
    for (int i = 0; i < syncBinCount; ++i) {
      const int k = ((syncFirstBin + i) * 200) % 512;
      const double c = fft.twiddles[k].re;
      const double s = fft.twiddles[k].im;
      binRotation[i] = {static_cast<float>(c * c - s * s), static_cast<float>(2.0 * c * s)};
    }
  }

  for (int k = 0; k < 4 && ok; ++k) {
    ok = DspResizeZeroed(corrStage1[k], syncBinCount) && DspResizeZeroed(corrStage2[k], syncBinCount);
  }
  ok = ok && DspResizeZeroed(powerStage1, syncBinCount) && DspResizeZeroed(powerStage2, syncBinCount);
  corrW1 = 1.0f / N;
  corrW2 = 2.0f / N;
  corrW5 = 5.0f / N;
  powerW1 = 1.0f / (4 * N);
  powerW2 = 2.0f / (4 * N);
  powerW5 = 5.0f / (4 * N);
  for (int k = 0; k < 4 && ok; ++k) ok = DspResize(normCorr[k], syncBinCount);

  offsetCount = 64;
  for (int k = 0; k < 4 && ok; ++k) ok = DspResize(combSum[k], offsetCount);
  ok = ok && DspResize(timingVector, offsetCount);

  historyLen = N;
  ok = ok && DspResizeZeroed(vectorHistory, historyLen) && DspResizeZeroed(freqHistory, historyLen);
  historyPos = 0;
  lastPeak = 32;
  locked = 0;
  quality = 0.f;
  freqOffsetBins = 0.f;
  freqSpread = 0.f;
  symbolPhase = 0;
  symbolTime = 0.f;
  holdLevel = static_cast<float>(1.5 * std::sqrt(1.0 / (N * 64.0)));
  lockLevel = 1.5f * holdLevel;
  evalVector = {0.f, 0.f};
  evalFreq = 0.f;
  evalCoarseFreq = 0.f;
  halfLagNow = {0.f, 0.f};

  lastDataPos = -dataLag;
  scanCarrierCount = 80;
  dataFirstBin = firstCarrierBin - 4 * 8;
  ok = ok && DspResizeZeroed(prevSymbol, scanCarrierCount);

  Free(productHistory);
  productRows = N / 2;
  if (ok && !DspResizeZeroed(productHistory, productRows * scanCarrierCount)) {
    productRows = 0;
    ok = false;
  }
  productRowPos = 0;
  dataW1 = 1.0f / N;
  dataW2 = 2.0f / N;
  dataW5 = 5.0f / N;

  ok = ok && DspResizeZeroed(carrierPowerStage1, scanCarrierCount) &&
       DspResizeZeroed(carrierPowerStage2, scanCarrierCount) && DspResize(symbolProduct, scanCarrierCount) &&
       DspResize(softValues, scanCarrierCount);
  ok = ok && decoder.Configure(64, interleaveDepth, interleaveSteps, 8, N) == 0;

  lockRingLen = 2 * N - 1;
  ok = ok && DspResizeZeroed(lockRing, lockRingLen);
  lockRingPos = 0;
  // From the lock to the first character of the text: N symbols of data lag,
  // the interleave and the decision delay, with margin.
  startWindow = interleaveDepth + 3 * N / 2;
  lockAge = kLockAgeLimit;
  lockedPrev = 0;
  ResetAliasCheck();
  trackAliasStep = 0.f;
  aliasCorrections = 0;
  rangeCount = 0;
  rangeMoves = 0;
  // Room for the station's capture blocks, so a block holding samples beyond
  // the limit is copied without allocating.
  ok = ok && limitedInput.Reserve(512) == 0;
  limitedInput.count = 0;
  limitedSamples = 0;

  spectrumSink = std::move(sink);
  if (ok && spectrumSink) ok = DspResize(spectrumOut, 512);
  if (!spectrumSink) Free(spectrumOut);
  output.count = 0;
  outputShown.count = 0;

  if (!ok) {
    ReleaseAll();
    return -1;
  }
  return 0;
}

void MT63rx::ReleaseAll() {
  output.Release();
  outputShown.Release();
  limitedInput.Release();
  splitter.Release();
  sampleHistory.Release();
  fft.Release();
  Free(workSpectrumA);
  Free(workSpectrumB);
  Free(spectrumOut);
  spectrumSink = nullptr;
  for (int k = 0; k < 4; ++k) {
    Free(prevSquared[k]);
    Free(corrStage1[k]);
    Free(corrStage2[k]);
    Free(normCorr[k]);
    Free(combSum[k]);
  }
  Free(binRotation);
  Free(powerStage1);
  Free(powerStage2);
  Free(timingVector);
  Free(freqHistory);
  Free(vectorHistory);
  Free(prevSymbol);
  Free(symbolProduct);
  Free(productHistory);
  productRows = 0;
  Free(carrierPowerStage1);
  Free(carrierPowerStage2);
  Free(softValues);
  Free(lockRing);
  lockRingLen = 0;
  decoder.Release();
  locked = 0;
  quality = 0.f;
}

float MT63rx::FrequencyOffsetHz() const {
  if (decimation == 0) return 0.f;
  const float bins = static_cast<float>(4 * decoder.carrierShift) + freqOffsetBins;
  return bins * 8000.0f / static_cast<float>(decimation) / 512.0f;
}

bool MT63rx::AppendCharacter(char ch, uint8_t shown) {
  if (output.Reserve(output.count + 1) < 0 || outputShown.Reserve(output.count + 1) < 0) {
    // A character that cannot be stored is dropped; keep the two lists paired.
    output.Release();
    outputShown.Release();
    return false;
  }
  output.items[output.count] = ch;
  outputShown.items[output.count] = shown;
  ++output.count;
  outputShown.count = output.count;
  return true;
}

int MT63rx::ProcessAudio(const float_buff& input) {
  output.count = 0;
  outputShown.count = 0;
  if (sampleHistory.store == nullptr || decoder.softPipe == nullptr) return -1;
  const float_buff* block = &input;
  if (LimitInput(input, block) < 0) return -1;
  // A splitter that cannot take the block has lost its history; nothing of
  // this block is appended, so no window is computed from stale samples.
  if (splitter.Feed(*block) < 0) return -1;
  // The history takes at most its look-back depth per append; a longer block
  // is walked through in pieces, which gives the same steps as smaller blocks.
  const int maxChunk = sampleHistory.depth;
  const fcmpx* samples = splitter.out.items;
  int left = splitter.out.count;
  while (left > 0) {
    const int n = left < maxChunk ? left : maxChunk;
    if (ProcessChunk(samples, n) < 0) return -1;
    samples += n;
    left -= n;
  }
  return 0;
}

int MT63rx::LimitInput(const float_buff& input, const float_buff*& block) {
  block = &input;
  const float limit = inputLimit;
  int first = 0;
  // The comparison is false for a NaN too.
  while (first < input.count && std::fabs(input.items[first]) <= limit) ++first;
  if (first == input.count) return 0;
  // Only a block that holds such a sample is copied (the station's never do).
  if (limitedInput.Reserve(input.count) < 0) return -1;
  std::copy(input.items, input.items + input.count, limitedInput.items);
  for (int i = first; i < input.count; ++i) {
    if (!(std::fabs(limitedInput.items[i]) <= limit)) {
      limitedInput.items[i] = 0.f;
      ++limitedSamples;
    }
  }
  limitedInput.count = input.count;
  block = &limitedInput;
  return 0;
}

int MT63rx::ProcessChunk(const fcmpx* samples, int count) {
  if (sampleHistory.AppendSamples(samples, count) < 0) return -1;
  const fcmpx* latest = sampleHistory.Latest();
  const int latestCount = sampleHistory.latestCount;
  while (syncPos + 512 < latestCount) {
    SyncStep(latest + syncPos);
    if (symbolPhase == phaseCounter) {
      const int dataPos = static_cast<int>(symbolTime) - symbolPhase * 50 + syncPos - dataLag;
      DemodulateSymbol(latest + dataPos, latest + dataPos + 100, freqOffsetBins, dataPos - lastDataPos);
      lastDataPos = dataPos;
    }
    syncPos += 50;
  }
  syncPos -= latestCount;
  lastDataPos -= latestCount;
  return 0;
}

void MT63rx::SyncStep(const fcmpx* window) {
  phaseCounter = (phaseCounter + 1) % 4;
  const int32_t* rev = fft.bitReversed;
  for (int n = 0; n < 512; ++n) {
    const float w = windowShape[n];
    workSpectrumA[rev[n]] = {window[n].re * w, window[n].im * w};
  }
  fft.Transform(workSpectrumA);

  if (spectrumSink) {
    const int start = firstCarrierBin + 128 - 256;
    for (int j = 0; j < 512; ++j) {
      const fcmpx x = workSpectrumA[(start + j) & fftMask];
      spectrumOut[j] = static_cast<float>(static_cast<double>(x.re) * x.re + static_cast<double>(x.im) * x.im);
    }
    spectrumSink(spectrumOut, 512);
  }

  fcmpx* prev = prevSquared[phaseCounter];
  wide_cmpx* c1 = corrStage1[phaseCounter];
  wide_cmpx* c2 = corrStage2[phaseCounter];
  for (int i = 0; i < syncBinCount; ++i) {
    const fcmpx x = workSpectrumA[(syncFirstBin + i) & fftMask];
    const double pw = static_cast<double>(x.re) * x.re + static_cast<double>(x.im) * x.im;
    fcmpx q = {0.f, 0.f};
    if (pw > 0.0) {
      const double mag = std::sqrt(pw);
      q.re = static_cast<float>((static_cast<double>(x.re) * x.re - static_cast<double>(x.im) * x.im) / mag);
      q.im = static_cast<float>(2.0 * x.re * static_cast<double>(x.im) / mag);
    }
    TwoStageSmooth(pw, powerStage1[i], powerStage2[i], powerW1, powerW2, powerW5);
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

  if (phaseCounter == (symbolPhase ^ 2)) EvaluateSync();
}

void MT63rx::EvaluateSync() {
  // 1. Normalized correlations.
  for (int k = 0; k < 4; ++k) {
    const wide_cmpx* c2 = corrStage2[k];
    fcmpx* nc = normCorr[k];
    for (int i = 0; i < syncBinCount; ++i) {
      const double pw = powerStage2[i];
      if (pw > 0.0) {
        nc[i] = {static_cast<float>(c2[i].re / pw), static_cast<float>(c2[i].im / pw)};
      } else {
        nc[i] = {0.f, 0.f};
      }
    }
  }
  // 2. Comb sums over the 64 carrier positions of each candidate.
  for (int k = 0; k < 4; ++k) {
    const fcmpx* a = normCorr[k];
    const fcmpx* b = normCorr[(k + 2) % 4];
    for (int r = 0; r < offsetCount; ++r) {
      double re = 0.0, im = 0.0;
      for (int n = 0; n < 32; ++n) {
        re += a[r + 8 * n].re;
        im += a[r + 8 * n].im;
      }
      for (int n = 0; n < 32; ++n) {
        re += b[r + 4 + 8 * n].re;
        im += b[r + 4 + 8 * n].im;
      }
      combSum[k][r] = {static_cast<float>(re / 64.0), static_cast<float>(im / 64.0)};
    }
  }
  // 3. Timing vectors.
  for (int r = 0; r < offsetCount; ++r) {
    timingVector[r] = {static_cast<float>(Abs(combSum[0][r]) - Abs(combSum[2][r])),
                       static_cast<float>(Abs(combSum[1][r]) - Abs(combSum[3][r]))};
  }
  // 4. Peak, with the jump from the previous choice limited.
  int index = 0;
  const double P = IndexOfMaxPower(timingVector + 2, 60, index);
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
    const fcmpx* tv = timingVector;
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
    if (iF > offsetCount - 1) iF = offsetCount - 1;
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
  TrackSync(v, f);
  if (aliasCheck) CheckFrequencyAlias();
  if (rangeCheck) CheckCarrierRange();
  if (heldSync.timing || heldSync.frequency) HoldSync();
}

void MT63rx::HoldSync() {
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

void MT63rx::TrackSync(fcmpx v, float fIn) {
  double f = fIn;
  const fcmpx newest = vectorHistory[historyPos];
  const double newestFreq = freqHistory[historyPos];
  const double refRe = locked ? meanVector.re : newest.re;
  const double refIm = locked ? meanVector.im : newest.im;
  if (v.re * refRe + v.im * refIm < 0.0) {
    v.re = -v.re;
    v.im = -v.im;
    f -= 4.0;
  }
  trackAliasStep = 0.f;
  if (locked) {
    f -= 8.0 * std::floor((f - meanFreq) / 8.0 + 0.5);
    const double g = f - meanFreq;
    if (g > 0.64) {
      f -= 1.28;
      trackAliasStep = -1.28f;
    } else if (g < -0.64) {
      f += 1.28;
      trackAliasStep = 1.28f;
    }
  } else {
    f -= 8.0 * std::floor(f / 8.0 + 0.5);
    const double g = f - newestFreq;
    if (g > 4.0) {
      f -= 8.0;
    } else if (g < -4.0) {
      f += 8.0;
    }
  }

  historyPos = (historyPos + 1) % historyLen;
  vectorHistory[historyPos] = v;
  freqHistory[historyPos] = static_cast<float>(f);

  const RobustComplexMean mv = RobustMeanComplex(vectorHistory, historyLen, 3.0f, 4);
  meanVector = mv.mean;
  const RobustRealMean mf = RobustMeanReal(freqHistory, historyLen, 2.5f, 4);
  meanFreq = mf.mean;
  freqSpread = static_cast<float>(mf.spread);

  quality = static_cast<float>(std::sqrt(meanVector.re * meanVector.re + meanVector.im * meanVector.im));
  freqOffsetBins = static_cast<float>(meanFreq);

  if (quality > 0.f) {
    const double turn = std::atan2(meanVector.im, meanVector.re) / kTwoPi;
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

  if (locked) {
    if (quality < holdLevel || freqSpread > 0.25f) locked = 0;
  } else {
    if (quality > lockLevel && freqSpread < 0.125f) locked = 1;
  }
  quality *= 0.5f;
}

void MT63rx::CheckFrequencyAlias() {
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
  if (!locked || (evalVector.re == 0.f && evalVector.im == 0.f)) {
    ResetAliasCheck();
    return;
  }
  const double d = static_cast<double>(evalFreq) - evalCoarseFreq + trackAliasStep;
  const double L = kAliasSmoothing * integration;
  TwoStageSmooth(d, aliasStage1, aliasStage2, 1.0 / L, 2.0 / L, 5.0 / L);
  const double Lq = kQuickSmoothing * integration;
  TwoStageSmooth(d, quickStage1, quickStage2, 1.0 / Lq, 2.0 / Lq, 5.0 / Lq);
  ++aliasCount;
  double step = 0.0;
  if (aliasCount >= kAliasWait * integration && std::fabs(aliasStage2) > kAliasThreshold) {
    step = aliasStage2 > 0.0 ? -1.28 : 1.28;
  } else if (aliasCount >= kQuickWait * integration && std::fabs(quickStage2) > kQuickThreshold) {
    // Residual frequency error from the half-symbol correlation, in bins.
    const double residual = std::atan2(halfLagStage2.im, halfLagStage2.re) / kTwoPi * 512.0 / 100.0;
    const double combStep = quickStage2 > 0.0 ? -1.28 : 1.28;
    if (std::fabs(residual) > kHalfLagThreshold && (residual > 0.0) == (combStep > 0.0)) step = combStep;
  }
  if (step == 0.0) return;
  for (int i = 0; i < historyLen; ++i) freqHistory[i] = static_cast<float>(freqHistory[i] + step);
  meanFreq += step;
  freqOffsetBins = static_cast<float>(meanFreq);
  ResetAliasCheck();
  ++aliasCorrections;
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

void MT63rx::CheckCarrierRange() {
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
  if (!locked || carrierPowerStage2 == nullptr) {
    rangeCount = 0;
    return;
  }
  const double* p = carrierPowerStage2;
  const int n = scanCarrierCount;  // 80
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
  if (std::abs(rangeCount) < integration) return;
  const double step = 8.0 * side;
  for (int i = 0; i < historyLen; ++i) freqHistory[i] = static_cast<float>(freqHistory[i] + step);
  meanFreq += step;
  freqOffsetBins = static_cast<float>(meanFreq);
  rangeCount = 0;
  ++rangeMoves;
}

void MT63rx::ResetAliasCheck() {
  aliasStage1 = aliasStage2 = 0.0;
  quickStage1 = quickStage2 = 0.0;
  halfLagStage1 = halfLagStage2 = {0.0, 0.0};
  aliasCount = 0;
}

void MT63rx::DemodulateSymbol(const fcmpx* even, const fcmpx* odd, float freqOfs, int timeDist) {
  const double psi = -kTwoPi * freqOfs / 512.0;
  const double stepRe = std::cos(psi);
  const double stepIm = std::sin(psi);
  double rRe = 1.0, rIm = 0.0;
  const int32_t* rev = fft.bitReversed;
  for (int n = 0; n < 512; ++n) {
    const double w = windowShape[n];
    const double eRe = even[n].re * rRe - even[n].im * rIm;
    const double eIm = even[n].re * rIm + even[n].im * rRe;
    workSpectrumA[rev[n]] = {static_cast<float>(eRe * w), static_cast<float>(eIm * w)};
    const double oRe = odd[n].re * rRe - odd[n].im * rIm;
    const double oIm = odd[n].re * rIm + odd[n].im * rRe;
    workSpectrumB[rev[n]] = {static_cast<float>(oRe * w), static_cast<float>(oIm * w)};
    const double nRe = rRe * stepRe - rIm * stepIm;
    rIm = rRe * stepIm + rIm * stepRe;
    rRe = nRe;
  }
  fft.Transform(workSpectrumA);
  fft.Transform(workSpectrumB);

  for (int j = 0; j < scanCarrierCount; ++j) {
    const int b = (dataFirstBin + 4 * j) & fftMask;
    const fcmpx X = (j & 1) ? workSpectrumB[b] : workSpectrumA[b];
    long long idx = (static_cast<long long>(timeDist) * b) % 512;
    if (idx < 0) idx += 512;
    const wide_cmpx w = fft.twiddles[idx];
    const double tRe = prevSymbol[j].re * w.re - prevSymbol[j].im * w.im;
    const double tIm = prevSymbol[j].re * w.im + prevSymbol[j].im * w.re;
    symbolProduct[j] = {static_cast<float>(X.re * tRe + X.im * tIm), static_cast<float>(X.im * tRe - X.re * tIm)};
    const double pw = static_cast<double>(X.re) * X.re + static_cast<double>(X.im) * X.im;
    TwoStageSmooth(pw, carrierPowerStage1[j], carrierPowerStage2[j], dataW1, dataW2, dataW5);
    prevSymbol[j] = X;
  }

  {
    // The half-symbol correlation (see halfLagStage1).
    double uRe = 0.0, uIm = 0.0, pw = 0.0;
    const double phi = -kTwoPi * 100.0 * freqOfs / 512.0;
    const double fRe = std::cos(phi), fIm = std::sin(phi);
    for (int j = 0; j < scanCarrierCount; ++j) {
      const int b = (dataFirstBin + 4 * j) & fftMask;
      const fcmpx A = workSpectrumA[b];
      const fcmpx B = workSpectrumB[b];
      const double pRe = static_cast<double>(B.re) * A.re + static_cast<double>(B.im) * A.im;
      const double pIm = static_cast<double>(B.im) * A.re - static_cast<double>(B.re) * A.im;
      const wide_cmpx w = fft.twiddles[(100 * b) & 511];  // e^{+j 2 pi 100 b / 512}
      uRe += pRe * w.re + pIm * w.im;
      uIm += pIm * w.re - pRe * w.im;
      pw += 0.5 * (static_cast<double>(A.re) * A.re + static_cast<double>(A.im) * A.im +
                   static_cast<double>(B.re) * B.re + static_cast<double>(B.im) * B.im);
    }
    const double vRe = uRe * fRe - uIm * fIm;
    const double vIm = uRe * fIm + uIm * fRe;
    halfLagNow = pw > 0.0 ? fcmpx{static_cast<float>(vRe / pw), static_cast<float>(vIm / pw)} : fcmpx{0.f, 0.f};
    const double L = kQuickSmoothing * integration;
    TwoStageSmooth(halfLagNow, halfLagStage1, halfLagStage2, 1.0 / L, 2.0 / L, 5.0 / L);
  }
  const double chi = -2.0 * timeDist * kPi * freqOfs / 512.0;
  const double cRe = std::cos(chi);
  const double cIm = std::sin(chi);
  fcmpx* row = productHistory + productRowPos * scanCarrierCount;
  for (int j = 0; j < scanCarrierCount; ++j) {
    const fcmpx z = symbolProduct[j];
    const fcmpx rotated = {static_cast<float>(z.re * cRe - z.im * cIm), static_cast<float>(z.re * cIm + z.im * cRe)};
    symbolProduct[j] = row[j];
    row[j] = rotated;
  }
  productRowPos = (productRowPos + 1) % productRows;

  for (int j = 0; j < scanCarrierCount; ++j) {
    double s = 0.0;
    if (carrierPowerStage2[j] > 0.0) {
      s = symbolProduct[j].re / carrierPowerStage2[j];
      if (s > 1.0) s = 1.0;
      if (s < -1.0) s = -1.0;
    }
    softValues[j] = static_cast<float>(s);
  }
  decoder.DecodeSymbol(softValues);

  // The squelch. lockRing holds the lock flag of the last 2N - 1 data
  // symbols; the oldest entry is the flag from when the synchronizer looked at
  // the symbols of the character that comes out now.
  const uint8_t lockedThen = lockRing[lockRingPos];
  lockRing[lockRingPos] = static_cast<uint8_t>(locked);
  lockRingPos = (lockRingPos + 1) % lockRingLen;
  const float snr = decoder.snrEstimate;
  // A lock that starts with no lock in the last 2N - 1 symbols opens the
  // start window (see lockAge); a lock regained after a short drop does not.
  if (locked && !lockedPrev) {
    int recent = 0;
    for (int i = 0; i < lockRingLen; ++i) recent += lockRing[i];
    lockAge = recent > 1 ? kLockAgeLimit : 0;
  } else if (lockAge < kLockAgeLimit) {
    ++lockAge;
  }
  lockedPrev = locked;
  bool shown = locked == 1 && snr > 3.5f;
  if (squelchRule == SquelchRule::kLockedNowOrThen && lockedThen && snr > 4.5f) shown = true;
  // Start of a transmission: until the first character of the text comes out,
  // the decoder decides on the transmitter's random initial fill, while the
  // S/N estimate (which runs decisionDepth - 1 symbols ahead of the decision)
  // already passes. On a strong signal (sync quality above 0.5) the real
  // characters' own decisions stand far above 5 and the fill's mostly below;
  // near the sensitivity limit the quality stays well under 0.5, so nothing
  // changes there.
  if (squelchRule == SquelchRule::kLockedNowOrThen && shown && lockAge <= startWindow && quality > 0.5f &&
      decoder.decidedSnr <= 5.0f) {
    shown = false;
  }
  AppendCharacter(decoder.decidedChar, shown ? 1 : 0);
}
