/*
 * Degrades audio in memory for receiver tests with leading silence, a frequency shift and noise at
 * a chosen ratio. AddNoise takes the signal power from its caller, so MeanPower belongs on the
 * bare signal, before silence lowers the mean.
 */
#include "channel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace conformance {

double MeanPower(const std::vector<float>& x, size_t from, size_t to) {
  // The default end is the largest size_t, cut here to the length; an empty range gives 0 instead
  // of dividing by zero.
  to = std::min(to, x.size());
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (size_t t = from; t < to; ++t) sum += static_cast<double>(x[t]) * x[t];
  return sum / static_cast<double>(to - from);
}

std::vector<float> ShiftFrequency(const std::vector<float>& x, double hz) {
  constexpr int kTaps = 255;
  constexpr int kMid = kTaps / 2;
  std::vector<double> h(kTaps, 0.0);
  for (int n = 0; n < kTaps; ++n) {
    const int d = n - kMid;
    // A Hilbert filter has zero weight at even distances from its centre, and skipping d = 0 keeps
    // the division below defined.
    if (d % 2 == 0) continue;
    const double blackman = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * n / (kTaps - 1)) +
                            0.08 * std::cos(4 * std::numbers::pi * n / (kTaps - 1));
    h[n] = 2.0 / (std::numbers::pi * d) * blackman;
  }
  std::vector<float> y(x.size());
  for (size_t t = 0; t < x.size(); ++t) {
    // Quadrature component at t: the Hilbert filter centred on t.
    double q = 0.0;
    for (int n = 0; n < kTaps; ++n) {
      // Adding kMid cancels the filter's 127-sample delay, so q lines up with x[t].
      const long src = static_cast<long>(t) + kMid - n;
      if (src < 0 || src >= static_cast<long>(x.size())) continue;
      q += h[n] * x[src];
    }
    const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(t) / 8000.0;
    y[t] = static_cast<float>(x[t] * std::cos(angle) - q * std::sin(angle));
  }
  return y;
}

void AddNoise(std::vector<float>& x, double signalPower, double snrDb, uint64_t seed) {
  // White noise of variance v puts 3000 / 4000 of its power into 3000 Hz.
  const double noiseIn3k = signalPower / std::pow(10.0, snrDb / 10.0);
  const double sigma = std::sqrt(noiseIn3k / 0.75);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  for (float& s : x) s = static_cast<float>(s + gauss(rng));
}

std::vector<float> WithSilence(const std::vector<float>& x, size_t samples) {
  std::vector<float> y(samples, 0.0f);
  y.insert(y.end(), x.begin(), x.end());
  return y;
}

}  // namespace conformance
