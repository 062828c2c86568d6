// Helpers of the transmitter's signal tests: whole transmissions and spectra
// measured with the modem's own FFT.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "mt63/mt63tx.h"

namespace txtest {

// The audio of one SendCharacter per byte, appended in order.
inline std::vector<float> Send(MT63tx& tx, const std::string& text) {
  std::vector<float> audio;
  for (unsigned char c : text) {
    tx.SendCharacter(c);
    audio.insert(audio.end(), tx.comb.out.items, tx.comb.out.items + tx.comb.out.count);
  }
  return audio;
}

// Random printable ASCII (32 .. 126).
inline std::string RandomPrintable(std::mt19937_64& rng, int n) {
  std::uniform_int_distribution<int> c(32, 126);
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(c(rng));
  return s;
}

// 4-term Blackman-Harris window (side lobes below -92 dB).
inline double BlackmanHarris(int n, int size) {
  const double x = 2.0 * std::numbers::pi * n / size;
  return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
}

// Power per bin (bin k = k * 8000 / size Hz, k = 0 .. size/2), averaged over
// half-overlapping Blackman-Harris-windowed blocks of `size` samples.
inline std::vector<double> PowerSpectrum(const std::vector<float>& x, int size) {
  r2FFT fft;
  fft.Configure(size);
  std::vector<fcmpx> block(size);
  std::vector<double> power(size / 2 + 1, 0.0);
  int blocks = 0;
  for (std::size_t start = 0; start + size <= x.size(); start += size / 2) {
    for (int n = 0; n < size; ++n) {
      block[fft.bitReversed[n]] = {static_cast<float>(x[start + n] * BlackmanHarris(n, size)), 0.0f};
    }
    fft.Transform(block.data());
    for (int k = 0; k <= size / 2; ++k) power[k] += double(block[k].re) * block[k].re + double(block[k].im) * block[k].im;
    ++blocks;
  }
  for (double& p : power) p /= blocks > 0 ? blocks : 1;
  return power;
}

// Sum of power over the bins whose frequency lies in [lowHz, highHz).
inline double BandPower(const std::vector<double>& power, int size, double lowHz, double highHz) {
  double sum = 0.0;
  for (std::size_t k = 0; k < power.size(); ++k) {
    const double f = k * 8000.0 / size;
    if (f >= lowHz && f < highHz) sum += power[k];
  }
  return sum;
}

inline int BinCount(int size, double lowHz, double highHz) {
  int n = 0;
  for (int k = 0; k <= size / 2; ++k) {
    const double f = k * 8000.0 / size;
    if (f >= lowHz && f < highHz) ++n;
  }
  return n;
}

// Correlation of x[from .. from+count) with e^(-j 2 pi f n / 8000), n absolute.
inline std::complex<double> Correlate(const std::vector<float>& x, std::size_t from, std::size_t count, double f) {
  std::complex<double> z = 0.0;
  for (std::size_t n = from; n < from + count && n < x.size(); ++n) {
    z += double(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * f * double(n) / 8000.0);
  }
  return z;
}

}  // namespace txtest
