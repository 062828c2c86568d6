// The transmitter's audio measured by the independent analyser: carrier bits
// and text, carrier frequencies, symbol timing and the odd carriers' half
// symbol, levels, and the identification tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analyser.h"
#include "mt63/mt63tx.h"

namespace conformance {
namespace {

struct ModeCase {
  int bandwidth;
  bool longInterleave;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.bandwidth << (c.longInterleave ? "L" : "S"); }

std::string ModeName(const ::testing::TestParamInfo<ModeCase>& info) {
  return std::to_string(info.param.bandwidth) + (info.param.longInterleave ? "L" : "S");
}

std::string Printable(uint64_t seed, int length) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> c(32, 126);
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(c(rng));
  return s;
}

// The audio of `text` as the station sends it: one symbol per character,
// interleaveDepth symbols of code 0, a jam symbol and the window tail.
std::vector<float> Transmit(MT63tx& tx, const std::string& text) {
  std::vector<float> audio;
  auto take = [&] { audio.insert(audio.end(), tx.comb.out.items, tx.comb.out.items + tx.comb.out.count); };
  for (unsigned char ch : text) {
    tx.SendCharacter(ch);
    take();
  }
  for (int n = 0; n < tx.interleaveDepth; ++n) {
    tx.SendCharacter(0);
    take();
  }
  tx.SendJamSymbol();
  take();
  tx.FlushTail();
  take();
  return audio;
}

constexpr double kDeg = 180.0 / std::numbers::pi;

class AnalyserModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AnalyserModes, CarrierBitsGiveBackTheText) {
  const ModeCase c = GetParam();
  const uint64_t seed = 77 + c.bandwidth + c.longInterleave;
  SCOPED_TRACE("seed " + std::to_string(seed));
  MT63tx tx;
  tx.Seed(seed);
  ASSERT_EQ(tx.Configure(c.bandwidth, c.longInterleave, nullptr), 0);
  const std::string text = Printable(seed, 48);
  const std::vector<float> audio = Transmit(tx, text);
  const Analyser an(c.bandwidth, c.longInterleave);
  const int symbols = static_cast<int>(text.size()) + an.mode().depth;
  const Analysis a = an.Analyse(audio, symbols, static_cast<int>(text.size()));
  EXPECT_EQ(a.text, text);
  EXPECT_EQ(a.maxDistance, 0);
  double worstHz = 0.0;
  for (double e : a.freqErrorHz) worstHz = std::max(worstHz, std::abs(e));
  std::printf("phase error max %.2f deg, rms %.2f deg; carrier frequency error max %.4f Hz\n",
              a.maxPhaseError * kDeg, a.rmsPhaseError * kDeg, worstHz);
  EXPECT_LT(a.maxPhaseError * kDeg, 20.0);
  EXPECT_LT(worstHz, 0.002 * an.mode().SpacingHz());
}

TEST_P(AnalyserModes, OddCarriersStepHalfASymbolAfterTheEvenOnes) {
  const ModeCase c = GetParam();
  const uint64_t seed = 91 + c.bandwidth + c.longInterleave;
  SCOPED_TRACE("seed " + std::to_string(seed));
  MT63tx tx;
  tx.Seed(seed);
  ASSERT_EQ(tx.Configure(c.bandwidth, c.longInterleave, nullptr), 0);
  const std::vector<float> audio = Transmit(tx, Printable(seed, 24));
  const Analyser an(c.bandwidth, c.longInterleave);
  // Blocks sit every 200 internal samples from 0 (even carriers) and from
  // 100 (odd carriers); scanned in steps of 10.
  for (int parity = 0; parity < 2; ++parity) {
    std::vector<double> energy;
    for (int offset = 0; offset < kSymbol; offset += 10) energy.push_back(an.SymbolEnergy(audio, parity, offset, 2, 22, 4));
    const int best = static_cast<int>(std::max_element(energy.begin(), energy.end()) - energy.begin()) * 10;
    const int across = (best / 10 + 10) % 20;  // half a symbol away
    std::printf("parity %d: blocks found at %d internal samples (energy %.4g; %.4g at +-10, %.4g half a symbol off)\n",
                parity, best, energy[best / 10], std::max(energy[(best / 10 + 1) % 20], energy[(best / 10 + 19) % 20]),
                energy[across]);
    EXPECT_EQ(best, parity * kHalf) << "parity " << parity;
    EXPECT_LT(energy[across], 0.9 * energy[best / 10]) << "parity " << parity;
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, AnalyserModes,
                         ::testing::Values(ModeCase{500, false}, ModeCase{500, true}, ModeCase{1000, false},
                                           ModeCase{1000, true}, ModeCase{2000, false}, ModeCase{2000, true}),
                         ModeName);


class AnalyserBandwidths : public ::testing::TestWithParam<int> {};

TEST_P(AnalyserBandwidths, LevelOfRandomTextIsAbout0167) {
  const int bandwidth = GetParam();
  const uint64_t seed = 5 + bandwidth;
  SCOPED_TRACE("seed " + std::to_string(seed));
  MT63tx tx;
  tx.Seed(seed);
  ASSERT_EQ(tx.Configure(bandwidth, 1, nullptr), 0);
  const std::string text = Printable(seed, 400);
  const std::vector<float> audio = Transmit(tx, text);
  const Analyser an(bandwidth, true);
  const size_t sym = an.mode().AudioPerSymbol();
  // Away from the ramp at the start and the end sequence.
  double power = 0.0, peak = 0.0;
  for (size_t t = 4 * sym; t < text.size() * sym; ++t) {
    power += static_cast<double>(audio[t]) * audio[t];
    peak = std::max(peak, static_cast<double>(std::abs(audio[t])));
  }
  const double rms = std::sqrt(power / static_cast<double>(text.size() * sym - 4 * sym));
  // 64 carriers of amplitude 4 / 64, each block weighted by the window, with
  // independent signs from block to block: mean |z|^2 = 64 A^2 sum(w^2) / 200
  // at the internal rate; the band filter makes e^(j 2 pi f t) a cosine of
  // amplitude 1 / sqrt 2 times its relative gain.
  const double a = 4.0 / 64.0;
  const double sumW2 = an.WindowOverlap(0) / an.mode().rate;
  double gain2 = 0.0;
  for (int i = 0; i < kCarriers; ++i) gain2 += std::pow(an.BandGain(an.mode().CarrierHz(i)), 2) / kCarriers;
  const double predicted = std::sqrt(64.0 * a * a * sumW2 / kSymbol * gain2 / 4.0);
  std::printf("rms %.4f (predicted %.4f), peak %.3f\n", rms, predicted, peak);
  EXPECT_NEAR(rms, 0.167, 0.005);
  EXPECT_NEAR(rms, predicted, 0.02 * predicted);
}

TEST_P(AnalyserBandwidths, SteadyCarriersHaveTheirAmplitudeAtTheirFrequency) {
  const int bandwidth = GetParam();
  MT63tx tx;
  tx.Seed(3);
  ASSERT_EQ(tx.Configure(bandwidth, 0, nullptr), 0);
  const Analyser an(bandwidth, false);
  const int depth = an.mode().depth;
  // Code 64 ('@') sets every code bit: once the pipe holds nothing else the
  // carriers are steady tones.
  const std::string text(depth + 12, '@');
  const std::vector<float> audio = Transmit(tx, text);
  const Analysis a = an.Analyse(audio, depth + 12, 0);
  const double amp = 4.0 / 64.0;
  double overlap = 0.0;
  for (int k = -2; k <= 2; ++k) overlap += an.WindowOverlap(k * kSymbol);
  double worst = 0.0;
  for (int s = depth + 4; s < depth + 8; ++s) {
    for (int i = 0; i < kCarriers; ++i) {
      EXPECT_EQ(a.bits[s][i], 1) << "symbol " << s << " carrier " << i;
      const double hz = an.mode().CarrierHz(i);
      const double expected = amp / (2.0 * std::sqrt(2.0)) * an.BandGain(hz) * overlap;
      const double measured = std::abs(a.corr[s][i]);
      worst = std::max(worst, std::abs(measured / expected - 1.0));
      EXPECT_NEAR(measured / expected, 1.0, 0.01) << "symbol " << s << " carrier " << i << " at " << hz << " Hz";
    }
  }
  std::printf("steady carriers: largest level error %.3f %%\n", 100 * worst);
}

TEST_P(AnalyserBandwidths, IdentificationToneKeysAtCwBinPhaseContinuously) {
  const int bandwidth = GetParam();
  MT63tx tx;
  tx.Seed(4);
  ASSERT_EQ(tx.Configure(bandwidth, 1, "E"), 0);
  const Analyser an(bandwidth, true);
  const std::string text = Printable(4, 20);
  const std::vector<float> audio = Transmit(tx, text);
  const int symbols = static_cast<int>(text.size()) + an.mode().depth + 1;  // the jam symbol keys too
  const double hz = an.mode().cwBin * an.mode().BinHz();
  EXPECT_DOUBLE_EQ(hz, 500.0 - 2.0 * an.mode().SpacingHz());
  // E keys one symbol in four: up, down, up, up. A keyed symbol is two
  // blocks 100 samples apart of one phase-continuous tone of amplitude
  // 4 x 4 / 64, so the correlation at the centre of every symbol's even block
  // is the sum of the keyed blocks' overlaps with the analysis window.
  auto keyed = [](int s) { return s % 4 == 1; };
  const double perBlock = 0.25 / (2.0 * std::sqrt(2.0)) * an.BandGain(hz);
  const double turnPerSymbol = 2.0 * std::numbers::pi * hz * an.mode().AudioPerSymbol() / 8000.0;
  double worstLevel = 0.0, worstPhase = 0.0;
  std::complex<double> first;
  for (int s = 0; s < symbols; ++s) {
    double overlap = 0.0;
    for (int k = std::max(0, s - 3); k <= std::min(symbols - 1, s + 3); ++k) {
      if (keyed(k)) overlap += an.WindowOverlap(kSymbol * (k - s)) + an.WindowOverlap(kSymbol * (k - s) + kHalf);
    }
    const double expected = perBlock * overlap;
    const std::complex<double> c = an.Correlate(audio, an.BlockCentre(2 * s), hz);
    const double reference = perBlock * (an.WindowOverlap(0) + an.WindowOverlap(kHalf));
    worstLevel = std::max(worstLevel, std::abs(std::abs(c) - expected) / reference);
    EXPECT_NEAR(std::abs(c), expected, 0.01 * reference) << "symbol " << s;
    if (keyed(s)) {
      if (s == 1) first = c;
      const double err = std::arg(c * std::conj(first) * std::polar(1.0, -turnPerSymbol * (s - 1)));
      worstPhase = std::max(worstPhase, std::abs(err));
    }
  }
  std::printf("identification at %.3f Hz: level error %.3f %%, phase error %.3f deg\n", hz, 100 * worstLevel,
              worstPhase * kDeg);
  EXPECT_LT(worstPhase * kDeg, 1.0);
}

INSTANTIATE_TEST_SUITE_P(AllBandwidths, AnalyserBandwidths, ::testing::Values(500, 1000, 2000));

}  // namespace
}  // namespace conformance
