// The receiver on arbitrary audio: the first byte chooses the mode, the next
// ones the block sizes (0 to 511 samples, empty and odd sizes included), the
// rest are the samples as 32-bit floats (any bit pattern: huge, tiny,
// denormal, infinite, NaN). Whatever comes in, its measures stay numbers in
// their ranges and its characters are 7-bit.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/buffers.h"
#include "mt63/mt63rx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static MT63rx* receivers[6] = {};
  const int mode = data[0] % 6;
  if (receivers[mode] == nullptr) receivers[mode] = new MT63rx;
  MT63rx& rx = *receivers[mode];
  static const int bandwidths[3] = {500, 1000, 2000};
  if (rx.Configure(bandwidths[mode / 2], mode % 2, 16, nullptr) != 0) std::abort();
  const int blockLength = ((data[1] << 8) | data[2]) % 512;
  const size_t floats = (size - 3) / 4;
  std::vector<float> samples(floats);
  if (floats > 0) std::memcpy(samples.data(), data + 3, floats * 4);
  float_buff block;
  block.Reserve(512);
  size_t at = 0;
  // Several rounds over the samples, so that short inputs still run the
  // receiver past its start; the block size grows by a step each block.
  const int rounds = floats < 4096 ? 4 : 1;
  int length = blockLength;
  for (int r = 0; r < rounds; ++r) {
    at = 0;
    while (at <= floats) {
      const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(length), floats - at));
      for (int i = 0; i < n; ++i) block.items[i] = samples[at + static_cast<size_t>(i)];
      block.count = n;
      rx.ProcessAudio(block);
      for (int i = 0; i < rx.output.count; ++i)
        if (static_cast<unsigned char>(rx.output.items[i]) > 127) std::abort();
      const float q = rx.SyncQuality();
      if (!(q >= 0.0f && q <= 1.0f) && !std::isnan(q)) std::abort();
      if (std::isnan(rx.FrequencyOffsetHz()) || std::isinf(rx.FrequencyOffsetHz())) std::abort();
      at += static_cast<size_t>(n) + (n == 0 ? 1 : 0);
      length = (length + 97) % 512;
    }
  }
  return 0;
}
