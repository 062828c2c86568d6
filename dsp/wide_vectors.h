// Wider vector registers for the hottest loops, chosen when the program starts.
#pragma once

// On x86-64 a function marked DSP_WIDE_VECTORS is compiled twice, for the
// baseline instruction set and for AVX2, and the loader picks the version the
// processor runs. The AVX2 version only does more of the same operations at
// once: without fused multiply-add (not part of AVX2) and without reordered
// sums, every value is the same bit for bit. Elsewhere the mark is empty, and
// so it is with clang (the fuzzing builds), which refuses a function made
// multi-versioned after a call to it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DSP_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define DSP_WIDE_VECTORS
#endif
