#include "dsp/quadrature.h"

#include <cstring>

int QuadrSplit::Configure(int newTaps, const float* newShapeI, const float* newShapeQ, int newRate) {
  if (newTaps < 1 || newRate < 1) return -1;
  taps = newTaps;
  shapeI = newShapeI;
  shapeQ = newShapeQ;
  rate = newRate;
  if (pending.Reserve(taps) < 0) return -1;
  std::memset(pending.items, 0, static_cast<std::size_t>(taps) * sizeof(float));
  pending.count = taps;
  return 0;
}

int QuadrSplit::Feed(const float_buff& in) {
  const int n = in.count;
  if (pending.Reserve(pending.count + n) < 0) return -1;
  if (n > 0) std::memcpy(pending.items + pending.count, in.items, static_cast<std::size_t>(n) * sizeof(float));
  pending.count += n;
  if (out.Reserve(n / rate + 2) < 0) return -1;
  int produced = 0;
  int pos = 0;
  for (; pos < pending.count - taps; pos += rate) {
    const float* x = pending.items + pos;
    double re = 0.0;
    double im = 0.0;
    for (int k = 0; k < taps; ++k) {
      re += static_cast<double>(x[k]) * shapeI[k];
      im += static_cast<double>(x[k]) * shapeQ[k];
    }
    out.items[produced++] = {static_cast<float>(re), static_cast<float>(im)};
  }
  const int rest = pending.count - pos;
  if (rest > 0) std::memmove(pending.items, pending.items + pos, static_cast<std::size_t>(rest) * sizeof(float));
  pending.count = rest;
  out.count = produced;
  return 0;
}

void QuadrSplit::Release() {
  pending.Release();
  out.Release();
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
  shapeI = newShapeI;
  shapeQ = newShapeQ;
  rate = newRate;
  return 0;
}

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
