/*
 * Runs all 256 byte values through ClassifyReceivedCode, expecting 13 as a line break, 8 as a
 * backspace, 32 to 127 as characters and the rest hidden.
 */
#include <gtest/gtest.h>

#include "base/char_flags.h"

namespace {

TEST(ReceivedCode, OneRuleForEveryCode) {
  int characters = 0;
  for (int code = 0; code < 256; ++code) {
    const ReceivedCode c = ClassifyReceivedCode(static_cast<std::uint8_t>(code));
    if (code == 13) {
      EXPECT_EQ(c, ReceivedCode::LineBreak);
    } else if (code == 8) {
      EXPECT_EQ(c, ReceivedCode::Backspace);
    } else if (c == ReceivedCode::Character) {
      // The count is what shows the range has no gaps: the two bounds below would still pass if a
      // code such as 64 came back Hidden.
      ++characters;
      EXPECT_GE(code, 32) << code;
      EXPECT_LE(code, 127) << code;
    } else {
      EXPECT_EQ(c, ReceivedCode::Hidden) << code;
    }
  }
  // 32 .. 127: code 127 is shown like every other character of 7 bits.
  EXPECT_EQ(characters, 96);
  EXPECT_EQ(ClassifyReceivedCode(127), ReceivedCode::Character);
  EXPECT_EQ(ClassifyReceivedCode(10), ReceivedCode::Hidden);
  EXPECT_EQ(ClassifyReceivedCode(0), ReceivedCode::Hidden);
  EXPECT_EQ(ClassifyReceivedCode(128), ReceivedCode::Hidden);
}

}  // namespace
