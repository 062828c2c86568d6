#include "app/station_core.h"

#include <algorithm>
#include <cctype>

void MemoryTextBox::Append(std::string_view text) {
  text_.append(text);
  caret_ = text_.size();
  if (onAppend) onAppend(text);
}

void MemoryTextBox::RemoveLast(std::size_t count) {
  count = std::min(count, text_.size());
  text_.erase(text_.size() - count);
  caret_ = std::min(caret_, text_.size());
  if (onRemove && count > 0) onRemove(count);
}

void MemoryTextBox::Clear() {
  text_.clear();
  caret_ = 0;
  if (onClear) onClear();
}

void MemoryTextBox::SetCaret(std::size_t position, std::size_t) { caret_ = std::min(position, text_.size()); }

bool ParseModeName(std::string_view text, int& modeIndex, int& longInterleave) {
  std::string t;
  for (char c : text) t.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  static const struct {
    const char* name;
    int index;
    int interleave;
  } modes[] = {{"500S", 0, 0}, {"500L", 0, 1}, {"1000S", 1, 0}, {"1000L", 1, 1}, {"2000S", 2, 0}, {"2000L", 2, 1}};
  for (const auto& m : modes) {
    if (t == m.name) {
      modeIndex = m.index;
      longInterleave = m.interleave;
      return true;
    }
  }
  return false;
}

StationCore::StationCore(StationSettings& settings, SoundDevices devices, MessageBox& messages,
                         PttControl& ptt, const Clock& clock, std::string logFileName)
    : settings(settings),
      mode(rx, tx),
      engine(devices, notices, messages, ptt, rx, tx,
             EngineWiring{
                 [this] { mode.ChangeMode(); },
                 [this] { mode.cwIdText.clear(); },
                 [this](uint8_t ch, int32_t flag) { terminal.receive.ShowChar(ch, flag); },
                 [this] { return terminal.transmit.NextTxChar(); },
                 [this] { return terminal.state.txBuffer.size(); },
                 &terminal.state.otherCall,
                 &mode.modeIndex,
                 &mode.longInterleave,
                 &settings.beepPTT,
                 [this] {
                   if (onBeep) onBeep();
                 },
                 [&clock] { return clock.UtcNow(); },
                 [this](const StationStatus& status) {
                   if (onStatus) onStatus(status);
                 },
             }),
      terminal(settings, engine, clock, TerminalBoxes{rxBox, txBox, rxFontDialog, txFontDialog},
               std::move(logFileName)) {
  mode.modeIndex = 1;
  mode.longInterleave = 1;
  mode.ChangeMode();
}

void StationCore::Start() {
  terminal.fonts.ChangeFont();
  engine.StartRx();
  engine.UpdateStatus();
}

void StationCore::Close() {
  if (engine.rxOn) engine.StopRx();
  if (engine.txOn) engine.StopTx();
}

void StationCore::Type(std::string_view text) {
  txBox.Append(text);
  terminal.transmit.EditHellChange();
}

bool StationCore::SelectMode(std::string_view name) {
  int index = 1, interleave = 1;
  if (!ParseModeName(name, index, interleave)) return false;
  mode.modeIndex = index;
  mode.longInterleave = interleave;
  mode.ChangeMode();
  return true;
}

void StationCore::SendCq() {
  mode.cwIdText = settings.callSign + " " + settings.callSign + " MT63 MODE ";
  mode.ChangeMode();
  terminal.transmit.SendString("$CQ $OFF ");
}

bool StationCore::Quiet() const {
  return !engine.rxOn && !engine.txOn && !engine.txRequested && !engine.CaptureOpen() &&
         !engine.PlaybackOpen();
}
