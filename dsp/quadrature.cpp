/*
 * Turns real audio into decimated complex samples by correlating it with a pair of tap tables, and
 * turns complex samples back into real audio by adding scaled copies of such tables into a ring.
 * Both directions carry state between Feed calls, unconsumed input in one and unfinished output
 * sums in the other, so a stream may be cut into calls of differing size but must be fed in order.
 * Configure must succeed before Feed and starts that state from zeros.
 */
#include "dsp/quadrature.h"

#include <cstring>

int QuadrSplit::Configure(int newTaps, const float* newShapeI, const float* newShapeQ, int newRate) {
  if (newTaps < 1 || newRate < 1) return -1;
  if (!DspResize(tapPairs, newTaps)) {
    Release();
    return -1;
  }
  taps = newTaps;
  shapeI = newShapeI;
  shapeQ = newShapeQ;
  rate = newRate;
  for (int k = 0; k < taps; ++k) tapPairs[k] = {shapeI[k], shapeQ[k]};
  if (pending.Reserve(taps) < 0) return -1;
  for (int k = 0; k < taps; ++k) pending.items[k] = 0.0;
  pending.count = taps;
  return 0;
}

int QuadrSplit::Feed(const float_buff& in) {
  const int n = in.count;
  if (pending.Reserve(pending.count + n) < 0) return -1;
  double* history = pending.items;
  for (int i = 0; i < n; ++i) history[pending.count + i] = in.items[i];
  pending.count += n;
  // At most taps samples are carried over, so a call starts at most n / rate + 1 outputs, rounding
  // included.
  if (out.Reserve(n / rate + 2) < 0) return -1;
  int produced = 0;
  int pos = 0;
  const int end = pending.count - taps;  // outputs start at pos < end
  const wide_cmpx* h = tapPairs;
  // Four outputs side by side: each one's sums run over the taps in order,
  // as for a single output (products of the float values, formed in
  // double), while the four chains of additions overlap.
  for (; pos + 3 * rate < end; pos += 4 * rate) {
    const double* x0 = history + pos;
    const double* x1 = x0 + rate;
    const double* x2 = x1 + rate;
    const double* x3 = x2 + rate;
    double re0 = 0.0, re1 = 0.0, re2 = 0.0, re3 = 0.0;
    double im0 = 0.0, im1 = 0.0, im2 = 0.0, im3 = 0.0;
    for (int k = 0; k < taps; ++k) {
      const wide_cmpx t = h[k];
      re0 += x0[k] * t.re;
      im0 += x0[k] * t.im;
      re1 += x1[k] * t.re;
      im1 += x1[k] * t.im;
      re2 += x2[k] * t.re;
      im2 += x2[k] * t.im;
      re3 += x3[k] * t.re;
      im3 += x3[k] * t.im;
    }
    out.items[produced++] = {static_cast<float>(re0), static_cast<float>(im0)};
    out.items[produced++] = {static_cast<float>(re1), static_cast<float>(im1)};
    out.items[produced++] = {static_cast<float>(re2), static_cast<float>(im2)};
    out.items[produced++] = {static_cast<float>(re3), static_cast<float>(im3)};
  }
  // Takes the up to three outputs left over, adding in the same tap order as above.
  for (; pos < end; pos += rate) {
    const double* x = history + pos;
    double re = 0.0;
    double im = 0.0;
    for (int k = 0; k < taps; ++k) {
      re += x[k] * h[k].re;
      im += x[k] * h[k].im;
    }
    out.items[produced++] = {static_cast<float>(re), static_cast<float>(im)};
  }
  // Samples from pos on are needed again by the next call. With taps 4, rate 2 and 5 samples fed
  // after Configure, pending holds 9, outputs start at 0, 2 and 4, and the last 3 samples are
  // kept.
  const int rest = pending.count - pos;
  if (rest > 0) std::memmove(history, history + pos, static_cast<std::size_t>(rest) * sizeof(double));
  pending.count = rest;
  out.count = produced;
  return 0;
}

void QuadrSplit::Release() {
  pending.Release();
  out.Release();
  DspFree(tapPairs);
  tapPairs = nullptr;
}

int QuadrComb::Configure(int newTaps, const float* newShapeI, const float* newShapeQ, int newRate) {
  if (newTaps < 1 || newRate < 1) return -1;
  void* grown = DspRealloc(accum, static_cast<std::size_t>(newTaps) * sizeof(double));
  if (grown == nullptr) {
    DspFree(accum);
    accum = nullptr;
    taps = 0;
    return -1;
  }
  accum = static_cast<double*>(grown);
  taps = newTaps;
  for (int k = 0; k < taps; ++k) accum[k] = 0.0;
  pos = 0;
  // Only the pointers are kept and Feed reads through them, so both tables must stay valid as long
  // as this configuration is used.
  shapeI = newShapeI;
  shapeQ = newShapeQ;
  rate = newRate;
  return 0;
}

// Each input adds all its taps to the ring, tap 0 at pos, and then the rate oldest sums are
// complete and leave. With taps 4 and rate 2, the second input starts at slot 2, where tap 2 of
// the first input already lies.
int QuadrComb::Feed(const fcmpx_buff& in) {
  const int n = in.count;
  if (out.Reserve(n * rate) < 0) return -1;
  int written = 0;
  for (int j = 0; j < n; ++j) {
    const double re = in.items[j].re;
    const double im = in.items[j].im;
    if (pos >= taps) pos = 0;
    // Walk from pos to the end of the ring, then from its start up to pos.
    int k = 0;
    for (int c = pos; c < taps; ++c, ++k) accum[c] += shapeI[k] * re + shapeQ[k] * im;
    for (int c = 0; c < pos; ++c, ++k) accum[c] += shapeI[k] * re + shapeQ[k] * im;
    for (int r = 0; r < rate; ++r) {
      out.items[written++] = static_cast<float>(accum[pos]);
      // The emptied slot becomes the far end of the ring for the next input, so it must start from
      // zero.
      accum[pos] = 0.0;
      if (++pos >= taps) pos = 0;
    }
  }
  out.count = written;
  return 0;
}

void QuadrComb::Release() {
  DspFree(accum);
  accum = nullptr;
  taps = 0;
  pos = 0;
  out.Release();
}
