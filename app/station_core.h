// The station, once, for every front end.
//
// The core composes the whole station: it finds the station's files, binds
// and loads the settings, builds the PTT path (serial line, rig link, driver
// program, release on signals), chooses the sound devices (by name, or files
// for this run), and wires modem, engine, terminal and receive log together.
// A front end (the station window, the console station) hands it its text
// boxes and dialogs (app/front_end.h), turns keys, clicks and ready file
// descriptors into the commands below, and shows the state it reads back.
// Everything runs on one thread; no command blocks except those that show a
// modal box of the front end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/front_end.h"
#include "app/recording_input.h"
#include "app/station_options.h"
#include "app/station_run_options.h"
#include "app/station_settings.h"
#include "app/station_wiring.h"
#include "base/clock.h"
#include "mt63/modem_mode.h"
#include "station/options.h"
#include "station/ptt.h"
#include "station/rig_link.h"
#include "station/serial_line.h"
#include "station/sound/buffered_device.h"
#include "station/sound/file_device.h"
#include "station/station_files.h"
#include "terminal/preferences.h"
#include "terminal/send_buttons.h"

// What the station runs on when it is not the real thing. A front end leaves
// every field empty; tests hand in their own devices, PTT and clock.
struct StationHardware {
  SoundDevices* sound = nullptr;   // instead of the sound cards or files
  PttControl* ptt = nullptr;       // instead of the PTT controller
  SerialLine* serial = nullptr;    // the PTT controller's serial line, instead of the system's
  RigLink* rig = nullptr;          // the PTT controller's rig link, instead of hamlib
  const Clock* clock = nullptr;    // instead of the system clock
};

// How a run ended, for a front end's exit status.
struct StationExit {
  bool settingsSaved = true;
  bool playbackFileComplete = true;  // every transmitted sample reached the playback file (or none was used)
  int deviceFailures = 0;            // device failures reported to the operator during the run
};

class StationCore {
 public:
  // Construction, up to the station being ready: receiver and transmitter
  // preset for 1000 Hz long interleave, files found, settings registered and
  // loaded (what the settings store refused or mended is shown in message
  // boxes), devices chosen. Starts nothing (see Start). Throws
  // std::runtime_error when the settings file exists but cannot be read.
  StationCore(FrontEnd frontEnd, StationRunOptions run, StationHardware hardware = {});
  // Exit() unless it ran.
  ~StationCore();
  StationCore(const StationCore&) = delete;
  StationCore& operator=(const StationCore&) = delete;

  // The observer, or null for none. Borrowed.
  void SetObserver(StationObserver* observer) { observer_ = observer; }

  // ---- lifecycle ----
  // The rest of start-up: the boxes' fonts, the PTT path (port, driver
  // program, open), reception, a check that a playback device named in the
  // settings exists, the status display.
  void Start();
  // True when leaving now loses nothing on the air: no transmission is
  // running, or asked for and waiting for a device (one that could not
  // start does not count).
  bool MayExit() const { return !wiring_->engine.TransmissionUnderway(); }
  // Neither direction can work: reception is off after Start and the
  // playback device chosen does not exist.
  bool CanNeitherReceiveNorTransmit() const { return !Receiving() && playbackMissing_; }
  // Closing and shutting down, the last call before destruction: reception
  // and transmission stop at once (PTT released), the observer hears
  // StationClosing, the settings are saved (without this run's device
  // overrides; a failure is shown), the PTT path is closed and the driver
  // program asked to end, the devices are closed and a playback file is
  // finished (a failure is shown). After Exit only the destructor may be
  // called; a second Exit returns the first result and does nothing.
  StationExit Exit();

  // ---- first start: the own callsign ----
  // The station does not transmit until the operator has set an own
  // callsign: while the CallSign setting is empty or the default "QUORVA"
  // (a file that holds it counts as unset), every transmission is refused
  // with kCallsignNeededMessage (at most once every kCallsignReminderMs)
  // and the queued text is dropped. A front end offers the way to set it
  // (Preferences on the General page; the console's --call).
  static constexpr const char* kDefaultCallsign = "QUORVA";
  static constexpr long long kCallsignReminderMs = 5000;
  static const char* const kCallsignNeededMessage;
  bool CallsignNeeded() const;
  // Sets the own callsign (in upper case); it reaches the settings file at
  // Exit. False, and nothing changes, for a text that cannot be a callsign
  // (empty, the default, longer than the settings allow, or holding
  // anything but letters, digits and "/"), with the reason in why.
  bool SetCallsign(const std::string& call, std::string& why);

  // ---- PTT ----
  // Test PTT (the console's ~ptt, the Preferences button): keys at most
  // kTestPttHoldMs, reads back what the path can tell, releases, and
  // returns the report for the operator. Refused, with the reason, while a
  // transmission runs or is asked for.
  static constexpr int kTestPttHoldMs = 1000;
  std::string TestPtt();
  // The PTT path's state: "" without PTT, "PTT OK", "PTT failed: reason".
  const std::string& PttState() const { return ptt_.State(); }

  // ---- the event loop ----
  // The descriptors a front end watches for reading: the device notices and,
  // once installed, the PTT signal pipe.
  std::vector<int> WatchedDescriptors() const;
  // True while device notices wait to be handled (do not sleep then).
  bool NoticesPending() const { return !wiring_->notices.Empty(); }
  // Receiving from a recording (--capture-file): every sample of it has
  // reached the receiver (the device has delivered it all and no notice
  // waits). False when receiving from a sound card.
  bool RecordingReceived() const { return captureFile_ != nullptr && captureFile_->AtEnd() && !NoticesPending(); }
  // Handles the device notices pending now (not those their handling
  // posts), a failed write of the playback file (shown once) and a noted PTT
  // signal (which releases PTT and ends the process). Returns the notices
  // handled: call again while NoticesPending().
  int HandleReady();
  // Milliseconds until the station needs HandleReady although no
  // descriptor is ready (the transmit watchdog: a device that has stopped
  // playing never wakes the loop), or -1 for never. 0: call it now.
  long long TimerDueInMs() const { return wiring_->engine.TxWatchdogDueInMs(); }

  // ---- File menu ----
  void SelectRxFont();            // File > Select RX font...
  void SelectTxFont();            // File > Select TX font...
  // File > Stand by: both directions stop, the PTT port closes. The front
  // end then minimises its window and calls Resume when it is activated.
  void StandBy();
  void Resume();                  // leaves stand-by; nothing when not in it
  // File > Preferences: the values to load the dialog with, and the dialog
  // closed with OK (PTT re-opened, callsign, tools, devices, send buttons,
  // Integration).
  PreferenceValues CurrentPreferences();
  void ApplyPreferences(const PreferenceValues& edited);
  // Test PTT on the devices page borrows the PTT path: the station's own
  // port is closed for the test (so that a serial port it holds is free)
  // and opened again afterwards.
  void ClosePttPath();
  void OpenPttPath();
  // The window's placement as it closes, saved by Exit: WindowMaximized
  // becomes maximized; when not maximised the four values are stored too,
  // when maximised they keep the values of the last normal placement.
  void StoreWindowPlacement(int top, int left, int width, int height, bool maximized);

  // File > Receive from a recording...: the recording at path goes into the
  // receiver at real time (a transmission in between keeps it), then the
  // station returns to its capture device by itself.
  void ReceiveFromRecording(const std::string& path);
  bool ReceivingFromRecording() const { return recording_->Active(); }

  // ---- Receive menu ----
  void StartReceiving();          // Receive > Start (Ctrl+R)
  void StopReceiving();           // Receive > Stop
  void ToggleReceiving();         // the receiver tool button
  void ToggleAlarm();             // Receive > Alarm

  // ---- Transmit menu and buttons ----
  // The transmit box's two events, from a front end whose box is a real
  // edit: a key is about to act on it (a backspace, 8, is itself sent), and
  // its text has changed (the new characters at its end are sent).
  void TransmitKeyPressed(char key);
  void TransmitTextChanged();
  // Text entering the transmit box at its end in one edit (typed or pasted
  // by a front end without an edit of its own): appended to the box, then
  // sent. "\r\n" is Enter.
  void Type(std::string_view text);
  void EndTransmission();         // Transmit > End transmission (F12), the OFF button
  // Ends a running or requested transmission the normal way, unless its end
  // is already asked for. Text typed while a transmission was already
  // ending (its flush begun) would wait for the next keystroke: called again
  // once the station is idle, it sends that text in a transmission of its
  // own and ends that too. A front end that leaves calls it until MayExit.
  // Text kept by Stop immediately is not sent by it.
  void FinishTransmission();
  void StopImmediately();         // Transmit > Stop immediately (Ctrl+X): PTT released at once
  void ClearTxBuffer();           // Transmit > Clear TX buffer (Ctrl+C)
  void SendCq();                  // the CQ button: Morse identification, CQ text, ends by itself
  void SendCqCall();              // Transmit > Send CQ call (F9): "$CQ"
  void SendTuneSignal();          // Transmit > Send tune signal (F8): "$TUNE"
  void SendCwId();                // Transmit > Send CW ID (F10): "$CWID"
  void SendOpeningOrClosingPhrase();  // Transmit > Send open/close phrase
  void SendFile();                // Transmit > Send File... (Ctrl+S): open-file dialog
  void PasteAsQuote();            // the clipboard's text as a quotation
  void SendButton(int n);         // send button n (1..12); others do nothing
  // A right click on send button n: the front end's define-button dialog
  // edits its label and text. True when accepted (the observer then hears
  // SendButtonsChanged); false after Cancel or for n outside 1..12.
  bool DefineButton(int n, DefineButtonDialog& dialog);

  // ---- Mode menu ----
  // A mode of the menu; ends automatic reception.
  void SelectMode(ModemMode mode);
  // By name (ModemMode::Parse), or kAutomaticModeName for "Automatic
  // (receive)"; false, and nothing changes, for an unknown one.
  bool SelectMode(std::string_view name);
  static constexpr std::string_view kAutomaticModeName = "auto";
  // Mode > Automatic (receive), as a check mark: the receivers of all six
  // modes listen, the first signal copied is shown and its mode becomes the
  // station's (an answer goes out in it).
  void SetAutomaticMode(bool on) { wiring_->watch.SetAutomatic(on); }
  void SelectBandwidth(int hz);   // 500, 1000, 2000; any other value is ignored
  void SelectInterleave(bool longInterleave);
  void ResetModem();              // the Reset button

  // ---- QSO partner and tools ----
  void SetOtherCall();            // Transmit > Set other operator's callsign (F11): input box
  void WhoIs();                   // Tools > Who is... (Ctrl+W)
  void ViewCallbook();            // Tools > View Callbook
  void StartLogProgram();         // Tools > Log program (Ctrl+G)
  void StartPsk31Program();       // Tools > PSK 31 (Ctrl+K): stand-by first
  void SetOutputVolume();         // the mixer on its playback page
  void SetInputVolume();          // the mixer on its recording page
  void OpenHelp();                // ? > Help
  void OpenModePage();            // ? > MT63 Web site
  void OpenAuthorPage();          // ? > Author's Web site

  // ---- what a front end shows ----
  // The status bar, the needles, the S/N label, the mode check marks and
  // the receive switch, as of the last refresh.
  const StationStatus& Status() const { return wiring_->engine.Status(); }
  bool Receiving() const { return wiring_->engine.RxOn(); }
  bool Transmitting() const { return wiring_->engine.TxOn(); }
  bool TransmissionRequested() const { return wiring_->engine.TxRequested(); }
  bool EndRequested() const { return wiring_->engine.EndRequested(); }
  bool StandingBy() const { return wiring_->engine.StandBy(); }
  bool AlarmOn() const { return wiring_->engine.Alarm(); }
  double BestSnr() const { return wiring_->engine.BestSnr(); }
  ModemMode Mode() const;
  bool AutomaticMode() const { return wiring_->watch.Automatic(); }
  // For the status bar: "MT63 2000S heard" while a signal in another mode
  // than the selected one is copied (automatic reception off); else empty.
  const std::string& HeardHint() const { return wiring_->watch.Hint(); }
  // For the status tooltip: the S/N in 3000 Hz (dB) of the signal received;
  // NaN while there is none.
  double Snr3000Db() const { return wiring_->watch.Snr3000Db(); }
  // The mode detected last (automatic reception or the hint), if any.
  std::optional<ModemMode> DetectedMode() const { return wiring_->watch.DetectedMode(); }
  const std::string& OtherCall() const { return wiring_->terminal.state.otherCall; }
  const std::string& TxBuffer() const { return wiring_->terminal.state.txBuffer; }
  const StationSettings& Settings() const { return settings_; }
  const StationFiles& Files() const { return files_; }
  // The engine, the modem and the terminal, to look at (tests, measurements).
  const SoundEngine& Engine() const { return wiring_->engine; }
  const MT63tx& Transmitter() const { return wiring_->tx; }
  const Terminal& TerminalParts() const { return wiring_->terminal; }

 private:
  // The receive box as the terminal sees it: the front end's box, with the
  // observer told of every change.
  class ObservedRxBox : public TextBox {
   public:
    ObservedRxBox(TextBox& box, StationObserver* const& observer) : box_(box), observer_(observer) {}
    std::string Text() const override { return box_.Text(); }
    std::size_t Length() const override { return box_.Length(); }
    char CharAt(std::size_t index) const override { return box_.CharAt(index); }
    void Append(std::string_view text) override;
    void RemoveLast(std::size_t count) override;
    void Clear() override { box_.Clear(); }
    std::size_t CaretPosition() const override { return box_.CaretPosition(); }
    void SetCaret(std::size_t position, std::size_t selectionLength) override {
      box_.SetCaret(position, selectionLength);
    }
    void SetFont(const FontSpec& font) override { box_.SetFont(font); }
    void SetFocus() override { box_.SetFocus(); }

   private:
    TextBox& box_;
    StationObserver* const& observer_;
  };

  void SendText(std::string_view text);      // SendString of the transmit buffer
  bool MayTransmit();                        // the callsign rule, told to the operator
  PreferenceBinding Binding();               // the settings behind the Preferences dialog
  void StartProgram(const std::string& commandLine);
  void OpenHelpPage(const char* section);
  void CheckPlaybackFile();  // a failed write shown once
  void NoteTyping();         // text reaching the buffer while the transmission ends
  bool FinishPlaybackFile();

  FrontEnd front_;
  StationRunOptions run_;
  StationObserver* observer_ = nullptr;
  StationFiles files_;
  StationSettings settings_;
  SystemClock systemClock_;
  const Clock& clock_;
  PosixSerialLine systemSerial_;
  HamlibRigLink systemRig_;
  std::unique_ptr<PTTClass> pttClass_;
  std::unique_ptr<PttClassControl> pttClassControl_;
  PttControl& ptt_;
  PttDriverSettings driver_;  // only without a PTT controller
  Options options_;
  std::unique_ptr<BufferedDevice> capture_;
  std::unique_ptr<BufferedDevice> playback_;
  FilePlaybackDevice* playbackFile_ = nullptr;
  FileCaptureDevice* captureFile_ = nullptr;
  ObservedRxBox rxBox_;
  std::unique_ptr<StationWiring> wiring_;
  bool playbackMissing_ = false;
  long long callsignToldAtMs_ = -1;
  bool playbackLossShown_ = false;
  bool typedWhileEnding_ = false;  // text typed during a flush waits in the buffer
  std::unique_ptr<RecordingInput> recording_;
  void AdvanceRecording();
  bool exited_ = false;
  StationExit exit_;
};
