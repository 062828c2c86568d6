#include "dsp/numeric.h"

void Int16ToFloat(const int16_t* in, float* out, int count, double scale) {
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(scale * in[i]);
}

int Int16ToFloat(const int16_t* in, float_buff& buffer, int count, double scale) {
  if (buffer.Reserve(count) < 0) return -1;
  Int16ToFloat(in, buffer.items, count, scale);
  buffer.count = count;
  return 0;
}

double SumOfSquares(const float* x, int n) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

double IndexOfMaxPower(const fcmpx* x, int n, int& index) {
  index = 0;
  double best = static_cast<double>(x[0].re) * x[0].re + static_cast<double>(x[0].im) * x[0].im;
  for (int i = 1; i < n; ++i) {
    const double p = static_cast<double>(x[i].re) * x[i].re + static_cast<double>(x[i].im) * x[i].im;
    if (p > best) {
      best = p;
      index = i;
    }
  }
  return best;
}

float IndexOfMin(const float* x, int n, int& index) {
  index = 0;
  float best = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] < best) {
      best = x[i];
      index = i;
    }
  }
  return best;
}

float IndexOfMax(const float* x, int n, int& index) {
  index = 0;
  float best = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] > best) {
      best = x[i];
      index = i;
    }
  }
  return best;
}

double IndexOfMaxDouble(const double* x, int n, int& index) {
  index = 0;
  double best = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] > best) {
      best = x[i];
      index = i;
    }
  }
  return best;
}
