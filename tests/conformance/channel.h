// A plain test channel: frequency shift of real audio by an analytic-signal
// rotation, white Gaussian noise at an S/N in 3000 Hz, leading silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace conformance {

// Mean power of x over [from, to).
double MeanPower(const std::vector<float>& x, size_t from = 0, size_t to = static_cast<size_t>(-1));

// Every frequency of x moved by hz. The analytic signal comes from a
// Blackman-windowed Hilbert filter of 255 taps, good from about 150 Hz to
// 3850 Hz at 8000 Hz.
std::vector<float> ShiftFrequency(const std::vector<float>& x, double hz);

// Adds white Gaussian noise whose power in 3000 Hz (of the 4000 Hz of an
// 8000 Hz real signal) is signalPower / 10^(snrDb / 10).
void AddNoise(std::vector<float>& x, double signalPower, double snrDb, uint64_t seed);

// `samples` zeros in front of x.
std::vector<float> WithSilence(const std::vector<float>& x, size_t samples);

}  // namespace conformance
