// The quality flag that travels with every character shown in the receive
// window (ShowChar): from the receive path, and for the echo of what this
// station sends.
#pragma once

#include <cstdint>

inline constexpr std::int32_t FlagGood = 0;      // decoded with S/N above the threshold
inline constexpr std::int32_t FlagNoisy = 255;   // decoded below the threshold; dropped
inline constexpr std::int32_t FlagEcho = 32768;  // a character this station is sending

// How a received code is shown, by the receive window and by every program
// that prints received text: carriage return (13) as a line break,
// backspace (8) rubbing out the last character, codes 32 to 127 as
// themselves; every other code (line feed and the other control codes, 128
// to 255) not at all.
enum class ReceivedCode { Hidden, Character, LineBreak, Backspace };

constexpr ReceivedCode ClassifyReceivedCode(std::uint8_t code) {
  if (code == 13) return ReceivedCode::LineBreak;
  if (code == 8) return ReceivedCode::Backspace;
  if (code >= 32 && code <= 127) return ReceivedCode::Character;
  return ReceivedCode::Hidden;
}
