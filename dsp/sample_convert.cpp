/*
 * Scales float samples to integer codes, one at a time or over an array, handling NaN and
 * out-of-range values before the cast.
 */
#include "dsp/sample_convert.h"

uint8_t FloatToU8(float x) {
  const double v = 128.0 * static_cast<double>(x) + 128.0;
  // Only NaN differs from itself; it would pass both clipping tests and reach a cast undefined for
  // it.
  if (!(v == v)) return 128;
  if (v <= 0.0) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(v);  // truncates toward zero; v is positive here
}

void FloatToU8(const float* in, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = FloatToU8(in[i]);
}

int16_t FloatToS16(float x) {
  const double v = 32768.0 * static_cast<double>(x);
  if (!(v == v)) return 0;
  if (v <= -32768.0) return -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

void FloatToS16(const float* in, int16_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = FloatToS16(in[i]);
}
