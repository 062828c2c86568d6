// MT63 character decoder: de-interleave, Walsh decision over 17 alignments,
// per-alignment S/N smoothing.
#pragma once

#include <cstdint>

// The Walsh decision on the n = carriers values of one alignment, already
// inverse-transformed in `work`: the code of the strongest entry (below n for
// a negative peak at its index, n and above for a positive one), and the
// peak's ratio to the rms of the other entries (0 when they are all 0). The
// peak's entry is zeroed.
struct WalshDecision {
  int code;
  float snr;
  // The decision's S/N as the squelch reads it: a decision with a peak and
  // nothing else (a clean signal, every soft value at its limit) counts as
  // kNoiseFreeSnr instead of 0.
  float decisionSnr;
};
constexpr float kNoiseFreeSnr = 1000.f;
WalshDecision DecideWalsh(float* work, int n);

// Turns one symbol of soft values per call into one 7-bit character.
//
// The soft values cover the 64 data carriers plus `margin` extra carrier
// positions on each side (80 values for margin 8), each in -1 .. +1. Because
// the synchronizer fixes the frequency only modulo two carrier spacings, every
// alignment of the 64 data carriers inside the 80 values (data starting at
// soft value 0 .. 2 * margin) is decoded in parallel; the character output is
// the one decided `decisionDepth` - 1 symbols earlier at the alignment whose
// smoothed S/N is best now.
class MT63decoder {
 public:
  char decidedChar = 0;     // character (0 .. 127) output by the last DecodeSymbol
  float snrEstimate = 0.f;  // smoothed S/N of the best alignment (0 after Configure)
  int32_t carrierShift = 0; // best alignment as a carrier offset, -margin .. +margin
  int32_t carrierCount = 0; // data carriers, a power of two (64)
  float* softPipe = nullptr;     // (interleaveDepth + 1) blocks of scanWidth values, a ring
  int32_t interleaveDepth = 0;   // 32 or 64 symbols
  int32_t pipeLength = 0;        // (interleaveDepth + 1) * scanWidth
  int32_t pipePos = 0;           // start of the block that receives the next symbol
  int32_t* carrierDelay = nullptr;  // de-interleave delay of each carrier, in soft values
  float* walshWork = nullptr;    // carrierCount floats
  int32_t shiftCount = 0;        // 2 * margin + 1 alignments
  int32_t scanWidth = 0;         // carrierCount + 2 * margin soft values per symbol
  double* snrStage1 = nullptr;   // per-alignment S/N smoother, shiftCount entries each
  double* snrStage2 = nullptr;
  float weight1 = 0.f, weight2 = 0.f, weight5 = 0.f;  // 1/N, 2/N, 5/N
  char* decisionRing = nullptr;  // decisionDepth rows of shiftCount decided codes
  int32_t decisionDepth = 0;     // N / 2
  int32_t decisionRingSize = 0;  // decisionDepth * shiftCount
  int32_t decisionPos = 0;       // start of the row written next
  // The S/N each alignment's decision had when it was made, in the same ring
  // layout as decisionRing; decisionSnr[decisionPos + carrierShift + margin]
  // after DecodeSymbol is the instantaneous S/N of the character just output.
  float* decisionSnr = nullptr;
  float decidedSnr = 0.f;        // that value for the last output character

  MT63decoder() = default;
  MT63decoder(const MT63decoder&) = delete;
  MT63decoder& operator=(const MT63decoder&) = delete;
  ~MT63decoder() { Release(); }

  // carriers: data carriers, a power of two (64); depth: interleave depth in
  // symbols (32 or 64); steps: `carriers` interleave steps (borrowed during the
  // call); margin: extra carrier positions on each side (8); integration: the
  // smoothing period N in symbols, at least 2. Resets all history.
  // Returns 0, or -1 (everything released) for a bad parameter or missing storage.
  int Configure(int carriers, int depth, const int* steps, int margin, int integration);

  // soft: scanWidth values, index 0 the lowest demodulated carrier position.
  // Updates decidedChar, snrEstimate, carrierShift. Returns 0.
  int DecodeSymbol(const float* soft);

  // Of the decisions the last output character came from: how many
  // alignments other than `shift` (a carrier offset) decided `code` or its
  // complement. A steady pattern that a shift of a few carriers leaves alike
  // (every carrier sending one bit, or every other carrier) is decided alike
  // at most alignments; a character of a text is decided so at one.
  int AlignmentsDecidingAlike(int code, int shift) const;

  // The demodulator's offset moved by an odd number of 1.28-bin aliases:
  // every soft value stored so far is negated and every pending decision
  // becomes its complementary code, as if all had been demodulated at the
  // new offset.
  void FlipSign();

  void Release();
};
