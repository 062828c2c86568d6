/*
 * Transforms sample blocks with FFT and Walsh-Hadamard butterflies, and joins windowed blocks by
 * overlap-add. The FFT works from tables that Configure builds, so Configure must succeed before a
 * transform runs; the transforms only read the tables and change nothing but the caller's data.
 * The window carries its overlap in tail from one Feed to the next, so blocks must arrive in
 * order, and Flush drains what is left there.
 */
#include "dsp/fft.h"
#include "dsp/wide_vectors.h"

#include <cmath>
#include <cstring>
#include <numbers>

// Subtracting 1 clears the lowest set bit and sets the zeros below it, so the AND is zero only for
// a single bit: 8 & 7 = 0, but 6 & 5 = 4. Testing n >= 1 first also keeps n - 1 from overflowing.
bool IsPowerOfTwo(int n) { return n >= 1 && (n & (n - 1)) == 0; }

int r2FFT::Configure(int n) {
  if (!IsPowerOfTwo(n)) {
    Release();
    return -1;
  }
  // The result goes to a local first, so that on failure the member still holds the old table for
  // Release to free.
  void* rev = DspRealloc(bitReversed, static_cast<std::size_t>(n) * sizeof(int32_t));
  if (rev == nullptr) {
    Release();
    return -1;
  }
  bitReversed = static_cast<int32_t*>(rev);
  void* tw = DspRealloc(twiddles, static_cast<std::size_t>(n) * sizeof(wide_cmpx));
  if (tw == nullptr) {
    Release();
    return -1;
  }
  twiddles = static_cast<wide_cmpx*>(tw);
  if (!DspResize(passTwiddles, n)) {
    Release();
    return -1;
  }
  size = n;
  for (int i = 0; i < n; ++i) {
    const double angle = 2.0 * std::numbers::pi * i / n;
    twiddles[i] = {std::cos(angle), std::sin(angle)};
    int32_t r = 0;
    // mask walks down from the top index bit while bit walks up from 1: for n = 8, i = 3 (011)
    // gives r = 6 (110).
    for (int mask = n / 2, bit = 1; mask != 0; mask >>= 1, bit <<= 1) {
      if (i & mask) r |= bit;
    }
    bitReversed[i] = r;
  }
  // Spans 2, 4, ... n/2 take n - 2 entries in all, hence the start at span - 2. For n = 8, span 2
  // fills entries 0 and 1 from twiddles 0 and 2, and span 4 fills entries 2 to 5 from twiddles 0
  // to 3.
  for (int span = 2; span < n; span *= 2) {
    for (int k = 0; k < span; ++k) passTwiddles[span - 2 + k] = twiddles[k * (n / (2 * span))];
  }
  return 0;
}

namespace {

// The butterfly of every pass after the first: (a, b) -> (a + w b, a - w b)
// with w b formed against the conjugate twiddle read from the table, in
// double, each result rounded to float.
inline void Butterfly(fcmpx& lo, fcmpx& hi, wide_cmpx w) {
  const fcmpx b = hi;
  const double pre = b.re * w.re + b.im * w.im;
  const double pim = b.im * w.re - b.re * w.im;
  const fcmpx a = lo;
  hi = {static_cast<float>(a.re - pre), static_cast<float>(a.im - pim)};
  lo = {static_cast<float>(a.re + pre), static_cast<float>(a.im + pim)};
}

}  // namespace

// The span 1 pass has the twiddle 1 and needs no multiplication. Each later pass joins finished
// blocks of span entries in pairs, so the spans must rise in this order.
DSP_WIDE_VECTORS void r2FFT::Transform(fcmpx* x) const {
  const int n = size;
  for (int i = 0; i + 1 < n; i += 2) {
    const fcmpx a = x[i];
    const fcmpx b = x[i + 1];
    x[i] = {a.re + b.re, a.im + b.im};
    x[i + 1] = {a.re - b.re, a.im - b.im};
  }
  for (int span = 2; span < n; span *= 2) {
    const wide_cmpx* w = passTwiddles + (span - 2);
    for (int base = 0; base < n; base += 2 * span) {
      fcmpx* lo = x + base;
      fcmpx* hi = lo + span;
      for (int k = 0; k < span; ++k) Butterfly(lo[k], hi[k], w[k]);
    }
  }
}

// With size 8, modulus 4 and residue 3, span 1 forms only entries 1, 3, 5 and 7, span 2 only
// entries 3 and 7, and span 4 combines those two into bins 3 and 7.
DSP_WIDE_VECTORS void r2FFT::TransformBins(fcmpx* x, int modulus, int residue) const {
  const int n = size;
  const int m = modulus;
  // Passes of span s < m: the bins wanted depend, in each block of 2s
  // entries, on the one entry whose index is residue modulo 2s; only that
  // half of its butterfly is formed.
  for (int span = 1; span < m && span < n; span *= 2) {
    const int at = residue & (2 * span - 1);
    const bool upper = at >= span;
    const int k = upper ? at - span : at;
    for (int base = 0; base < n; base += 2 * span) {
      fcmpx& lo = x[base + k];
      fcmpx& hi = x[base + k + span];
      if (span == 1) {
        const fcmpx a = lo;
        const fcmpx b = hi;
        if (upper) {
          hi = {a.re - b.re, a.im - b.im};
        } else {
          lo = {a.re + b.re, a.im + b.im};
        }
        continue;
      }
      // Butterfly writes both results, so it runs on copies and only the wanted half is stored.
      fcmpx l = lo;
      fcmpx h = hi;
      Butterfly(l, h, passTwiddles[span - 2 + k]);
      if (upper) {
        hi = h;
      } else {
        lo = l;
      }
    }
  }
  // Passes of span s >= m: whole butterflies on the entries with the residue.
  const int first = m < n ? m : n;
  for (int span = first; span < n; span *= 2) {
    // Reached only for modulus 1. Span 1 has no part in passTwiddles, where its offset span - 2
    // would be negative.
    if (span == 1) {
      for (int i = 0; i + 1 < n; i += 2) {
        const fcmpx a = x[i];
        const fcmpx b = x[i + 1];
        x[i] = {a.re + b.re, a.im + b.im};
        x[i + 1] = {a.re - b.re, a.im - b.im};
      }
      continue;
    }
    const wide_cmpx* w = passTwiddles + (span - 2);
    for (int base = 0; base < n; base += 2 * span) {
      fcmpx* lo = x + base;
      fcmpx* hi = lo + span;
      for (int k = residue & (m - 1); k < span; k += m) Butterfly(lo[k], hi[k], w[k]);
    }
  }
}

void r2FFT::Release() {
  DspFree(bitReversed);
  DspFree(twiddles);
  DspFree(passTwiddles);
  bitReversed = nullptr;
  twiddles = nullptr;
  passTwiddles = nullptr;
}

// For n = 4, the input 1, 2, 3, 4 gives the sums 3, 1, 7, 1 and then 10, 2, 4, 0.
DSP_WIDE_VECTORS void InverseWalshTransform(float* x, int n) {
  int s = 1;
  if (n >= 4) {
    // Spans 1 and 2 together on each four entries, every sum as in its own pass.
    for (int i = 0; i < n; i += 4) {
      const float a0 = x[i] + x[i + 1];
      const float a1 = x[i + 1] - x[i];
      const float a2 = x[i + 2] + x[i + 3];
      const float a3 = x[i + 3] - x[i + 2];
      x[i] = a0 + a2;
      x[i + 1] = a1 + a3;
      x[i + 2] = a2 - a0;
      x[i + 3] = a3 - a1;
    }
    s = 4;
  }
  for (; s < n; s *= 2) {
    for (int block = 0; block < n; block += 2 * s) {
      for (int i = block; i < block + s; ++i) {
        const float a = x[i];
        const float b = x[i + s];
        x[i] = a + b;
        x[i + s] = b - a;
      }
    }
  }
}

// Takes the spans in the opposite order to InverseWalshTransform, undoing its last pass first.
// From a + b and b - a each butterfly recovers 2a and 2b, so every pass doubles the values: 10, 2,
// 4, 0 becomes 4, 8, 12, 16.
void WalshTransform(float* x, int n) {
  for (int s = n / 2; s >= 1; s /= 2) {
    for (int block = 0; block < n; block += 2 * s) {
      for (int i = block; i < block + s; ++i) {
        const float a = x[i];
        const float b = x[i + s];
        x[i] = a - b;
        x[i + s] = a + b;
      }
    }
  }
}

int CmpxOverlapWindow::Configure(int newLength, int newShift, const float* newShape) {
  if (newLength < newShift || newShift < 1) return -1;
  void* grown = DspRealloc(tail, static_cast<std::size_t>(newLength) * sizeof(fcmpx));
  if (grown == nullptr) {
    Release();
    return -1;
  }
  tail = static_cast<fcmpx*>(grown);
  std::memset(static_cast<void*>(tail), 0, static_cast<std::size_t>(newLength) * sizeof(fcmpx));
  length = newLength;
  shift = newShift;
  shape = newShape;
  return 0;
}

int CmpxOverlapWindow::Feed(const fcmpx_buff& in) {
  out.count = 0;
  for (int start = 0; start < in.count; start += length) {
    // Reserve comes before the output address is formed, so AddBlock writes into the buffer as it
    // stands after growing.
    if (out.Reserve(out.count + shift) < 0) return -1;
    AddBlock(in.items + start, out.items + out.count);
    out.count += shift;
  }
  return 0;
}

void CmpxOverlapWindow::AddBlock(const fcmpx* in, fcmpx* dest) {
  const int L = length;
  const int S = shift;
  auto weight = [this](int i) { return shape != nullptr ? shape[i] : 1.0f; };
  for (int i = 0; i < S; ++i) {
    const float w = weight(i);
    dest[i] = {tail[i].re + in[i].re * w, tail[i].im + in[i].im * w};
  }
  // Adds and shifts in one ascending sweep: each write lands S entries behind the read, on a value
  // already used.
  for (int i = S; i < L - S; ++i) {
    const float w = weight(i);
    tail[i - S] = {tail[i].re + in[i].re * w, tail[i].im + in[i].im * w};
  }
  // The newest samples have no older overlap to add. Starting at S when L < 2S skips those the
  // first loop has already sent out.
  for (int i = (L - S > S ? L - S : S); i < L; ++i) {
    const float w = weight(i);
    tail[i - S] = {in[i].re * w, in[i].im * w};
  }
}

int CmpxOverlapWindow::Flush(int blocks) {
  if (out.Reserve(blocks * shift) < 0) return -1;
  out.count = 0;
  for (int b = 0; b < blocks; ++b) {
    std::memcpy(static_cast<void*>(out.items + out.count), tail, static_cast<std::size_t>(shift) * sizeof(fcmpx));
    // The regions overlap when length exceeds twice shift, hence memmove.
    std::memmove(static_cast<void*>(tail), tail + shift, static_cast<std::size_t>(length - shift) * sizeof(fcmpx));
    // The vacated end of the accumulator stays zero.
    std::memset(static_cast<void*>(tail + (length - shift)), 0, static_cast<std::size_t>(shift) * sizeof(fcmpx));
    out.count += shift;
  }
  return 0;
}

void CmpxOverlapWindow::Release() {
  DspFree(tail);
  tail = nullptr;
  out.Release();
}
