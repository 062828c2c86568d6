/*
 * Spreads each character over all carriers as a Walsh sign pattern, then over time through a ring
 * of bit rows. EncodeCharacter writes the new pattern into the current row and collects each
 * carrier's output bit from a row at that carrier's own offset. Configure sizes the buffers and
 * derives the offsets, and has to succeed before CodeBits is called.
 */
#include "mt63/mt63encoder.h"

#include <cstring>
#include <limits>

#include "dsp/alloc.h"
#include "dsp/fft.h"

int MT63encoder::Configure(int newCarrierCount, int depth, const int* steps, int randomFill) {
  if (!IsPowerOfTwo(newCarrierCount) || depth < 0 || (depth != 0 && steps == nullptr)) {
    Release();
    return -1;
  }
  // Multiplied in 64 bits so that the range check sees the true product before it is narrowed.
  const int64_t length = static_cast<int64_t>(depth) * newCarrierCount;
  if (length > std::numeric_limits<int32_t>::max()) {
    Release();
    return -1;
  }
  if (depth != 0) {
    for (int i = 0; i < newCarrierCount; ++i) {
      // The % below keeps the sign of its left operand, so a negative step could place a row
      // before the pipe.
      if (steps[i] < 0) {
        Release();
        return -1;
      }
    }
  }
  carrierCount = newCarrierCount;
  interleaveDepth = depth;
  pipeLength = static_cast<int32_t>(length);
  if (depth != 0) {
    if (!DspResize(pipe, pipeLength) || !DspResize(rowOffsets, carrierCount)) {
      Release();
      return -1;
    }
    for (int32_t i = 0; i < pipeLength; ++i) {
      // These bits go out in the first symbols, until characters have filled the rows the carriers
      // read.
      pipe[i] = randomFill ? static_cast<uint8_t>(random.Next64() >> 63) : 0;
    }
    pipePos = 0;
  }
  if (!DspResize(walsh, carrierCount) || !DspResize(bits, carrierCount)) {
    Release();
    return -1;
  }
  std::memset(bits, 0, static_cast<std::size_t>(carrierCount));
  codeMask = static_cast<uint8_t>(2 * carrierCount - 1);
  if (depth != 0) {
    // The running sum is taken modulo the depth, so a step table longer than
    // the depth (or a step as large as it) can never point outside the pipe.
    int64_t h = 0;
    for (int i = 0; i < carrierCount; ++i) {
      rowOffsets[i] = static_cast<int32_t>(h * carrierCount);
      h = (h + steps[i]) % depth;
    }
  }
  return 0;
}

// code must be below 2 * carrierCount, which EncodeCharacter ensures by its mask. The upper half
// uses the negated pattern: with 64 carriers, code 69 gives the complement of the bits of code 5.
void MT63encoder::CodeBits(uint8_t code, uint8_t* dest) {
  for (int i = 0; i < carrierCount; ++i) walsh[i] = 0.0f;
  if (code < carrierCount) {
    walsh[code] = 1.0f;
  } else {
    walsh[code - carrierCount] = -1.0f;
  }
  WalshTransform(walsh, carrierCount);
  for (int i = 0; i < carrierCount; ++i) dest[i] = walsh[i] < 0.0f ? 1 : 0;
}

int MT63encoder::EncodeCharacter(uint8_t ch) {
  if (bits == nullptr) return 0;
  const uint8_t code = ch & codeMask;
  if (interleaveDepth == 0) {
    CodeBits(code, bits);
    return 0;
  }
  // Written before the loop reads, because a carrier with offset 0 takes its bit from this very
  // row.
  CodeBits(code, pipe + pipePos);
  for (int i = 0; i < carrierCount; ++i) {
    // Rows ahead in the ring are the older ones: at depth 32, an offset of 5 rows yields the bit
    // of the character 27 symbols ago.
    int32_t p = rowOffsets[i] + pipePos;
    if (p >= pipeLength) p -= pipeLength;
    bits[i] = pipe[p + i];
  }
  pipePos += carrierCount;
  if (pipePos >= pipeLength) pipePos -= pipeLength;
  return 0;
}

void MT63encoder::Release() {
  DspFree(bits);
  DspFree(rowOffsets);
  DspFree(pipe);
  DspFree(walsh);
  bits = nullptr;
  rowOffsets = nullptr;
  pipe = nullptr;
  walsh = nullptr;
  carrierCount = 0;
  codeMask = 0;
  interleaveDepth = 0;
  pipeLength = 0;
  pipePos = 0;
}
