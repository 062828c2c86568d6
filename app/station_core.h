// A whole station without a window: modem, mode selection, engine and the
// terminal's text logic, wired together on one thread. The console front end
// and the tests drive one of these; the outside world (sound devices, PTT,
// message boxes, clock) comes in through its interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mt63/mt63rx.h"
#include "mt63/mt63tx.h"
#include "station/message_box.h"
#include "station/mode.h"
#include "station/ptt.h"
#include "station/sound/engine.h"
#include "app/engine_terminal_link.h"
#include "app/mode_watch.h"
#include "app/station_settings.h"
#include "terminal/terminal.h"

// A text box kept in memory; every change is also reported to the owner.
class MemoryTextBox : public TextBox {
 public:
  std::function<void(std::string_view)> onAppend;
  std::function<void(std::size_t)> onRemove;  // characters removed from the end
  std::function<void()> onClear;

  std::string Text() const override { return text_; }
  std::size_t Length() const override { return text_.size(); }
  char CharAt(std::size_t index) const override { return text_[index]; }
  void Append(std::string_view text) override;
  void RemoveLast(std::size_t count) override;
  void Clear() override;
  std::size_t CaretPosition() const override { return caret_; }
  void SetCaret(std::size_t position, std::size_t selectionLength) override;
  void SetFont(const FontSpec& font) override { font_ = font; }
  void SetFocus() override {}
  const std::string& Contents() const { return text_; }

 private:
  std::string text_;
  std::size_t caret_ = 0;
  FontSpec font_;
};

// A font dialog with nobody to ask: keeps the font it is given.
class FixedFontDialog : public FontDialog {
 public:
  FontSpec Font() const override { return font_; }
  void SetFont(const FontSpec& font) override { font_ = font; }
  bool Execute() override { return false; }

 private:
  FontSpec font_;
};

// The PTT controller as the engine drives it.
class PttClassControl : public PttControl {
 public:
  explicit PttClassControl(PTTClass& ptt) : ptt_(ptt) {}
  void PttOn() override { ptt_.PttOn(); }
  void PttOff() override { ptt_.PttOff(); }
  void Open() override { ptt_.Open(); }
  void Close() override { ptt_.Close(); }

 private:
  PTTClass& ptt_;
};

class StationCore {
 public:
  // Everything is borrowed. logFileName: the receive log. Presets receiver
  // and transmitter for 1000 Hz long interleave; starts nothing.
  StationCore(StationSettings& settings, SoundDevices devices, MessageBox& messages, PttControl& ptt,
              const Clock& clock, std::string logFileName);
  StationCore(const StationCore&) = delete;
  StationCore& operator=(const StationCore&) = delete;

  // Start of the station: reception, a check that a playback device named
  // in the settings exists, then the status display.
  void Start();
  // Closing: stops reception and transmission at once (PTT released).
  void Close();

  // What the operator types into the transmit box; "\r\n" is Enter.
  void Type(std::string_view text);
  // Transmit > End transmission (F12).
  void EndTransmission() { terminal.transmit.Endtransmission1Click(); }
  // Transmit > Stop immediately (Ctrl+X).
  void StopImmediately() { engine.StopTx(); }
  // The Mode menu: a mode's name (false for a name ModemMode::Parse does
  // not know), or kAutomaticModeName for "Automatic (receive)": the
  // receivers of all six modes listen, the first signal copied is shown and
  // its mode becomes the station's (an answer goes out in it). Choosing a
  // mode by name ends automatic reception.
  bool SelectMode(std::string_view name);
  static constexpr std::string_view kAutomaticModeName = "auto";
  // Mode > Automatic (receive), as a check mark.
  void SetAutomaticMode(bool on) { watch.SetAutomatic(on); }
  bool AutomaticMode() const { return watch.Automatic(); }
  // For the status bar: "MT63 2000S heard" while a signal in another mode
  // than the selected one is copied by the detector (automatic reception
  // off); empty otherwise.
  const std::string& HeardHint() const { return watch.Hint(); }
  // For the status tooltip: the S/N in 3000 Hz (dB) of the signal received,
  // the figure weak-signal operators compare; NaN while there is none.
  double Snr3000Db() const { return watch.Snr3000Db(); }
  // The mode detected last (automatic reception or the hint), if any.
  std::optional<ModemMode> DetectedMode() const { return watch.DetectedMode(); }
  // The Reset button.
  void ResetModem() { mode.ChangeMode(); }
  // The CQ button: identification text, ChangeMode, "$CQ $OFF ".
  void SendCq();
  // Neither receiving, transmitting, nor waiting for a device to close.
  bool Quiet() const;

  // Handles every pending device notice; returns how many.
  int HandleNotices() { return engine.DispatchPending(); }

  // Called after every status refresh, and for the system beep.
  std::function<void(const StationStatus&)> onStatus;
  std::function<void()> onBeep;

  StationSettings& settings;
  MT63rx rx;
  MT63tx tx;
  ModeSelection mode;
  ModeWatch watch;
  NoticeQueue notices;
  MemoryTextBox rxBox;
  MemoryTextBox txBox;
  FixedFontDialog rxFontDialog;
  FixedFontDialog txFontDialog;
  SoundEngine engine;
  EngineTerminalLink engineLink{engine};
  Terminal terminal;
};
