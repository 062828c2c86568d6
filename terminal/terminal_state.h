// Text state shared by the receive window, the transmit buffer, the macros,
// the send buttons, the QSO partner and the status bar.
#pragma once

#include <string>

#include "base/char_flags.h"

struct TerminalState {
  // Characters waiting to be sent, in order: the identification header,
  // unexpanded macro tokens and the end marker included. No length limit.
  std::string txBuffer;
  // The QSO partner's callsign; empty when not in QSO. Kept in memory only.
  std::string otherCall;
};

// In-band texts of a transmission.
inline constexpr const char* kHeaderStart = "\r*DE ";   // + callsign + kHeaderEnd
inline constexpr const char* kHeaderEnd = "*\r";
inline constexpr const char* kEndMarker = "\r*EOT*\r";
