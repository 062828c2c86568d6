#include "mt63/snr_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kBins = SnrMeter::kFftLen / 2 + 1;
constexpr double kPi = 3.14159265358979323846;
// Lowest and highest audio frequency whose noise is taken (clear of the
// analytic filters and the band edges of an 8000 Hz sound card).
constexpr double kNoiseFloorHz = 150.0;
constexpr double kNoiseCeilingHz = 3850.0;
// Width of each noise region beside the signal.
constexpr double kNoiseWidthHz = 500.0;
// Densities of the two sides further apart than this (1.8 dB; white noise
// measured over a second keeps them within 10 %) mean that one is cut.
constexpr double kSideRatio = 1.5;

}  // namespace

int SnrMeter::Configure() {
  if (fft_.Configure(kFftLen) != 0) return -1;
  window_.assign(kFftLen, 0.f);
  // Four-term Blackman-Harris: sidelobes 92 dB down, main lobe +-4 bins.
  for (int n = 0; n < kFftLen; ++n) {
    const double x = 2.0 * kPi * n / kFftLen;
    window_[n] = static_cast<float>(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                                    0.01168 * std::cos(3 * x));
  }
  input_.assign(kFftLen, 0.f);
  work_.assign(kFftLen, fcmpx{0.f, 0.f});
  slotSum_.assign(kBins, 0.0);
  slots_.assign(static_cast<size_t>(kSlots) * kBins, 0.f);
  slotMask_.assign(kSlots, 0);
  mean_.assign(kBins, 0.0);
  Reset();
  return 0;
}

void SnrMeter::Reset() {
  for (float& v : input_) v = 0.f;
  for (double& v : slotSum_) v = 0.0;
  for (uint32_t& m : slotMask_) m = 0;
  inputPos_ = 0;
  sinceSpectrum_ = 0;
  samplesSeen_ = 0;
  slotSpectra_ = 0;
  slotLocked_ = ~0u;
  slotPos_ = 0;
  lockedBefore_ = 0;
  for (int& u : unlockedSlots_) u = kForgetSlots;
}

void SnrMeter::Feed(const float* x, int n, uint32_t lockMask) {
  if (input_.empty()) return;
  for (int i = 0; i < n; ++i) {
    input_[inputPos_] = x[i];
    inputPos_ = (inputPos_ + 1) % kFftLen;
    ++samplesSeen_;
    if (++sinceSpectrum_ < kHop || samplesSeen_ < kFftLen) continue;
    sinceSpectrum_ = 0;

    const uint32_t lost = lockedBefore_ & ~lockMask;
    const uint32_t gained = lockMask & ~lockedBefore_;
    lockedBefore_ = lockMask;
    for (int s = 0; s < kSources; ++s) {
      const uint32_t bit = 1u << s;
      if (lost & bit) {
        // The last slots may hold noise after the signal's end.
        for (int k = 1; k <= kTrimSlots; ++k) slotMask_[(slotPos_ - k + kSlots) % kSlots] &= ~bit;
      }
      if ((gained & bit) && unlockedSlots_[s] >= kForgetSlots) {
        for (uint32_t& m : slotMask_) m &= ~bit;
      }
    }
    slotLocked_ &= lockMask;
    FinishSpectrum();
  }
}

void SnrMeter::FinishSpectrum() {
  // The oldest sample is at inputPos_.
  const int32_t* rev = fft_.bitReversed;
  for (int k = 0; k < kFftLen; ++k) {
    const float v = input_[(inputPos_ + k) % kFftLen] * window_[k];
    work_[rev[k]] = fcmpx{v, 0.f};
  }
  fft_.Transform(work_.data());
  for (int b = 0; b < kBins; ++b) {
    const double re = work_[b].re, im = work_[b].im;
    slotSum_[b] += re * re + im * im;
  }
  if (++slotSpectra_ == kSpectraPerSlot) FinishSlot();
}

void SnrMeter::FinishSlot() {
  float* slot = slots_.data() + static_cast<size_t>(slotPos_) * kBins;
  for (int b = 0; b < kBins; ++b) {
    slot[b] = static_cast<float>(slotSum_[b] / kSpectraPerSlot);
    slotSum_[b] = 0.0;
  }
  slotMask_[slotPos_] = slotLocked_;
  for (int s = 0; s < kSources; ++s) {
    if (slotLocked_ & (1u << s)) {
      unlockedSlots_[s] = 0;
    } else if (unlockedSlots_[s] < kForgetSlots) {
      ++unlockedSlots_[s];
    }
  }
  slotPos_ = (slotPos_ + 1) % kSlots;
  slotSpectra_ = 0;
  slotLocked_ = ~0u;
}

int SnrMeter::SlotCount(int source) const {
  if (source < 0 || source >= kSources) return 0;
  int count = 0;
  for (uint32_t m : slotMask_) count += (m >> source) & 1u;
  return count;
}

double SnrMeter::SnrDb(int source, int bandwidth, double offsetHz) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (source < 0 || source >= kSources || slots_.empty()) return nan;
  int count = 0;
  for (double& v : mean_) v = 0.0;
  for (int k = 0; k < kSlots; ++k) {
    if (!((slotMask_[k] >> source) & 1u)) continue;
    const float* slot = slots_.data() + static_cast<size_t>(k) * kBins;
    for (int b = 0; b < kBins; ++b) mean_[b] += slot[b];
    ++count;
  }
  if (count < kMinSlots) return nan;
  return SnrFromSpectrum(mean_.data(), bandwidth, offsetHz);
}

double SnrMeter::SnrFromSpectrum(const double* spectrum, int bandwidth, double offsetHz) {
  if (bandwidth != 500 && bandwidth != 1000 && bandwidth != 2000) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double spacing = bandwidth / 64.0;
  // The receiver's offset can be wrong by a few carrier spacings (a lock
  // near the edge of its range): the band is placed where, within four
  // spacings of it, the spectrum holds the most power.
  const double search = 4.0 * spacing;
  double best = -1.0, bestOffset = offsetHz;
  for (double d = -search; d <= search + 1e-9; d += kBinHz) {
    const double low = 500.0 + offsetHz + d - 3.0 * spacing;
    const double high = 500.0 + offsetHz + d + 66.0 * spacing;
    double sum = 0.0;
    for (int b = static_cast<int>(std::ceil(low / kBinHz)); b <= static_cast<int>(std::floor(high / kBinHz)); ++b) {
      if (b >= 0 && b < kBins) sum += spectrum[b];
    }
    if (sum > best) {
      best = sum;
      bestOffset = offsetHz + d;
    }
  }
  offsetHz = bestOffset;
  // The 64 carriers from 500 Hz, each with the symbol window's spectrum,
  // which reaches three carrier spacings either side.
  const double low = 500.0 + offsetHz - 3.0 * spacing;
  const double high = 500.0 + offsetHz + 66.0 * spacing;
  // Noise: beyond two more spacings and this window's main lobe.
  const double guard = 2.0 * spacing + 4.0 * kBinHz;
  double below = 0.0, above = 0.0, band = 0.0;
  int belowBins = 0, aboveBins = 0, bandBins = 0;
  for (int b = 0; b < kBins; ++b) {
    const double f = b * kBinHz;
    if (f >= low && f <= high) {
      band += spectrum[b];
      ++bandBins;
    } else if (f < kNoiseFloorHz || f > kNoiseCeilingHz) {
      continue;
    } else if (f < low - guard && f >= low - guard - kNoiseWidthHz) {
      below += spectrum[b];
      ++belowBins;
    } else if (f > high + guard && f <= high + guard + kNoiseWidthHz) {
      above += spectrum[b];
      ++aboveBins;
    }
  }
  if (bandBins == 0 || belowBins + aboveBins == 0 || !(below + above > 0.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Noise density per bin: both sides together, unless one side holds
  // clearly less than the other (the receiver's audio filter cutting the
  // noise there, below 300 Hz or above 2700 Hz): then the other side alone.
  double density = (below + above) / (belowBins + aboveBins);
  if (belowBins > 0 && aboveBins > 0) {
    const double lowSide = below / belowBins, highSide = above / aboveBins;
    if (lowSide > kSideRatio * highSide || highSide > kSideRatio * lowSide) density = std::max(lowSide, highSide);
  }
  const double signal = band - density * bandBins;
  const double ratio = signal / (density * 3000.0 / kBinHz);
  return 10.0 * std::log10(ratio > 1e-3 ? ratio : 1e-3);
}
