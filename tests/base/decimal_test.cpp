/*
 * Checks how a decimal prefix of a text is read and then turned into a number: clamped to 64 bits,
 * clamped to int, or wrapped to 32 bits. One table drives all three readings, and separate tests
 * cover the range check and the white space, which a caller has to skip before reading.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "base/decimal.h"

namespace {

struct Case {
  const char* text;
  // Leading zeros count but the sign does not: "007" gives 3.
  std::size_t digits;
  // Index just past the last digit, sign included. A sign with no digit directly after it is not
  // consumed, so "-" gives 0.
  std::size_t end;
  std::int64_t clamped;
  int clampedInt;
  // The value modulo 2^32 read as signed: 4294967296 gives 0. Digits beyond 64 bits still take
  // part, so this cannot be derived from the clamped value, whose low 32 bits would give -1 for
  // the 23 nines.
  std::int32_t wrapped;
};

// The prefix rule: one sign, then digits; nothing else is skipped.
const Case kCases[] = {
    {"65", 2, 2, 65, 65, 65},
    {"7X", 1, 1, 7, 7, 7},
    {"-1", 1, 2, -1, -1, -1},
    {"+12 ", 2, 3, 12, 12, 12},
    {"", 0, 0, 0, 0, 0},
    {"ALL", 0, 0, 0, 0, 0},
    {"-", 0, 0, 0, 0, 0},
    {"+-3", 0, 0, 0, 0, 0},
    {" 5", 0, 0, 0, 0, 0},
    {"007", 3, 3, 7, 7, 7},
    {"2147483647", 10, 10, 2147483647, INT_MAX, INT_MAX},
    {"2147483648", 10, 10, 2147483648LL, INT_MAX, INT_MIN},
    {"-2147483649", 10, 11, -2147483649LL, INT_MIN, INT_MAX},
    {"4294967296", 10, 10, 4294967296LL, INT_MAX, 0},
    {"9223372036854775807", 19, 19, INT64_MAX, INT_MAX, -1},
    {"-9223372036854775808", 19, 20, INT64_MIN, INT_MIN, 0},
    {"99999999999999999999999", 23, 23, INT64_MAX, INT_MAX, -159383553},
    {"-99999999999999999999999", 23, 24, INT64_MIN, INT_MIN, 159383553},
};

TEST(DecimalPrefix, SignDigitsAndTheLimitsOfEachReading) {
  for (const Case& c : kCases) {
    const DecimalPrefix n = ReadDecimalPrefix(c.text);
    EXPECT_EQ(n.digits, c.digits) << '"' << c.text << '"';
    EXPECT_EQ(n.end, c.end) << '"' << c.text << '"';
    EXPECT_EQ(n.Clamped64(), c.clamped) << '"' << c.text << '"';
    EXPECT_EQ(n.ClampedInt(), c.clampedInt) << '"' << c.text << '"';
    EXPECT_EQ(n.Wrapped32(), c.wrapped) << '"' << c.text << '"';
  }
}

TEST(DecimalPrefix, WithinARangeOnlyWhatIsExactlyInIt) {
  EXPECT_TRUE(ReadDecimalPrefix("40").Within(0, 40));
  EXPECT_FALSE(ReadDecimalPrefix("41").Within(0, 40));
  EXPECT_FALSE(ReadDecimalPrefix("-1").Within(0, 40));
  EXPECT_TRUE(ReadDecimalPrefix("9223372036854775807").Within(0, INT64_MAX));
  // Beyond the 64-bit range: never within, though the held value is the limit.
  EXPECT_FALSE(ReadDecimalPrefix("9223372036854775808").Within(0, INT64_MAX));
  EXPECT_TRUE(ReadDecimalPrefix("-9223372036854775808").Within(INT64_MIN, 0));
  EXPECT_FALSE(ReadDecimalPrefix("-9223372036854775809").Within(INT64_MIN, 0));
  EXPECT_FALSE(ReadDecimalPrefix("123456789012345678901234567890").Within(INT64_MIN, INT64_MAX));
}

TEST(DecimalPrefix, WhiteSpaceIsTheCallersToSkip) {
  EXPECT_EQ(LeadingWhiteSpace(" \t\n\v\f\r7"), 6u);
  EXPECT_EQ(LeadingWhiteSpace("7 "), 0u);
  EXPECT_EQ(LeadingWhiteSpace(""), 0u);
  // The literal is split because a hex escape would take the 7 as a further digit.
  EXPECT_EQ(LeadingWhiteSpace("\x1f" "7"), 0u);
}

}  // namespace
