// Send CW ID in a running transmission: $CWID keys the Morse identification
// of the own callsign on its tone below the band from the next symbol on,
// while the text goes on and still decodes at the other station.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "mt63/mt63tx.h"
#include "terminal/canned_messages.h"
#include "tests/engine/harness.h"

namespace {

// Level of the tone at f around every hop-th sample: a Hann-weighted
// correlation over `span` samples centred there.
std::vector<double> ToneEnvelope(const std::vector<float>& x, double f, int span, int hop) {
  std::vector<double> level;
  for (std::size_t start = 0; start + span <= x.size(); start += hop) {
    std::complex<double> sum = 0;
    for (int n = 0; n < span; ++n) {
      const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / span);
      const double phase = -2 * std::numbers::pi * f * double(start + n) / 8000.0;
      sum += w * double(x[start + n]) * std::complex<double>(std::cos(phase), std::sin(phase));
    }
    level.push_back(std::abs(sum));
  }
  return level;
}

// Normalised correlation of a[shift ..] with b[0 .. count).
double Similarity(const std::vector<double>& a, const std::vector<double>& b, std::size_t shift, std::size_t count) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ab += a[shift + i] * b[i];
    aa += a[shift + i] * a[shift + i];
    bb += b[i] * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

TEST(CwId, KeyedBesideTheTextFromTheNextSymbol) {
  StationPair pair("1000S", 10.0, 3.0);
  SCOPED_TRACE("seed " + std::to_string(pair.seed));
  std::vector<float> air;  // what A puts on the air, before the channel
  pair.link.SetChannelAtoB([&](float* x, int n) {
    air.insert(air.end(), x, x + n);
    pair.toB.Process(x, x, n);
  });

  const std::string text = "THE TEXT STILL DECODES AT THE OTHER STATION";
  ASSERT_TRUE(pair.Transmit(pair.a, "$CWID " + text + "\r\n"));
  pair.RunUntilShown(pair.b, "*EOT*");
  const std::string& shown = pair.b.Received();
  EXPECT_NE(shown.find("*DE AAA1*"), std::string::npos) << shown;
  EXPECT_NE(shown.find(text), std::string::npos) << shown;
  EXPECT_EQ(shown.find("implemented"), std::string::npos) << shown;
  EXPECT_EQ(pair.a.Received().find("CWID"), std::string::npos) << pair.a.Received();

  // The tone the transmitter keys for the identification, alone: a keyed
  // transmitter minus an unkeyed twin.
  const int S = pair.a.core.Transmitter().SymbolSamples();
  const double f = pair.a.core.Transmitter().cwBin * (8000.0 / pair.a.core.Transmitter().interpolation) / 512.0;
  constexpr int kRefSymbols = 80;
  MT63tx keyed, unkeyed;
  keyed.Seed(1);
  unkeyed.Seed(1);
  ASSERT_EQ(keyed.Configure(1000, 0, nullptr), 0);
  ASSERT_EQ(unkeyed.Configure(1000, 0, nullptr), 0);
  ASSERT_EQ(keyed.StartIdentification(CwIdentificationText("AAA1").c_str()), 0);
  std::vector<float> tone;
  for (int k = 0; k < kRefSymbols; ++k) {
    keyed.SendCharacter(0);
    unkeyed.SendCharacter(0);
    for (int n = 0; n < S; ++n) tone.push_back(keyed.comb.out.items[n] - unkeyed.comb.out.items[n]);
  }

  std::size_t first = 0;
  while (first < air.size() && air[first] == 0.0f) ++first;
  ASSERT_LT(first, air.size());
  const int hop = S / 8;
  const std::vector<double> heard = ToneEnvelope(air, f, 2 * S, hop);
  const std::vector<double> expected = ToneEnvelope(tone, f, 2 * S, hop);
  const std::size_t count = expected.size();
  ASSERT_GT(heard.size(), first / hop + 40 * 8 + count);

  // Where the keyed pattern lies in what went on the air.
  std::size_t best = 0;
  double bestSimilarity = -1;
  for (std::size_t shift = first / hop; shift < first / hop + 40 * 8; ++shift) {
    const double s = Similarity(heard, expected, shift, count);
    if (s > bestSimilarity) {
      bestSimilarity = s;
      best = shift;
    }
  }
  EXPECT_GT(bestSimilarity, 0.97);
  // The header takes 11 symbols; the identification starts with the symbol
  // made for the token, the twelfth.
  const double startSymbol = (double(best) * hop - double(first)) / S;
  EXPECT_NEAR(startSymbol, 11.0, 0.5);

  // No tone before it.
  const double peak = *std::max_element(expected.begin(), expected.end());
  for (std::size_t i = first / hop; i + 8 < best; ++i) EXPECT_LT(heard[i], 0.05 * peak) << "hop " << i;
  std::printf("identification keyed from symbol %.2f, pattern similarity %.4f\n", startSymbol, bestSimilarity);
}

}  // namespace
