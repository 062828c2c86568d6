#include "mt63/rx_demod.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/numeric.h"
#include "mt63/tables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

}  // namespace

wide_cmpx RxClassicDemodulator::ToneAdvance(int timeDist, int bin) const {
  long long idx = (static_cast<long long>(timeDist) * bin) % 512;
  if (idx < 0) idx += 512;
  return fft_.twiddles[idx];
}

namespace {

wide_cmpx Mul(wide_cmpx a, wide_cmpx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// The sum of the n values less their `leave` largest (the values are
// reordered).
double SumWithoutStrongest(double* values, int n, int leave) {
  std::nth_element(values, values + (n - leave), values + n);
  double sum = 0.0;
  for (int j = 0; j < n - leave; ++j) sum += values[j];
  return sum;
}

}  // namespace

int RxClassicDemodulator::Configure(int firstCarrierBin, int newIntegration, bool newKeepComplex) {
  if (newIntegration < 2) {
    Release();
    return -1;
  }
  const int N = newIntegration;
  integration = N;
  windowShape_ = SymbolWindow();
  dataFirstBin = firstCarrierBin - 4 * 8;
  bool ok = fft_.Configure(512) == 0 && spectrumA_.Resize(512) && spectrumB_.Resize(512);
  ok = ok && prevSymbol.ResizeZeroed(kPositions) && refillPrev_.ResizeZeroed(kPositions) &&
       prevA_.ResizeZeroed(kPositions) && prevB_.ResizeZeroed(kPositions);
  productRows = N / 2;
  ok = ok && productHistory.ResizeZeroed(productRows * kPositions);
  productRowPos = 0;
  dataW1 = 1.0f / N;
  dataW2 = 2.0f / N;
  dataW5 = 5.0f / N;
  ok = ok && carrierPowerStage1.ResizeZeroed(kPositions) && carrierPowerStage2.ResizeZeroed(kPositions) &&
       symbolProduct.Resize(kPositions) && softValues.Resize(kPositions);
  halfLagNow = {0.f, 0.f};
  timingError = 0.f;
  timingErrorValid = false;
  haveLastFreq_ = false;
  aliasFlipped = false;
  meanPower_ = 0.0;
  symbolPower = 0.0;
  halfPower[0] = halfPower[1] = 0.0;
  keepComplex = newKeepComplex;
  symbolsSinceRenormalize = 0;
  if (keepComplex) {
    ok = ok && carrierPhase.Resize(kPositions) && refillPhase_.Resize(kPositions) && symbolHistory.ResizeZeroed(productRows * kPositions) &&
         complexValues.ResizeZeroed(kPositions) && rotationHistory.Resize(productRows);
    if (ok) {
      for (int j = 0; j < kPositions; ++j) carrierPhase[j] = {1.0, 0.0};
      for (int r = 0; r < productRows; ++r) rotationHistory[r] = {1.0, 0.0};
    }
    complexRotation = {1.0, 0.0};
  } else {
    rotationHistory.Release();
    carrierPhase.Release();
    refillPhase_.Release();
    symbolHistory.Release();
    complexValues.Release();
  }
  if (!ok) {
    Release();
    return -1;
  }
  return 0;
}

void RxClassicDemodulator::Release() {
  fft_.Release();
  spectrumA_.Release();
  spectrumB_.Release();
  prevSymbol.Release();
  refillPrev_.Release();
  prevA_.Release();
  prevB_.Release();
  symbolProduct.Release();
  productHistory.Release();
  productRows = 0;
  carrierPowerStage1.Release();
  carrierPowerStage2.Release();
  softValues.Release();
  carrierPhase.Release();
  refillPhase_.Release();
  symbolHistory.Release();
  complexValues.Release();
  rotationHistory.Release();
}

void RxClassicDemodulator::Demodulate(const fcmpx* even, const fcmpx* odd, float freqOfs, int timeDist,
                                      bool aliasStep) {
  aliasFlipped = false;
  const bool comparable = haveLastFreq_ && !aliasStep && std::fabs(freqOfs - lastFreqOfs_) < kComparableStep;
  if (followSteps && haveLastFreq_) FollowStep(freqOfs - lastFreqOfs_, timeDist, aliasStep);
  lastFreqOfs_ = freqOfs;
  haveLastFreq_ = true;
  Transform(even, odd, freqOfs);
  const fcmpx* A = spectrumA_.data();
  const fcmpx* B = spectrumB_.data();
  TimingError(A, B, freqOfs, timeDist, comparable);

  std::array<double, kPositions> powers;
  for (int j = 0; j < kPositions; ++j) {
    const int b = (dataFirstBin + 4 * j) & 511;
    const fcmpx X = (j & 1) ? B[b] : A[b];
    const wide_cmpx w = ToneAdvance(timeDist, b);
    const double tRe = prevSymbol[j].re * w.re - prevSymbol[j].im * w.im;
    const double tIm = prevSymbol[j].re * w.im + prevSymbol[j].im * w.re;
    symbolProduct[j] = {static_cast<float>(X.re * tRe + X.im * tIm), static_cast<float>(X.im * tRe - X.re * tIm)};
    const double pw = static_cast<double>(X.re) * X.re + static_cast<double>(X.im) * X.im;
    TwoStageSmooth(pw, carrierPowerStage1[j], carrierPowerStage2[j], dataW1, dataW2, dataW5);
    prevSymbol[j] = X;
    powers[j] = pw;
  }
  if (keepComplex) {
    double sum = 0.0;
    for (int j = 0; j < kPositions; ++j) sum += carrierPowerStage2[j];
    meanPower_ = sum / kPositions;
  }
  // Without the strongest few positions: a steady tone (the Morse
  // identification below the band, a carrier beside the signal) does not
  // move it.
  for (int h = 0; h < 2; ++h) {
    std::array<double, 32> half;
    std::copy_n(powers.begin() + kMargin + 32 * h, 32, half.begin());
    halfPower[h] = SumWithoutStrongest(half.data(), 32, kPowerTrim / 2);
  }
  symbolPower = SumWithoutStrongest(powers.data(), kPositions, kPowerTrim);

  {
    // The half-symbol correlation (see halfLagNow).
    double uRe = 0.0, uIm = 0.0, pw = 0.0;
    const double phi = -kTwoPi * 100.0 * freqOfs / 512.0;
    const double fRe = std::cos(phi), fIm = std::sin(phi);
    for (int j = 0; j < kPositions; ++j) {
      const int b = (dataFirstBin + 4 * j) & 511;
      const fcmpx a = A[b];
      const fcmpx c = B[b];
      const double pRe = static_cast<double>(c.re) * a.re + static_cast<double>(c.im) * a.im;
      const double pIm = static_cast<double>(c.im) * a.re - static_cast<double>(c.re) * a.im;
      const wide_cmpx w = fft_.twiddles[(100 * b) & 511];  // e^{+j 2 pi 100 b / 512}
      uRe += pRe * w.re + pIm * w.im;
      uIm += pIm * w.re - pRe * w.im;
      pw += 0.5 * (static_cast<double>(a.re) * a.re + static_cast<double>(a.im) * a.im +
                   static_cast<double>(c.re) * c.re + static_cast<double>(c.im) * c.im);
    }
    const double vRe = uRe * fRe - uIm * fIm;
    const double vIm = uRe * fIm + uIm * fRe;
    halfLagNow = pw > 0.0 ? fcmpx{static_cast<float>(vRe / pw), static_cast<float>(vIm / pw)} : fcmpx{0.f, 0.f};
  }
  const double chi = -2.0 * timeDist * kPi * freqOfs / 512.0;
  const double cRe = std::cos(chi);
  const double cIm = std::sin(chi);
  fcmpx* row = productHistory.data() + productRowPos * kPositions;
  for (int j = 0; j < kPositions; ++j) {
    const fcmpx z = symbolProduct[j];
    const fcmpx rotated = {static_cast<float>(z.re * cRe - z.im * cIm), static_cast<float>(z.re * cIm + z.im * cRe)};
    symbolProduct[j] = row[j];
    row[j] = rotated;
  }
  if (keepComplex) DelayComplex(A, B, timeDist, cRe, cIm);
  productRowPos = (productRowPos + 1) % productRows;

  SoftValues(symbolProduct.data(), carrierPowerStage2.data(), softValues.data());
}

void RxClassicDemodulator::TimingError(const fcmpx* A, const fcmpx* B, float freqOfs, int timeDist, bool comparable) {
  timingErrorValid = comparable && timeDist > 200 - kTimingDistSlack && timeDist < 200 + kTimingDistSlack;
  if (timingErrorValid) {
    // The signal's 64 carriers at the decoder's alignment; every value
    // turned to the time of the previous even window (a steady tone at bin
    // b, plus the removed offset, gains 2 pi (b + freqOfs) s / 512 over s
    // samples): the previous odd window lies 100 samples after it, this
    // even window timeDist, this odd window timeDist + 100. A carrier at an
    // even position is seen whole in the even windows and between its
    // symbols in the odd ones, one at an odd position the other way round
    // (at an odd alignment the synchronizer's timing is that of the other
    // form, so this holds for the positions whatever the carriers).
    const int D = timeDist;
    const int first = std::clamp(kMargin + timingShift, 0, kPositions - 64);
    // The removed offset's share of the turns, common to every position.
    const wide_cmpx f100 = OffsetTurn(-100, freqOfs), fD = OffsetTurn(-D, freqOfs),
                    fD100 = OffsetTurn(-D - 100, freqOfs);
    double sum = 0.0, power = 0.0;
    for (int j = first; j < first + 64; ++j) {
      const int b = (dataFirstBin + 4 * j) & 511;
      const bool odd = (j & 1) != 0;
      const fcmpx prev = odd ? prevB_[j] : prevA_[j];
      const fcmpx mid = odd ? A[b] : prevB_[j];
      const fcmpx next = odd ? B[b] : A[b];
      const wide_cmpx rp = odd ? Mul(ToneAdvance(-100, b), f100) : wide_cmpx{1.0, 0.0};
      const wide_cmpx rm = odd ? Mul(ToneAdvance(-D, b), fD) : Mul(ToneAdvance(-100, b), f100);
      const wide_cmpx rn = odd ? Mul(ToneAdvance(-D - 100, b), fD100) : Mul(ToneAdvance(-D, b), fD);
      const double pRe = prev.re * rp.re - prev.im * rp.im, pIm = prev.re * rp.im + prev.im * rp.re;
      const double mRe = mid.re * rm.re - mid.im * rm.im, mIm = mid.re * rm.im + mid.im * rm.re;
      const double nRe = next.re * rn.re - next.im * rn.im, nIm = next.re * rn.im + next.im * rn.re;
      const double dRe = nRe - pRe, dIm = nIm - pIm;
      sum += mRe * dRe + mIm * dIm;
      power += 0.5 * (pRe * pRe + pIm * pIm + nRe * nRe + nIm * nIm);
    }
    timingErrorValid = power > 0.0;
    timingError = timingErrorValid ? static_cast<float>(sum / power) : 0.f;
  }
  for (int j = 0; j < kPositions; ++j) {
    const int b = (dataFirstBin + 4 * j) & 511;
    prevA_[j] = A[b];
    prevB_[j] = B[b];
  }
}

wide_cmpx RxClassicDemodulator::OffsetTurn(int samples, float freqOfs) {
  const double phi = kTwoPi * samples * static_cast<double>(freqOfs) / 512.0;
  return {std::cos(phi), std::sin(phi)};
}

void RxClassicDemodulator::Transform(const fcmpx* even, const fcmpx* odd, float freqOfs) {
  fcmpx* A = spectrumA_.data();
  fcmpx* B = spectrumB_.data();
  const double psi = -kTwoPi * freqOfs / 512.0;
  const double stepRe = std::cos(psi);
  const double stepIm = std::sin(psi);
  double rRe = 1.0, rIm = 0.0;
  const int32_t* rev = fft_.bitReversed;
  for (int n = 0; n < 512; ++n) {
    const double w = windowShape_[n];
    const double eRe = even[n].re * rRe - even[n].im * rIm;
    const double eIm = even[n].re * rIm + even[n].im * rRe;
    A[rev[n]] = {static_cast<float>(eRe * w), static_cast<float>(eIm * w)};
    const double oRe = odd[n].re * rRe - odd[n].im * rIm;
    const double oIm = odd[n].re * rIm + odd[n].im * rRe;
    B[rev[n]] = {static_cast<float>(oRe * w), static_cast<float>(oIm * w)};
    const double nRe = rRe * stepRe - rIm * stepIm;
    rIm = rRe * stepIm + rIm * stepRe;
    rRe = nRe;
  }
  // Only the positions' bins are read (dataFirstBin + 4j).
  fft_.TransformBins(A, 4, dataFirstBin & 3);
  fft_.TransformBins(B, 4, dataFirstBin & 3);
}

void RxClassicDemodulator::SoftValues(const fcmpx* product, const double* power, float* out) {
  for (int j = 0; j < kPositions; ++j) {
    double s = 0.0;
    if (power[j] > 0.0) {
      s = product[j].re / power[j];
      if (s > 1.0) s = 1.0;
      if (s < -1.0) s = -1.0;
    }
    out[j] = static_cast<float>(s);
  }
}

void RxClassicDemodulator::MovePositions(int positions) {
  if (positions == 0 || carrierPowerStage1.size() < kPositions) return;
  auto move = [&](double* p) {
    if (positions > 0) {
      for (int j = 0; j < kPositions; ++j) p[j] = p[std::min(j + positions, kPositions - 1)];
    } else {
      for (int j = kPositions - 1; j >= 0; --j) p[j] = p[std::max(j + positions, 0)];
    }
  };
  move(carrierPowerStage1.data());
  move(carrierPowerStage2.data());
}

void RxClassicDemodulator::DelayComplex(const fcmpx* A, const fcmpx* B, int timeDist, double cRe, double cIm) {
  // The steady tone's phase advances by the twiddle of (timeDist x bin) and
  // by the residual rotation's conjugate: the product of two neighbours then
  // equals the rotated product above (over the mean power).
  fcmpx* row = symbolHistory.data() + productRowPos * kPositions;
  const double g = meanPower_ > 0.0 ? 1.0 / std::sqrt(meanPower_) : 0.0;
  for (int j = 0; j < kPositions; ++j) {
    const int b = (dataFirstBin + 4 * j) & 511;
    const fcmpx X = (j & 1) ? B[b] : A[b];
    const wide_cmpx w = ToneAdvance(timeDist, b);
    // step = w x conj(c)
    const double sRe = w.re * cRe + w.im * cIm;
    const double sIm = w.im * cRe - w.re * cIm;
    wide_cmpx& a = carrierPhase[j];
    const double aRe = a.re * sRe - a.im * sIm;
    const double aIm = a.re * sIm + a.im * sRe;
    a = {aRe, aIm};
    // Y = X x conj(a), stored; the value N/2 symbols old comes out.
    const fcmpx y = {static_cast<float>(X.re * aRe + X.im * aIm), static_cast<float>(X.im * aRe - X.re * aIm)};
    const fcmpx old = row[j];
    row[j] = y;
    complexValues[j] = {static_cast<float>(old.re * g), static_cast<float>(old.im * g)};
  }
  complexRotation = rotationHistory[productRowPos];
  rotationHistory[productRowPos] = {cRe, cIm};
  // Rounding makes the phasors drift from unit length over many symbols.
  if (++symbolsSinceRenormalize >= 1024) {
    symbolsSinceRenormalize = 0;
    for (int j = 0; j < kPositions; ++j) {
      wide_cmpx& a = carrierPhase[j];
      const double m = std::sqrt(a.re * a.re + a.im * a.im);
      if (m > 0.0) a = {a.re / m, a.im / m};
    }
  }
}

void RxClassicDemodulator::FollowStep(float step, int timeDist, bool aliasStep) {
  // Steps below this are the tracking's own small moves; a jump of the
  // timing (the other timing form, half a symbol and 4 bins) is left alone.
  constexpr double kMinStep = 0.2;
  constexpr double kAliasTolerance = 0.15;
  if (std::fabs(step) < kMinStep || timeDist < 150 || timeDist > 250) return;
  // X at the new offset = X at the old one x e^{-j pi step} (the window's
  // transform at a residual of d bins has the phase pi d).
  const double phi = -kPi * step;
  const double pRe = std::cos(phi), pIm = std::sin(phi);
  for (int j = 0; j < kPositions; ++j) {
    const fcmpx x = prevSymbol[j];
    prevSymbol[j] = {static_cast<float>(x.re * pRe - x.im * pIm), static_cast<float>(x.re * pIm + x.im * pRe)};
  }
  if (keepComplex) {
    // Future values come out turned by +pi x step, the same turn as the
    // past ones get from the FFT phase; only their difference matters.
    for (int j = 0; j < kPositions; ++j) {
      wide_cmpx& a = carrierPhase[j];
      a = {a.re * pRe - a.im * pIm, a.re * pIm + a.im * pRe};
    }
  }
  // One alias either way. (Three are too near the 4 bins of the other
  // timing form, whose step is not a turn of the same values.)
  if (!aliasStep || std::fabs(std::fabs(step) - 1.28) > kAliasTolerance) return;
  // Half a turn more per symbol: every product computed at the old offset
  // is the negative of the one at the new offset, and the complex values of
  // symbol k (m the newest) turn by (-1)^(m - k).
  for (int i = 0; i < productRows * kPositions; ++i) {
    productHistory[i] = {-productHistory[i].re, -productHistory[i].im};
  }
  if (keepComplex) {
    for (int back = 1; back < productRows; back += 2) {
      const int r = (productRowPos - 1 - back + 2 * productRows) % productRows;
      fcmpx* row = symbolHistory.data() + r * kPositions;
      for (int j = 0; j < kPositions; ++j) row[j] = {-row[j].re, -row[j].im};
    }
    for (int r = 0; r < productRows; ++r) rotationHistory[r] = {-rotationHistory[r].re, -rotationHistory[r].im};
  }
  aliasFlipped = true;
}

void RxClassicDemodulator::BeginRefill(float freqOfs, int symbols) {
  refillFreq_ = freqOfs;
  refillLeft_ = symbols;
  refillStarted_ = false;
  const double chi = -2.0 * 200.0 * kPi * freqOfs / 512.0;
  refillRotation_ = {std::cos(chi), std::sin(chi)};
  if (!keepComplex) return;
  // The steady tone's phase of the oldest symbol: the newest one's turned
  // back by (symbols - 1) steps of 200 samples (each the twiddle of 200 x
  // bin times the conjugate of the residual rotation).
  const int back = symbols - 1;
  const double cRe = std::cos(chi * back), cIm = std::sin(chi * back);
  for (int j = 0; j < kPositions; ++j) {
    const int b = (dataFirstBin + 4 * j) & 511;
    const wide_cmpx w = ToneAdvance(200 * back, b);
    // a x conj(w) x c^back
    const wide_cmpx a = carrierPhase[j];
    const double uRe = a.re * w.re + a.im * w.im;
    const double uIm = a.im * w.re - a.re * w.im;
    refillPhase_[j] = {uRe * cRe - uIm * cIm, uRe * cIm + uIm * cRe};
  }
}

void RxClassicDemodulator::RefillSymbol(const fcmpx* even, const fcmpx* odd, fcmpx* product, fcmpx* complex) {
  if (refillLeft_ <= 0) return;
  --refillLeft_;
  const bool first = !refillStarted_;
  refillStarted_ = true;
  Transform(even, odd, refillFreq_);
  const fcmpx* A = spectrumA_.data();
  const fcmpx* B = spectrumB_.data();
  const double cRe = refillRotation_.re, cIm = refillRotation_.im;
  for (int j = 0; j < kPositions; ++j) {
    const int b = (dataFirstBin + 4 * j) & 511;
    const fcmpx X = (j & 1) ? B[b] : A[b];
    const wide_cmpx w = ToneAdvance(200, b);
    const fcmpx prev = refillPrev_[j];
    const double tRe = prev.re * w.re - prev.im * w.im;
    const double tIm = prev.re * w.im + prev.im * w.re;
    const double zRe = X.re * tRe + X.im * tIm;
    const double zIm = X.im * tRe - X.re * tIm;
    product[j] = {static_cast<float>(zRe * cRe - zIm * cIm), static_cast<float>(zRe * cIm + zIm * cRe)};
    refillPrev_[j] = X;
    if (keepComplex) {
      wide_cmpx& a = refillPhase_[j];
      if (!first) {
        // One step on: w x conj(c).
        const double sRe = w.re * cRe + w.im * cIm;
        const double sIm = w.im * cRe - w.re * cIm;
        a = {a.re * sRe - a.im * sIm, a.re * sIm + a.im * sRe};
      }
      complex[j] = {static_cast<float>(X.re * a.re + X.im * a.im), static_cast<float>(X.im * a.re - X.re * a.im)};
    }
  }
}

void RxClassicDemodulator::CommitRefillRow(int back, const fcmpx* product, const fcmpx* complex) {
  if (back < 0 || back >= productRows) return;
  const int row = (productRowPos - 1 - back + 2 * productRows) % productRows;
  for (int j = 0; j < kPositions; ++j) productHistory[row * kPositions + j] = product[j];
  if (!keepComplex) return;
  for (int j = 0; j < kPositions; ++j) symbolHistory[row * kPositions + j] = complex[j];
  rotationHistory[row] = refillRotation_;
}

void RxClassicDemodulator::RefillPipeValues(const fcmpx* product, const fcmpx* complex, float* soft,
                                            fcmpx* scaled) const {
  SoftValues(product, carrierPowerStage2.data(), soft);
  if (!keepComplex) return;
  const double g = meanPower_ > 0.0 ? 1.0 / std::sqrt(meanPower_) : 0.0;
  for (int j = 0; j < kPositions; ++j) {
    scaled[j] = {static_cast<float>(complex[j].re * g), static_cast<float>(complex[j].im * g)};
  }
}

void RxClassicDemodulator::TurnDelayRow(int back, wide_cmpx turn, wide_cmpx turnBefore, wide_cmpx rotation) {
  if (back < 0 || back >= productRows) return;
  const int row = (productRowPos - 1 - back + 2 * productRows) % productRows;
  const double pRe = turn.re * turnBefore.re + turn.im * turnBefore.im;
  const double pIm = turn.im * turnBefore.re - turn.re * turnBefore.im;
  fcmpx* prod = productHistory.data() + row * kPositions;
  for (int j = 0; j < kPositions; ++j) {
    const fcmpx z = prod[j];
    prod[j] = {static_cast<float>(z.re * pRe - z.im * pIm), static_cast<float>(z.re * pIm + z.im * pRe)};
  }
  if (!keepComplex) return;
  fcmpx* y = symbolHistory.data() + row * kPositions;
  for (int j = 0; j < kPositions; ++j) {
    const fcmpx z = y[j];
    y[j] = {static_cast<float>(z.re * turn.re - z.im * turn.im), static_cast<float>(z.re * turn.im + z.im * turn.re)};
  }
  rotationHistory[row] = rotation;
}
