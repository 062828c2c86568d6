// Float samples (full scale +-1) to the sound card's integer formats.
#pragma once

#include <cstdint>

// 8-bit unsigned: the integer part (toward zero) of 128*x + 128, clipped to
// 0 .. 255. Without the clipping a sample at or beyond full scale would wrap
// around (128*1.0 + 128 = 256 is byte 0), a full-scale click on the air.
// NaN gives 128 (silence).
uint8_t FloatToU8(float x);
void FloatToU8(const float* in, uint8_t* out, int count);

// 16-bit signed: the integer part (toward zero) of 32768*x, clipped to
// -32768 .. 32767. NaN gives 0.
int16_t FloatToS16(float x);
void FloatToS16(const float* in, int16_t* out, int count);
