// The settings the operator terminal reads and changes: the station's
// callsign, the send buttons and the two text boxes' fonts. The station that
// composes the terminal owns them (bound to the settings file) and hands the
// terminal a reference.
#pragma once

#include <array>
#include <string>

struct TerminalSettings {
  std::string callSign = "QUORVA";          // the station's own callsign
  std::array<std::string, 13> ButtonLabel;  // send buttons 1..12; index 0 unused
  std::array<std::string, 13> ButtonText;
  std::string rxFontName = "Arial";
  int rxFontSize = 10;
  std::string txFontName = "Arial";
  int txFontSize = 10;
};
