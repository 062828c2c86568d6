#include "mt63/rx_deep_decoder.h"

#include <cmath>
#include <cstring>

#include "dsp/fft.h"
#include "dsp/numeric.h"
#include "mt63/mt63decoder.h"

constexpr int RxDeepDecoder::kMemory[RxDeepDecoder::kMemories];
constexpr int RxDeepDecoder::kSpan[RxDeepDecoder::kSpans];

int RxDeepDecoder::Configure(int depth, const int* steps, int integration) {
  if (depth < 1 || steps == nullptr || integration < 2) {
    Release();
    return -1;
  }
  depth_ = depth;
  int h = 0;
  for (int k = 0; k < kCarriers; ++k) {
    carrierDelay_[k] = h * kWidth;
    plainCarrier_[k] = h == 0;
    h += steps[k];
    if (h >= depth) h -= depth;
  }
  // The de-interleave span, the decision ring and the decision again's
  // symbols before the character.
  pipeLength_ = (depth + 2 + integration / 2 + kMaxSpan) * kWidth;
  pipePos_ = 0;
  decisionDepth_ = integration / 2;
  decisionPos_ = 0;
  integration_ = integration;
  w1_ = 1.0f / integration;
  w2_ = 2.0f / integration;
  w5_ = 5.0f / integration;
  const int rowsAll = kMemories * decisionDepth_ * kShifts;
  bool ok = pipe_.ResizeZeroed(pipeLength_) && unrotate_.Resize(pipeLength_ / kWidth) && plainPipe_.ResizeZeroed(pipeLength_) &&
            reference_.ResizeZeroed(kMemories * kShifts * kCarriers) &&
            snrStage1_.ResizeZeroed(kMemories * kShifts) && snrStage2_.ResizeZeroed(kMemories * kShifts) &&
            decisionRing_.ResizeZeroed(rowsAll) && softRing_.ResizeZeroed(rowsAll) && decisionSnr_.ResizeZeroed(rowsAll) &&
            codeBits_.Resize(128 * kCarriers) &&
            decisionSmoothed_.ResizeZeroed(rowsAll) && classicSmoothed_.ResizeZeroed(decisionDepth_ * kShifts);
  if (!ok) {
    Release();
    return -1;
  }
  // The soft values an ideal symbol of each code gives: the decoder finds a
  // code below 64 as a negative peak at its index, a higher one as a
  // positive peak at code - 64, after InverseWalshTransform; WalshTransform
  // of that peak alone gives them (up to the factor 64).
  for (int code = 0; code < 128; ++code) {
    float e[kCarriers] = {};
    e[code & 63] = code < 64 ? -1.f : 1.f;
    WalshTransform(e, kCarriers);
    for (int k = 0; k < kCarriers; ++k) codeBits_[code * kCarriers + k] = e[k] > 0.f ? 1 : -1;
  }
  for (int b = 0; b < pipeLength_ / kWidth; ++b) unrotate_[b] = {1.0, 0.0};
  for (auto& bits : pastBits_) HardBits(0, bits);
  for (int n = 0; n < kSpans; ++n) spanStage1_[n] = spanStage2_[n] = 0.0;
  chosenSpan = 1;
  for (bool& a : active_) a = false;
  decidedChar = 0;
  snrEstimate = 0.f;
  carrierShift = 0;
  decidedSnr = 0.f;
  chosenMemory = 1;
  frequencyBins = 0.0;
  ResetFrequency();
  return 0;
}

void RxDeepDecoder::Release() {
  pipe_.Release();
  unrotate_.Release();
  plainPipe_.Release();
  reference_.Release();
  snrStage1_.Release();
  snrStage2_.Release();
  decisionRing_.Release();
  softRing_.Release();
  decisionSnr_.Release();
  codeBits_.Release();
  decisionSmoothed_.Release();
  classicSmoothed_.Release();
}

int RxDeepDecoder::Index(int stored, int s, int k) const {
  // As the classic decoder reads: carrier k of alignment s from the block
  // 1 + row symbols before the newest, odd carriers of odd alignments one
  // symbol later.
  int b = stored - kWidth - carrierDelay_[k];
  if (b < 0) b += pipeLength_;
  if ((s & 1) && (k & 1)) {
    b += kWidth;
    if (b >= pipeLength_) b -= pipeLength_;
  }
  return b + s + k;
}

void RxDeepDecoder::DecodeSymbol(const fcmpx* y, const float* plain, wide_cmpx rotation,
                                 const MT63decoder& classic) {
  std::memcpy(pipe_.data() + pipePos_, y, sizeof(fcmpx) * kWidth);
  std::memcpy(plainPipe_.data() + pipePos_, plain, sizeof(float) * kWidth);
  unrotate_[pipePos_ / kWidth] = {rotation.re, -rotation.im};
  const int ringRows = decisionDepth_ * kShifts;
  // The alignments to run: the classic decoder's best few, and the last choice.
  bool run[kShifts] = {};
  run[carrierShift + kMargin] = true;
  for (int n = 0; n < kActiveShifts; ++n) {
    int best = -1;
    for (int s = 0; s < kShifts; ++s) {
      if (run[s] && s != carrierShift + kMargin) continue;
      if (best < 0 || classic.snrStage2[s] > classic.snrStage2[best]) best = s;
    }
    if (best >= 0) run[best] = true;
  }
  for (int s = 0; s < kShifts; ++s) {
    if (!run[s]) {
      if (active_[s]) {
        // Stopped: nothing of it may be chosen, and it starts afresh.
        for (int m = 0; m < kMemories; ++m) {
          snrStage1_[m * kShifts + s] = snrStage2_[m * kShifts + s] = 0.0;
          std::memset(static_cast<void*>(reference_.data() + (m * kShifts + s) * kCarriers), 0,
                      sizeof(fcmpx) * kCarriers);
        }
        active_[s] = false;
      }
      continue;
    }
    active_[s] = true;
    int base[kCarriers];
    for (int k = 0; k < kCarriers; ++k) {
      base[k] = Index(pipePos_, s, k);
      current_[k] = pipe_[base[k]];
    }
    for (int m = 0; m < kMemories; ++m) {
      const double beta = 1.0 - 1.0 / kMemory[m];
      const double gain = 1.0 / kMemory[m];
      fcmpx* ref = reference_.data() + (m * kShifts + s) * kCarriers;
      for (int k = 0; k < kCarriers; ++k) {
        double v;
        if (plainCarrier_[k]) {
          v = plainPipe_[base[k]];
        } else {
          const fcmpx c = current_[k];
          v = gain * (static_cast<double>(c.re) * ref[k].re + static_cast<double>(c.im) * ref[k].im);
          if (v > 1.0) v = 1.0;
          if (v < -1.0) v = -1.0;
        }
        work_[k] = static_cast<float>(v);
      }
      InverseWalshTransform(work_, kCarriers);
      SoftCode sc{};
      if (softFeedback) sc = Posterior(work_);
      const WalshDecision decision = DecideWalsh(work_, kCarriers);
      const int code = decision.code;
      if (!softFeedback) {
        sc.code[0] = static_cast<uint8_t>(code);
        sc.p[0] = 1.f;
      }
      softRing_[m * ringRows + decisionPos_ + s] = sc;
      // The deep paths smooth a clean decision as a strong one (the classic
      // decoder's smoothing counts it as 0).
      const float snr = decision.decisionSnr;
      const int si = m * kShifts + s;
      TwoStageSmooth(static_cast<double>(snr), snrStage1_[si], snrStage2_[si], w1_, w2_, w5_);
      decisionRing_[m * ringRows + decisionPos_ + s] = static_cast<char>(code);
      decisionSnr_[m * ringRows + decisionPos_ + s] = snr;
      decisionSmoothed_[m * ringRows + decisionPos_ + s] = static_cast<float>(snrStage2_[si]);
      // The decided character's bits carry the reference to this symbol
      // (expected bits for the shortest memory only: the longer ones keep
      // hard bits, which hold their long references through slow fades).
      float bits[kCarriers];
      if (softFeedback && kMemory[m] <= kSoftReferenceMemory) {
        SoftBits(sc, bits);
      } else {
        HardBits(code, bits);
      }
      for (int k = 0; k < kCarriers; ++k) {
        if (plainCarrier_[k]) continue;
        const double b = beta * bits[k];
        ref[k] = {static_cast<float>(current_[k].re + b * ref[k].re),
                  static_cast<float>(current_[k].im + b * ref[k].im)};
      }
    }
  }
  pipePos_ += kWidth;
  if (pipePos_ >= pipeLength_) pipePos_ = 0;
  decisionPos_ += kShifts;
  if (decisionPos_ >= ringRows) decisionPos_ = 0;
}

void RxDeepDecoder::Choose(const MT63decoder& classic) {
  // The classic decoder first: on ties its decision stands.
  int best = 0;
  double bestSnr = IndexOfMaxDouble(classic.snrStage2, classic.shiftCount, best);
  int bestMemory = -1;
  for (int m = 0; m < kMemories; ++m) {
    for (int s = 0; s < kShifts; ++s) {
      const double v = snrStage2_[m * kShifts + s];
      if (v > bestSnr) {
        bestSnr = v;
        best = s;
        bestMemory = m;
      }
    }
  }
  // The decision the chosen path made at this symbol measures the frequency.
  const int ringRows = decisionDepth_ * kShifts;
  const int justWritten = (decisionPos_ + ringRows - kShifts) % ringRows;
  if (bestMemory < 0) {
    const int classicRow = (classic.decisionPos + classic.decisionRingSize - classic.shiftCount) %
                           classic.decisionRingSize;
    MeasureFrequency(best, static_cast<unsigned char>(classic.decisionRing[classicRow + best]) & 127);
  } else {
    MeasureFrequency(best, static_cast<unsigned char>(decisionRing_[bestMemory * ringRows + justWritten + best]) & 127);
  }
  // The classic decoder's smoothed S/N at each decision, kept as this
  // decoder keeps its own.
  for (int s = 0; s < kShifts; ++s) classicSmoothed_[justWritten + s] = static_cast<float>(classic.snrStage2[s]);
  // The alignment is the one best now (the decoder's rule); of the memories
  // at it, the character comes from the one that was best when it decided
  // it, so a memory still building its references on the transmitter's
  // initial fill is not taken for the first characters of the text.
  const int out = decisionPos_ + best;  // the oldest row: the character output now
  double outSnr = classicSmoothed_[out];
  int outMemory = -1;
  for (int m = 0; m < kMemories; ++m) {
    const double v = decisionSmoothed_[m * ringRows + out];
    if (v > outSnr) {
      outSnr = v;
      outMemory = m;
    }
  }
  if (outMemory < 0) {
    // The classic decoder's decision at this alignment.
    decidedChar = classic.decisionRing[out];
    decidedSnr = classic.decisionSnr[out];
    chosenMemory = 1;
  } else {
    decidedChar = decisionRing_[outMemory * ringRows + out];
    decidedSnr = decisionSnr_[outMemory * ringRows + out];
    chosenMemory = kMemory[outMemory];
  }
  Redecide(best, outMemory, classic);
  snrEstimate = static_cast<float>(bestSnr);
  carrierShift = best - kMargin;
}

void RxDeepDecoder::Redecide(int s, int memory, const MT63decoder& classic) {
  const int ringRows = decisionDepth_ * kShifts;
  // The bits of the characters after this one at alignment s, from the
  // chosen path: laterBits_[j] are those of character m + j, j = 1 .. later
  // - 1 (the classic decoder keeps no correlations: its bits stay hard).
  const int laterCount = decisionDepth_ < kMaxSpan ? decisionDepth_ : kMaxSpan;
  for (int j = 1; j < laterCount; ++j) {
    const int row = (decisionPos_ + j * kShifts) % ringRows;
    if (memory >= 0 && softFeedback) {
      SoftBits(softRing_[memory * ringRows + row + s], laterBits_[j]);
    } else {
      const char c = memory < 0 ? classic.decisionRing[row + s] : decisionRing_[memory * ringRows + row + s];
      HardBits(static_cast<unsigned char>(c) & 127, laterBits_[j]);
    }
  }
  // The block stored when this character was decided (decisionDepth - 1
  // symbols ago).
  const int newest = (pipePos_ + pipeLength_ - kWidth) % pipeLength_;
  const int decided = (newest + pipeLength_ - (decisionDepth_ - 1) * kWidth) % pipeLength_;
  for (int k = 0; k < kCarriers; ++k) {
    const int own = Index(decided, s, k);
    // before: the value before the bit, from the symbols before the own;
    // after: the value after it, from the own symbol and those after it.
    double bRe = 0.0, bIm = 0.0, aRe = 0.0, aIm = 0.0;
    double beforeSign = 1.0, afterSign = 1.0;
    int n = 0;
    for (int j = 1; j <= kMaxSpan; ++j) {
      int i = own - j * kWidth;
      if (i < 0) i += pipeLength_;
      bRe += beforeSign * pipe_[i].re;
      bIm += beforeSign * pipe_[i].im;
      beforeSign *= pastBits_[j - 1][k];
      if (j <= laterCount) {
        int f = own + (j - 1) * kWidth;
        if (f >= pipeLength_) f -= pipeLength_;
        if (j > 1) afterSign *= laterBits_[j - 1][k];
        aRe += afterSign * pipe_[f].re;
        aIm += afterSign * pipe_[f].im;
      }
      if (kSpan[n] != j) continue;
      const int afterTerms = j < laterCount ? j : laterCount;
      double v = (aRe * bRe + aIm * bIm) / (j * afterTerms);
      if (v > 1.0) v = 1.0;
      if (v < -1.0) v = -1.0;
      spanWork_[n][k] = static_cast<float>(v);
      if (++n == kSpans) break;
    }
  }
  int chosen = 0;
  WalshDecision decision{};
  for (int n = 0; n < kSpans; ++n) {
    InverseWalshTransform(spanWork_[n], kCarriers);
    const WalshDecision d = DecideWalsh(spanWork_[n], kCarriers);
    TwoStageSmooth(static_cast<double>(d.decisionSnr), spanStage1_[n], spanStage2_[n], w1_, w2_, w5_);
    if (n == 0 || spanStage2_[n] > spanStage2_[chosen]) {
      chosen = n;
      decision = d;
    }
  }
  // The chosen span's character, unless the path's own decision of it stood
  // clearer (at the start of a transmission the symbols before the first
  // character carry the transmitter's fill, whose bits no decided code
  // gives, and the longer spans still lead by their smoothed S/N). Its bits
  // turn the next characters' references, hard: with expected bits here a
  // strong signal in another mode (a 2000S receiver on a 2000L transmission)
  // showed more junk from the transmitter's flush, whose decisions then
  // came out clearer.
  for (int j = kMaxSpan - 1; j > 0; --j) std::memcpy(pastBits_[j], pastBits_[j - 1], sizeof(pastBits_[j]));
  if (decision.decisionSnr >= decidedSnr) {
    decidedChar = static_cast<char>(decision.code);
    decidedSnr = decision.decisionSnr;
    chosenSpan = kSpan[chosen];
  } else {
    chosenSpan = 0;
  }
  HardBits(static_cast<unsigned char>(decidedChar) & 127, pastBits_[0]);
}

void RxDeepDecoder::MeasureFrequency(int s, int code) {
  // The block stored last is the one before pipePos_ (already advanced).
  const int stored = (pipePos_ + pipeLength_ - kWidth) % pipeLength_;
  const int8_t* bits = codeBits_.data() + code * kCarriers;
  double re = 0.0, im = 0.0;
  for (int k = 0; k < kCarriers; ++k) {
    if (plainCarrier_[k]) continue;
    const int i = Index(stored, s, k);
    int prev = i - kWidth;
    if (prev < 0) prev += pipeLength_;
    const fcmpx a = pipe_[i];
    const fcmpx b = pipe_[prev];
    // a x conj(b) with the bit taken out, and the correction between the
    // two blocks put back.
    const double pRe = (static_cast<double>(a.re) * b.re + static_cast<double>(a.im) * b.im) * bits[k];
    const double pIm = (static_cast<double>(a.im) * b.re - static_cast<double>(a.re) * b.im) * bits[k];
    const wide_cmpx u = unrotate_[i / kWidth];
    re += pRe * u.re - pIm * u.im;
    im += pRe * u.im + pIm * u.re;
  }
  const double L = static_cast<double>(kFrequencyPeriods) * integration_;
  ++frequencySymbols;
  TwoStageSmooth(wide_cmpx{re, im}.re, frequencyStage1.re, frequencyStage2.re, 1.0 / L, 2.0 / L, 5.0 / L);
  TwoStageSmooth(wide_cmpx{re, im}.im, frequencyStage1.im, frequencyStage2.im, 1.0 / L, 2.0 / L, 5.0 / L);
  // One turn per symbol of 200 samples is 512 / 200 = 2.56 bins.
  frequencyBins = std::atan2(frequencyStage2.im, frequencyStage2.re) / (2.0 * 3.14159265358979323846) * 2.56;
}

void RxDeepDecoder::ReplaceBlock(int back, const fcmpx* y, const float* plain, wide_cmpx rotation) {
  const int blocks = pipeLength_ / kWidth;
  if (back < 0 || back >= blocks) return;
  const int newest = (pipePos_ + pipeLength_ - kWidth) % pipeLength_;
  const int start = (newest - back * kWidth + blocks * kWidth) % pipeLength_;
  std::memcpy(pipe_.data() + start, y, sizeof(fcmpx) * kWidth);
  std::memcpy(plainPipe_.data() + start, plain, sizeof(float) * kWidth);
  unrotate_[start / kWidth] = {rotation.re, -rotation.im};
}

void RxDeepDecoder::TurnBlock(int back, wide_cmpx turn, wide_cmpx rotation) {
  const int blocks = pipeLength_ / kWidth;
  if (back < 0 || back >= blocks) return;
  const int newest = (pipePos_ + pipeLength_ - kWidth) % pipeLength_;
  const int start = (newest - back * kWidth + blocks * kWidth) % pipeLength_;
  for (int j = 0; j < kWidth; ++j) {
    const fcmpx z = pipe_[start + j];
    pipe_[start + j] = {static_cast<float>(z.re * turn.re - z.im * turn.im),
                        static_cast<float>(z.re * turn.im + z.im * turn.re)};
  }
  unrotate_[start / kWidth] = {rotation.re, -rotation.im};
}

void RxDeepDecoder::RebuildReferences() {
  const int ringRows = decisionDepth_ * kShifts;
  const int newest = (pipePos_ + pipeLength_ - kWidth) % pipeLength_;
  for (int s = 0; s < kShifts; ++s) {
    if (!active_[s]) continue;
    for (int m = 0; m < kMemories; ++m) {
      const double beta = 1.0 - 1.0 / kMemory[m];
      fcmpx* ref = reference_.data() + (m * kShifts + s) * kCarriers;
      std::memset(static_cast<void*>(ref), 0, sizeof(fcmpx) * kCarriers);
      // Row i of the ring (from the oldest) is the decision made at the
      // block decisionDepth - 1 - i before the newest.
      for (int i = 0; i < decisionDepth_; ++i) {
        const int row = (decisionPos_ + i * kShifts) % ringRows;
        const int stored = (newest + pipeLength_ - (decisionDepth_ - 1 - i) * kWidth) % pipeLength_;
        float bits[kCarriers];
        if (softFeedback && kMemory[m] <= kSoftReferenceMemory) {
          SoftBits(softRing_[m * ringRows + row + s], bits);
        } else {
          HardBits(static_cast<unsigned char>(decisionRing_[m * ringRows + row + s]) & 127, bits);
        }
        for (int k = 0; k < kCarriers; ++k) {
          if (plainCarrier_[k]) continue;
          const fcmpx c = pipe_[Index(stored, s, k)];
          const double b = beta * bits[k];
          ref[k] = {static_cast<float>(c.re + b * ref[k].re), static_cast<float>(c.im + b * ref[k].im)};
        }
      }
    }
  }
}

void RxDeepDecoder::FlipAlias(int parity) {
  // Block b back from the newest sits (b + parity) symbols behind the
  // demodulator's newest value, which keeps its sign.
  const int blocks = pipeLength_ / kWidth;
  const int newest = (pipePos_ + pipeLength_ - kWidth) % pipeLength_;
  for (int back = 0; back < blocks; ++back) {
    const int start = (newest - back * kWidth + blocks * kWidth) % pipeLength_;
    if (((back + parity) & 1) != 0) {
      for (int j = 0; j < kWidth; ++j) pipe_[start + j] = {-pipe_[start + j].re, -pipe_[start + j].im};
    }
    for (int j = 0; j < kWidth; ++j) plainPipe_[start + j] = -plainPipe_[start + j];
    unrotate_[start / kWidth] = {-unrotate_[start / kWidth].re, -unrotate_[start / kWidth].im};
  }
  // A reference follows the value it took last: carrier k of alignment s
  // read the block 1 + row - (odd alignment and odd carrier) back.
  for (int m = 0; m < kMemories; ++m) {
    for (int s = 0; s < kShifts; ++s) {
      fcmpx* ref = reference_.data() + (m * kShifts + s) * kCarriers;
      for (int k = 0; k < kCarriers; ++k) {
        const int back = 1 + carrierDelay_[k] / kWidth - (((s & 1) && (k & 1)) ? 1 : 0);
        if (((back + parity) & 1) != 0) ref[k] = {-ref[k].re, -ref[k].im};
      }
    }
  }
  const int rowsAll = kMemories * decisionDepth_ * kShifts;
  for (int i = 0; i < rowsAll; ++i) decisionRing_[i] = static_cast<char>(decisionRing_[i] ^ kCarriers);
  for (int i = 0; i < rowsAll; ++i) {
    for (uint8_t& c : softRing_[i].code) c ^= kCarriers;
  }
  for (auto& bits : pastBits_) {
    for (float& b : bits) b = -b;
  }
}

RxDeepDecoder::SoftCode RxDeepDecoder::Posterior(const float* corr) const {
  SoftCode sc{};
  float peak = 0.f;
  int best = 0;
  double sum = 0.0;
  for (int i = 0; i < kCarriers; ++i) {
    const float a = std::fabs(corr[i]);
    if (a > peak) {
      peak = a;
      best = i;
    }
    sum += static_cast<double>(corr[i]) * corr[i];
  }
  const double noise2 = (sum - static_cast<double>(peak) * peak) / kCarriers;
  if (!(noise2 > 0.0) || peak <= 0.f) {
    // No noise to weigh against: the peak alone.
    sc.code[0] = static_cast<uint8_t>(corr[best] < 0.f ? best : best + kCarriers);
    sc.p[0] = 1.f;
    return sc;
  }
  // Each code's log-likelihood is its correlation times the amplitude over
  // the noise power (Gaussian correlations); relative to the peak's.
  const double g = peak / noise2;
  constexpr double kCut = -20.0;
  double z = 0.0;
  double top[kSoftCodes] = {};
  for (int i = 0; i < kCarriers; ++i) {
    const double a = std::fabs(corr[i]);
    const double same = g * (a - peak);
    const double other = g * (-a - peak);
    if (other > kCut) z += std::exp(other);
    if (same <= kCut) continue;
    const double e = std::exp(same);
    z += e;
    if (e <= top[kSoftCodes - 1]) continue;
    int j = kSoftCodes - 1;
    for (; j > 0 && top[j - 1] < e; --j) {
      top[j] = top[j - 1];
      sc.code[j] = sc.code[j - 1];
    }
    top[j] = e;
    sc.code[j] = static_cast<uint8_t>(corr[i] < 0.f ? i : i + kCarriers);
  }
  for (int j = 0; j < kSoftCodes; ++j) sc.p[j] = static_cast<float>(top[j] / z);
  return sc;
}

void RxDeepDecoder::SoftBits(const SoftCode& sc, float* bits) const {
  for (int k = 0; k < kCarriers; ++k) bits[k] = 0.f;
  for (int j = 0; j < kSoftCodes; ++j) {
    if (sc.p[j] <= 0.f) continue;
    const int8_t* b = codeBits_.data() + sc.code[j] * kCarriers;
    for (int k = 0; k < kCarriers; ++k) bits[k] += sc.p[j] * b[k];
  }
}

void RxDeepDecoder::HardBits(int code, float* bits) const {
  const int8_t* b = codeBits_.data() + code * kCarriers;
  for (int k = 0; k < kCarriers; ++k) bits[k] = b[k];
}
