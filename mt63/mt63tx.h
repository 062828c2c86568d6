// MT63 transmitter: characters in, 8000 Hz audio out, one symbol per call.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "dsp/buffers.h"
#include "dsp/fft.h"
#include "dsp/quadrature.h"
#include "mt63/morse.h"
#include "mt63/mt63encoder.h"
#include "mt63/random.h"

// 64 carriers from 500 Hz, differential BPSK, synthesised by two inverse FFTs
// per symbol (even carriers, then odd carriers half a symbol later), windowed,
// overlap-added and interpolated into the band 500 .. 500 + bandwidth Hz.
// Output: float samples at 8000 Hz, full scale +-1, in comb.out.
// Phases are indices into the FFT's 512-entry twiddle table (p = 2*pi*p/512).
class MT63tx {
 public:
  int32_t carrierCount = 0;               // 64
  int32_t firstCarrierBin = 0;            // 256, 128 or 64
  int32_t fftLen = 0;                     // 512: FFT and window length
  const float* windowShape = nullptr;     // SymbolWindow, borrowed
  int32_t combLen = 0;                    // band filter taps: 128 or 64
  const float* combShapeI = nullptr;      // band filter pair, borrowed
  const float* combShapeQ = nullptr;
  int32_t interpolation = 0;              // 8, 4 or 2
  const int* interleavePattern = nullptr; // ShortInterleaveSteps or LongInterleaveSteps, borrowed
  float carrierAmplitude = 0.0f;          // 4 / carrierCount
  MorseEncoder morse;
  char* cwText = nullptr;                 // own copy of the identification text; none without one
  int32_t cwBin = 0;                      // FFT bin of the identification tone
  float cwAmplitude = 0.0f;               // 0.25
  int32_t cwPhase = 0;
  int32_t cwPhaseStep = 0;                // phase advance of the tone per half symbol
  MT63encoder encoder;
  int32_t* carrierPhase = nullptr;        // per carrier, phase for the next symbol
  int32_t* symbolAdvance = nullptr;       // per carrier, phase a steady tone gains per symbol
  fcmpx_buff spectrum;                    // 2 * fftLen: the even block, then the odd block
  r2FFT fft;
  CmpxOverlapWindow window;
  int32_t interleaveDepth = 0;            // 32 or 64
  QuadrComb comb;                         // comb.out: the audio of the last call
  PseudoRandom random;                    // jam symbols

  MT63tx() = default;
  MT63tx(const MT63tx&) = delete;
  MT63tx& operator=(const MT63tx&) = delete;
  ~MT63tx() { Release(); }

  // Reproducible output: seeds the jam source and the encoder's pipe fill.
  // Without a call both start from a fresh seed of their own.
  void Seed(uint64_t seed);

  // bandwidth: 500, 1000 or 2000 Hz; longInterleave non-zero for depth 64,
  // else 32; cwIdText: Morse identification text, copied, or null for none.
  // Resets phases, interleave pipe (random fill), overlap tail and combiner.
  // Returns 0; -1 for another bandwidth (nothing changed) or missing storage
  // (everything released).
  int Configure(int bandwidth, int longInterleave, const char* cwIdText);

  // One data symbol carrying ch (its low 7 bits); comb.out then holds
  // 200 * interpolation samples (1600, 800, 400). Returns 0, or -1 when the
  // transmitter is not configured or the first symbol's output storage cannot
  // be obtained (comb.out is then empty).
  int SendCharacter(uint8_t ch);

  // One symbol in which every carrier turns by a random quarter or three
  // quarter turn, so that it carries no character. The encoder is not advanced.
  int SendJamSymbol();

  // Keys the Morse identification text (copied) on its tone from the next
  // symbol on, starting with its first character and repeating it until the
  // next Configure; a text already being keyed is replaced. Carrier phases,
  // interleave pipe, overlap tail and combiner are left as they are, so the
  // data keeps flowing unbroken; the tone's own phase runs on continuously.
  // Returns 0; -1 for an empty text, when not configured, or when storage
  // cannot be obtained (the identification is then unchanged).
  int StartIdentification(const char* text);

  // The signal still pending in the overlap window (200 internal samples),
  // through the combiner: 200 * interpolation samples in comb.out.
  int FlushTail();

  // Samples each symbol call leaves in comb.out (0 when not configured).
  int SymbolSamples() const { return 200 * interpolation; }

  void Release();

 private:
  bool Configured() const { return carrierPhase != nullptr && comb.accum != nullptr; }
  int EmitSymbol();
  // A zero-terminated copy of text in the modem's storage, or null.
  static char* CopyText(const char* text);
  fcmpx PhaseValue(int32_t phase, float amplitude) const;
};

// The end of every transmission, as the station and the mt63 command send it:
// interleaveDepth idle symbols (code 0) carry the last characters out of the
// interleaver, one jam symbol carries no character, and the window's tail
// ends the signal. After each of these TransmissionEndPieces(tx) pieces,
// emit(status) is called with the piece's audio in tx.comb.out; status is 0,
// or -1 when the transmitter failed (comb.out is then empty). The end stops
// early when emit returns false. Returns true when every piece was emitted.
bool SendTransmissionEnd(MT63tx& tx, const std::function<bool(int status)>& emit);
inline int TransmissionEndPieces(const MT63tx& tx) { return tx.interleaveDepth + 2; }

// The audio of one whole transmission as the station puts it on the air from
// a configured transmitter: one symbol per character of text, then the end
// of SendTransmissionEnd.
std::vector<float> TransmissionAudio(MT63tx& tx, std::string_view text);
