#include "mt63/mode_evidence.h"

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

}  // namespace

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
  Null();
  configured_ = true;
  return 0;
}

void InterleaveEvidence::Release() {
  demod_.Release();
  DspFree(held_);
  DspFree(ahead_);
  DspFree(aheadPos_);
  held_ = ahead_ = nullptr;
  aheadPos_ = nullptr;
  heldRows_ = aheadRows_ = rows_ = aheadFirst_ = aheadCount_ = 0;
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
    aheadPos_[at] = aheadNext_;
    ++aheadCount_;
    aheadNext_ += 200;
  }
}

bool InterleaveEvidence::Evaluate(MT63rx& rx, int span) {
  evidence_[0] = evidence_[1] = 0.f;
  rows_ = 0;
  if (!configured_ || !rx.IsConfigured() || rx.Integration() != integration_ ||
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
    row_[rows_++] = held_ + r * kPositions;
  }
  // The symbols between the last data window and the newest input.
  Ahead(rx);
  for (int i = 0; i < aheadCount_; ++i) row_[rows_++] = ahead_ + ((aheadFirst_ + i) % aheadRows_) * kPositions;
  // Only the newest `span` of them.
  if (span < rows_) {
    const int drop = rows_ - (span > 1 ? span : 1);
    for (int i = 0; i + drop < rows_; ++i) row_[i] = row_[i + drop];
    rows_ -= drop;
  }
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

void InterleaveEvidence::Depth(int longInterleave, const int* alignments) {
  const int depth = ::InterleaveDepth(longInterleave);
  const int* rows = carrierRow_[longInterleave];
  const int* byRow = byRow_[longInterleave];
  const int* rowStart = rowStart_[longInterleave];
  const NullSpread& null = Null();
  const int newest = rows_ - 1;
  float best = 0.f;
  int bestAlignment = 0;
  float work[kCarriers];
  for (int a = 0; a < kAlignmentsTried; ++a) {
    const int s = alignments[a];
    // Characters newest first: the character `lag` symbols behind the newest
    // has the bit of carrier k in the row lag - depth + rows[k] symbols back
    // (odd carriers of an odd alignment one symbol later, as the decoder
    // takes them).
    double sum = 0.0, weights = 0.0;
    int count = 0;
    int previous = -1;
    for (int lag = 1; lag < depth + rows_; ++lag) {
      // The carriers whose rows can lie in what is held (row 0 carries the
      // current character's bit, not this one's).
      const int lowRow = depth - lag > 1 ? depth - lag : 1;
      const int highRow = depth - lag + newest + 1 < depth - 1 ? depth - lag + newest + 1 : depth - 1;
      const int from = rowStart[lowRow];
      const int to = highRow >= lowRow ? rowStart[highRow + 1] : from;
      int taken = 0;
      if (to - from >= kMinCarriers) {
        std::memset(work, 0, sizeof work);
        for (int i = from; i < to; ++i) {
          const int k = byRow[i];
          int back = lag - depth + rows[k];
          if ((s & 1) && (k & 1)) --back;
          if (back < 0 || back > newest) continue;
          work[k] = row_[newest - back][s + k];
          ++taken;
        }
      }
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
