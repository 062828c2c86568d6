// File > Preferences...: the values the dialog edits, and the steps of OK in
// their order. The dialog is loaded from the station's variables, edits
// copies, and only OK writes them back; the widgets know nothing of the
// order below.
#pragma once

#include <array>
#include <string>
#include <vector>

// What the dialog holds while it is open.
struct PreferenceValues {
  // General
  std::string callSign;
  std::string integrationText;   // as typed; compared as text on OK
  // PTT Port
  int pttPort = 0;               // 0 none, 1..4 COM1..COM4, 5 outside driver
  bool beepPTT = false;
  std::string driverProgram;
  bool loadDriver = false;
  bool closeDriver = false;
  // Tools
  std::string logProgram;
  std::string mixerProgram;
  std::string psk31Program;
  // Sound and PTT devices
  std::string captureDevice;     // empty: the system default
  std::string playbackDevice;
  std::array<std::string, 5> comDevice;  // serial device behind COM1..COM4; index 0 unused
  int rigModel = 2;
  std::string rigPort;
};

// The station's variables behind the dialog, all borrowed.
struct PreferenceBinding {
  std::string& callSign;
  int& integration;
  int& pttPort;
  bool& beepPTT;
  std::string& driverProgram;
  bool& loadDriver;
  bool& closeDriver;
  std::string& logProgram;
  std::string& mixerProgram;
  std::string& psk31Program;
  std::string& captureDevice;
  std::string& playbackDevice;
  std::array<std::string, 5>& comDevice;
  int& rigModel;
  std::string& rigPort;
};

// What OK sets in motion besides storing values.
class PreferenceActions {
 public:
  virtual ~PreferenceActions() = default;
  virtual void ClosePtt() = 0;
  virtual void SetPttPort(int port) = 0;
  virtual void OpenPtt() = 0;
  virtual void UpdateStatus() = 0;
  virtual void UpdateSendButtons() = 0;
  virtual void ChangeMode() = 0;
  // The conversion error of a text that is no integer.
  virtual void ShowError(const std::string& text) = 0;
};

// Preferences1Click step 1: the dialog's values from the station's.
PreferenceValues LoadPreferences(const PreferenceBinding& station);

// OK, in this order:
//  1. PTT: ClosePtt; the port and the devices behind it (COM1..COM4, rig
//     model and address) stored; SetPttPort; OpenPtt. Re-opened even when
//     nothing changed, so a changed device takes effect at once.
//  2. driver program, load at start-up, close on exit;
//  3. callsign in upper case; UpdateStatus;
//  4. log, mixer and PSK31 command lines;
//  5. beep on PTT off; the capture and playback devices (used from the next
//     start of reception or transmission);
//  6. UpdateSendButtons;
//  7. when the Integration text differs from the stored value written in
//     decimal: the text as an integer and ChangeMode once; a text that is no
//     integer shows ShowError and leaves Integration and the mode alone,
//     while steps 1 to 6 stay applied.
void ApplyPreferences(const PreferenceValues& edited, const PreferenceBinding& station,
                      PreferenceActions& actions);

// A whole decimal integer (blanks around it allowed, one optional sign,
// within the range of a 32-bit int); false for anything else.
bool ParseWholeInteger(const std::string& text, int& value);
// The conversion error for a text that is no integer: "'4x' is not a valid
// integer value".
std::string InvalidIntegerMessage(const std::string& text);

// One entry of a sound-device list on the "Sound and PTT devices" page.
struct DeviceChoice {
  std::string label;  // what the list shows
  std::string name;   // what the setting stores; empty for the system default
};

struct DeviceChoices {
  std::vector<DeviceChoice> items;  // the system default first, then every device present
  int selected = 0;                 // index of the saved choice
  bool savedMissing = false;        // the saved name is not present now
};

// The list for one direction: "System default" (naming the default device
// when known), then the present devices in the order given. savedMatch is
// the index in present that the sound devices' own matching rule finds for
// the saved name (-1 for none). A saved name listed exactly is selected; one
// the rule finds otherwise (part of a name) is added as it stands, showing
// the device it picks, and selected; one not present at all is added marked
// as missing and selected, so that OK keeps it while the system default is
// used in its place.
DeviceChoices MakeDeviceChoices(const std::vector<std::string>& present, const std::string& defaultName,
                                const std::string& saved, int savedMatch);

// Serial devices worth offering behind COM1..COM4: the entries of
// devRoot/serial/by-id (stable names of USB adapters) and devRoot/ttyUSB*,
// each group sorted, as full paths.
std::vector<std::string> SerialDeviceCandidates(const std::string& devRoot = "/dev");
