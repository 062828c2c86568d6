// Radix-2 FFT, Walsh-Hadamard transforms and the overlapping window.
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "dsp/cmpx.h"

// True when n >= 1 and exactly one bit of n is set.
bool IsPowerOfTwo(int n);

// Complex FFT of fixed length N (a power of two), in place.
class r2FFT {
 public:
  int32_t size = 0;                // N; meaningless until Configure succeeds
  int32_t* bitReversed = nullptr;  // entry i: i with its log2(N) bits reversed
  wide_cmpx* twiddles = nullptr;   // entry i: (cos 2*pi*i/N, sin 2*pi*i/N)
  // The twiddles in the order the butterflies read them: for the pass of
  // span s (2, 4, ... N/2), from entry s - 2, the s values twiddles[k * N / (2s)].
  wide_cmpx* passTwiddles = nullptr;

  r2FFT() = default;
  r2FFT(const r2FFT&) = delete;
  r2FFT& operator=(const r2FFT&) = delete;
  ~r2FFT() { Release(); }

  // n: transform length, a power of two. Returns 0, or -1 (tables released)
  // for another length or when storage cannot be obtained.
  int Configure(int n);

  // Forward transform X[k] = sum x[n] e^(-j 2 pi k n / N), unscaled, of `size`
  // samples. Input in bit-reversed order (the value for index k stored at
  // position bitReversed[k]); output in natural order.
  void Transform(fcmpx* data) const;

  // The same transform for the output bins k with k % modulus == residue
  // only (modulus a power of two up to N): the butterflies those bins depend
  // on, each with the arithmetic of Transform, so those bins hold exactly
  // Transform's values. Every other entry of data is left meaningless.
  void TransformBins(fcmpx* data, int modulus, int residue) const;

  void Release();
};

// In-place Walsh-Hadamard transforms of n floats, n a power of two.
// InverseWalshTransform: spans 1, 2, ... n/2, butterfly (a, b) -> (a + b, b - a).
// WalshTransform: spans n/2, ... 1, butterfly (a, b) -> (a - b, a + b).
// WalshTransform undoes InverseWalshTransform up to the factor n.
void InverseWalshTransform(float* x, int n);
void WalshTransform(float* x, int n);

// Windows consecutive blocks of `length` samples and overlap-adds them,
// each block `shift` samples after the previous one.
class CmpxOverlapWindow {
 public:
  fcmpx_buff out;                // output of the last Feed or Flush
  int32_t length = 0;            // L: samples per input block and in the window
  fcmpx* tail = nullptr;         // L samples of overlap; only the first L - S hold data
  int32_t shift = 0;             // S: finished output samples per input block
  const float* shape = nullptr;  // the window, L floats, borrowed; null = rectangular
  bool shapeBorrowed = true;

  CmpxOverlapWindow() = default;
  CmpxOverlapWindow(const CmpxOverlapWindow&) = delete;
  CmpxOverlapWindow& operator=(const CmpxOverlapWindow&) = delete;
  ~CmpxOverlapWindow() { Release(); }

  // length >= shift >= 1; shape: `length` floats that must outlive the
  // configuration, or null. Returns 0, or -1 (nothing changed for a bad length).
  int Configure(int newLength, int newShift, const float* newShape);

  // Consumes whole blocks of `length` samples; out receives `shift` samples per
  // block. Returns 0, or -1 when out cannot grow.
  int Feed(const fcmpx_buff& in);

  // One block: writes `shift` finished samples at dest.
  void AddBlock(const fcmpx* in, fcmpx* dest);

  // Emits what is pending as if `blocks` all-zero blocks had been fed.
  int Flush(int blocks);

  void Release();
};
