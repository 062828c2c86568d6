// Text state shared by the receive window, the transmit buffer, the macros,
// the send buttons, the QSO partner and the status bar.
#pragma once

#include <cstdint>
#include <string>

struct TerminalState {
  // Characters waiting to be sent, in order: the identification header,
  // unexpanded macro tokens and the end marker included. No length limit.
  std::string txBuffer;
  // The QSO partner's callsign; empty when not in QSO. Kept in memory only.
  std::string otherCall;
};

// The quality flag passed with each character to ShowChar.
inline constexpr std::int32_t FlagGood = 0;      // decoded with S/N above the threshold
inline constexpr std::int32_t FlagNoisy = 255;   // decoded below the threshold; dropped
inline constexpr std::int32_t FlagEcho = 32768;  // a character this station is sending

// In-band texts of a transmission.
inline constexpr const char* kHeaderStart = "\r*DE ";   // + callsign + kHeaderEnd
inline constexpr const char* kHeaderEnd = "*\r";
inline constexpr const char* kEndMarker = "\r*EOT*\r";
