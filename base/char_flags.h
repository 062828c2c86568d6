// The quality flag that travels with every character shown in the receive
// window (ShowChar): from the receive path, and for the echo of what this
// station sends.
#pragma once

#include <cstdint>

inline constexpr std::int32_t FlagGood = 0;      // decoded with S/N above the threshold
inline constexpr std::int32_t FlagNoisy = 255;   // decoded below the threshold; dropped
inline constexpr std::int32_t FlagEcho = 32768;  // a character this station is sending
