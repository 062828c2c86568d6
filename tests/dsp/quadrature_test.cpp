#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "dsp/quadrature.h"

namespace {

TEST(QuadrComb, SmallExample) {
  const float I[4] = {1, 0, 0, 0};
  const float Q[4] = {0, 0, 0, 0};
  QuadrComb comb;
  ASSERT_EQ(comb.Configure(4, I, Q, 2), 0);
  fcmpx_buff in;
  ASSERT_EQ(in.Reserve(2), 0);
  in.items[0] = {1, 0};
  in.items[1] = {2, 0};
  in.count = 2;
  ASSERT_EQ(comb.Feed(in), 0);
  ASSERT_EQ(comb.out.count, 4);
  EXPECT_EQ(std::vector<float>(comb.out.items, comb.out.items + 4), (std::vector<float>{1, 0, 2, 0}));
}

// Output m is the sum over inputs j and taps k with j*R + k = m of I[k] re_j + Q[k] im_j.
TEST(QuadrComb, MatchesDirectPolyphaseSumAndCounts) {
  constexpr int L = 12, R = 3;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  float I[L], Q[L];
  for (int k = 0; k < L; ++k) {
    I[k] = u(rng);
    Q[k] = u(rng);
  }
  QuadrComb comb;
  ASSERT_EQ(comb.Configure(L, I, Q, R), 0);
  std::vector<fcmpx> stream(40);
  for (auto& z : stream) z = {u(rng), u(rng)};
  std::vector<float> produced;
  const int blocks[] = {0, 1, 5, 3, 0, 13, 18};
  int at = 0;
  fcmpx_buff in;
  for (int n : blocks) {
    ASSERT_EQ(in.Reserve(n), 0);
    for (int i = 0; i < n; ++i) in.items[i] = stream[at + i];
    in.count = n;
    at += n;
    ASSERT_EQ(comb.Feed(in), 0);
    ASSERT_EQ(comb.out.count, n * R);
    produced.insert(produced.end(), comb.out.items, comb.out.items + comb.out.count);
  }
  for (int m = 0; m < static_cast<int>(produced.size()); ++m) {
    double want = 0.0;
    for (int j = 0; j < at; ++j) {
      const int k = m - j * R;
      if (k >= 0 && k < L) want += I[k] * stream[j].re + Q[k] * stream[j].im;
    }
    ASSERT_NEAR(produced[m], want, 1e-5) << m;
  }
}

TEST(QuadrSplit, FirstOutputsAfterConfigure) {
  constexpr int L = 8, R = 4;
  float I[L], Q[L];
  for (int k = 0; k < L; ++k) {
    I[k] = 1.0f;
    Q[k] = static_cast<float>(k);
  }
  QuadrSplit split;
  ASSERT_EQ(split.Configure(L, I, Q, R), 0);
  float_buff in;
  ASSERT_EQ(in.Reserve(10), 0);
  for (int i = 0; i < 10; ++i) in.items[i] = 1.0f;
  in.count = 10;
  ASSERT_EQ(split.Feed(in), 0);
  ASSERT_EQ(split.out.count, 3);  // ceil(10 / 4)
  EXPECT_EQ(split.out.items[0].re, 0.0f);  // over the zero history alone
  // Output m ends with input sample m*R - 1: output 1 covers history + 4 ones.
  EXPECT_EQ(split.out.items[1].re, 4.0f);
  EXPECT_EQ(split.out.items[1].im, 4.0f + 5 + 6 + 7);
  EXPECT_EQ(split.out.items[2].re, 8.0f);
}

// One sample at a time or one block: the same output stream.
TEST(QuadrSplit, BlockSizeDoesNotChangeTheOutput) {
  constexpr int L = 16, R = 4;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  float I[L], Q[L];
  for (int k = 0; k < L; ++k) {
    I[k] = u(rng);
    Q[k] = u(rng);
  }
  std::vector<float> audio(1001);
  for (auto& x : audio) x = u(rng);

  QuadrSplit whole;
  ASSERT_EQ(whole.Configure(L, I, Q, R), 0);
  float_buff in;
  ASSERT_EQ(in.Reserve(static_cast<int>(audio.size())), 0);
  std::copy(audio.begin(), audio.end(), in.items);
  in.count = static_cast<int>(audio.size());
  ASSERT_EQ(whole.Feed(in), 0);
  std::vector<fcmpx> expected(whole.out.items, whole.out.items + whole.out.count);

  QuadrSplit single;
  ASSERT_EQ(single.Configure(L, I, Q, R), 0);
  std::vector<fcmpx> got;
  float_buff one;
  ASSERT_EQ(one.Reserve(1), 0);
  one.count = 1;
  for (float x : audio) {
    one.items[0] = x;
    ASSERT_EQ(single.Feed(one), 0);
    got.insert(got.end(), single.out.items, single.out.items + single.out.count);
  }
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].re, expected[i].re) << i;
    ASSERT_EQ(got[i].im, expected[i].im) << i;
  }
}

// The receiver's figures rest on the splitter's exact values: each output
// is the sum over the taps in order of the products of the float values,
// formed and summed in double, as a plain loop forms it. Every rate and
// filter length the modem uses, and block sizes that end the groups of
// outputs formed together at every place.
TEST(QuadrSplit, RoundsExactlyAsThePlainSumOverTheTaps) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (const auto& [L, R] : {std::pair{128, 8}, {64, 4}, {64, 2}, {5, 1}, {3, 3}}) {
    std::vector<float> I(L), Q(L);
    for (int k = 0; k < L; ++k) {
      I[k] = u(rng) * 0.01f;
      Q[k] = u(rng) * 100.0f;
    }
    std::vector<float> audio(3000);
    for (auto& x : audio) x = u(rng) * (u(rng) > 0 ? 1e-3f : 1e3f);
    // The plain loop over the zero history and the whole input.
    std::vector<float> stream(L, 0.0f);
    stream.insert(stream.end(), audio.begin(), audio.end());
    QuadrSplit split;
    ASSERT_EQ(split.Configure(L, I.data(), Q.data(), R), 0);
    float_buff in;
    ASSERT_EQ(in.Reserve(200), 0);
    int fed = 0;
    int produced = 0;
    for (int block = 1; fed < static_cast<int>(audio.size()); block = block % 199 + 7) {
      const int n = std::min(block, static_cast<int>(audio.size()) - fed);
      std::copy(audio.begin() + fed, audio.begin() + fed + n, in.items);
      in.count = n;
      fed += n;
      ASSERT_EQ(split.Feed(in), 0);
      for (int j = 0; j < split.out.count; ++j, ++produced) {
        double re = 0.0, im = 0.0;
        for (int k = 0; k < L; ++k) {
          re += static_cast<double>(stream[produced * R + k]) * I[k];
          im += static_cast<double>(stream[produced * R + k]) * Q[k];
        }
        ASSERT_EQ(split.out.items[j].re, static_cast<float>(re)) << "L " << L << " R " << R << " output " << produced;
        ASSERT_EQ(split.out.items[j].im, static_cast<float>(im)) << "L " << L << " R " << R << " output " << produced;
      }
    }
    EXPECT_GT(produced, static_cast<int>(audio.size()) / R - 2);
  }
}

}  // namespace
