// Preferences OK: the steps in their order against a recording station, the
// Integration rule, and the device lists of the "Sound and PTT devices" page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "terminal/preferences.h"

namespace {

// The station's variables, and a record of every action with the values the
// station held at that moment.
class RecordingStation : public PreferenceActions {
 public:
  std::string callSign = "QUORVA";
  int integration = 32;
  int pttPort = 1;
  bool beepPTT = false;
  std::string driverProgram = "rigctld -m 1";
  bool loadDriver = false, closeDriver = false;
  std::string logProgram, mixerProgram = "pavucontrol", psk31Program;
  std::string captureDevice, playbackDevice;
  // Indexed by port number, so the first entry stays empty and /dev/ttyS0 belongs to port 1.
  std::array<std::string, 5> comDevice = {"", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  int rigModel = 2;
  std::string rigPort = "127.0.0.1:4532";

  // Ties the binding to the members above, so that ApplyPreferences changes this station itself.
  // The values are matched by position and must keep the order of the fields in PreferenceBinding.
  PreferenceBinding Binding() {
    return {callSign,      integration,  pttPort,       beepPTT,       driverProgram,
            loadDriver,    closeDriver,  logProgram,    mixerProgram,  psk31Program,
            captureDevice, playbackDevice, comDevice,   rigModel,      rigPort};
  }

  std::vector<std::string> steps;
  // Notes the port still stored at this moment, which shows whether the old port is closed before
  // the new number is written.
  void ClosePtt() override { steps.push_back("ClosePtt port " + std::to_string(pttPort)); }
  // The device and rig port are read from the station, not from the arguments, to prove that they
  // were stored before this call.
  void SetPttPort(int port) override {
    steps.push_back("SetPttPort " + std::to_string(port) + " " + comDevice[1] + " " + rigPort);
  }
  void OpenPtt() override { steps.push_back("OpenPtt"); }
  void UpdateStatus() override { steps.push_back("UpdateStatus " + callSign); }
  void UpdateSendButtons() override { steps.push_back("UpdateSendButtons beep " + std::to_string(beepPTT)); }
  // Records the stored number, so a call made before the new Integration is in place would show
  // the old one.
  void ChangeMode() override { steps.push_back("ChangeMode " + std::to_string(integration)); }
  void ShowError(const std::string& text) override { steps.push_back("Error " + text); }
};

// Loading only reads: Integration becomes decimal text for the edit field, and no action runs on
// the station.
TEST(Preferences, LoadCopiesTheStation) {
  RecordingStation s;
  const PreferenceValues v = LoadPreferences(s.Binding());
  EXPECT_EQ(v.callSign, "QUORVA");
  EXPECT_EQ(v.integrationText, "32");
  EXPECT_EQ(v.pttPort, 1);
  EXPECT_EQ(v.mixerProgram, "pavucontrol");
  EXPECT_EQ(v.comDevice[1], "/dev/ttyS0");
  EXPECT_EQ(v.rigPort, "127.0.0.1:4532");
  EXPECT_TRUE(s.steps.empty());
}

// The PTT port is closed and opened on every OK, changed or not. ChangeMode is left out because
// the text "32" equals the stored value written in decimal.
TEST(Preferences, OkWithoutChangesReopensPtt) {
  RecordingStation s;
  ApplyPreferences(LoadPreferences(s.Binding()), s.Binding(), s);
  const std::vector<std::string> expected = {
      "ClosePtt port 1", "SetPttPort 1 /dev/ttyS0 127.0.0.1:4532", "OpenPtt", "UpdateStatus QUORVA",
      "UpdateSendButtons beep 0"};
  EXPECT_EQ(s.steps, expected);  // no ChangeMode
}

// Every field differs from the station's value, so one that is not copied back shows up below. The
// order matters as well: the old port 1 is closed first, and each later action must already see
// the new values.
TEST(Preferences, OkAppliesEveryValueInOrder) {
  RecordingStation s;
  PreferenceValues v = LoadPreferences(s.Binding());
  v.callSign = "ab1cd";
  v.integrationText = "40";
  v.pttPort = 5;
  v.beepPTT = true;
  v.driverProgram = "rigctld -m 2";
  v.loadDriver = v.closeDriver = true;
  v.logProgram = "xlog";
  v.mixerProgram = "alsamixer";
  v.psk31Program = "psk";
  v.captureDevice = "USB Audio";
  v.playbackDevice = "pulse";
  v.comDevice[1] = "/dev/ttyUSB0";
  v.rigModel = 1;
  v.rigPort = "127.0.0.1:4600";
  ApplyPreferences(v, s.Binding(), s);
  const std::vector<std::string> expected = {
      "ClosePtt port 1",
      // the new devices are in place before the port is opened again
      "SetPttPort 5 /dev/ttyUSB0 127.0.0.1:4600", "OpenPtt",
      "UpdateStatus AB1CD",  // the callsign in upper case, before the status refresh
      "UpdateSendButtons beep 1", "ChangeMode 40"};
  EXPECT_EQ(s.steps, expected);
  EXPECT_EQ(s.callSign, "AB1CD");
  EXPECT_EQ(s.integration, 40);
  EXPECT_EQ(s.pttPort, 5);
  EXPECT_EQ(s.driverProgram, "rigctld -m 2");
  EXPECT_TRUE(s.loadDriver && s.closeDriver && s.beepPTT);
  EXPECT_EQ(s.logProgram, "xlog");
  EXPECT_EQ(s.mixerProgram, "alsamixer");
  EXPECT_EQ(s.psk31Program, "psk");
  EXPECT_EQ(s.captureDevice, "USB Audio");
  EXPECT_EQ(s.playbackDevice, "pulse");
  EXPECT_EQ(s.rigModel, 1);
}

// Integration is compared as text with the stored value in decimal.
TEST(Preferences, IntegrationText) {
  struct Case {
    std::string text;
    int stored;       // Integration afterwards
    int changeModes;  // ChangeMode calls
    bool error;
  };
  // " 40" is accepted and stored as 40. "032" and "+32" leave the number at 32 but differ from the
  // text "32", so they still call ChangeMode. Text behind the digits, an empty field or a number
  // too large for an int gives an error and keeps the old value.
  const Case cases[] = {
      {"32", 32, 0, false}, {"40", 40, 1, false},  {" 40", 40, 1, false}, {"032", 32, 1, false},
      {"+32", 32, 1, false}, {"-5", -5, 1, false}, {"4x", 32, 0, true},   {"", 32, 0, true},
      {"x", 32, 0, true},   {"99999999999", 32, 0, true},
  };
  for (const Case& c : cases) {
    RecordingStation s;
    PreferenceValues v = LoadPreferences(s.Binding());
    v.integrationText = c.text;
    // A changed callsign shows that the steps before the Integration check took effect even when
    // that check fails.
    v.callSign = "n0call";
    ApplyPreferences(v, s.Binding(), s);
    EXPECT_EQ(s.integration, c.stored) << "'" << c.text << "'";
    int modes = 0;
    bool error = false;
    for (const std::string& step : s.steps) {
      // Adds 1 for each step that begins with "ChangeMode".
      modes += step.rfind("ChangeMode", 0) == 0;
      error |= step == "Error '" + c.text + "' is not a valid integer value";
    }
    EXPECT_EQ(modes, c.changeModes) << "'" << c.text << "'";
    EXPECT_EQ(error, c.error) << "'" << c.text << "'";
    // The earlier steps stay applied whatever the Integration text.
    EXPECT_EQ(s.callSign, "N0CALL");
    // Fifth step, after the three PTT steps and the status refresh; the Integration outcome can
    // only come behind it.
    EXPECT_EQ(s.steps[4], "UpdateSendButtons beep 0");
  }
}

// Item 0 stands for the system default and has an empty name, so the device at position n of the
// list is item n + 1. The last argument is the position of the device that the saved name matches,
// or -1 for none.
TEST(Preferences, DeviceChoices) {
  const std::vector<std::string> present = {"HDA Intel PCH: ALC257 Analog (hw:0,0)", "USB Audio CODEC",
                                            "pulse", "default"};
  DeviceChoices none = MakeDeviceChoices(present, "default", "", -1);
  ASSERT_EQ(none.items.size(), 5u);
  EXPECT_EQ(none.items[0].label, "System default (default)");
  EXPECT_EQ(none.items[0].name, "");
  EXPECT_EQ(none.selected, 0);
  EXPECT_FALSE(none.savedMissing);

  // Without a known default device the label has no name in brackets. The saved device is at
  // position 1 and is therefore item 2.
  DeviceChoices usb = MakeDeviceChoices(present, "", "USB Audio CODEC", 1);
  EXPECT_EQ(usb.items[0].label, "System default");
  EXPECT_EQ(usb.selected, 2);
  EXPECT_EQ(usb.items[2].name, "USB Audio CODEC");
  EXPECT_FALSE(usb.savedMissing);

  // A saved name that matches no device is added at the end and selected, so it stays visible and
  // is not silently replaced by the default.
  DeviceChoices gone = MakeDeviceChoices(present, "default", "Old Headset", -1);
  EXPECT_TRUE(gone.savedMissing);
  ASSERT_EQ(gone.items.size(), 6u);
  EXPECT_EQ(gone.selected, 5);
  EXPECT_EQ(gone.items[5].name, "Old Headset");
  EXPECT_EQ(gone.items[5].label, "Old Headset (missing: the system default is used)");

  // Part of a name, as the sound devices match it: kept as typed, showing the device.
  DeviceChoices part = MakeDeviceChoices(present, "default", "USB", 1);
  EXPECT_FALSE(part.savedMissing);
  ASSERT_EQ(part.items.size(), 6u);
  EXPECT_EQ(part.selected, 5);
  EXPECT_EQ(part.items[5].name, "USB");
  EXPECT_EQ(part.items[5].label, "USB (USB Audio CODEC)");

  // With no devices present, the system default entry remains.
  DeviceChoices nothing = MakeDeviceChoices({}, "", "", -1);
  ASSERT_EQ(nothing.items.size(), 1u);
}

// The by-id links come first, then the ttyUSB devices sorted by name, although ttyUSB1 is created
// before ttyUSB0 here. The ttyS, ttyACM and null entries must not be offered.
TEST(Preferences, SerialCandidates) {
  TempDir dev;
  namespace fs = std::filesystem;
  fs::create_directories(dev.path / "serial" / "by-id");
  for (const char* name : {"ttyUSB1", "ttyUSB0", "ttyS0", "ttyACM0", "null"})
    std::ofstream(dev.path / name) << "";
  std::ofstream(dev.path / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0") << "";
  const std::string root = dev.path.string();
  const std::vector<std::string> expected = {root + "/serial/by-id/usb-FTDI_FT232R-if00-port0",
                                             root + "/ttyUSB0", root + "/ttyUSB1"};
  EXPECT_EQ(SerialDeviceCandidates(root), expected);
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(SerialDeviceCandidates(root + "/none").empty());
}

}  // namespace
