// Small numeric helpers of the modem.
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/cmpx.h"

// out[i] = scale * in[i], formed in double, stored as float.
void Int16ToFloat(const int16_t* in, float* out, int count, double scale);
// Converts into `buffer` (reserved to count; count set). Returns 0, or -1 when
// the buffer cannot grow.
int Int16ToFloat(const int16_t* in, float_buff& buffer, int count, double scale);

// Sum of x[i]^2, accumulated in double; 0 for n = 0.
double SumOfSquares(const float* x, int n);

// Largest re^2 + im^2 over x[0..n-1] (n >= 1); the first index reaching it is
// written to `index` (ties keep the earlier one).
double IndexOfMaxPower(const fcmpx* x, int n, int& index);

// Smallest / largest value over x[0..n-1] (n >= 1), first index on ties.
float IndexOfMin(const float* x, int n, int& index);
float IndexOfMax(const float* x, int n, int& index);
double IndexOfMaxDouble(const double* x, int n, int& index);

// One step of the two-stage smoothing recursion, for an integration length L
// with w1 = 1/L, w2 = 2/L, w5 = 5/L. Both right-hand sides use the states from
// before the step:
//   s1 <- s1 + w2*in - w1*(s1 + s2);   s2 <- s2 + w5*(s1 - s2)
// Unit gain: a constant input v settles both states at v.
inline void TwoStageSmooth(double in, double& s1, double& s2, double w1, double w2, double w5) {
  const double old1 = s1;
  const double old2 = s2;
  s1 = old1 + w2 * in - w1 * (old1 + old2);
  s2 = old2 + w5 * (old1 - old2);
}

inline void TwoStageSmooth(fcmpx in, wide_cmpx& s1, wide_cmpx& s2, double w1, double w2, double w5) {
  TwoStageSmooth(static_cast<double>(in.re), s1.re, s2.re, w1, w2, w5);
  TwoStageSmooth(static_cast<double>(in.im), s1.im, s2.im, w1, w2, w5);
}
