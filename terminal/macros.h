// Macro expansion: "$" followed by a word, expanded when the token reaches
// the front of the transmit buffer during a transmission.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "terminal/terminal_settings.h"
#include "base/clock.h"
#include "terminal/engine_link.h"
#include "terminal/terminal_state.h"

// The general call: three "CQ CQ CQ de" lines with three $QRZ each, then
// "PSE KKK", every line ending in CR LF.
inline constexpr const char* kCqText =
    "CQ CQ CQ de $QRZ $QRZ $QRZ\r\n"
    "CQ CQ CQ de $QRZ $QRZ $QRZ\r\n"
    "CQ CQ CQ de $QRZ $QRZ $QRZ\r\n"
    "PSE KKK\r\n";

// The tune signal: sixteen vertical bars.
inline constexpr const char* kTuneText = "||||||||||||||||";

class MacroExpander {
 public:
  // endTransmission: End transmission (appends the end marker to the
  // transmit buffer and sets endRequested); run by the OFF macro.
  MacroExpander(const TerminalSettings& settings, TerminalState& state, EngineLink& engine,
                const Clock& clock, std::function<void()> endTransmission);

  // token: the word after the "$", already in upper case, possibly empty.
  // Returns the expansion, or the token itself when it is no macro:
  //   CQ       the CQ text               QRZ      the callsign
  //   TIME     local time hh:mm:ss       UTC      UTC time hh:mm:ss
  //   DATEUTC  UTC date dd/mm/yyyy       DATE     local date dd/mm/yyyy
  //   TUNE     sixteen "|"               BUTTONn  " " + text of send button n (1..12)
  //   OTHER    the QSO partner's call    NOQSO    "" and leaves the QSO
  //   OFF      "" and ends the transmission once the buffer has been sent
  //   LASTRST  SnrReport of the best S/N since the last transmission
  //   CWID     "" and, while transmitting, keys the Morse identification
  //            of the callsign ("DE " + callsign + " ", repeated) on its
  //            tone for the rest of the transmission
  //   Cn       the character with code n (1..255), else a blank
  //   Pn       "" and, while transmitting, sets the playback volume from n
  // where n is the rest of the token read by ReadDecimalInteger. Keeps no
  // state of its own.
  std::string ExpandMacro(const std::string& token);

 private:
  const TerminalSettings& settings;
  TerminalState& state;
  EngineLink& engine;
  const Clock& clock;
  std::function<void()> endTransmission;
};

// Reads text as a decimal integer: leading white space is skipped, one
// optional sign is accepted, then the decimal digits up to the first
// character that is not one. No digits give 0; values beyond the range of int
// are held at its limits. "65" gives 65, "7X" 7, "ALL" and "" 0, "-1" -1.
int ReadDecimalInteger(std::string_view text);
