// The station's working parts wired together on one thread: modem, mode
// selection, sound engine and the terminal's text logic. The station core
// holds one of these privately and puts its operator commands in front of
// it; the engine's tests and benchmarks drive one directly.
#pragma once

#include <functional>
#include <string>

#include "app/engine_terminal_link.h"
#include "app/mode_watch.h"
#include "base/clock.h"
#include "mt63/mt63rx.h"
#include "mt63/mt63tx.h"
#include "station/message_box.h"
#include "station/mode.h"
#include "station/ptt.h"
#include "station/sound/engine.h"
#include "terminal/terminal.h"
#include "terminal/terminal_settings.h"

// The PTT controller as the engine drives it.
class PttClassControl : public PttControl {
 public:
  explicit PttClassControl(PTTClass& ptt) : ptt_(ptt) {}
  void PttOn() override { ptt_.PttOn(); }
  void PttOff() override { ptt_.PttOff(); }
  void Open() override { ptt_.Open(); }
  void Close() override { ptt_.Close(); }
  bool KeyFailed() const override { return ptt_.KeyFailed(); }
  const std::string& State() const override { return ptt_.State(); }
  std::string Test(int holdMs) override { return ptt_.Test(holdMs); }

 private:
  PTTClass& ptt_;
};

// Everything a StationWiring borrows; all of it must outlive the wiring.
struct StationWiringParts {
  TerminalSettings& settings;
  const bool& beepPTT;          // the BeepPTT setting
  SoundDevices devices;
  MessageBox& messages;
  PttControl& ptt;
  const Clock& clock;
  TerminalBoxes boxes;
  std::string logFileName;      // the receive log
  const int* txTimeoutSeconds = nullptr;  // the TxTimeoutSeconds setting; null: the engine's default
  const bool* txWhenPttFails = nullptr;   // the TxWhenPttFails setting; null: off
  MT63rxOptions rxOptions = {}; // how the receiver works (the Demodulator and Synchronizer settings)
  const int* integration = nullptr;  // the Integration setting, read at every mode change
};

class StationWiring {
 public:
  // Presets receiver and transmitter for 1000 Hz long interleave; starts
  // nothing.
  explicit StationWiring(StationWiringParts parts);
  StationWiring(const StationWiring&) = delete;
  StationWiring& operator=(const StationWiring&) = delete;

  // Called after every status refresh, for the system beep and for every
  // spectrum column; each may be left empty.
  std::function<void(const StationStatus&)> onStatus;
  std::function<void()> onBeep;
  SpectrumSink onSpectrum;

  MT63rx rx;
  MT63tx tx;
  ModeSelection mode;
  ModeWatch watch;
  NoticeQueue notices;
  SoundEngine engine;
  EngineTerminalLink engineLink{engine};
  Terminal terminal;
};
