// Quadrature split (real audio -> complex baseband) and combine (back).
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/cmpx.h"

// Correlates real audio with the complex table I + jQ and keeps one output per
// `rate` input samples: the band of positive frequencies the tables pass, as
// complex samples at 1/rate of the input rate.
class QuadrSplit {
 public:
  fcmpx_buff out;                 // complex output of the last Feed
  int32_t taps = 0;               // L: filter length
  GrowBuffer<double> pending;     // input not yet consumed, oldest first (exact copies)
  const float* shapeI = nullptr;  // L floats each, borrowed
  const float* shapeQ = nullptr;
  bool shapesBorrowed = true;
  int32_t rate = 1;               // R: decimation factor
  wide_cmpx* tapPairs = nullptr;  // entry k: (shapeI[k], shapeQ[k]), side by side

  QuadrSplit() = default;
  QuadrSplit(const QuadrSplit&) = delete;
  QuadrSplit& operator=(const QuadrSplit&) = delete;
  ~QuadrSplit() { Release(); }

  // taps >= 1, rate >= 1; the tables must outlive the configuration. Starts
  // over L zeros of history. Returns 0, or -1.
  int Configure(int newTaps, const float* newShapeI, const float* newShapeQ, int newRate);

  // Consumes real samples; out receives about in.count / rate complex samples.
  // Returns 0, or -1 when a buffer cannot grow (its history is then lost).
  int Feed(const float_buff& in);

  void Release();
};

// Interpolates complex samples by `rate` into the band the tables pass and
// delivers real audio: a polyphase filter over a circular accumulator.
class QuadrComb {
 public:
  float_buff out;                 // real output of the last Feed
  int32_t taps = 0;               // L, a multiple of rate
  double* accum = nullptr;        // L output samples still being built
  int32_t pos = 0;                // read position in accum (0 .. L)
  const float* shapeI = nullptr;  // L floats each, borrowed
  const float* shapeQ = nullptr;
  bool shapesBorrowed = true;
  int32_t rate = 1;               // R: interpolation factor

  QuadrComb() = default;
  QuadrComb(const QuadrComb&) = delete;
  QuadrComb& operator=(const QuadrComb&) = delete;
  ~QuadrComb() { Release(); }

  int Configure(int newTaps, const float* newShapeI, const float* newShapeQ, int newRate);

  // Produces exactly in.count * rate real samples in out. Returns 0, or -1.
  int Feed(const fcmpx_buff& in);

  void Release();
};
