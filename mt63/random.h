// The transmitter's pseudo-random source: initial interleave fill and jam symbols.
#pragma once

#include <cstdint>

// A small seedable generator (SplitMix64). The same seed gives the same
// sequence on every machine; a default-constructed one starts from a seed
// drawn from the system.
class PseudoRandom {
 public:
  PseudoRandom();
  explicit PseudoRandom(uint64_t seed) : state(seed) {}

  void Seed(uint64_t seed) { state = seed; }

  uint64_t Next64() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A uniform 15-bit number, 0 .. 32767.
  int Next15() { return static_cast<int>(Next64() >> 49); }

  // A seed from the system's entropy source, for runs that ask for none.
  static uint64_t FreshSeed();

 private:
  uint64_t state;
};
