// Wider vector registers for the hottest loops, chosen when the program starts.
#pragma once

// On x86-64 a function marked DSP_WIDE_VECTORS is compiled twice, for the
// baseline instruction set and for AVX2, and the loader picks the version the
// processor runs. The AVX2 version only does more of the same operations at
// once: without fused multiply-add (not part of AVX2) and without reordered
// sums, every value is the same bit for bit. Elsewhere the mark is empty.
#if defined(__x86_64__) && defined(__GNUC__)
#define DSP_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define DSP_WIDE_VECTORS
#endif
