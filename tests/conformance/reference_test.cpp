// The reference's own reading of the signal description, against the worked
// examples the description gives.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "reference.h"

namespace conformance {
namespace {

// Lists carriers 0 to n - 1 in order, so expected vectors read left to right by carrier number.
std::vector<int> Bits(int code, int n) {
  std::vector<int> b;
  for (int i = 0; i < n; ++i) b.push_back(CodeBit(code, i));
  return b;
}

TEST(ReferenceCode, WorkedExamples) {
  EXPECT_EQ(CodePattern(0), 0u);
  EXPECT_EQ(CodePattern(64), ~uint64_t{0});
  EXPECT_EQ(Bits(1, 4), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(Bits(65, 4), (std::vector<int>{0, 1, 0, 1}));
  // 127 has the top bit set and all six low bits, so bit i is 1 XOR the parity of the zero bits of
  // i. Carrier 0 has six zeros, giving 1; carrier 1 has five, giving 0.
  EXPECT_EQ(Bits(127, 8), (std::vector<int>{1, 0, 0, 1, 0, 1, 1, 0}));
  // 128 distinct patterns, any two 32 or 64 bits apart.
  for (int a = 0; a < 128; ++a) {
    EXPECT_EQ(NearestCode(CodePattern(a)).code, a);
    for (int b = a + 1; b < 128; ++b) {
      // Codes that differ in the low six bits disagree on half the carriers; codes that differ
      // only by 64 disagree on all of them.
      const int d = std::popcount(CodePattern(a) ^ CodePattern(b));
      EXPECT_TRUE(d == 32 || d == 64) << a << " " << b;
    }
  }
}

TEST(ReferenceCode, InterleaveRows) {
  const RefMode s = MakeMode(1000, false);
  const std::vector<int> shortRows = {0, 4, 9, 15, 22, 26, 31, 5, 12, 16, 21, 27, 2};
  for (size_t i = 0; i < shortRows.size(); ++i) EXPECT_EQ(s.rows[i], shortRows[i]) << i;
  // The steps cycle 4, 5, 6, 7 and wrap at 32. Ten cycles of 22 plus a 4 give 224, which is 7 *
  // 32.
  EXPECT_EQ(s.rows[41], 0);
  const RefMode l = MakeMode(1000, true);
  const std::vector<int> longRows = {0, 1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2};
  for (size_t i = 0; i < longRows.size(); ++i) EXPECT_EQ(l.rows[i], longRows[i]) << i;
  std::vector<bool> seen(64, false);
  for (int i = 0; i < kCarriers; ++i) {
    EXPECT_EQ(l.rows[i], i * (i + 1) / 2 % 64);
    seen[l.rows[i]] = true;
  }
  // With 64 carriers and 64 rows, seeing every row proves that no two carriers share one.
  for (int r = 0; r < 64; ++r) EXPECT_TRUE(seen[r]) << r;
}

TEST(ReferenceMode, CarrierAndIdentificationFrequencies) {
  const struct {
    int bandwidth;
    double spacing, cwHz;
    int samples;
  } rows[] = {{500, 7.8125, 484.375, 1600}, {1000, 15.625, 468.75, 800}, {2000, 31.25, 437.5, 400}};
  for (const auto& r : rows) {
    const RefMode m = MakeMode(r.bandwidth, true);
    for (int i = 0; i < kCarriers; ++i) {
      EXPECT_DOUBLE_EQ((m.firstCarrierBin + 4 * i) * m.BinHz(), 500.0 + i * r.spacing);
    }
    // The tone lies two carrier spacings below 500 Hz: 500 - 2 * 15.625 = 468.75.
    EXPECT_DOUBLE_EQ(m.cwBin * m.BinHz(), r.cwHz);
    EXPECT_EQ(m.AudioPerSymbol(), r.samples);
  }
}

TEST(ReferenceMorse, WorkedExamples) {
  EXPECT_EQ(MorseUnits("E"), (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(MorseUnits("EE"), (std::vector<int>{0, 1, 0, 0, 0, 1, 0, 0}));
  // A letter opens with one off unit and closes with two, and a space adds two more, so T and E
  // are five off units apart.
  EXPECT_EQ(MorseUnits("T E"), (std::vector<int>{0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(MorseUnits("A"), (std::vector<int>{0, 1, 0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(MorseUnits("a"), MorseUnits("A"));
  EXPECT_EQ(MorseUnits(std::string(1, static_cast<char>(233))), (std::vector<int>{0, 0}));
  // The letters take 14, 8, 10, 6 and 8 units, and the space takes 2.
  EXPECT_EQ(MorseUnits("PARIS ").size(), 48u);
}

}  // namespace
}  // namespace conformance
