#include "terminal/receive_window.h"

ReceiveWindow::ReceiveWindow(TextBox& rxBox, ReceiveLog& log, TerminalState& state,
                             EngineLink& engine, const Clock& clock)
    : rxBox(rxBox), log(log), state(state), engine(engine), clock(clock) {
  rxLine.reserve(256);
}

void ReceiveWindow::ShowChar(std::uint8_t ch, std::int32_t flag) {
  if (flag == FlagNoisy) return;
  if (ch == 0) return;
  const bool printable = ClassifyReceivedCode(ch) == ReceivedCode::Character;
  const char c = static_cast<char>(ch);

  // Display.
  if (ch == 8) {
    const std::size_t n = rxBox.Length();
    if (n > 0) {
      // A line break is the pair CR LF: remove both.
      rxBox.RemoveLast(rxBox.CharAt(n - 1) == '\n' ? 2 : 1);
    }
  } else if (ch == 13) {
    rxBox.Append("\r\n");
  } else if (printable) {
    rxBox.Append(std::string_view(&c, 1));
  }

  // Log: everything displayed except backspace.
  if (ch == 13) {
    WriteLog("\r\n");
  } else if (printable) {
    WriteLog(std::string_view(&c, 1));
  }

  // Tag watching: clean reception only.
  if (flag != FlagGood) return;
  if (printable) {
    rxLine.push_back(c);
  } else if (ch == 13) {
    ExamineLine();
    rxLine.clear();
  }
}

void ReceiveWindow::ExamineLine() {
  const std::string_view line(rxLine);
  if (line.starts_with("*DE ")) {
    const std::string_view rest = line.substr(4);
    const std::size_t star = rest.find('*');
    if (star == std::string_view::npos) return;
    // The partner's callsign comes off the air and is sent back later
    // through $OTHER, whose expansion is scanned for tokens again: a "$" in
    // it would let the other station run our macros (end our transmission,
    // set our volume, send our buttons). Callsigns never hold a "$".
    state.otherCall.clear();
    for (char c : rest.substr(0, star)) {
      if (c != '$') state.otherCall.push_back(c);
    }
    engine.UpdateStatus();
    WriteLog("\r\n" + LongTimeText(clock.LocalNow()) + "\r\n");
  } else if (line.starts_with("META ")) {
    state.txBuffer += '$';
    state.txBuffer += line.substr(5);
    state.txBuffer += ' ';
  }
}

void ReceiveWindow::WriteLog(std::string_view text) { log.Write(text); }
