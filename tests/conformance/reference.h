// A reference MT63 transmitter built from the signal's closed-form
// description rather than from the modem's processing chain: carrier phases as
// integer indices, code bits from the closed form of the Walsh code, the
// interleave from the carriers' row numbers, every half-symbol block as a
// direct sum of windowed complex exponentials, and the band interpolator as a
// direct convolution sum. Slow and simple on purpose; used to check the
// transmitter and to feed the receiver a signal it did not make itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/cmpx.h"

namespace conformance {

constexpr int kCarriers = 64;
constexpr int kBlockLen = 512;
constexpr int kSymbol = 200;
constexpr int kHalf = 100;

// Mode constants, from the bandwidth alone.
struct RefMode {
  int bandwidth = 0;
  int rate = 0;           // internal rate = 8000 / rate
  int firstCarrierBin = 0;
  int taps = 0;           // band filter length
  const float* shapeI = nullptr;
  const float* shapeQ = nullptr;
  int depth = 0;          // interleave depth
  int steps[kCarriers] = {};
  int rows[kCarriers] = {};  // row number h[i] of each carrier
  int cwBin = 0;

  double InternalRate() const { return 8000.0 / rate; }
  double BinHz() const { return InternalRate() / kBlockLen; }
  double SpacingHz() const { return 4.0 * BinHz(); }
  double CarrierHz(int i) const { return 500.0 + i * SpacingHz(); }
  int AudioPerSymbol() const { return kSymbol * rate; }
};

RefMode MakeMode(int bandwidth, bool longInterleave);

// Code bit of carrier i for a 7-bit code: (code >= 64) XOR parity of the bits
// set in (code AND 63) AND NOT i.
int CodeBit(int code, int i);

// The 128 sign patterns, as 64 bits (bit i = CodeBit(code, i)).
uint64_t CodePattern(int code);

// The code whose pattern is nearest to `bits` (Hamming distance), and the
// distance.
struct CodeMatch {
  int code;
  int distance;
};
CodeMatch NearestCode(uint64_t bits);

// Key states of a Morse identification text, one per time unit, for one pass
// of the text.
std::vector<int> MorseUnits(const std::string& text);

class ReferenceTx {
 public:
  // cwText empty: no identification tone.
  ReferenceTx(int bandwidth, bool longInterleave, const std::string& cwText = "");

  const RefMode& mode() const { return m; }

  // The interleave rows before any character is written: depth rows of 64
  // bits, row r at fill[r * 64 ...]. Zero unless set.
  void SetFill(const std::vector<uint8_t>& fill);

  // The bit carrier i sends in the next symbol if `code` is the next character.
  int NextBit(int code, int i) const;

  void SendCharacter(uint8_t ch);
  // Jam symbol: quarter[i] is the extra phase of carrier i (128 or 384).
  void SendJam(const std::array<int, kCarriers>& quarter);
  // Ends the signal: the next 200 internal samples of the overlap are
  // emitted, nothing after them.
  void FlushTail();

  // Audio of everything sent so far (8000 Hz), complete after FlushTail.
  std::vector<float> Render() const;
  // The complex internal signal (8000 / rate Hz) of everything emitted.
  std::vector<wide_cmpx> Internal() const;

  // Per symbol: the bits the carriers sent (after the interleave).
  const std::vector<std::array<uint8_t, kCarriers>>& SentBits() const { return sent; }
  const std::array<int, kCarriers>& Phases() const { return phase; }
  int Symbols() const { return symbols; }

 private:
  struct Block {
    int start;  // internal sample of the block's first sample
    int parity;
    std::array<int, kCarriers / 2> phase;  // of the carriers of this parity
    bool cw;
    int cwPhase;
  };

  void EmitSymbol();

  RefMode m;
  std::vector<int> cwUnits;  // empty: no identification
  size_t cwNext = 0;
  int cwPhase = 0;
  std::vector<uint8_t> fill;
  std::vector<std::array<uint8_t, kCarriers>> codeHistory;  // code bits per symbol
  std::vector<std::array<uint8_t, kCarriers>> sent;
  std::array<int, kCarriers> phase{};
  std::vector<Block> blocks;
  int symbols = 0;
  int emitted = 0;  // internal samples emitted
};

}  // namespace conformance
