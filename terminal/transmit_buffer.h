// The transmit box, the transmit buffer and the start and end of a
// transmission.
//
// Every character that enters the transmit box (typed, or appended by
// SendString) goes at once into txBuffer. The first character reaching an idle
// station puts the identification header "\r*DE " + callsign + "*\r" in front
// and asks the engine to transmit. The transmit driver empties the buffer one
// character per symbol through NextTxChar, which expands macro tokens when
// they reach the front. A message typed while idle that begins with "*" is
// held until a carriage return is typed on an empty line; it is then sent
// without the "*".
//
// Expansions can contain further tokens, which are expanded in turn when they
// reach the front. Such a chain is bounded: once kMaxChainedExpansions
// expansions have been made while the front of the buffer is still text
// produced by expansion, an expansion that would bring in a further "$" is
// refused and its token goes out as plain text. A send button whose text
// names its own button (directly or through other buttons) therefore repeats
// a bounded number of times instead of for ever, and the buffer cannot grow
// without bound. Macros whose text holds no "$" (OFF, NOQSO, the volume, ...)
// always act.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/terminal_settings.h"
#include "base/clock.h"
#include "terminal/engine_link.h"
#include "terminal/macros.h"
#include "terminal/terminal_state.h"
#include "terminal/text_box.h"

class TransmitBuffer {
 public:
  static constexpr int kMaxChainedExpansions = 32;

  TransmitBuffer(TerminalState& state, TextBox& txBox, const TerminalSettings& settings,
                 EngineLink& engine, const Clock& clock);

  // The transmit box's key-press handler, run before the box acts on the key.
  // A backspace (8) is itself transmitted; every key moves the caret to the
  // end of the text first, so typing always acts at the end.
  void EditHellKeyPress(char key);
  // The transmit box's text-changed handler: passes the characters beyond the
  // takenCount already taken into the transmit buffer. Calling it again
  // without a change does nothing.
  void EditHellChange();

  // Appends ch to txBuffer and, when the station is idle and the buffer is not
  // held, puts the header in front and requests a transmission (StopRx with
  // switchPending while receiving, else StartTx).
  void QueueTxChar(std::uint8_t ch);
  // Text left waiting in an idle station's buffer (typed while the last
  // transmission was already ending) goes on the air: the header in front
  // and a transmission requested, as for a character typed now. A held
  // message (beginning with "*") stays held; nothing happens while a
  // transmission runs or is requested.
  void SendWaitingText();
  // Called by the transmit driver once per data symbol: removes and returns
  // the next character, or 0 (an idle symbol) when the buffer is empty, when
  // the token at its front is not complete yet (no blank or CR LF behind it)
  // or when a token has just been expanded.
  std::uint8_t NextTxChar();

  // Appends text to the transmit box as if typed, puts the caret at the end
  // and gives the box the focus; the new characters reach the buffer at once.
  void SendString(std::string_view text);
  // Transmit > End transmission (F12), the OFF button and $OFF: appends the end
  // marker "\r*EOT*\r" and sets endRequested. Starts nothing, removes nothing.
  void Endtransmission1Click();
  // Transmit > Clear TX buffer (Ctrl+C): empties the box and the buffer. A
  // running transmission goes on with idle symbols.
  void MenuClearTXbufferClick();

  std::size_t TakenCount() const { return takenCount; }
  MacroExpander& Macros() { return macros; }

 private:
  void ConsumeFront(std::size_t count);
  // The header in front of the buffer and a transmission requested (the
  // buffer is dropped instead when the station may not transmit).
  void RequestTransmission();

  TerminalState& state;
  TextBox& txBox;
  const TerminalSettings& settings;
  EngineLink& engine;
  MacroExpander macros;
  // Characters of the transmit box already passed into txBuffer.
  std::size_t takenCount = 0;
  // How many characters at the front of txBuffer were produced by macro
  // expansion (0: the front is text as it was typed or queued).
  std::size_t expandedPrefix = 0;
  // Expansions made since the front last held text not produced by expansion.
  int chainedExpansions = 0;
};
