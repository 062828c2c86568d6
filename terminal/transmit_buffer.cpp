#include "terminal/transmit_buffer.h"

#include <algorithm>
#include <string>

TransmitBuffer::TransmitBuffer(TerminalState& state, TextBox& txBox,
                               const TerminalSettings& settings, EngineLink& engine,
                               const Clock& clock)
    : state(state),
      txBox(txBox),
      settings(settings),
      engine(engine),
      macros(settings, state, engine, clock, [this] { Endtransmission1Click(); }) {}

void TransmitBuffer::EditHellKeyPress(char key) {
  if (key == 8) {
    QueueTxChar(8);
    // The box removes one character after this handler; a line break at the
    // end goes as a whole (CR LF), just as the received backspace removes it
    // on the other station's screen.
    const std::size_t n = txBox.Length();
    const bool lineBreak = n >= 2 && txBox.CharAt(n - 1) == '\n' && txBox.CharAt(n - 2) == '\r';
    takenCount = n >= (lineBreak ? 2u : 1u) ? n - (lineBreak ? 2 : 1) : 0;
  }
  const std::size_t end = txBox.Length();
  if (txBox.CaretPosition() != end) txBox.SetCaret(end, 0);
}

void TransmitBuffer::EditHellChange() {
  // Only the characters added since the last call are read, so that a long
  // paste arriving piece by piece costs its length, not its length squared.
  const std::size_t length = txBox.Length();
  while (takenCount < length) {
    const auto ch = static_cast<std::uint8_t>(txBox.CharAt(takenCount));
    QueueTxChar(ch);
    ++takenCount;
  }
}

void TransmitBuffer::QueueTxChar(std::uint8_t ch) {
  std::string& buffer = state.txBuffer;
  buffer.push_back(static_cast<char>(ch));
  if (engine.TxOn() || engine.TxRequested()) return;

  if (buffer.front() == '*') {
    if (ch != '\r') return;
    if (!buffer.ends_with("\r\n\r")) return;
    buffer.pop_back();
    buffer.erase(0, 1);
  }

  RequestTransmission();
}

void TransmitBuffer::SendWaitingText() {
  const std::string& buffer = state.txBuffer;
  if (buffer.empty() || buffer.front() == '*' || engine.TxOn() || engine.TxRequested()) return;
  RequestTransmission();
}

void TransmitBuffer::RequestTransmission() {
  std::string& buffer = state.txBuffer;
  if (!engine.MayTransmit()) {
    buffer.clear();
    expandedPrefix = 0;
    return;
  }

  const std::string header = kHeaderStart + settings.callSign + kHeaderEnd;
  buffer.insert(0, header);
  if (expandedPrefix > 0) expandedPrefix += header.size();

  engine.SetTxRequested(true);
  if (engine.RxOn()) {
    engine.SetSwitchPending(true);
    engine.StopRx();
  } else {
    engine.StartTx();
  }
}

void TransmitBuffer::ConsumeFront(std::size_t count) {
  expandedPrefix = expandedPrefix > count ? expandedPrefix - count : 0;
}

std::uint8_t TransmitBuffer::NextTxChar() {
  std::string& buffer = state.txBuffer;
  expandedPrefix = std::min(expandedPrefix, buffer.size());
  if (buffer.empty()) return 0;

  const char c = buffer.front();
  if (c != '$') {
    buffer.erase(0, 1);
    ConsumeFront(1);
    return static_cast<std::uint8_t>(c);
  }

  // A token: "$" up to the first blank or CR LF pair, whichever comes first.
  const std::size_t delimiter = std::min(buffer.find(' ', 1), buffer.find("\r\n", 1));
  if (delimiter == std::string::npos) return 0;  // not complete yet: an idle symbol

  std::string token = buffer.substr(1, delimiter - 1);
  for (char& t : token) {
    if (t >= 'a' && t <= 'z') t = static_cast<char>(t - 'a' + 'A');
  }

  const bool inChain = expandedPrefix > 0;
  if (!inChain) chainedExpansions = 0;
  // ExpandMacro may itself append to the buffer ($OFF); everything from the
  // delimiter on is read afresh below.
  std::string expansion = macros.ExpandMacro(token);
  bool expanded = expansion != token;
  if (expanded && inChain && chainedExpansions >= kMaxChainedExpansions &&
      expansion.find('$') != std::string::npos) {
    // Refused: an expansion that carries further tokens would prolong a chain
    // that has already gone on too long. The token goes out as plain text.
    expansion = token;
    expanded = false;
  }
  if (expanded) ++chainedExpansions;

  buffer.replace(0, delimiter, expansion);
  if (inChain || expanded) {
    const std::size_t restOfChain = expandedPrefix > delimiter ? expandedPrefix - delimiter : 0;
    expandedPrefix = (expanded ? expansion.size() : token.size()) + restOfChain;
  }
  return expanded ? 0 : static_cast<std::uint8_t>('$');
}

void TransmitBuffer::SendString(std::string_view text) {
  txBox.Append(text);
  txBox.SetCaret(txBox.Length(), 1);
  txBox.SetFocus();
  EditHellChange();
}

void TransmitBuffer::Endtransmission1Click() {
  state.txBuffer += kEndMarker;
  engine.SetEndRequested(true);
}

void TransmitBuffer::MenuClearTXbufferClick() {
  txBox.Clear();
  state.txBuffer.clear();
  takenCount = 0;
  expandedPrefix = 0;
  chainedExpansions = 0;
}
