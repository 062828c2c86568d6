// MT63 mode parameters and the constant tables both directions share.
//
// The tables are computed once, on first use, and never freed.
#pragma once

#include <cstdint>

constexpr int kCarrierCount = 64;   // data carriers, numbered 0..63
constexpr int kFftLen = 512;        // transform and window length (complex samples)
constexpr int kSymbolLen = 200;     // symbol period (complex samples at the internal rate)
constexpr int kHalfSymbol = 100;    // odd carriers are sent this much later
constexpr int kCarrierSpacingBins = 4;
constexpr int kShortInterleave = 32;
constexpr int kLongInterleave = 64;

// The parameters that depend on the bandwidth.
struct MT63ModeParams {
  int bandwidth;           // Hz: 500, 1000 or 2000
  int rate;                // interpolation (transmit) and decimation (receive) factor: 8, 4, 2
  int firstCarrierBin;     // FFT bin of carrier 0: 256, 128, 64
  int bandTaps;            // band filter length: 128, 64, 64
  const float* bandShapeI; // band filter pair, bandTaps floats each
  const float* bandShapeQ;
  int symbolSamples;       // audio samples per symbol at 8000 Hz: 1600, 800, 400
  int cwBin;               // FFT bin of the identification tone: 248, 120, 56
};

// The parameters of a bandwidth in Hz, or null for anything but 500, 1000, 2000.
const MT63ModeParams* MT63Mode(int bandwidth);

// Interleave depth in symbols for the interleave flag (non-zero = long).
inline int InterleaveDepth(int longInterleave) { return longInterleave ? kLongInterleave : kShortInterleave; }

// The symbol window: 512 floats, a sum of 12 cosines, symmetric about 256.
const float* SymbolWindow();

// Band filter pairs: I symmetric, Q antisymmetric about tap L/2.
const float* BandShape500I();   // 128 taps
const float* BandShape500Q();
const float* BandShape1000I();  // 64 taps
const float* BandShape1000Q();
const float* BandShape2000I();  // 64 taps
const float* BandShape2000Q();

// Interleave step tables, 64 ints each.
const int* ShortInterleaveSteps();  // 4, 5, 6, 7 repeated
const int* LongInterleaveSteps();   // 1, 2, ... 63, 0
inline const int* InterleaveSteps(int longInterleave) {
  return longInterleave ? LongInterleaveSteps() : ShortInterleaveSteps();
}

// The coefficients of the symbol window, a0 .. a11.
extern const double kSymbolWindowCoefficients[12];
