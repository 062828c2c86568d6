/*
 * Joins modem, mode watch, sound engine and terminal through callbacks, so that none needs to know
 * the others' types. Received characters flow from engine or watch into the terminal's receive
 * side, and the engine pulls characters to send from its transmit side.
 */
#include "app/station_wiring.h"

#include <utility>

#include "base/char_flags.h"

// The callbacks reach terminal through this, so none may run before it is built. The parameter
// parts ends with the constructor, hence the clock is captured by address.
StationWiring::StationWiring(StationWiringParts parts)
    : mode(rx, tx,
           [this](const float* power, int count) {
             // Tested at each call, so the hook may be set after construction or left empty.
             if (onSpectrum) onSpectrum(power, count);
           }),
      watch(mode, rx, [this](uint8_t ch) { terminal.receive.ShowChar(ch, FlagGood); }),
      engine(parts.devices, notices, parts.messages, parts.ptt, rx, tx,
             EngineWiring{
                 [this] {
                   // The mode changes first, so the watch restarts under the new one.
                   mode.ChangeMode();
                   watch.Restart();
                 },
                 [this] { mode.cwIdText.clear(); },
                 [this](uint8_t ch, int32_t flag) { terminal.receive.ShowChar(ch, flag); },
                 [this] { return terminal.transmit.NextTxChar(); },
                 [this] { return terminal.state.txBuffer.size(); },
                 &terminal.state.otherCall,
                 &mode.modeIndex,
                 &mode.longInterleave,
                 &parts.beepPTT,
                 [this] {
                   if (onBeep) onBeep();
                 },
                 [clock = &parts.clock] { return clock->UtcNow(); },
                 [this](const StationStatus& status) {
                   if (onStatus) onStatus(status);
                 },
                 [this](const float_buff& samples) { return watch.OnCapture(samples); },
                 [this] { return watch.StatusReceiver(); },
                 [this](StationStatus& status) { watch.CompleteStatus(status); },
                 [clock = &parts.clock] { return static_cast<int64_t>(clock->MonotonicMs()); },
                 parts.txTimeoutSeconds,
                 parts.txWhenPttFails,
             }),
      terminal(parts.settings, engineLink, parts.clock, parts.boxes, std::move(parts.logFileName)) {
  mode.modeIndex = 1;
  mode.longInterleave = 1;
  mode.rxOptions = parts.rxOptions;
  mode.integrationSetting = parts.integration;
  // Comes after the four assignments so that it works from them.
  mode.ChangeMode();
  // A receive log that cannot be written is told once, not for every character.
  terminal.log.onFailure = [messages = &parts.messages](const std::string& message) {
    messages->Show("", message, MessageIcon::Warning);
  };
}
