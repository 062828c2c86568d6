// MT63 character encoder: 7-bit code -> Walsh sign pattern -> time interleave.
#pragma once

#include <cstdint>

#include "mt63/random.h"

// Turns one character per symbol into one bit per carrier.
class MT63encoder {
 public:
  uint8_t* bits = nullptr;      // carrierCount bytes, 1 or 0: output of the last EncodeCharacter
  int32_t carrierCount = 0;     // a power of two (64 in use)
  uint8_t codeMask = 0;         // 2 * carrierCount - 1 in 8 bits (127 for 64 carriers)
  int32_t interleaveDepth = 0;  // symbols; 0 = no interleave
  int32_t pipeLength = 0;       // interleaveDepth * carrierCount
  int32_t* rowOffsets = nullptr;  // per carrier: start of its row relative to the current one, in bits
  uint8_t* pipe = nullptr;      // interleaveDepth rows of carrierCount bits, a ring of rows
  int32_t pipePos = 0;          // start of the row written next
  float* walsh = nullptr;       // carrierCount floats of work space
  PseudoRandom random;          // source of the initial pipe fill

  MT63encoder() = default;
  MT63encoder(const MT63encoder&) = delete;
  MT63encoder& operator=(const MT63encoder&) = delete;
  ~MT63encoder() { Release(); }

  // carrierCount: a power of two. depth: interleave depth in symbols, >= 0
  // (0 = none). steps: carrierCount non-negative ints, borrowed during the call
  // only (ShortInterleaveSteps or LongInterleaveSteps); may be null when depth
  // is 0. randomFill non-zero fills the pipe with random bits, else zeros.
  // Returns 0, or -1 (encoder released) for a bad parameter or missing storage.
  int Configure(int newCarrierCount, int depth, const int* steps, int randomFill);

  // Fills `bits` for the next symbol from ch AND codeMask. Returns 0.
  int EncodeCharacter(uint8_t ch);

  // The code bits of `code` (before interleave), into carrierCount bytes.
  void CodeBits(uint8_t code, uint8_t* dest);

  void Release();
};
