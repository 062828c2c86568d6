/*
 * Checks the conversion of float samples, full scale being -1 to 1, into unsigned 8-bit and signed
 * 16-bit values, one at a time and as arrays. Out-of-range input is clipped and NaN becomes
 * silence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/sample_convert.h"

namespace {

struct U8Case {
  float x;
  int byte;
};

class ToU8 : public ::testing::TestWithParam<U8Case> {};

TEST_P(ToU8, TruncatesAndClips) { EXPECT_EQ(FloatToU8(GetParam().x), GetParam().byte) << GetParam().x; }

// The expected byte is 128 + 128 * x with the fraction cut off: -0.001 gives 127.872, hence 127,
// while 1.0 would give 256 and is clipped to 255.
INSTANTIATE_TEST_SUITE_P(
    Values, ToU8,
    ::testing::Values(U8Case{0.0f, 128}, U8Case{-1.0f, 0}, U8Case{0.999f, 255}, U8Case{-0.001f, 127},
                      U8Case{0.5f, 192}, U8Case{-0.5f, 64}, U8Case{0.75f, 224},
                      // At or beyond full scale: clipped, never wrapped to the other end.
                      U8Case{1.0f, 255}, U8Case{1.2f, 255}, U8Case{-1.0001f, 0}, U8Case{-7.0f, 0},
                      U8Case{std::numeric_limits<float>::infinity(), 255},
                      U8Case{-std::numeric_limits<float>::infinity(), 0},
                      U8Case{std::numeric_limits<float>::quiet_NaN(), 128}));

TEST(ToU8, ArrayMatchesTheSingleSample) {
  const float in[6] = {-2.0f, -0.3f, 0.0f, 0.3f, 0.9999f, 2.0f};
  uint8_t out[6];
  FloatToU8(in, out, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], FloatToU8(in[i])) << i;
  EXPECT_EQ(out[1], 89);  // 128 - 38.4 = 89.6, truncated
}

TEST(ToS16, TruncatesAndClips) {
  EXPECT_EQ(FloatToS16(0.0f), 0);
  EXPECT_EQ(FloatToS16(-1.0f), -32768);
  EXPECT_EQ(FloatToS16(1.0f), 32767);
  EXPECT_EQ(FloatToS16(3.0f), 32767);
  EXPECT_EQ(FloatToS16(-3.0f), -32768);
  EXPECT_EQ(FloatToS16(0.5f), 16384);
  // Here no offset is added before truncation, so small negative samples become 0, whereas in 8
  // bits they fall to 127.
  EXPECT_EQ(FloatToS16(-0.00002f), 0);  // -0.655 truncates toward zero
  EXPECT_EQ(FloatToS16(std::numeric_limits<float>::quiet_NaN()), 0);
  int16_t out[2];
  const float in[2] = {0.25f, -0.25f};
  FloatToS16(in, out, 2);
  EXPECT_EQ(out[0], 8192);
  EXPECT_EQ(out[1], -8192);
}

}  // namespace
