// The operator terminal's text logic in one object, wired to the outside
// world: the two text boxes and their font dialogs, the engine and the clock.
// The station's window, the console front end and tests each create one and
// hand the engine's calls (ShowChar, NextTxChar) and the boxes' events to the
// members.
#pragma once

#include <string>
#include <utility>

#include "terminal/terminal_settings.h"
#include "base/clock.h"
#include "terminal/engine_link.h"
#include "terminal/fonts.h"
#include "terminal/receive_log.h"
#include "terminal/receive_window.h"
#include "terminal/terminal_state.h"
#include "terminal/text_box.h"
#include "terminal/transmit_buffer.h"

struct TerminalBoxes {
  TextBox& rxBox;              // RichEdit1, the receive box
  TextBox& txBox;              // EditHell, the transmit box
  FontDialog& rxFontDialog;
  FontDialog& txFontDialog;
};

class Terminal {
 public:
  // logFileName: the receive log, created beside the program on first use.
  Terminal(TerminalSettings& settings, EngineLink& engine, const Clock& clock, TerminalBoxes boxes,
           std::string logFileName)
      : log(std::move(logFileName)),
        receive(boxes.rxBox, log, state, engine, clock),
        transmit(state, boxes.txBox, settings, engine, clock),
        fonts(settings, boxes.rxBox, boxes.txBox, boxes.rxFontDialog, boxes.txFontDialog) {}

  TerminalState state;
  ReceiveLog log;
  ReceiveWindow receive;
  TransmitBuffer transmit;
  TerminalFonts fonts;
};
