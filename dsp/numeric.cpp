#include "dsp/numeric.h"

#include "dsp/wide_vectors.h"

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

namespace {

// The first index of the smallest (Less = true) or largest value, as the plain
// scan finds it: the first index i whose value no later one beats. Eight
// running extremes over interleaved entries (independent, so they run side by
// side) give the value; the first entry equal to it is the index. A NaN can
// only stand where the plain scan would keep it first or would skip it: when
// one of the eight starting values is not a number, the plain scan decides.
template <bool Less>
[[gnu::always_inline]] inline float IndexOfExtreme(const float* x, int n, int& index) {
  auto beats = [](float a, float b) { return Less ? a < b : a > b; };
  constexpr int kLanes = 8;
  if (n >= 2 * kLanes) {
    float lane[kLanes];
    for (int j = 0; j < kLanes; ++j) lane[j] = x[j];
    int i = kLanes;
    for (; i + kLanes <= n; i += kLanes) {
      for (int j = 0; j < kLanes; ++j) lane[j] = beats(x[i + j], lane[j]) ? x[i + j] : lane[j];
    }
    for (; i < n; ++i) lane[0] = beats(x[i], lane[0]) ? x[i] : lane[0];
    bool numbers = true;
    for (int j = 0; j < kLanes; ++j) numbers = numbers && lane[j] == lane[j];
    if (numbers) {
      float best = lane[0];
      for (int j = 1; j < kLanes; ++j) best = beats(lane[j], best) ? lane[j] : best;
      for (int k = 0; k < n; ++k) {
        if (x[k] == best) {
          index = k;
          return x[k];
        }
      }
    }
  }
  index = 0;
  float best = x[0];
  for (int k = 1; k < n; ++k) {
    if (beats(x[k], best)) {
      best = x[k];
      index = k;
    }
  }
  return best;
}

}  // namespace

DSP_WIDE_VECTORS float IndexOfMin(const float* x, int n, int& index) { return IndexOfExtreme<true>(x, n, index); }

DSP_WIDE_VECTORS float IndexOfMax(const float* x, int n, int& index) { return IndexOfExtreme<false>(x, n, index); }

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
