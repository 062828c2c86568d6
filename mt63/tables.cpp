/*
 * Computes the constant tables of the modem on first use: the symbol window, three band filter
 * pairs, the interleave steps and the parameters of the three modes. The accessors all go through
 * AllTables, whose single static object builds the tables in its constructor. The modes hold
 * pointers into the filter arrays of that same object, so it must stay where it was built.
 */
#include "mt63/tables.h"

#include <array>
#include <cmath>
#include <numbers>

const double kSymbolWindowCoefficients[12] = {
    0.248782749,   0.416434388,     0.210798979,    0.0459663119,   0.0344826591,    0.0436773665,
    0.0109545823, -0.00458114978, -0.00512450384, -0.00109469461, 0.000100534166, -0.000407222506,
};

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct BandShapeRule {
  int taps;
  int rate;
  int firstFull;  // bins m = firstFull .. lastFull have response 1
  int lastFull;
  double below[3];  // responses of m = firstFull-3 .. firstFull-1
  double above[3];  // responses of m = lastFull+1 .. lastFull+3
};

// With 128 taps at 8000 Hz a bin is 62.5 Hz wide, so bins 8 to 16 pass 500 to 1000 Hz.
constexpr BandShapeRule kBand500{128, 8, 8, 16, {0.029777, 0.267834, 0.737592}, {0.734754, 0.264983, 0.029212}};
constexpr BandShapeRule kBand1000{64, 4, 4, 12, {0.097087, 0.465053, 0.876915}, {0.698617, 0.231342, 0.022961}};
constexpr BandShapeRule kBand2000{64, 2, 4, 20, {0.055383, 0.340399, 0.785681}, {0.719343, 0.249147, 0.025862}};

struct BandPair {
  std::array<float, 128> i{};
  std::array<float, 128> q{};
};

BandPair MakeBand(const BandShapeRule& band) {
  std::array<double, 128> response{};
  for (int m = band.firstFull; m <= band.lastFull; ++m) response[m] = 1.0;
  for (int t = 0; t < 3; ++t) {
    response[band.firstFull - 3 + t] = band.below[t];
    response[band.lastFull + 1 + t] = band.above[t];
  }
  const int L = band.taps;
  const int c = L / 2;
  const double gain = band.rate / (std::numbers::sqrt2 * L);
  BandPair pair;
  for (int k = 0; k < L; ++k) {
    double si = 0.0;
    double sq = 0.0;
    for (int m = 0; m < L; ++m) {
      if (response[m] == 0.0) continue;
      const double angle = kTwoPi * m * (k - c) / L;
      si += response[m] * std::cos(angle);
      sq += response[m] * std::sin(angle);
    }
    pair.i[k] = static_cast<float>(gain * si);
    pair.q[k] = static_cast<float>(-gain * sq);
  }
  return pair;
}

struct Tables {
  std::array<float, kFftLen> window{};
  BandPair band500 = MakeBand(kBand500);
  BandPair band1000 = MakeBand(kBand1000);
  BandPair band2000 = MakeBand(kBand2000);
  std::array<int, kCarrierCount> shortSteps{};
  std::array<int, kCarrierCount> longSteps{};
  MT63ModeParams modes[3]{};

  Tables() {
    for (int k = 0; k < kFftLen; ++k) {
      double w = 0.0;
      // At k = 256 each cosine is 1, so the peak is the sum of the coefficients, about 1.0.
      for (int m = 0; m < 12; ++m) w += kSymbolWindowCoefficients[m] * std::cos(kTwoPi * m * (k - 256) / kFftLen);
      window[k] = static_cast<float>(w);
    }
    for (int i = 0; i < kCarrierCount; ++i) {
      shortSteps[i] = 4 + (i % 4);
      longSteps[i] = (i + 1) % 64;
    }
    // The columns depend on each other: symbolSamples is kSymbolLen times rate (200 * 8 = 1600),
    // and cwBin lies 8 bins below firstCarrierBin (256 - 8 = 248).
    modes[0] = {500, 8, 256, 128, band500.i.data(), band500.q.data(), 1600, 248};
    modes[1] = {1000, 4, 128, 64, band1000.i.data(), band1000.q.data(), 800, 120};
    modes[2] = {2000, 2, 64, 64, band2000.i.data(), band2000.q.data(), 400, 56};
  }
};

const Tables& AllTables() {
  // A function-local static is built once even when several threads make the first call.
  static const Tables tables;
  return tables;
}

}  // namespace

const MT63ModeParams* MT63Mode(int bandwidth) {
  for (const MT63ModeParams& m : AllTables().modes) {
    if (m.bandwidth == bandwidth) return &m;
  }
  return nullptr;
}

const float* SymbolWindow() { return AllTables().window.data(); }
const float* BandShape500I() { return AllTables().band500.i.data(); }
const float* BandShape500Q() { return AllTables().band500.q.data(); }
const float* BandShape1000I() { return AllTables().band1000.i.data(); }
const float* BandShape1000Q() { return AllTables().band1000.q.data(); }
const float* BandShape2000I() { return AllTables().band2000.i.data(); }
const float* BandShape2000Q() { return AllTables().band2000.q.data(); }
const int* ShortInterleaveSteps() { return AllTables().shortSteps.data(); }
const int* LongInterleaveSteps() { return AllTables().longSteps.data(); }
