#include "mt63/mode_evidence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "dsp/alloc.h"
#include "dsp/fft.h"
#include "mt63/mt63decoder.h"
#include "mt63/tables.h"

namespace {

constexpr int kMaxRows = 160;
static_assert(kMaxRows == InterleaveEvidence::kMaxRowsHeld, "row table size");
constexpr int kInterleaveRows = 64 + 1;  // the long-interleave pipe
// Complex samples the data windows' timing may move before the symbols
// demodulated ahead of them are demodulated again.
constexpr int64_t kTimingSlack = 4;

// The spread of the partial Walsh decision's peak-to-rms ratio over noise,
// per number of carriers taken: mean and standard deviation over random
// vectors (Gaussian values; with 16 or more carriers the transform's outputs
// are near Gaussian whatever the values' own distribution), computed once.
struct NullSpread {
  float mean[InterleaveEvidence::kCarriers + 1] = {};
  float spread[InterleaveEvidence::kCarriers + 1] = {};
  NullSpread() {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto uniform = [&state] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    constexpr int kTrials = 600;
    float work[InterleaveEvidence::kCarriers];
    for (int k = InterleaveEvidence::kMinCarriers; k <= InterleaveEvidence::kCarriers; ++k) {
      double sum = 0.0, sumSq = 0.0;
      for (int t = 0; t < kTrials; ++t) {
        for (int i = 0; i < InterleaveEvidence::kCarriers; ++i) work[i] = 0.f;
        for (int i = 0; i < k; ++i) {
          // Box-Muller; the carriers taken spread over the 64 positions.
          const double g = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
          work[(i * 37 + t) % InterleaveEvidence::kCarriers] = static_cast<float>(g);
        }
        InverseWalshTransform(work, InterleaveEvidence::kCarriers);
        const double x = DecideWalsh(work, InterleaveEvidence::kCarriers).snr;
        sum += x;
        sumSq += x * x;
      }
      const double m = sum / kTrials;
      mean[k] = static_cast<float>(m);
      spread[k] = static_cast<float>(std::sqrt(sumSq / kTrials - m * m));
    }
  }
};

const NullSpread& Null() {
  static const NullSpread table;
  return table;
}

// exp(-x) for x >= 0 and log(1 + exp(-2 x)) (what log cosh x adds to |x| - log 2),
// tabulated once with linear interpolation between the steps: the
// likelihood takes a few hundred thousand of them a second and needs no
// more than four digits.
struct LikelihoodTables {
  static constexpr int kPerUnit = 64;
  static constexpr int kExpUnits = 24;   // exp(-x) is taken as 0 beyond
  static constexpr int kSoftUnits = 10;  // log(1 + exp(-2 x)) is taken as 0 beyond
  float expNeg[kExpUnits * kPerUnit + 2];
  float softPart[kSoftUnits * kPerUnit + 2];
  LikelihoodTables() {
    for (int i = 0; i < kExpUnits * kPerUnit + 2; ++i) expNeg[i] = static_cast<float>(std::exp(-double(i) / kPerUnit));
    for (int i = 0; i < kSoftUnits * kPerUnit + 2; ++i) {
      softPart[i] = static_cast<float>(std::log1p(std::exp(-2.0 * i / kPerUnit)));
    }
  }
  static float Look(const float* table, int units, float x) {
    const float at = x * kPerUnit;
    if (!(at < static_cast<float>(units * kPerUnit))) return 0.f;
    const int i = static_cast<int>(at);
    const float f = at - static_cast<float>(i);
    return table[i] + f * (table[i + 1] - table[i]);
  }
  float ExpNeg(float x) const { return Look(expNeg, kExpUnits, x); }
  // log cosh x + log 2.
  float LogCosh2(float x) const {
    const float a = std::fabs(x);
    return a + Look(softPart, kSoftUnits, a);
  }
};

const LikelihoodTables& Tables() {
  static const LikelihoodTables tables;
  return tables;
}

}  // namespace

void InterleaveEvidence::SetMethod(Method method) {
  method_ = method;
  if (method == Method::kPeakScore) Null();
  if (method == Method::kLikelihood) Tables();
}

int InterleaveEvidence::Configure(int bandwidth, int integration) {
  Release();
  const MT63ModeParams* mode = MT63Mode(bandwidth);
  if (mode == nullptr || integration < 2) return -1;
  integration_ = integration;
  // The products held back (N / 2) and the symbols ahead of the data
  // windows (N, and the room of the window).
  heldRows_ = integration / 2;
  aheadRows_ = integration + 4;
  if (kInterleaveRows + heldRows_ + aheadRows_ > kMaxRows) return -1;  // N beyond what a station uses
  if (demod_.Configure(mode->firstCarrierBin, 2, false) != 0 || !DspResizeZeroed(held_, heldRows_ * kPositions) ||
      !DspResizeZeroed(heldProducts_, heldRows_ * kPositions) ||
      !DspResizeZeroed(aheadProducts_, aheadRows_ * kPositions) || !DspResizeZeroed(scaled_, kMaxRows * kPositions) ||
      !DspResizeZeroed(ahead_, aheadRows_ * kPositions) || !DspResizeZeroed(aheadPos_, aheadRows_)) {
    Release();
    return -1;
  }
  for (int depth = 0; depth < 2; ++depth) {
    const int d = ::InterleaveDepth(depth);
    const int* steps = InterleaveSteps(depth);
    int h = 0;
    for (int k = 0; k < kCarriers; ++k) {
      carrierRow_[depth][k] = h;
      h += steps[k];
      if (h >= d) h -= d;
    }
    // The carriers by row, and where each row starts in that order.
    int n = 0;
    for (int r = 0; r <= d; ++r) {
      rowStart_[depth][r] = n;
      for (int k = 0; k < kCarriers && r < d; ++k) {
        if (carrierRow_[depth][k] == r) byRow_[depth][n++] = k;
      }
    }
  }
  aheadFirst_ = aheadCount_ = 0;
  aheadNext_ = 0;
  SetMethod(method_);
  configured_ = true;
  return 0;
}

void InterleaveEvidence::Release() {
  demod_.Release();
  DspFree(held_);
  DspFree(ahead_);
  DspFree(aheadPos_);
  DspFree(heldProducts_);
  DspFree(aheadProducts_);
  DspFree(scaled_);
  heldProducts_ = aheadProducts_ = nullptr;
  held_ = ahead_ = scaled_ = nullptr;
  aheadPos_ = nullptr;
  heldRows_ = aheadRows_ = rows_ = aheadFirst_ = aheadCount_ = pipeTaken_ = heldTaken_ = 0;
  configured_ = false;
}

void InterleaveEvidence::Ahead(MT63rx& rx) {
  const RxInputStage& input = rx.InputStage();
  const RxClassicDemodulator& demod = rx.Demodulator();
  const int64_t end = input.latestStart + input.LatestCount();  // stream position of the next input
  const int64_t lastData = end + input.lastDataPos;
  // What the data windows have reached is the receiver's own now.
  while (aheadCount_ > 0 && aheadPos_[aheadFirst_] <= lastData + 100) {
    aheadFirst_ = (aheadFirst_ + 1) % aheadRows_;
    --aheadCount_;
  }
  // The kept symbols follow the data windows' timing only while it holds;
  // when it moves they are demodulated again.
  if (aheadCount_ > 0 && std::abs(aheadPos_[aheadFirst_] - (lastData + 200)) > kTimingSlack) aheadCount_ = 0;
  if (aheadCount_ == 0) {
    // Start from the receiver's last data window: its spectrum and powers.
    for (int j = 0; j < kPositions; ++j) {
      demod_.prevSymbol[j] = demod.prevSymbol[j];
      demod_.carrierPowerStage1[j] = demod.carrierPowerStage1[j];
      demod_.carrierPowerStage2[j] = demod.carrierPowerStage2[j];
    }
    demod_.dataW1 = demod.dataW1;
    demod_.dataW2 = demod.dataW2;
    demod_.dataW5 = demod.dataW5;
    aheadNext_ = lastData + 200;
  }
  const float freq = rx.Synchronizer().freqOffsetBins;
  while (aheadCount_ < aheadRows_ && aheadNext_ + 100 + RxInputStage::kWindow <= end) {
    const fcmpx* even = input.Latest() + (aheadNext_ - input.latestStart);
    demod_.Demodulate(even, even + 100, freq, 200);
    const int at = (aheadFirst_ + aheadCount_) % aheadRows_;
    RxClassicDemodulator::SoftValues(demod_.productHistory.data(), demod_.carrierPowerStage2.data(),
                                     ahead_ + at * kPositions);
    std::memcpy(aheadProducts_ + at * kPositions, demod_.productHistory.data(), sizeof(fcmpx) * kPositions);
    aheadPos_[at] = aheadNext_;
    ++aheadCount_;
    aheadNext_ += 200;
  }
}

bool InterleaveEvidence::Evaluate(MT63rx& rx, int span) {
  evidence_[0] = evidence_[1] = 0.f;
  rows_ = 0;
  if (method_ == Method::kOff || !configured_ || !rx.IsConfigured() || rx.Integration() != integration_ ||
      rx.InterleaveDepth() + 1 + heldRows_ + aheadRows_ > kMaxRows) {
    return false;
  }
  // The de-interleave pipe, oldest block first.
  const MT63decoder& dec = rx.Decoder();
  RxClassicDemodulator& demod = rx.Demodulator();
  if (dec.scanWidth != kPositions || demod.productRows != heldRows_) return false;
  for (int i = 0; i <= dec.interleaveDepth; ++i) {
    int b = dec.pipePos + i * dec.scanWidth;
    if (b >= dec.pipeLength) b -= dec.pipeLength;
    row_[rows_++] = dec.softPipe + b;
  }
  // The products the demodulator holds back, oldest first, as the soft
  // values it will give.
  for (int r = 0; r < heldRows_; ++r) {
    const int at = (demod.productRowPos + r) % heldRows_;
    RxClassicDemodulator::SoftValues(demod.productHistory.data() + at * kPositions, demod.carrierPowerStage2.data(),
                                     held_ + r * kPositions);
    std::memcpy(heldProducts_ + r * kPositions, demod.productHistory.data() + at * kPositions,
                sizeof(fcmpx) * kPositions);
    row_[rows_++] = held_ + r * kPositions;
  }
  pipeTaken_ = dec.interleaveDepth + 1;
  heldTaken_ = heldRows_;
  // The symbols between the last data window and the newest input.
  Ahead(rx);
  for (int i = 0; i < aheadCount_; ++i) row_[rows_++] = ahead_ + ((aheadFirst_ + i) % aheadRows_) * kPositions;
  // Only the newest `span` of them.
  if (span < rows_) {
    const int drop = rows_ - (span > 1 ? span : 1);
    for (int i = 0; i + drop < rows_; ++i) row_[i] = row_[i + drop];
    rows_ -= drop;
    // What was dropped came from the pipe first, then from the held products.
    const int fromPipe = std::min(drop, pipeTaken_);
    pipeTaken_ -= fromPipe;
    heldTaken_ -= std::min(drop - fromPipe, heldTaken_);
  }
  if (method_ == Method::kLikelihood) Rescale();
  // Where the carriers' powers put the 64 data carriers: the powers
  // smoothed on to the newest symbol demodulated here (the receiver's own
  // lag its data windows; right after a lock they have not yet seen the
  // signal).
  const double* power = aheadCount_ > 0 ? demod_.carrierPowerStage2.data() : demod.carrierPowerStage2.data();
  double sums[kAlignments];
  sums[0] = 0.0;
  for (int j = 0; j < kCarriers; ++j) sums[0] += power[j];
  int centre = 0;
  for (int s = 1; s < kAlignments; ++s) {
    sums[s] = sums[s - 1] + power[s + kCarriers - 1] - power[s - 1];
    if (sums[s] > sums[centre]) centre = s;
  }
  // That alignment and the better of its neighbours.
  int tried[kAlignmentsTried] = {centre, centre};
  if (centre == 0) {
    tried[1] = 1;
  } else if (centre == kAlignments - 1 || sums[centre - 1] > sums[centre + 1]) {
    tried[1] = centre - 1;
  } else {
    tried[1] = centre + 1;
  }
  Depth(0, tried);
  Depth(1, tried);
  return true;
}

void InterleaveEvidence::Rescale() {
  const int ahead = rows_ - pipeTaken_ - heldTaken_;
  // Each position of each group divided by its root mean square over the
  // group's rows.
  auto group = [this](int from, int to, auto value) {
    for (int j = 0; j < kPositions; ++j) {
      double sq = 0.0;
      for (int i = from; i < to; ++i) {
        const double v = value(i, j);
        sq += v * v;
      }
      const double g = sq > 0.0 ? 1.0 / std::sqrt(sq / (to - from)) : 0.0;
      for (int i = from; i < to; ++i) scaled_[i * kPositions + j] = static_cast<float>(value(i, j) * g);
    }
  };
  group(0, pipeTaken_, [this](int i, int j) { return static_cast<double>(row_[i][j]); });
  // The held and the ahead products together (the demodulators' products
  // have one scale): their real parts, neither divided by a carrier power
  // that has not yet caught up with a signal just begun nor clipped.
  const int heldFirst = heldRows_ - heldTaken_;
  const int aheadFirst = aheadFirst_ + aheadCount_ - ahead;
  const int base = pipeTaken_ + heldTaken_;
  group(pipeTaken_, rows_, [&](int i, int j) {
    const fcmpx& p = i < base ? heldProducts_[(heldFirst + i - pipeTaken_) * kPositions + j]
                              : aheadProducts_[((aheadFirst + i - base) % aheadRows_) * kPositions + j];
    return static_cast<double>(p.re);
  });
  for (int i = 0; i < rows_; ++i) row_[i] = scaled_ + i * kPositions;
}

void InterleaveEvidence::Depth(int longInterleave, const int* alignments) {
  if (method_ == Method::kLikelihood) {
    Likelihood(longInterleave, alignments);
  } else {
    PeakScore(longInterleave, alignments);
  }
}

int InterleaveEvidence::Gather(int longInterleave, int s, int lag, float* work) const {
  const int depth = ::InterleaveDepth(longInterleave);
  const int* rows = carrierRow_[longInterleave];
  const int* byRow = byRow_[longInterleave];
  const int* rowStart = rowStart_[longInterleave];
  const int newest = rows_ - 1;
  // The carriers whose rows can lie in what is held (row 0 carries the
  // current character's bit, not this one's).
  const int lowRow = depth - lag > 1 ? depth - lag : 1;
  const int highRow = depth - lag + newest + 1 < depth - 1 ? depth - lag + newest + 1 : depth - 1;
  const int from = rowStart[lowRow];
  const int to = highRow >= lowRow ? rowStart[highRow + 1] : from;
  std::memset(work, 0, sizeof(float) * kCarriers);
  int taken = 0;
  for (int i = from; i < to; ++i) {
    const int k = byRow[i];
    // The character `lag` symbols behind the newest has the bit of carrier k
    // in the row lag - depth + rows[k] symbols back (odd carriers of an odd
    // alignment one symbol later, as the decoder takes them).
    int back = lag - depth + rows[k];
    if ((s & 1) && (k & 1)) --back;
    if (back < 0 || back > newest) continue;
    work[k] = row_[newest - back][s + k];
    ++taken;
  }
  return taken;
}

void InterleaveEvidence::PeakScore(int longInterleave, const int* alignments) {
  const int depth = ::InterleaveDepth(longInterleave);
  const NullSpread& null = Null();
  float best = 0.f;
  int bestAlignment = 0;
  float work[kCarriers];
  for (int a = 0; a < kAlignmentsTried; ++a) {
    const int s = alignments[a];
    // Characters newest first.
    double sum = 0.0, weights = 0.0;
    int count = 0;
    int previous = -1;
    for (int lag = 1; lag < depth + rows_; ++lag) {
      const int taken = Gather(longInterleave, s, lag, work);
      if (taken < kMinCarriers) {
        if (count > 0 && lag > depth) break;  // only fewer from here on
        continue;
      }
      InverseWalshTransform(work, kCarriers);
      const WalshDecision decision = DecideWalsh(work, kCarriers);
      // The idle code 0 (all bits alike) and a run of one character look the
      // same through either de-interleave: they prove nothing.
      const bool telling = decision.code != 0 && decision.code != previous;
      previous = decision.code;
      if (!telling) continue;
      const double w = std::sqrt(static_cast<double>(taken));
      sum += w * (decision.snr - null.mean[taken]) / null.spread[taken];
      weights += w * w;
      ++count;
      const float z = static_cast<float>(sum / std::sqrt(weights));
      if (z > best) {
        best = z;
        bestAlignment = s;
      }
    }
  }
  evidence_[longInterleave] = best;
  alignment_[longInterleave] = bestAlignment - kAlignments / 2;
}


void InterleaveEvidence::Likelihood(int longInterleave, const int* alignments) {
  constexpr double kLog2 = 0.6931471805599453;
  const LikelihoodTables& tables = Tables();
  const int depth = ::InterleaveDepth(longInterleave);
  float best = 0.f;
  int bestAlignment = 0;
  float work[kCarriers];
  for (int a = 0; a < kAlignmentsTried; ++a) {
    const int s = alignments[a];
    // A soft value y = A b + noise of variance v, b = +-1, has the
    // log-likelihood log cosh(A y / v) (against y being noise alone, up to a
    // term common to every hypothesis); with E y^2 = A^2 + v and the S/N
    // A^2 / v = kBitSnr, A / v = sqrt(kBitSnr (1 + kBitSnr) / E y^2).
    double power = 0.0;
    for (int r = 0; r < rows_; ++r) {
      for (int k = 0; k < kCarriers; ++k) power += static_cast<double>(row_[r][s + k]) * row_[r][s + k];
    }
    if (power <= 0.0) continue;
    power /= static_cast<double>(rows_) * kCarriers;
    const float lambda = static_cast<float>(std::sqrt(kBitSnr * (1.0 + kBitSnr) / power));
    // Characters newest first: for the bits received of each, the
    // log-likelihood of being part of one of the 128 codes (the mean over
    // the codes of exp(lambda x the code's correlation with them); a code
    // and its negation are one Walsh output of either sign) against being
    // independent bits (the product of cosh(lambda x y)).
    double sum = 0.0;
    int count = 0;
    int previous = -1;
    for (int lag = 1; lag < depth + rows_; ++lag) {
      const int taken = Gather(longInterleave, s, lag, work);
      if (taken < kMinLikelihoodCarriers) {
        if (count > 0 && lag > depth) break;  // only fewer from here on
        continue;
      }
      // The bits: the sum of log cosh, taken as log cosh + log 2.
      float bits = 0.f;
      int held = 0;
      for (int k = 0; k < kCarriers; ++k) {
        if (work[k] == 0.f) continue;
        bits += tables.LogCosh2(lambda * work[k]);
        ++held;
      }
      InverseWalshTransform(work, kCarriers);
      float top = 0.f;
      for (int j = 0; j < kCarriers; ++j) top = std::max(top, std::fabs(work[j]));
      top *= lambda;
      // The codes: the log of the mean over the 128 codes of exp(lambda x
      // the code's correlation), the sum taken over exp(top).
      float mean = 0.f;
      for (int j = 0; j < kCarriers; ++j) {
        const float c = lambda * std::fabs(work[j]);
        mean += tables.ExpNeg(top - c) + tables.ExpNeg(top + c);
      }
      const double ratio = top + std::log(mean / (2.0 * kCarriers)) - (bits - held * kLog2);
      const WalshDecision decision = DecideWalsh(work, kCarriers);
      const bool telling = decision.code != 0 && decision.code != previous;
      previous = decision.code;
      if (!telling) continue;
      sum += ratio;
      ++count;
      if (sum > best) {
        best = static_cast<float>(sum);
        bestAlignment = s;
      }
    }
  }
  evidence_[longInterleave] = best;
  alignment_[longInterleave] = bestAlignment - kAlignments / 2;
}
