/*
 * Builds the station from its settings, devices and PTT, and carries out the front end's commands
 * on it. The constructor loads the settings and wires the parts, Start opens PTT and begins
 * reception, and Exit takes it all down once. In between, the event loop waits on
 * WatchedDescriptors and calls HandleReady, which dispatches engine notices and then runs the
 * checks that depend on them. The link to the engine asks MayTransmit for leave to transmit, so a
 * station without its own callsign stays silent.
 */
#include "app/station_core.h"

#include <poll.h>

#include <cctype>

#include <optional>
#include <utility>

#include "app/station_options.h"
#include "station/ptt_signal.h"
#include "station/sound/portaudio_device.h"

void StationCore::ObservedRxBox::Append(std::string_view text) {
  // The box changes before the observer hears of it, so an observer that reads the box back finds
  // the new text.
  box_.Append(text);
  if (observer_ != nullptr) observer_->ReceivedTextAppended(text);
}

void StationCore::ObservedRxBox::RemoveLast(std::size_t count) {
  // Counted before the removal: 10 asked of a box holding 4 is reported as 4, and an empty box
  // reports nothing.
  const std::size_t removed = std::min(count, box_.Length());
  box_.RemoveLast(count);
  if (observer_ != nullptr && removed > 0) observer_->ReceivedTextRemoved(removed);
}

// The initialisers build on one another: files_ needs run_, pttClass_ needs settings_ and front_,
// pttClassControl_ needs pttClass_, and ptt_ needs pttClassControl_. Members are initialised in
// the order of their declaration, so the class must declare each after those it uses.
// pttClassControl_ is dereferenced only when no PTT was handed in, which is when it exists.
StationCore::StationCore(FrontEnd frontEnd, StationRunOptions run, StationHardware hardware)
    : front_(frontEnd),
      run_(std::move(run)),
      files_(ResolveStationFiles(ExecutableDir(), run_.stationDir)),
      clock_(hardware.clock != nullptr ? *hardware.clock : systemClock_),
      pttClass_(hardware.ptt != nullptr
                    ? nullptr
                    : std::make_unique<PTTClass>(settings_, hardware.serial ? *hardware.serial : systemSerial_,
                                                 hardware.rig ? *hardware.rig : systemRig_, front_.launcher,
                                                 front_.messages)),
      pttClassControl_(pttClass_ ? std::make_unique<PttClassControl>(*pttClass_) : nullptr),
      ptt_(hardware.ptt != nullptr ? *hardware.ptt : *pttClassControl_),
      rxBox_(front_.rxBox, observer_) {
  // The driver program's three settings live in the PTT controller; with
  // PTT handed in they are kept here, so that the file keeps them.
  options_.fileName = files_.SettingsFile();
  if (pttClass_)
    RegisterStationOptions(options_, settings_, *pttClass_);
  else
    RegisterStationOptions(options_, settings_, driver_);
  // Load comes after the file name and the registration, which tell it where to read and what to
  // fill, and before the devices are made, since their names come from the settings. Problems are
  // shown as warnings and the station starts all the same.
  options_.Load();
  for (const std::string& problem : options_.problems) front_.messages.Show("", problem, MessageIcon::Warning);

  if (hardware.sound == nullptr) {
    // Devices named on the command line hold for this run only.
    const std::string& captureName = run_.captureDevice.empty() ? settings_.captureDevice : run_.captureDevice;
    const std::string& playbackName =
        run_.playbackDevice.empty() ? settings_.playbackDevice : run_.playbackDevice;
    const FilePacing pacing = run_.fastFiles ? FilePacing::Fast : FilePacing::RealTime;
    if (!run_.captureFile.empty())
    {
      auto file = std::make_unique<FileCaptureDevice>(run_.captureFile, pacing);
      // The plain pointer is taken before the move, which leaves file empty; capture_ is the
      // owner.
      captureFile_ = file.get();
      capture_ = std::move(file);
    }
    else
      capture_ = std::make_unique<PortAudioDevice>(SoundDirection::Capture, captureName);
    if (!run_.playbackFile.empty()) {
      auto file = std::make_unique<FilePlaybackDevice>(run_.playbackFile, pacing);
      // Kept beside the owner playback_ for the write checks and for finishing the file. It stays
      // null when the sound card plays, and the checks then do nothing.
      playbackFile_ = file.get();
      playback_ = std::move(file);
    } else {
      playback_ = std::make_unique<PortAudioDevice>(SoundDirection::Playback, playbackName);
    }
  }
  // capture_ and playback_ are filled only when no sound hardware was handed in, and are
  // dereferenced only then.
  SoundDevices chosen = hardware.sound != nullptr ? *hardware.sound : SoundDevices{*capture_, *playback_};
  // The engine gets the switch in place of the capture device itself, so that a recording can be
  // put in later without rebuilding the wiring. Playback needs no switch and is passed on
  // directly.
  recording_ = std::make_unique<RecordingInput>(chosen.capture);
  const SoundDevices devices{recording_->Device(), chosen.playback};

  // Several settings go in by address, so settings_ must outlive the wiring. Exit sees to that by
  // resetting the wiring before any member is destroyed.
  wiring_ = std::make_unique<StationWiring>(StationWiringParts{
      settings_,
      settings_.beepPTT,
      devices,
      front_.messages,
      ptt_,
      clock_,
      TerminalBoxes{rxBox_, front_.txBox, front_.rxFontDialog, front_.txFontDialog},
      files_.LogFile(),
      &settings_.txTimeoutSeconds,
      &settings_.txWhenPttFails,
      ReceiverOptions(settings_),
      &settings_.integration,
  });
  // The callbacks look at observer_ when they run and not now, so an observer set after
  // construction is served too.
  wiring_->onStatus = [this](const StationStatus& status) {
    if (observer_ != nullptr) observer_->StatusRefreshed(status);
  };
  wiring_->onBeep = [this] { front_.beeper.Beep(); };
  wiring_->engineLink.mayTransmit = [this] { return MayTransmit(); };
  wiring_->onSpectrum = [this](const float* power, int count) {
    if (observer_ != nullptr) observer_->SpectrumColumn(power, count);
  };
}

// Does the shutdown if nobody has called Exit yet. It can show messages, so the front end must
// still exist when the core is destroyed.
StationCore::~StationCore() { Exit(); }

// ------------------------------------------------------------------ lifecycle

void StationCore::Start() {
  wiring_->terminal.fonts.ChangeFont();
  if (pttClass_) {
    pttClass_->SetPort(settings_.pttPort);
    pttClass_->LaunchDriver();
  }
  // The port is set and the outside driver launched before this, so that the opening finds the
  // port the settings name.
  ptt_.Open();
  wiring_->engine.StartRx();
  // A failed playback check is only recorded: a station that cannot transmit still receives.
  playbackMissing_ = !wiring_->engine.CheckPlayback();
  wiring_->engine.UpdateStatus();
}

StationExit StationCore::Exit() {
  // A second call returns the first result. The destructor always calls Exit again, and by then
  // wiring_ may be gone, so nothing below may run twice.
  if (exited_) return exit_;
  exited_ = true;
  SoundEngine& e = wiring_->engine;
  if (e.RxOn()) e.StopRx();
  if (e.TxOn()) e.StopTx();
  // Told before the save, so that what the observer stores on closing, for instance through
  // StoreWindowPlacement, still reaches the settings file.
  if (observer_ != nullptr) observer_->StationClosing();
  // This run's device overrides are not saved: the settings keep the file's.
  const OptionsSaveResult result = options_.Save();
  exit_.settingsSaved = result.ok;
  if (!result.ok) front_.messages.Show("", result.message, MessageIcon::Warning);
  ptt_.Close();
  if (pttClass_) pttClass_->CloseDriver();
  // Read before the reset below, after which e refers to a destroyed engine.
  exit_.deviceFailures = e.DeviceFailures();
  // The engine goes before the playback file is finished: it gives every
  // buffer back and closes the devices.
  wiring_.reset();
  exit_.playbackFileComplete = FinishPlaybackFile();
  return exit_;
}

void StationCore::CheckPlaybackFile() {
  // HandleReady comes here on every pass, so the flag limits a lasting write failure to one
  // message.
  if (playbackFile_ == nullptr || playbackLossShown_ || !playbackFile_->WriteFailed()) return;
  playbackLossShown_ = true;
  front_.messages.Show("", "Transmitted audio is lost: " + playbackFile_->Error(), MessageIcon::Warning);
}

bool StationCore::FinishPlaybackFile() {
  if (playbackFile_ == nullptr) return true;
  CheckPlaybackFile();
  // An open failure was shown by the engine, a write failure above.
  const std::string known = playbackFile_->Error();
  // Finishing can itself fail. Only an error text that differs from the one known before is shown,
  // but the result is false either way.
  if (playbackFile_->Finish()) return true;
  if (playbackFile_->Error() != known) front_.messages.Show("", playbackFile_->Error(), MessageIcon::Warning);
  return false;
}

// ------------------------------------------------------------------ event loop

std::vector<int> StationCore::WatchedDescriptors() const {
  std::vector<int> fds{wiring_->notices.Fd()};
  if (pttClass_ && PttSignal::NoticeFd() >= 0) fds.push_back(PttSignal::NoticeFd());
  return fds;
}

int StationCore::HandleReady() {
  // Notices go first because the later steps judge by the state they leave: AdvanceRecording, for
  // one, can switch devices only after the capture device has closed. The return value counts the
  // notices alone.
  const int handled = wiring_->engine.DispatchPending();
  wiring_->engine.CheckTxWatchdog();
  CheckPlaybackFile();
  if (pttClass_ && PttSignal::NoticeFd() >= 0) pttClass_->ServiceSignal();
  AdvanceRecording();
  return handled;
}

// ------------------------------------------------------------------ callsign

const char* const StationCore::kCallsignNeededMessage =
    "Set your own callsign first: the station does not transmit as QUORVA, the settings' default "
    "(File > Preferences, General; or tessaro --console --call YOURCALL).";

bool StationCore::CallsignNeeded() const {
  std::string call;
  // Compared in upper case, so the default counts as the default in lower case too. The cast is
  // needed because toupper is undefined for negative char values.
  for (char c : settings_.callSign) call.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return call.empty() || call == kDefaultCallsign;
}

bool StationCore::SetCallsign(const std::string& text, std::string& why) {
  // All checks run on an upper-case copy, and the settings change only once every one has passed.
  // "x1/p" is stored as "X1/P", while "x1-p" is refused at the "-" with the old callsign kept and
  // the reason in why.
  std::string call;
  for (char c : text) call.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (call.empty()) {
    why = "a callsign cannot be empty";
    return false;
  }
  if (call == kDefaultCallsign) {
    why = std::string(kDefaultCallsign) + " is the settings' default, not a callsign of your own";
    return false;
  }
  if (call.size() > kMaxCallSignLength) {
    why = "a callsign has at most " + std::to_string(kMaxCallSignLength) + " characters";
    return false;
  }
  for (char c : call) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/') {
      why = "a callsign holds letters, digits and \"/\" only, not \"" + std::string(1, c) + "\"";
      return false;
    }
  }
  settings_.callSign = call;
  wiring_->engine.UpdateStatus();
  return true;
}

bool StationCore::MayTransmit() {
  if (!CallsignNeeded()) return true;
  const long long now = clock_.MonotonicMs();
  // A negative time means that no reminder has been given, so the message comes at once. Refusals
  // within kCallsignReminderMs of the last reminder are silent, which keeps repeated attempts from
  // piling up messages.
  if (callsignToldAtMs_ < 0 || now - callsignToldAtMs_ >= kCallsignReminderMs) {
    callsignToldAtMs_ = now;
    front_.messages.Show("", kCallsignNeededMessage, MessageIcon::Warning);
  }
  return false;
}

// ------------------------------------------------------------------ PTT

std::string StationCore::TestPtt() {
  const SoundEngine& e = wiring_->engine;
  // Checked first, so that the test does not meddle with the PTT of a transmission under way.
  if (e.TransmissionUnderway()) return "PTT test refused: a transmission is running.";
  std::string report = ptt_.Test(kTestPttHoldMs);
  wiring_->engine.UpdateStatus();
  return report;
}

void StationCore::ReceiveFromRecording(const std::string& path) {
  recording_->Begin(path);
  // Advanced at once and not at the next notice. If the station is receiving, this step only stops
  // reception; the start on the recording follows from a later HandleReady, when the capture
  // device has closed. During a transmission the request simply waits.
  AdvanceRecording();
}

void StationCore::AdvanceRecording() {
  SoundEngine& e = wiring_->engine;
  switch (recording_->Next(e.RxOn(), e.CaptureOpen(), e.PlaybackOpen(), e.TxRequested(),
                           wiring_->rx.IsSynchronized() != 0)) {
    case RecordingInput::Step::None:
      break;
    case RecordingInput::Step::StopReceiving:
      e.StopRx();
      break;
    case RecordingInput::Step::StartReceiving:
      e.StartRx();
      // The switch has been thrown by the time reception starts. Active is true only if it was
      // thrown to the recording; on the way back to the sound card the recording is already
      // dropped, and a failed start is not tried again.
      if (!e.RxOn() && recording_->Active()) {  // the recording did not open: back to the card
        recording_->Abandon();
        e.StartRx();
      }
      break;
  }
}


// ------------------------------------------------------------------ File menu

void StationCore::SelectRxFont() { wiring_->terminal.fonts.ChooseRXfont1Click(); }
void StationCore::SelectTxFont() { wiring_->terminal.fonts.OpenTXfont1Click(); }
void StationCore::StandBy() { wiring_->engine.MenuStandByClick(); }
void StationCore::Resume() { wiring_->engine.ResumeFromStandBy(); }

void StationCore::StoreWindowPlacement(int top, int left, int width, int height, bool maximized) {
  settings_.windowMaximized = maximized;
  // A maximized window leaves the stored position and size alone, so the last normal placement
  // survives for when the window is restored.
  if (maximized) return;
  settings_.windowTop = top;
  settings_.windowLeft = left;
  settings_.windowWidth = width;
  settings_.windowHeight = height;
}

// ------------------------------------------------------------------ Receive menu

void StationCore::StartReceiving() { wiring_->engine.StartRx(); }
void StationCore::StopReceiving() { wiring_->engine.StopRx(); }

void StationCore::ToggleReceiving() {
  if (wiring_->engine.RxOn())
    wiring_->engine.StopRx();
  else
    wiring_->engine.StartRx();
}

void StationCore::ToggleAlarm() { wiring_->engine.SetAlarm(!wiring_->engine.Alarm()); }

// ------------------------------------------------------------------ Transmit menu

void StationCore::NoteTyping() {
  const SoundEngine& e = wiring_->engine;
  // Text typed during the flush comes too late for the ending transmission. The mark lets
  // FinishTransmission send it afterwards as one of its own.
  if (e.TxOn() && e.TxFlushing()) typedWhileEnding_ = true;
}

void StationCore::Type(std::string_view text) {
  // Noted before the text is handed on, so the mark reflects the state the typing met and not what
  // handling it brings about.
  NoteTyping();
  front_.txBox.Append(text);
  wiring_->terminal.transmit.EditHellChange();
}

void StationCore::TransmitKeyPressed(char key) {
  NoteTyping();
  wiring_->terminal.transmit.EditHellKeyPress(key);
}

void StationCore::TransmitTextChanged() {
  NoteTyping();
  wiring_->terminal.transmit.EditHellChange();
}

void StationCore::EndTransmission() { wiring_->terminal.transmit.Endtransmission1Click(); }

void StationCore::FinishTransmission() {
  const SoundEngine& e = wiring_->engine;
  // Already ending (its flush has begun): text typed since waits for the
  // station to be idle again.
  if (e.TxOn() && e.TxFlushing()) return;
  // A transmission requested but not yet on counts as running and is told to end. EndRequested
  // keeps repeated calls from asking twice.
  if (e.TxOn() || e.TxRequested()) {
    if (!e.EndRequested()) EndTransmission();
    return;
  }
  // An idle station sends only what was typed during a flush; other waiting text is left where it
  // is. The mark is cleared before sending, so the text goes out once.
  if (!typedWhileEnding_ || e.TransmissionUnderway()) return;
  typedWhileEnding_ = false;
  wiring_->terminal.transmit.SendWaitingText();
  // Ends only a transmission that the waiting text has really requested; if none came about, there
  // is nothing to end.
  if (e.TxRequested() && !e.EndRequested()) EndTransmission();
}

void StationCore::StopImmediately() {
  // What the stop leaves in the buffer goes out only when more is typed.
  typedWhileEnding_ = false;
  wiring_->engine.StopTx();
}
void StationCore::ClearTxBuffer() { wiring_->terminal.transmit.MenuClearTXbufferClick(); }

void StationCore::SendText(std::string_view text) { wiring_->terminal.transmit.SendString(text); }

// ------------------------------------------------------------------ Mode menu

void StationCore::SelectMode(ModemMode mode) {
  // Automatic mode goes off first, or the next signal heard could replace the mode chosen here.
  // SelectBandwidth and SelectInterleave come through here as well and so end automatic mode too.
  wiring_->watch.SetAutomatic(false);
  wiring_->mode.modeIndex = mode.Index();
  wiring_->mode.longInterleave = mode.InterleaveFlag();
  wiring_->mode.ChangeMode();
}

bool StationCore::SelectMode(std::string_view name) {
  // Tested before Parse, because the automatic setting is not a modem mode. A name that Parse does
  // not know returns false and changes nothing.
  if (name == kAutomaticModeName) {
    SetAutomaticMode(true);
    return true;
  }
  const std::optional<ModemMode> chosen = ModemMode::Parse(name);
  if (!chosen) return false;
  SelectMode(*chosen);
  return true;
}

void StationCore::SelectBandwidth(int hz) {
  if (hz != 500 && hz != 1000 && hz != 2000) return;
  // The interleave is kept: 2000 chosen in 1000 long gives 2000 long. Any other width was dropped
  // above without a message.
  SelectMode(ModemMode{hz, Mode().longInterleave});
}

void StationCore::SelectInterleave(bool longInterleave) { SelectMode(ModemMode{Mode().bandwidth, longInterleave}); }

// Applies the selected mode again and, unlike SelectMode, does not turn automatic mode off.
void StationCore::ResetModem() { wiring_->mode.ChangeMode(); }

ModemMode StationCore::Mode() const {
  return ModemMode::FromIndex(wiring_->mode.modeIndex, wiring_->mode.longInterleave);
}

// ------------------------------------------------------------------ tools

void StationCore::StartProgram(const std::string& commandLine) {
  const std::vector<std::string> argv = SplitCommandLine(commandLine);
  // A command line without a single word starts nothing, and argv handed to the launcher has at
  // least the program.
  if (argv.empty()) return;
  std::string error;
  front_.launcher.Start(argv, error);  // an outside program that does not start is not reported
}

void StationCore::StartLogProgram() { StartProgram(settings_.logProgram); }
void StationCore::SetOutputVolume() { StartProgram(settings_.mixerProgram + " --tab=3"); }
void StationCore::SetInputVolume() { StartProgram(settings_.mixerProgram + " --tab=4"); }

void StationCore::StartPsk31Program() {
  StandBy();
  // The PSK31 program gets the sound card once every capture buffer is back.
  // Bounded, so that a device that never gives its buffers back cannot hang
  // the station: after about five seconds the program is started anyway.
  for (int waits = 0; wiring_->engine.CaptureBuffersOut() > 0 && waits < 50; ++waits) {
    // Sleeps only when no notice is queued; 50 passes of at most 100 ms give the five seconds, and
    // passes woken early shorten it. HandleReady has to be called here because the caller's event
    // loop stands still meanwhile and the returned buffers would go unnoticed.
    if (!NoticesPending()) {
      pollfd fd{wiring_->notices.Fd(), POLLIN, 0};
      poll(&fd, 1, 100);
    }
    HandleReady();
  }
  StartProgram(settings_.psk31Program);
}

void StationCore::OpenHelpPage(const char* section) {
  // Nothing to open when the help page was not installed; nothing is
  // reported either, as for a page that does not open.
  const std::string page = HelpPage();
  // section is joined to the page as it stands, so it must be empty or bring its own "#".
  if (!page.empty()) front_.pages.Open(page + section);
}

void StationCore::OpenHelp() { OpenHelpPage(""); }
void StationCore::OpenModePage() { OpenHelpPage("#mt63"); }
void StationCore::OpenAuthorPage() { OpenHelpPage("#about"); }
