// The decoders' pipes after the demodulator's estimate moved: the symbols
// still in them demodulated again from the kept input at the newest timing
// and frequency (MT63rxOptions::refillAfterMove), and the deep pipe turned
// onto the newest frequency and scale (MT63rxOptions::turnPipe).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mt63/rx_demod.h"
#include "signal_helpers.h"

namespace {

constexpr int kN = 32;

// A steady multi-carrier signal at 1000 Hz (carrier bins 128 + 4 k, random
// phases turned by +-1 from symbol to symbol) plus white noise, as complex
// samples: what the demodulator sees of a locked transmission.
std::vector<fcmpx> CarrierStream(int symbols, double offsetBins, uint64_t seed) {
  std::mt19937 gen(static_cast<uint32_t>(seed));
  std::uniform_real_distribution<double> phase(0.0, 2.0 * 3.14159265358979323846);
  std::normal_distribution<double> noise(0.0, 0.2);
  const int length = symbols * 200 + 1024;
  std::vector<fcmpx> s(static_cast<std::size_t>(length));
  std::vector<double> ph(64);
  for (double& p : ph) p = phase(gen);
  for (int n = 0; n < length; ++n) {
    if (n % 200 == 0) {
      for (double& p : ph) p += (gen() & 1) ? 3.14159265358979323846 : 0.0;
    }
    double re = noise(gen), im = noise(gen);
    for (int k = 0; k < 64; ++k) {
      const double a = 2.0 * 3.14159265358979323846 * (128 + 4 * k + offsetBins) * n / 512.0 + ph[k];
      re += 0.1 * std::cos(a);
      im += 0.1 * std::sin(a);
    }
    s[static_cast<std::size_t>(n)] = {static_cast<float>(re), static_cast<float>(im)};
  }
  return s;
}

}  // namespace

// Demodulated again at the estimate the windows were taken with, every
// symbol gives the products and complex values Demodulate gave it: the delay
// rows of the newest N/2 symbols exactly, the older ones as they left the
// delay (their scale and powers are today's, the same on a steady signal).
TEST(Refill, DemodulatingAgainAtTheSameEstimateGivesTheSameValues) {
  constexpr int kSymbols = 160;
  constexpr int kAgain = 60;
  constexpr float kFreq = 0.3f;
  const std::vector<fcmpx> stream = CarrierStream(kSymbols, kFreq, 3);
  RxClassicDemodulator demod;
  ASSERT_EQ(demod.Configure(128, kN, true), 0);
  constexpr int P = RxClassicDemodulator::kPositions;
  std::vector<fcmpx> given(static_cast<std::size_t>(kSymbols * P));
  for (int t = 0; t < kSymbols; ++t) {
    const fcmpx* even = stream.data() + 200 * t;
    demod.Demodulate(even, even + 100, kFreq, 200);
    for (int j = 0; j < P; ++j) given[static_cast<std::size_t>(t * P + j)] = demod.complexValues[j];
  }
  const std::vector<fcmpx> rowsBefore(demod.productHistory.data(), demod.productHistory.data() + demod.productRows * P);
  const std::vector<fcmpx> valuesBefore(demod.symbolHistory.data(), demod.symbolHistory.data() + demod.productRows * P);
  std::vector<fcmpx> product(P), complex(P), scaled(P);
  std::vector<float> soft(P);
  demod.BeginRefill(kFreq, kAgain);
  double worst = 0.0;
  for (int back = kAgain - 1; back >= 0; --back) {
    const int t = kSymbols - 1 - back;
    const fcmpx* even = stream.data() + 200 * t;
    demod.RefillSymbol(even, even + 100, product.data(), complex.data());
    if (back == kAgain - 1) continue;  // only starts the products
    if (back < demod.productRows) {
      const int row = (demod.productRowPos - 1 - back + 2 * demod.productRows) % demod.productRows;
      for (int j = 0; j < P; ++j) {
        const fcmpx p0 = rowsBefore[row * P + j], y0 = valuesBefore[row * P + j];
        EXPECT_NEAR(std::hypot(product[j].re - p0.re, product[j].im - p0.im), 0.0, 1e-4 * (1.0 + std::hypot(p0.re, p0.im)));
        EXPECT_NEAR(std::hypot(complex[j].re - y0.re, complex[j].im - y0.im), 0.0, 1e-4 * (1.0 + std::hypot(y0.re, y0.im)));
      }
    } else {
      // The value that left the delay N/2 symbols after this one.
      demod.RefillPipeValues(product.data(), complex.data(), soft.data(), scaled.data());
      const fcmpx* out = given.data() + (t + demod.productRows) * P;
      double d = 0.0, a = 0.0;
      for (int j = 0; j < P; ++j) {
        d += std::hypot(scaled[j].re - out[j].re, scaled[j].im - out[j].im);
        a += std::hypot(out[j].re, out[j].im);
      }
      worst = std::max(worst, d / a);
    }
  }
  EXPECT_LT(worst, 0.02);
  // Nothing of the demodulator changed.
  for (int i = 0; i < demod.productRows * P; ++i) {
    ASSERT_EQ(demod.productHistory[i].re, rowsBefore[i].re);
    ASSERT_EQ(demod.productHistory[i].im, rowsBefore[i].im);
    ASSERT_EQ(demod.symbolHistory[i].re, valuesBefore[i].re);
    ASSERT_EQ(demod.symbolHistory[i].im, valuesBefore[i].im);
  }
}

// Weak transmissions (seeded) whose lock moved far (the alias check moving
// a lock in the other timing form, a timing shed by tens of samples):
// demodulated again, the pipes hold values of the new estimate at once and
// the text copies; kept, the decoder went on deciding from the old values
// for most of an interleave.
TEST(Refill, WeakTransmissionsAfterALargeMoveCopy) {
  using rxtest::SeededCase;
  for (const SeededCase c : {SeededCase{1000, 1, -10.0, 139}, SeededCase{2000, 1, -7.0, 140}}) {
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(
        c, kN, [](MT63rxOptions& o, bool on) { o.refillAfterMove = on; },
        [](MT63rx& rx, bool on) {
          if (on) {
            EXPECT_GE(rx.Diagnostics().refills, 1);
          } else {
            EXPECT_EQ(rx.Diagnostics().refillTrials, 0);
          }
        });
    EXPECT_GT(cer[0], 0.04) << "the old values kept";
    EXPECT_LT(cer[1], 0.01) << "demodulated again";
  }
}

// Weak transmissions (seeded) whose frequency wandered after the lock: with
// the deep pipe turned onto the newest frequency and scale the references
// compare values of one frequency, and the text copies.
TEST(Refill, TheTurnedPipeCopiesWeakTransmissions) {
  using rxtest::SeededCase;
  for (const SeededCase c : {SeededCase{1000, 0, -10.0, 160}, SeededCase{1000, 0, -10.0, 129}}) {
    SCOPED_TRACE(c.Name());
    const auto cer = rxtest::ShownCerOffAndOn(
        c, kN,
        [](MT63rxOptions& o, bool on) {
          o.turnPipe = on;
          // The finer windows copy these two texts to 0.02 - 0.03 CER without
          // the turn.
          o.fineTiming = false;
        },
        [](MT63rx& rx, bool on) { EXPECT_EQ(rx.Diagnostics().pipeTurns > 0, on); });
    EXPECT_GT(cer[0], 0.04) << "the pipe at the frequencies it was demodulated at";
    EXPECT_LT(cer[1], 0.015) << "turned";
  }
}
