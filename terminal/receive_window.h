// The receive window: shows, logs and watches every received and sent
// character.
//
// ShowChar is called by the receive driver for each decoded character (flag
// FlagGood or FlagNoisy) and by the transmit driver for each sent symbol
// (flag FlagEcho; character 0 for idle symbols). Cleanly received lines are
// watched for two in-band tags:
//   "*DE " callsign "*"  makes the sender the QSO partner (otherCall) and puts
//                        the local time of day into the log;
//   "META " rest         appends "$" rest " " to the transmit buffer, queueing
//                        a macro for this station's next transmission.
// Echoed characters are shown and logged but never watched, so the station's
// own header and META lines never act on itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "terminal/engine_link.h"
#include "terminal/receive_log.h"
#include "terminal/terminal_state.h"
#include "terminal/text_box.h"

class ReceiveWindow {
 public:
  ReceiveWindow(TextBox& rxBox, ReceiveLog& log, TerminalState& state, EngineLink& engine,
                const Clock& clock);

  // ch: one 8-bit character; flag: FlagGood, FlagNoisy or FlagEcho.
  // Shown: backspace (8), carriage return (13, shown as a line break) and
  // codes 32 to 127. Logged: carriage return (as CR LF) and codes 32 to 127.
  // Everything else, line feed included, is ignored.
  void ShowChar(std::uint8_t ch, std::int32_t flag);

  // Appends text to the receive log.
  void WriteLog(std::string_view text);

  // The characters received with FlagGood since the last such carriage return.
  const std::string& RxLine() const { return rxLine; }

 private:
  void ExamineLine();

  TextBox& rxBox;
  ReceiveLog& log;
  TerminalState& state;
  EngineLink& engine;
  const Clock& clock;
  std::string rxLine;
};
