#include "mt63/random.h"

#include <chrono>
#include <random>

PseudoRandom::PseudoRandom() : state(FreshSeed()) {}

uint64_t PseudoRandom::FreshSeed() {
  uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock alone still differs from run to run.
  }
  return seed;
}
