// Recording stand-ins for the terminal's outside world, and a small station
// that drives a Terminal the way the sound engine does: half-duplex switching,
// one NextTxChar per played symbol with its echo, flush when the end was
// requested and the buffer has run dry.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "terminal/engine_link.h"
#include "terminal/terminal.h"
#include "terminal/text_box.h"

class FakeTextBox : public TextBox {
 public:
  std::string text;
  std::size_t caret = 0;
  std::size_t selection = 0;
  FontSpec font;
  int focusCount = 0;

  mutable std::size_t charactersRead = 0;  // handed out by Text and CharAt

  std::string Text() const override {
    charactersRead += text.size();
    return text;
  }
  std::size_t Length() const override { return text.size(); }
  char CharAt(std::size_t index) const override {
    ++charactersRead;
    return text.at(index);
  }
  void Append(std::string_view t) override {
    text += t;
    caret = text.size();
    selection = 0;
  }
  void RemoveLast(std::size_t count) override {
    text.erase(text.size() - std::min(count, text.size()));
    caret = std::min(caret, text.size());
  }
  void Clear() override {
    text.clear();
    caret = selection = 0;
  }
  std::size_t CaretPosition() const override { return caret; }
  void SetCaret(std::size_t position, std::size_t selectionLength) override {
    caret = std::min(position, text.size());
    selection = selectionLength;
  }
  void SetFont(const FontSpec& f) override { font = f; }
  void SetFocus() override { ++focusCount; }
};

class FakeFontDialog : public FontDialog {
 public:
  FontSpec font;
  bool accept = false;  // what the operator does at the next Execute
  FontSpec choice;      // the font chosen when accepting
  FontSpec Font() const override { return font; }
  void SetFont(const FontSpec& f) override { font = f; }
  bool Execute() override {
    if (accept) font = choice;
    return accept;
  }
};

class FixedClock : public Clock {
 public:
  CalendarTime local{2026, 12, 23, 0, 30, 5};
  CalendarTime utc{2026, 12, 22, 23, 30, 5};
  CalendarTime LocalNow() const override { return local; }
  CalendarTime UtcNow() const override { return utc; }
};

// A temporary folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-terminal-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The engine as the terminal sees it, with just enough of the sound engine and
// the transmit driver behind it to run transmissions symbol by symbol.
class SimStation : public EngineLink {
 public:
  // Engine flags.
  bool rxOn = true;
  bool txOn = false;
  bool txRequested = false;
  bool endRequested = false;
  bool switchPending = false;
  bool txFlushing = false;
  bool captureClosing = false;
  double bestSnr = 0;

  // What happened.
  int stopRxCalls = 0;
  int startTxCalls = 0;
  int updateStatusCalls = 0;
  std::vector<int> volumeLevels;
  std::vector<std::string> cwIdentifications;  // texts keyed by KeyCwIdentification
  std::string sent;  // every character handed to the transmitter, 0 for idle symbols
  int flushes = 0;

  TempDir dir;
  TerminalSettings settings;
  FixedClock clock;
  FakeTextBox rxBox, txBox;
  FakeFontDialog rxFontDialog, txFontDialog;
  std::unique_ptr<Terminal> terminal;

  explicit SimStation(std::string callSign = "QUORVA") {
    settings.callSign = std::move(callSign);
    terminal = std::make_unique<Terminal>(settings, *this, clock,
                                          TerminalBoxes{rxBox, txBox, rxFontDialog, txFontDialog},
                                          (dir.path / "mt63log.txt").string());
  }

  TerminalState& state() { return terminal->state; }
  TransmitBuffer& tx() { return terminal->transmit; }
  ReceiveWindow& rx() { return terminal->receive; }
  std::string log() const { return ReadFile(dir.path / "mt63log.txt"); }

  // The operator types one key into the transmit box (Enter puts CR LF).
  void Type(char key) {
    tx().EditHellKeyPress(key);
    if (key == 8) {
      txBox.RemoveLast(1);
    } else if (key == '\r') {
      txBox.Append("\r\n");
    } else {
      txBox.Append(std::string(1, key));
    }
    tx().EditHellChange();
  }
  void Type(std::string_view keys) {
    for (char k : keys) Type(k);
  }

  // Characters arriving from the air, all with one flag.
  void Receive(std::string_view text, std::int32_t flag = FlagGood) {
    for (char c : text) rx().ShowChar(static_cast<std::uint8_t>(c), flag);
  }

  // EngineLink.
  bool RxOn() const override { return rxOn; }
  bool TxOn() const override { return txOn; }
  bool TxRequested() const override { return txRequested; }
  bool EndRequested() const override { return endRequested; }
  double BestSnr() const override { return bestSnr; }
  void SetTxRequested(bool on) override { txRequested = on; }
  void SetSwitchPending(bool on) override { switchPending = on; }
  void SetEndRequested(bool on) override { endRequested = on; }
  void StopRx() override {
    ++stopRxCalls;
    if (!rxOn) return;
    rxOn = false;
    captureClosing = true;
  }
  // As the engine: the flags are set before the four start symbols are made,
  // so that a flush begun by one of them stands.
  void StartTx() override {
    ++startTxCalls;
    if (txOn) return;
    txOn = true;
    txFlushing = false;
    for (int i = 0; i < 4 && !txFlushing; ++i) FillNextSymbol();
  }
  void SetOutputVolume(int level) override { volumeLevels.push_back(level); }
  void KeyCwIdentification(const std::string& text) override { cwIdentifications.push_back(text); }
  void UpdateStatus() override { ++updateStatusCalls; }

  // The capture device reports closed.
  void CaptureClosed() {
    if (!captureClosing) return;
    captureClosing = false;
    const bool start = switchPending;
    switchPending = false;
    if (start) StartTx();
  }

  // One played buffer comes back: the next symbol is made. Returns false once
  // the transmission has ended (flush done, back to reception).
  bool PlayOne() {
    if (!txOn) return false;
    if (!txFlushing) FillNextSymbol();
    if (txFlushing) {
      // The flush has been queued; the device drains, PTT drops (StopTx),
      // reception restarts.
      txRequested = false;
      txOn = false;
      rxOn = true;
      return false;
    }
    return true;
  }

  // Plays symbols until the transmission ends or maxSymbols have been played.
  // Returns the number of symbols played.
  int PlayUntilEnd(int maxSymbols) {
    int n = 0;
    while (n < maxSymbols && PlayOne()) ++n;
    return n;
  }

  // The text of `sent` with idle symbols left out.
  std::string SentText() const {
    std::string t;
    for (char c : sent)
      if (c != 0) t += c;
    return t;
  }

 private:
  void FillNextSymbol() {
    if (state().txBuffer.empty() && endRequested) {
      endRequested = false;
      txFlushing = true;
      bestSnr = 0;
      ++flushes;
      return;
    }
    const std::uint8_t ch = tx().NextTxChar();
    sent.push_back(static_cast<char>(ch));
    rx().ShowChar(ch, FlagEcho);
  }
};
