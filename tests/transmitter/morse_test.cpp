/*
 * Checks the key states a MorseEncoder hands out, one per NextElement call: 1 for key down, 0 for
 * key up, -1 once the text is used up. SetText loads a text, whose characters are spelled out as
 * the bit patterns of MorsePatterns. The tests compare whole element lists and the table's layout,
 * then the state left by new text, Release or failed storage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/alloc.h"
#include "mt63/morse.h"
#include "tests/common/storage_failures.h"

namespace {

// Every element until the first -1 (at most `limit`).
std::vector<int> Elements(MorseEncoder& m, int limit = 1000) {
  std::vector<int> e;
  // The size test comes first, so reaching the limit takes no further element; otherwise the
  // closing -1 is consumed.
  for (int v; e.size() < static_cast<std::size_t>(limit) && (v = m.NextElement()) >= 0;) e.push_back(v);
  return e;
}

std::vector<int> ElementsOf(const std::string& text) {
  MorseEncoder m;
  EXPECT_EQ(m.SetText(text.c_str()), 0);
  std::vector<int> e = Elements(m);
  EXPECT_EQ(m.NextElement(), -1);
  return e;
}

struct MorseCase {
  const char* text;
  std::vector<int> elements;
};

class MorseElements : public ::testing::TestWithParam<MorseCase> {};

TEST_P(MorseElements, GivesTheKeyStates) { EXPECT_EQ(ElementsOf(GetParam().text), GetParam().elements); }

// In "T E" the T gives 0 111 00, the space 00 and the E 0 1 00, so five key-up units part the two
// marks.
INSTANTIATE_TEST_SUITE_P(
    Texts, MorseElements,
    ::testing::Values(MorseCase{"E", {0, 1, 0, 0}}, MorseCase{"EE", {0, 1, 0, 0, 0, 1, 0, 0}},
                      MorseCase{"T E", {0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
                      MorseCase{"A", {0, 1, 0, 1, 1, 1, 0, 0}}, MorseCase{"a", {0, 1, 0, 1, 1, 1, 0, 0}},
                      MorseCase{"\xE9", {0, 0}}, MorseCase{"", {}}));

TEST(MorsePatterns, RuleAndSilentCodes) {
  // Binary 1 0011 1010: read from the lowest bit it gives 0 1 0 1 1 1 0 0, and the top 1 only
  // marks the end. Likewise 4, binary 100, is two key-up units.
  EXPECT_EQ(MorsePatterns['A'], 0x13A);
  EXPECT_EQ(MorsePatterns['a'], MorsePatterns['A']);
  EXPECT_EQ(MorsePatterns['z'], MorsePatterns['Z']);
  const int silent[] = {33, 34, 35, 37, 38, 60, 62, 64, 91, 92, 93, 94, 96, 123, 124, 125, 126, 127};
  for (int c = 0; c <= 32; ++c) EXPECT_EQ(MorsePatterns[c], 4) << c;
  for (int c : silent) EXPECT_EQ(MorsePatterns[c], 4) << c;
  // Every other printable character has Morse: its length plus three units,
  // starting and ending key up.
  for (int c = 33; c < 127; ++c) {
    if (MorsePatterns[c] == 4) continue;
    const int32_t p = MorsePatterns[c];
    EXPECT_EQ(p & 1, 0) << c;
    const int top = 31 - __builtin_clz(static_cast<unsigned>(p));
    EXPECT_EQ((p >> (top - 1)) & 3, 2) << c;  // marker above two key-up units
  }
}

TEST(MorseEncoder, PunctuationStrings) {
  // '?' is ..--..: one up, then dot dot dash dash dot dot, then one up.
  EXPECT_EQ(ElementsOf("?"), (std::vector<int>{0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(ElementsOf("/"), (std::vector<int>{0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0}));
  EXPECT_EQ(ElementsOf("0").size(), 1u + 5 * 4 + 1);  // -----
  EXPECT_EQ(ElementsOf("$").size(), 1u + 5 * 2 + 2 * 4 + 1);
}

// P 14, A 8, R 10, I 6, S 8 and the space 2.
TEST(MorseEncoder, ParisTakesFortyEightUnits) { EXPECT_EQ(ElementsOf("PARIS ").size(), 48u); }

TEST(MorseEncoder, NoTextAndExhaustedText) {
  MorseEncoder m;
  EXPECT_EQ(m.NextElement(), -1);
  ASSERT_EQ(m.SetText("E"), 0);
  Elements(m);
  EXPECT_EQ(m.NextElement(), -1);
  EXPECT_EQ(m.NextElement(), -1);
  m.Release();
  EXPECT_EQ(m.NextElement(), -1);
}

TEST(MorseEncoder, NewTextStartsFromItsFirstCharacter) {
  MorseEncoder m;
  ASSERT_EQ(m.SetText("TTT"), 0);
  // Stops inside the first T, so SetText must drop the rest of that letter's pattern too.
  for (int i = 0; i < 3; ++i) m.NextElement();
  ASSERT_EQ(m.SetText("E"), 0);
  EXPECT_EQ(Elements(m), (std::vector<int>{0, 1, 0, 0}));
}

TEST(MorseEncoder, StorageFailureLeavesItEmpty) {
  MorseEncoder m;
  // After a failed SetText the earlier "E" must be gone as well.
  SweepStorageFailures([&] { ASSERT_EQ(m.SetText("E"), 0); }, [&] { return m.SetText("a longer text"); },
                       [&](int ok) { EXPECT_EQ(m.NextElement(), -1) << ok; });
}

}  // namespace
