/*
 * Checks how mode names and menu indexes turn into a ModemMode and back. One table feeds Parse
 * with accepted and refused spellings, and a second walks ModemMode::All() in order, taking each
 * mode through its name and its index and expecting the same mode again. The last checks cover the
 * default mode and what FromIndex does with indexes and flags outside the usual values.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mt63/modem_mode.h"

namespace {

struct NameCase {
  const char* text;
  int bandwidth;  // 0: refused
  bool longInterleave;
};

// Letter case is free and the MT63 prefix may be followed by a dash, a blank, an underscore or
// nothing. The number must be one of the listed spellings, not merely an equal value: 0.5K is
// taken for 500, while 1.0K and 01000 are refused.
const NameCase kNames[] = {
    {"500S", 500, false},      {"500L", 500, true},        {"1000S", 1000, false},     {"1000L", 1000, true},
    {"2000S", 2000, false},    {"2000L", 2000, true},      {"1000l", 1000, true},      {"2000s", 2000, false},
    {"MT63-1000L", 1000, true}, {"mt63-2kS", 2000, false}, {"MT63-500s", 500, false},  {"MT63-1KL", 1000, true},
    {"mt63 2000l", 2000, true}, {"MT63_500L", 500, true},  {"MT632000S", 2000, false}, {"MT63-0.5KS", 500, false},
    {"2kL", 2000, true},
    // Refused.
    {"", 0, false},            {"1000", 0, false},         {"L", 0, false},            {"MT63", 0, false},
    {"MT63-", 0, false},       {"1500L", 0, false},        {"1000X", 0, false},        {"1000LL", 0, false},
    {" 1000L", 0, false},      {"1000L ", 0, false},       {"MT63--1000L", 0, false},  {"MT64-1000L", 0, false},
    {"3kS", 0, false},         {"1.0KL", 0, false},        {"01000L", 0, false},       {"+500S", 0, false},
};

TEST(ModemMode, ParsesTheNamesOperatorsUseAndNothingElse) {
  for (const NameCase& c : kNames) {
    const std::optional<ModemMode> mode = ModemMode::Parse(c.text);
    if (c.bandwidth == 0) {
      EXPECT_FALSE(mode.has_value()) << '"' << c.text << '"';
      continue;
    }
    // Stops the test before the lines below dereference an empty optional.
    ASSERT_TRUE(mode.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(mode->bandwidth, c.bandwidth) << c.text;
    EXPECT_EQ(mode->longInterleave, c.longInterleave) << c.text;
  }
}

TEST(ModemMode, EveryModeByNameAndMenuIndex) {
  const struct {
    const char* name;
    int index;
    int depth;
    int charsPerSecond;
  } kModes[] = {{"500S", 0, 32, 5},   {"500L", 0, 64, 5},   {"1000S", 1, 32, 10},
                {"1000L", 1, 64, 10}, {"2000S", 2, 32, 20}, {"2000L", 2, 64, 20}};
  // All() is compared by position, so its order matters: rising bandwidth, short before long. A
  // size mismatch stops here, before the loop could index past its end.
  ASSERT_EQ(ModemMode::All().size(), std::size(kModes));
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    const ModemMode& m = ModemMode::All()[i];
    EXPECT_EQ(m.Name(), kModes[i].name);
    EXPECT_EQ(m.Index(), kModes[i].index) << kModes[i].name;
    EXPECT_EQ(m.InterleaveDepth(), kModes[i].depth) << kModes[i].name;
    EXPECT_EQ(m.CharactersPerSecond(), kModes[i].charsPerSecond) << kModes[i].name;
    EXPECT_EQ(ModemMode::FromIndex(m.Index(), m.InterleaveFlag()), m) << kModes[i].name;
    EXPECT_EQ(ModemMode::Parse(m.Name()), m) << kModes[i].name;
    EXPECT_NE(std::string(ModemMode::Names()).find(kModes[i].name), std::string::npos);
  }
  // The station starts in 1000 Hz, long interleave, and an unknown menu
  // index falls back to it.
  EXPECT_EQ(ModemMode{}, (ModemMode{1000, true}));
  EXPECT_EQ(ModemMode::FromIndex(7, 1), (ModemMode{1000, true}));
  // Only the bandwidth falls back; the interleave flag still counts, so index -1 with flag 0 gives
  // 1000 Hz short. In the next line flag 5 means long, as 1 does.
  EXPECT_EQ(ModemMode::FromIndex(-1, 0), (ModemMode{1000, false}));
  EXPECT_EQ(ModemMode::FromIndex(2, 5), (ModemMode{2000, true}));
}

}  // namespace
