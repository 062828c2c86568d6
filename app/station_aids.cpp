// The station core's operating aids: send buttons, canned messages and
// phrases, the quote, the file, the QSO partner and the callbook, and the
// Preferences dialog's values. The rules live in the terminal; here they meet
// the front end's dialogs and the station's state.
#include "app/station_core.h"
#include "terminal/callbook.h"
#include "terminal/canned_messages.h"
#include "terminal/file_send.h"
#include "terminal/text_file.h"

namespace {

// The front end's dialogs as the file-send steps ask them.
class FrontEndFileUi : public SendFileUi {
 public:
  explicit FrontEndFileUi(FrontEnd& front) : front_(front) {}
  bool ChooseFile(const std::string& folder, const std::string& name, std::string& chosen) override {
    return front_.openFile.Choose(folder, name, chosen);
  }
  bool Confirm(const std::string& caption, const std::string& question) override {
    return front_.questions.Confirm(caption, question);
  }
  void ShowError(const std::string& caption, const std::string& text) override {
    front_.messages.Show(caption, text, MessageIcon::Error);
  }

 private:
  // Borrowed, so the adapter must not outlive the front end; SendFile makes one on the stack for
  // each call.
  FrontEnd& front_;
};

}  // namespace

// ------------------------------------------------------------------ send buttons

void StationCore::SendButton(int n) {
  // Buttons count from 1 and n indexes the array directly, so slot 0 is not sent from here.
  if (n < 1 || n > kSendButtonCount) return;
  SendText(settings_.ButtonText[static_cast<std::size_t>(n)]);
}

bool StationCore::DefineButton(int n, DefineButtonDialog& dialog) {
  if (!DefineSendButton(n, settings_.ButtonLabel, settings_.ButtonText, dialog)) return false;
  if (observer_ != nullptr) observer_->SendButtonsChanged();
  return true;
}

// ------------------------------------------------------------------ canned messages

void StationCore::SendCq() {
  // The order matters: the identification is built from the callsign as it is now, ChangeMode then
  // runs with it in place, and the text is sent last. A callsign changed since the last CQ is thus
  // picked up.
  wiring_->mode.cwIdText = CqIdentificationText(settings_.callSign);
  wiring_->mode.ChangeMode();
  SendText(kCqButtonText);
}

void StationCore::SendCqCall() { SendText(kSendCqText); }
void StationCore::SendTuneSignal() { SendText(kSendTuneText); }
void StationCore::SendCwId() { SendText(kSendCwIdText); }

void StationCore::SendOpeningOrClosingPhrase() {
  // The phrase depends on whether a partner's callsign is set and on whether the transmitter is on
  // at this moment.
  SendText(OpeningPhrase(!wiring_->terminal.state.otherCall.empty(), wiring_->engine.TxOn()));
}

void StationCore::SendFile() {
  FrontEndFileUi ui(front_);
  std::string text;
  // The file is prepared for the bandwidth of the current mode, with ui relaying choices,
  // questions and errors to the front end. When preparation returns false, nothing is sent.
  if (PrepareFileToSend(settings_.sendFileFolder, Mode().bandwidth, ui, text)) SendText(text);
}

void StationCore::PasteAsQuote() { SendText(QuoteText(front_.clipboard.Text())); }

// ------------------------------------------------------------------ QSO partner and callbook

void StationCore::SetOtherCall() {
  // A reference into the terminal's state: the assignment below also changes what WhoIs offers and
  // which phrase SendOpeningOrClosingPhrase picks.
  std::string& otherCall = wiring_->terminal.state.otherCall;
  const std::string answer = front_.inputBox.Ask("Other callsign", "Type other operator's callsign", otherCall);
  front_.txBox.SetFocus();
  // An empty answer is stored like any other: it clears the partner's callsign and puts an empty
  // text on the clipboard.
  otherCall = UpperCase(answer);
  front_.clipboard.SetText(otherCall);
  wiring_->engine.UpdateStatus();
}

void StationCore::WhoIs() {
  const std::string answer =
      front_.inputBox.Ask("Who is", "Type the callsign to find", wiring_->terminal.state.otherCall);
  // An empty answer ends the lookup before the callbook is read, and shows no message.
  if (answer.empty()) return;
  const WhoIsResult result = LookUpCallsignInFile(files_.Callbook(), WhoIsKey(answer));
  switch (result.outcome) {
    case WhoIsOutcome::Found:
      front_.messages.Show(result.caption, result.text, MessageIcon::Information);
      break;
    case WhoIsOutcome::NotFound:
      front_.messages.Show(result.caption, result.text, MessageIcon::Warning);
      break;
    case WhoIsOutcome::FileError:
      front_.messages.Show("", result.text, MessageIcon::Error);
      break;
  }
}

void StationCore::ViewCallbook() { front_.pages.Open(files_.Callbook()); }

// ------------------------------------------------------------------ Preferences

namespace {

// What OK sets in motion, on the station core's parts.
class CorePreferenceActions : public PreferenceActions {
 public:
  // Keeps references to the core's parts, so it may live no longer than they do; ApplyPreferences
  // makes one for a single call. pttClass is null when PTT was handed in from outside, and
  // observer is null when nobody watches.
  CorePreferenceActions(PttControl& ptt, PTTClass* pttClass, SoundEngine& engine, ModeSelection& mode,
                        MessageBox& messages, StationObserver* observer)
      : ptt_(ptt), pttClass_(pttClass), engine_(engine), mode_(mode), messages_(messages), observer_(observer) {}
  void ClosePtt() override { ptt_.Close(); }
  void SetPttPort(int port) override {
    // With PTT handed in there is no controller here whose port could be set, so the call does
    // nothing.
    if (pttClass_ == nullptr) return;
    // Through "none", so that a link to the outside driver is made afresh
    // and a changed rig address takes effect at once.
    pttClass_->SetPort(PTTClass::kNone);
    pttClass_->SetPort(port);
  }
  void OpenPtt() override { ptt_.Open(); }
  void UpdateStatus() override { engine_.UpdateStatus(); }
  void UpdateSendButtons() override {
    if (observer_ != nullptr) observer_->SendButtonsChanged();
  }
  void ChangeMode() override { mode_.ChangeMode(); }
  void ShowError(const std::string& text) override { messages_.Show("", text, MessageIcon::Error); }

 private:
  PttControl& ptt_;
  PTTClass* pttClass_;
  SoundEngine& engine_;
  ModeSelection& mode_;
  MessageBox& messages_;
  StationObserver* observer_;
};

}  // namespace

PreferenceBinding StationCore::Binding() {
  // The driver settings come from the controller when there is one and from driver_ otherwise. The
  // constructor makes the same choice when it registers the options, so the dialog edits the very
  // values that the settings file saves; the two places must stay in step.
  std::string& driverProgram = pttClass_ ? pttClass_->driverProgram : driver_.program;
  bool& loadDriver = pttClass_ ? pttClass_->loadDriver : driver_.load;
  bool& closeDriver = pttClass_ ? pttClass_->closeDriver : driver_.close;
  StationSettings& s = settings_;
  // The values are matched to the binding by position. loadDriver and closeDriver are both bool,
  // so swapping them would compile unnoticed.
  return PreferenceBinding{s.callSign,     s.integration,    s.pttPort,     s.beepPTT,        driverProgram,
                           loadDriver,     closeDriver,      s.logProgram,  s.mixerProgram,   s.psk31Program,
                           s.captureDevice, s.playbackDevice, s.comDevice,  s.rigModel,       s.rigPort};
}

// Read through a fresh binding each time, so a callsign set meanwhile by SetCallsign shows up in
// the dialog.
PreferenceValues StationCore::CurrentPreferences() { return LoadPreferences(Binding()); }

void StationCore::ApplyPreferences(const PreferenceValues& edited) {
  // The leading :: in the call below is needed: inside the class the plain name finds this
  // one-argument member and hides the free function.
  CorePreferenceActions actions(ptt_, pttClass_.get(), wiring_->engine, wiring_->mode, front_.messages, observer_);
  ::ApplyPreferences(edited, Binding(), actions);
}

// Both go through ptt_, and so work alike with the station's own controller and with a PTT handed
// in.
void StationCore::ClosePttPath() { ptt_.Close(); }
void StationCore::OpenPttPath() { ptt_.Open(); }
