#include "app/station_core.h"

#include <algorithm>
#include <optional>

#include "mt63/modem_mode.h"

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
      terminal(settings, engineLink, clock, TerminalBoxes{rxBox, txBox, rxFontDialog, txFontDialog},
               std::move(logFileName)) {
  mode.modeIndex = 1;
  mode.longInterleave = 1;
  mode.ChangeMode();
  terminal.log.onFailure = [&messages](const std::string& message) {
    messages.Show("", message, MessageIcon::Warning);
  };
}

void StationCore::Start() {
  terminal.fonts.ChangeFont();
  engine.StartRx();
  engine.CheckPlayback();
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
  const std::optional<ModemMode> chosen = ModemMode::Parse(name);
  if (!chosen) return false;
  mode.modeIndex = chosen->Index();
  mode.longInterleave = chosen->InterleaveFlag();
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
