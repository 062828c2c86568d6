// The station core's operating aids: send buttons, canned messages and
// phrases, the quote, the file, the QSO partner and the callbook, and the
// Preferences dialog's values.
#include <cctype>
#include <fstream>
#include <sstream>

#include "app/station_core.h"
#include "terminal/macros.h"

namespace {

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// ------------------------------------------------------------------ send buttons

void StationCore::SendButton(int n) {
  if (n < 1 || n > 12) return;
  SendText(settings_.ButtonText[static_cast<std::size_t>(n)]);
}

void StationCore::DefineButton(int n, const std::string& label, const std::string& text) {
  if (n < 1 || n > 12) return;
  settings_.ButtonLabel[static_cast<std::size_t>(n)] = label;
  settings_.ButtonText[static_cast<std::size_t>(n)] = text;
}

// ------------------------------------------------------------------ canned messages

void StationCore::SendCwId() { SendText("$CWID"); }

void StationCore::SendOpeningOrClosingPhrase() {
  const bool partner = !wiring_->terminal.state.otherCall.empty();
  const bool transmitting = wiring_->engine.TxOn();
  if (partner)
    SendText(transmitting ? "= $OTHER DE $QRZ PSE KN" : "RRR RRR $OTHER DE $QRZ =");
  else
    SendText(transmitting ? "= DE $QRZ PSE KN" : "RRR RRR DE $QRZ =");
}

void StationCore::SendFile() {
  const std::string& remembered = settings_.sendFileFolder;
  const std::size_t slash = remembered.rfind('/');
  const std::string folder = slash == std::string::npos ? remembered : remembered.substr(0, slash);
  const std::string name = slash == std::string::npos ? std::string() : remembered.substr(slash + 1);
  std::string chosen;
  if (!front_.openFile.Choose(folder, name, chosen)) return;
  std::ifstream in(chosen, std::ios::binary);
  std::stringstream whole;
  if (in) whole << in.rdbuf();
  if (!in || in.bad()) {
    front_.messages.Show("", "Cannot open file \"" + chosen + "\".", MessageIcon::Error);
    return;
  }
  // Lines end at CR, LF or CR LF; each goes out followed by CR LF.
  const std::string bytes = whole.str();
  std::string text;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    text.append(bytes, lineStart, i - lineStart);
    text += "\r\n";
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    lineStart = i + 1;
  }
  if (lineStart < bytes.size()) text.append(bytes, lineStart, std::string::npos).append("\r\n");
  settings_.sendFileFolder = chosen;
  SendText(text);
}

void StationCore::PasteAsQuote() {
  std::string clip = front_.clipboard.Text();
  if (clip.size() > 2047) clip.resize(2047);
  std::string out = "\r\n> ";
  int column = 1;
  for (char c : clip) {
    if (c == '\r' || c == '\n') continue;
    out += c;
    if (column > 50 && c == ' ') {
      out += "\r\n> ";
      column = 1;
    } else {
      ++column;
    }
  }
  SendText(out);
}

// ------------------------------------------------------------------ QSO partner and callbook

void StationCore::SetOtherCall() {
  std::string& otherCall = wiring_->terminal.state.otherCall;
  const std::string answer =
      front_.inputBox.Ask("Other callsign", "Type other operator's callsign", otherCall);
  front_.txBox.SetFocus();
  otherCall = UpperCase(answer);
  front_.clipboard.SetText(otherCall);
  wiring_->engine.UpdateStatus();
}

void StationCore::WhoIs() {
  // The callbook look-up is not built yet: the operator is told so.
  const std::string answer =
      front_.inputBox.Ask("Who is", "Type the callsign to find", wiring_->terminal.state.otherCall);
  if (answer.empty()) return;
  front_.messages.Show("Who is " + UpperCase(answer), "The callbook look-up is not available in this version.",
                       MessageIcon::Information);
}

void StationCore::ViewCallbook() { front_.pages.Open(files_.dataDir + "/Databases/callbook.htm"); }

// ------------------------------------------------------------------ Preferences

Preferences StationCore::CurrentPreferences() const {
  Preferences p;
  p.callSign = settings_.callSign;
  p.integration = std::to_string(settings_.integration);
  p.pttPort = settings_.pttPort;
  p.beepPTT = settings_.beepPTT;
  if (pttClass_) {
    p.driverProgram = pttClass_->driverProgram;
    p.loadDriver = pttClass_->loadDriver;
    p.closeDriver = pttClass_->closeDriver;
  } else {
    p.driverProgram = driver_.program;
    p.loadDriver = driver_.load;
    p.closeDriver = driver_.close;
  }
  p.logProgram = settings_.logProgram;
  p.mixerProgram = settings_.mixerProgram;
  p.psk31Program = settings_.psk31Program;
  return p;
}

void StationCore::ApplyPreferences(const Preferences& p) {
  // PTT first: closed, the new port chosen, opened again (also unchanged).
  ptt_.Close();
  settings_.pttPort = p.pttPort;
  if (pttClass_) {
    pttClass_->SetPort(settings_.pttPort);
    pttClass_->driverProgram = p.driverProgram;
    pttClass_->loadDriver = p.loadDriver;
    pttClass_->closeDriver = p.closeDriver;
  } else {
    driver_ = {p.driverProgram, p.loadDriver, p.closeDriver};
  }
  ptt_.Open();
  settings_.callSign = UpperCase(p.callSign);
  wiring_->engine.UpdateStatus();
  settings_.logProgram = p.logProgram;
  settings_.mixerProgram = p.mixerProgram;
  settings_.psk31Program = p.psk31Program;
  settings_.beepPTT = p.beepPTT;
  if (p.integration != std::to_string(settings_.integration)) {
    // A whole decimal number only; anything else is refused, and Integration
    // and the mode stay as they were.
    bool whole = !p.integration.empty() && p.integration.size() <= 9;
    for (std::size_t i = 0; whole && i < p.integration.size(); ++i)
      whole = std::isdigit(static_cast<unsigned char>(p.integration[i])) || (i == 0 && p.integration[i] == '-');
    if (!whole || p.integration == "-") {
      front_.messages.Show("", "'" + p.integration + "' is not a valid integer value", MessageIcon::Error);
      return;
    }
    settings_.integration = ReadDecimalInteger(p.integration);
    wiring_->mode.ChangeMode();
  }
}
