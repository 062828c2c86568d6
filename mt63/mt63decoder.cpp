/*
 * Recovers one character per symbol from soft carrier values. Each symbol enters a ring, from
 * which every alignment gathers its de-interleaved bits, transforms them and decides a code. The
 * codes wait in a second ring while the S/N of each alignment is smoothed, and the alignment that
 * is best now picks from the oldest waiting row. Configure must succeed before the other decoding
 * calls, since they use its buffers unchecked.
 */
#include "mt63/mt63decoder.h"

#include <cmath>
#include <cstring>

#include "dsp/alloc.h"
#include "dsp/fft.h"
#include "dsp/numeric.h"

WalshDecision DecideWalsh(float* work, int n) {
  int minIndex = 0;
  int maxIndex = 0;
  const float smallest = IndexOfMin(work, n, minIndex);
  const float largest = IndexOfMax(work, n, maxIndex);
  int code;
  float peak;
  // A tie goes to the negative peak. With n = 64, a lone positive peak at index 5 gives code 69,
  // snr 0 and decisionSnr kNoiseFreeSnr.
  if (std::fabs(smallest) >= std::fabs(largest)) {
    code = minIndex;
    peak = std::fabs(smallest);
    work[minIndex] = 0.f;
  } else {
    code = maxIndex + n;
    peak = std::fabs(largest);
    work[maxIndex] = 0.f;
  }
  const float noise = static_cast<float>(std::sqrt(SumOfSquares(work, n) / n));
  const float snr = noise > 0.f ? peak / noise : 0.f;
  return {code, snr, noise > 0.f || peak == 0.f ? snr : kNoiseFreeSnr};
}

int MT63decoder::Configure(int carriers, int depth, const int* steps, int margin, int integration) {
  if (!IsPowerOfTwo(carriers) || depth < 1 || margin < 0 || integration < 2 || steps == nullptr) {
    Release();
    return -1;
  }
  carrierCount = carriers;
  shiftCount = 2 * margin + 1;
  scanWidth = 2 * margin + carriers;
  weight1 = 1.0f / integration;
  weight2 = 2.0f / integration;
  weight5 = 5.0f / integration;

  decisionDepth = integration / 2;
  decisionRingSize = decisionDepth * shiftCount;
  if (!DspResizeZeroed(decisionRing, decisionRingSize) || !DspResizeZeroed(decisionSnr, decisionRingSize)) {
    Release();
    return -1;
  }
  decisionPos = 0;

  interleaveDepth = depth;
  if (!DspResize(carrierDelay, carrierCount)) {
    Release();
    return -1;
  }
  int h = 0;
  for (int k = 0; k < carrierCount; ++k) {
    carrierDelay[k] = h * scanWidth;
    h += steps[k];
    // One subtraction keeps h within 0 .. depth - 1 as long as each step lies in 0 .. depth.
    if (h >= depth) h -= depth;
  }

  // Delays reach back depth symbols from the newest one, which needs a row of its own.
  pipeLength = (depth + 1) * scanWidth;
  if (!DspResizeZeroed(softPipe, pipeLength) || !DspResize(walshWork, carrierCount) ||
      !DspResizeZeroed(snrStage1, shiftCount) || !DspResizeZeroed(snrStage2, shiftCount)) {
    Release();
    return -1;
  }
  pipePos = 0;
  snrEstimate = 0.f;
  carrierShift = 0;
  decidedChar = 0;
  decidedSnr = 0.f;
  return 0;
}

int MT63decoder::DecodeSymbol(const float* soft) {
  std::memcpy(softPipe + pipePos, soft, static_cast<std::size_t>(scanWidth) * sizeof(float));

  for (int s = 0; s < shiftCount; ++s) {
    for (int k = 0; k < carrierCount; ++k) {
      // Even a carrier with delay 0 is read one symbol behind the row just written.
      int b = pipePos - scanWidth - carrierDelay[k];
      if (b < 0) b += pipeLength;
      // At odd alignments the odd data carriers fall on even soft positions, and their bits are
      // taken one symbol newer. With delay 0 that is the row just written.
      if ((s & 1) && (k & 1)) {
        b += scanWidth;
        if (b >= pipeLength) b -= pipeLength;
      }
      walshWork[k] = softPipe[b + s + k];
    }
    InverseWalshTransform(walshWork, carrierCount);
    const WalshDecision decision = DecideWalsh(walshWork, carrierCount);
    const int code = decision.code;
    const float snr = decision.snr;
    // The smoother takes snr, in which a peak without any noise counts as 0; the ring below keeps
    // decisionSnr.
    TwoStageSmooth(static_cast<double>(snr), snrStage1[s], snrStage2[s], weight1, weight2, weight5);
    decisionRing[decisionPos + s] = static_cast<char>(code);
    decisionSnr[decisionPos + s] = decision.decisionSnr;
  }

  pipePos += scanWidth;
  if (pipePos >= pipeLength) pipePos = 0;
  decisionPos += shiftCount;
  if (decisionPos >= decisionRingSize) decisionPos = 0;

  int best = 0;
  IndexOfMaxDouble(snrStage2, shiftCount, best);
  // decisionPos has already moved on, so it marks the oldest row, which the next call overwrites.
  // With N = 32 the ring has 16 rows and this code was decided 15 symbols ago.
  decidedChar = decisionRing[decisionPos + best];
  decidedSnr = decisionSnr[decisionPos + best];
  snrEstimate = static_cast<float>(snrStage2[best]);
  carrierShift = best - (shiftCount - 1) / 2;
  return 0;
}

int MT63decoder::AlignmentsDecidingAlike(int code, int shift) const {
  const int margin = (shiftCount - 1) / 2;
  int alike = 0;
  for (int s = 0; s < shiftCount; ++s) {
    if (s == shift + margin) continue;
    // The mask drops the sign bit, so with 64 carriers codes 5 and 69 count as alike. The row is
    // the one last output, valid until the next DecodeSymbol.
    if (((decisionRing[decisionPos + s] ^ code) & (carrierCount - 1)) == 0) ++alike;
  }
  return alike;
}

void MT63decoder::FlipSign() {
  for (int i = 0; i < pipeLength; ++i) softPipe[i] = -softPipe[i];
  // Negated values swap the positive and negative peaks, which moves a code by carrierCount (5
  // becomes 69). Peak-to-rms ratios keep their size, so the S/N history stays as it is.
  for (int i = 0; i < decisionRingSize; ++i) decisionRing[i] = static_cast<char>(decisionRing[i] ^ carrierCount);
}

void MT63decoder::Release() {
  DspFree(softPipe);
  softPipe = nullptr;
  DspFree(carrierDelay);
  carrierDelay = nullptr;
  DspFree(walshWork);
  walshWork = nullptr;
  DspFree(snrStage1);
  snrStage1 = nullptr;
  DspFree(snrStage2);
  snrStage2 = nullptr;
  DspFree(decisionRing);
  decisionRing = nullptr;
  DspFree(decisionSnr);
  decisionSnr = nullptr;
  pipeLength = decisionRingSize = 0;
}
