// The transmitter's output as a signal: level, spectrum, keying, identification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "dsp/quadrature.h"
#include "mt63/tables.h"
#include "signal_helpers.h"

namespace {

using namespace txtest;

class TxSignal : public ::testing::TestWithParam<int> {};

// A long run of random printable text: RMS about 0.167 of full scale, typical
// peaks about 0.75, within full scale nearly always.
TEST_P(TxSignal, LevelOfRandomText) {
  const int bandwidth = GetParam();
  const uint64_t seed = 20240611 + bandwidth;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  MT63tx tx;
  tx.Seed(seed);
  ASSERT_EQ(tx.Configure(bandwidth, 1, nullptr), 0);
  const std::vector<float> audio = Send(tx, RandomPrintable(rng, 600));
  const std::size_t skip = 3 * tx.SymbolSamples();  // the window's ramp-up
  double sum = 0.0;
  std::vector<float> magnitude;
  for (std::size_t i = skip; i < audio.size(); ++i) {
    sum += double(audio[i]) * audio[i];
    magnitude.push_back(std::fabs(audio[i]));
  }
  const double rms = std::sqrt(sum / magnitude.size());
  // Peak of each stretch of ten symbols, then their median: the typical peak.
  std::vector<float> peaks;
  const std::size_t stretch = 10 * tx.SymbolSamples();
  for (std::size_t s = 0; s + stretch <= magnitude.size(); s += stretch) {
    peaks.push_back(*std::max_element(magnitude.begin() + s, magnitude.begin() + s + stretch));
  }
  std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
  const float typicalPeak = peaks[peaks.size() / 2];
  std::size_t beyond = 0;
  for (float m : magnitude) beyond += m >= 1.0f;
  std::printf("bandwidth %d: rms %.4f, typical peak %.3f, max %.3f, samples at full scale %zu of %zu\n",
              bandwidth, rms, typicalPeak, *std::max_element(magnitude.begin(), magnitude.end()), beyond,
              magnitude.size());
  EXPECT_NEAR(rms, 0.167, 0.012);
  EXPECT_GT(typicalPeak, 0.55f);
  EXPECT_LT(typicalPeak, 0.9f);
  EXPECT_LT(beyond, magnitude.size() / 10000 + 1);
}

// Without identification: > 99 % of the power between 500 and 500 + bandwidth
// Hz; power density below 400 Hz and above 600 + bandwidth Hz more than 60 dB
// below the in-band density.
TEST_P(TxSignal, SpectrumStaysInTheBand) {
  const int bandwidth = GetParam();
  const uint64_t seed = 77 + bandwidth;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  MT63tx tx;
  tx.Seed(seed);
  ASSERT_EQ(tx.Configure(bandwidth, 0, nullptr), 0);
  std::vector<float> audio = Send(tx, RandomPrintable(rng, 300));
  audio.erase(audio.begin(), audio.begin() + 3 * tx.SymbolSamples());
  constexpr int kSize = 4096;
  const std::vector<double> p = PowerSpectrum(audio, kSize);
  const double total = BandPower(p, kSize, 0, 4001);
  const double inBand = BandPower(p, kSize, 500, 500 + bandwidth);
  const double inDensity = inBand / BinCount(kSize, 500, 500 + bandwidth);
  const double lowDensity = BandPower(p, kSize, 0, 400) / BinCount(kSize, 0, 400);
  const double highDensity = BandPower(p, kSize, 600 + bandwidth, 4001) / BinCount(kSize, 600 + bandwidth, 4001);
  double worstBin = 0.0;
  for (int k = 0; k <= kSize / 2; ++k) {
    const double f = k * 8000.0 / kSize;
    if (f < 400 || f >= 600 + bandwidth) worstBin = std::max(worstBin, p[k]);
  }
  std::printf("bandwidth %d: in band %.4f %%, below 400 Hz %.1f dB, above %d Hz %.1f dB, worst bin %.1f dB\n",
              bandwidth, 100 * inBand / total, 10 * std::log10(lowDensity / inDensity), 600 + bandwidth,
              10 * std::log10(highDensity / inDensity), 10 * std::log10(worstBin / inDensity));
  EXPECT_GT(inBand / total, 0.99);
  EXPECT_LT(10 * std::log10(lowDensity / inDensity), -60.0);
  EXPECT_LT(10 * std::log10(highDensity / inDensity), -60.0);
}

// Phase turn of every carrier from one symbol to the next, beyond the turn of a
// steady tone at its bin, measured as a receiver would: the audio back to the
// internal rate through QuadrSplit, 512-point transforms weighted by the symbol
// window, one symbol apart. Entry [k][i]: symbol k, carrier i, in radians.
std::vector<std::vector<double>> PhaseSteps(const std::vector<float>& audio, int bandwidth, int symbols) {
  const MT63ModeParams* mode = MT63Mode(bandwidth);
  QuadrSplit split;
  split.Configure(mode->bandTaps, mode->bandShapeI, mode->bandShapeQ, mode->rate);
  float_buff in;
  in.Reserve(static_cast<int>(audio.size()));
  std::copy(audio.begin(), audio.end(), in.items);
  in.count = static_cast<int>(audio.size());
  split.Feed(in);
  r2FFT fft;
  fft.Configure(512);
  const float* w = SymbolWindow();
  std::vector<fcmpx> block(512);
  // A transmitted block that starts at internal sample t reaches the splitter's
  // output at t + taps / rate (half the band filter's length each way). Each
  // carrier is analysed with the window aligned on the blocks of its parity.
  const int delay = mode->bandTaps / mode->rate;
  const int total = static_cast<int>(audio.size()) / mode->symbolSamples;
  std::vector<std::vector<std::complex<double>>> values;
  for (int k = 0; k <= symbols; ++k) {
    std::vector<std::complex<double>> v(64);
    for (int parity = 0; parity < 2; ++parity) {
      const int start = (total - 4 - symbols + k) * 200 + 100 * parity + delay;
      for (int n = 0; n < 512; ++n) {
        const fcmpx z = split.out.items[start + n];
        block[fft.bitReversed[n]] = {z.re * w[n], z.im * w[n]};
      }
      fft.Transform(block.data());
      for (int i = parity; i < 64; i += 2) {
        const fcmpx x = block[mode->firstCarrierBin + 4 * i];
        v[i] = {x.re, x.im};
      }
    }
    values.push_back(v);
  }
  std::vector<std::vector<double>> steps;
  for (int k = 0; k < symbols; ++k) {
    std::vector<double> row;
    for (int i = 0; i < 64; ++i) {
      const double steady = 2.0 * std::numbers::pi * ((mode->firstCarrierBin + 4 * i) * 200 % 512) / 512.0;
      row.push_back(std::arg(values[k + 1][i] / values[k][i] * std::polar(1.0, -steady)));
    }
    steps.push_back(row);
  }
  return steps;
}

// After one interleave depth of code 64 every carrier's bit is 1 and the
// output is 64 steady tones: the audio repeats exactly after 16 symbols (every
// carrier bin is a multiple of 4, so 3200 internal samples hold whole turns of
// all of them) and no carrier turns beyond a steady tone. With code 0 every
// carrier reverses each symbol.
TEST_P(TxSignal, SteadyTonesAndReversals) {
  const int bandwidth = GetParam();
  constexpr int kSymbols = 20;
  for (int longInterleave : {0, 1}) {
    MT63tx steady, reversing;
    steady.Seed(5);
    reversing.Seed(5);
    ASSERT_EQ(steady.Configure(bandwidth, longInterleave, nullptr), 0);
    ASSERT_EQ(reversing.Configure(bandwidth, longInterleave, nullptr), 0);
    // The pipe's random fill, then the window's length, then the stretch measured.
    const std::size_t symbols = steady.interleaveDepth + 3 + kSymbols;
    const std::vector<float> a = Send(steady, std::string(symbols, '\x40'));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(steady.encoder.bits[i], 1) << i;
    const std::vector<float> b = Send(reversing, std::string(symbols, '\0'));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(reversing.encoder.bits[i], 0) << i;

    const std::size_t period = 16 * steady.SymbolSamples();
    const std::size_t from = a.size() - (kSymbols - 2) * steady.SymbolSamples();
    double worst = 0.0;
    for (std::size_t n = from; n + period < a.size(); ++n) worst = std::max(worst, double(std::fabs(a[n + period] - a[n])));
    EXPECT_LT(worst, 1e-4) << "bandwidth " << bandwidth << " depth " << steady.interleaveDepth;

    double steadyWorst = 0.0;
    double reversingWorst = 0.0;
    for (const auto& row : PhaseSteps(a, bandwidth, 6)) {
      for (double d : row) steadyWorst = std::max(steadyWorst, std::fabs(d));
    }
    for (const auto& row : PhaseSteps(b, bandwidth, 6)) {
      for (double d : row) reversingWorst = std::max(reversingWorst, std::numbers::pi - std::fabs(d));
    }
    std::printf("bandwidth %d depth %d: 16-symbol repeat within %.2g; phase step off by at most %.3f rad (code 64), "
                "%.3f rad from a half turn (code 0)\n",
                bandwidth, steady.interleaveDepth, worst, steadyWorst, reversingWorst);
    EXPECT_LT(steadyWorst, 0.05);
    EXPECT_LT(reversingWorst, 0.05);
  }
}

// Identification "E" (key up, down, up, up): the tone at cwBin, found as the
// difference from the same transmission without identification, is keyed one
// symbol in four and keeps one continuous phase across the gaps.
TEST_P(TxSignal, IdentificationToneE) {
  const int bandwidth = GetParam();
  constexpr int kSymbols = 48;
  MT63tx with, without;
  with.Seed(11);
  without.Seed(11);
  ASSERT_EQ(with.Configure(bandwidth, 1, "E"), 0);
  ASSERT_EQ(without.Configure(bandwidth, 1, nullptr), 0);
  const double f = with.cwBin * (8000.0 / with.interpolation) / 512.0;
  EXPECT_EQ(f, bandwidth == 500 ? 484.375 : bandwidth == 1000 ? 468.75 : 437.5);
  const std::string text = "identification tone test, keyed with the letter E";
  const std::vector<float> a = Send(with, text.substr(0, kSymbols));
  const std::vector<float> b = Send(without, text.substr(0, kSymbols));
  ASSERT_EQ(a.size(), b.size());
  std::vector<float> d(a.size());
  for (std::size_t n = 0; n < a.size(); ++n) d[n] = a[n] - b[n];

  const std::size_t S = with.SymbolSamples();
  std::vector<double> energy;
  for (std::size_t k = 0; k < kSymbols; ++k) {
    double e = 0.0;
    for (std::size_t n = k * S; n < (k + 1) * S; ++n) e += double(d[n]) * d[n];
    energy.push_back(e);
  }
  const double peak = *std::max_element(energy.begin() + 4, energy.end());
  std::vector<std::size_t> loud;
  for (std::size_t k = 4; k < kSymbols; ++k) {
    if (energy[k] > 0.5 * peak) loud.push_back(k);
  }
  ASSERT_GE(loud.size(), 8u);
  for (std::size_t j = 1; j < loud.size(); ++j) EXPECT_EQ(loud[j] - loud[j - 1], 4u) << "symbol " << loud[j];
  double quietest = peak;
  for (std::size_t k = loud[0]; k < kSymbols; k += 4) quietest = std::min(quietest, energy[k + 2 < kSymbols ? k + 2 : k]);
  EXPECT_LT(quietest, 0.02 * peak);

  // One phase for every keyed element, against a reference in absolute time.
  std::vector<std::complex<double>> z;
  for (std::size_t k : loud) {
    if ((k + 2) * S > d.size()) break;
    z.push_back(Correlate(d, (k - 1) * S, 3 * S, f));
  }
  double worst = 0.0;
  for (const auto& v : z) worst = std::max(worst, std::fabs(std::arg(v / z[0])));
  std::printf("bandwidth %d: tone at %.3f Hz keyed every 4th symbol, %zu elements, phase within %.4f rad\n", bandwidth,
              f, z.size(), worst);
  EXPECT_LT(worst, 0.05);
  // Four times a carrier's amplitude in the FFT; about 0.22 of full scale on the air.
  const double amplitude = 2.0 * std::abs(Correlate(d, loud[2] * S, S, f)) / S;
  EXPECT_GT(amplitude, 0.15);
  EXPECT_LT(amplitude, 0.3);
}

// An identification started in the middle of a transmission adds only its
// tone: every sample before it is unchanged, the carriers go on as before,
// and the tone is keyed from the next symbol exactly as an identification
// configured from the start would key it.
TEST_P(TxSignal, IdentificationStartedMidStream) {
  const int bandwidth = GetParam();
  constexpr int kSymbols = 64;
  constexpr int kStart = 20;
  const std::string text =
      "the text keeps flowing while the Morse identification joins it halfway";
  auto energies = [&](const std::vector<float>& a, const std::vector<float>& b, std::size_t S) {
    std::vector<double> e(kSymbols, 0.0);
    for (std::size_t k = 0; k < kSymbols; ++k) {
      for (std::size_t n = k * S; n < (k + 1) * S; ++n) e[k] += double(a[n] - b[n]) * (a[n] - b[n]);
    }
    return e;
  };

  MT63tx late, plain;
  late.Seed(5);
  plain.Seed(5);
  ASSERT_EQ(late.Configure(bandwidth, 1, nullptr), 0);
  ASSERT_EQ(plain.Configure(bandwidth, 1, nullptr), 0);
  std::vector<float> a = Send(late, text.substr(0, kStart));
  std::vector<float> b = Send(plain, text.substr(0, kStart));
  ASSERT_EQ(late.StartIdentification("EE"), 0);
  const std::vector<float> a2 = Send(late, text.substr(kStart, kSymbols - kStart));
  const std::vector<float> b2 = Send(plain, text.substr(kStart, kSymbols - kStart));
  a.insert(a.end(), a2.begin(), a2.end());
  b.insert(b.end(), b2.begin(), b2.end());
  const std::size_t S = late.SymbolSamples();
  const std::vector<double> mid = energies(a, b, S);

  // The same identification configured from the start, as a reference.
  MT63tx early, plain2;
  early.Seed(5);
  plain2.Seed(5);
  ASSERT_EQ(early.Configure(bandwidth, 1, "EE"), 0);
  ASSERT_EQ(plain2.Configure(bandwidth, 1, nullptr), 0);
  const std::vector<double> ref = energies(Send(early, text.substr(0, kSymbols)), Send(plain2, text.substr(0, kSymbols)), S);

  for (int k = 0; k < kStart; ++k) EXPECT_EQ(mid[k], 0.0) << "symbol " << k;
  const double peak = *std::max_element(ref.begin(), ref.end());
  ASSERT_GT(peak, 0.0);
  for (int j = 0; kStart + j < kSymbols; ++j) {
    EXPECT_NEAR(mid[kStart + j], ref[j], 0.05 * peak) << "symbol " << kStart + j;
  }
  // The difference is the tone alone: its power sits at the identification's
  // frequency, within the keying's sidebands (a few times the symbol rate).
  std::vector<float> d(a.size());
  for (std::size_t n = 0; n < a.size(); ++n) d[n] = a[n] - b[n];
  const double f = late.cwBin * (8000.0 / late.interpolation) / 512.0;
  const std::vector<double> power = PowerSpectrum(d, 1024);
  // The measuring window's own main lobe spans about 30 Hz.
  const double keying = std::max(3.0 * 8000.0 / S, 40.0);
  EXPECT_GT(BandPower(power, 1024, f - keying, f + keying), 0.99 * BandPower(power, 1024, 0, 4000));
  EXPECT_LT(BandPower(power, 1024, f + keying, 4000), 0.005 * BandPower(power, 1024, 0, 4000));

  // Refused without a text or a configuration; the next Configure drops it.
  EXPECT_EQ(late.StartIdentification(""), -1);
  EXPECT_EQ(late.StartIdentification(nullptr), -1);
  MT63tx unconfigured;
  EXPECT_EQ(unconfigured.StartIdentification("E"), -1);
  ASSERT_EQ(late.Configure(bandwidth, 1, nullptr), 0);
  EXPECT_EQ(late.cwText, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Bandwidths, TxSignal, ::testing::Values(500, 1000, 2000));

}  // namespace
