/*
 * Follows station settings from the ini file to the objects that use them. Registration binds keys
 * to variables in the settings and the PTT controller; Load fills those variables and Save writes
 * them out. The round-trip tests therefore save from one station and load the same file into a
 * second, which shares nothing with the first but the file. The last tests carry loaded values
 * into the receiver through a mode change, and look up the default folder for files to send.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mt63/mt63rx.h"
#include "mt63/mt63tx.h"
#include "station/mode.h"
#include "station/options.h"
#include "station/station_files.h"
#include "app/station_options.h"
#include "tests/station/ptt_fakes.h"
#include "tests/station/temp_dir.h"
#include "tests/env_scope.h"

namespace {

// A complete station on fakes. The order of the members matters: the fakes are built on log, and
// ptt on the settings, the fakes and messages, so each must come after what it uses. Registration
// waits for the constructor body, when all of them exist. Load later writes into settings and ptt
// without being handed either, so they must live as long as options is used.
struct Station {
  EventLog log;
  StationSettings settings;
  FakeSerialLine serial{log};
  FakeRigLink rig{log};
  FakeLauncher launcher{log};
  RecordingMessageBox messages;
  PTTClass ptt{settings, serial, rig, launcher, messages};
  Options options;
  Station() { RegisterStationOptions(options, settings, ptt); }
};

TEST(StationOptions, KeysInOrderThenPlatformKeys) {
  Station s;
  std::vector<std::string> expected = {"CallSign",      "SendFileFolder", "LogProgram",  "MixerProgram",
                                       "PSK31Program",  "Integration",    "PTTPort",     "BeepPTT",
                                       "TORVALProgram", "LoadTORVAL",     "CloseTORVAL", "WindowTop",
                                       "WindowLeft",    "WindowWidth",    "WindowHeight", "WindowMaximized"};
  for (int n = 1; n <= 12; ++n) {
    expected.push_back("Button" + std::to_string(n) + "Label");
    expected.push_back("Button" + std::to_string(n) + "Text");
  }
  for (const char* k : {"RXFontName", "RXFontSize", "TXFontName", "TXFontSize"}) expected.push_back(k);
  // 16 keys listed first, 12 buttons with 2 keys each and 4 font keys make 44; the 12 platform
  // keys below bring the table to 56.
  ASSERT_EQ(expected.size(), 44u);
  for (const char* k : {"CaptureDevice", "PlaybackDevice", "Com1Device", "Com2Device", "Com3Device", "Com4Device",
                        "RigModel", "RigPort", "TxTimeoutSeconds", "TxWhenPttFails", "Demodulator",
                        "Synchronizer"}) {
    expected.push_back(k);
  }
  // This has to stop the test on a mismatch, because the loop uses the table's count to index
  // expected.
  ASSERT_EQ(s.options.entryCount, static_cast<int>(expected.size()));
  for (int i = 0; i < s.options.entryCount; ++i) EXPECT_EQ(s.options.table[i].name, expected[i]) << i;
}

TEST(StationOptions, FirstStartDefaults) {
  TempDir dir;
  Station s;
  s.options.fileName = dir.File("quorva.ini");
  // No file exists yet, so these two altered values can only be put right by the registered
  // defaults: Load also resets a variable whose key is absent.
  s.settings.callSign = "changed";
  s.settings.integration = 1;
  s.options.Load();
  const StationSettings& v = s.settings;
  EXPECT_EQ(v.callSign, "QUORVA");
  EXPECT_EQ(v.logProgram, "");
  EXPECT_EQ(v.mixerProgram, "pavucontrol");
  EXPECT_EQ(v.integration, 32);
  EXPECT_EQ(v.pttPort, 0);
  EXPECT_FALSE(v.beepPTT);
  EXPECT_EQ(s.ptt.driverProgram, "");
  EXPECT_FALSE(s.ptt.loadDriver);
  EXPECT_FALSE(s.ptt.closeDriver);
  EXPECT_EQ(v.windowTop, 0);
  EXPECT_EQ(v.windowHeight, 0);
  EXPECT_TRUE(v.windowMaximized);
  EXPECT_EQ(v.ButtonLabel[12], "");
  EXPECT_EQ(v.rxFontName, "Arial");
  EXPECT_EQ(v.rxFontSize, 10);
  EXPECT_EQ(v.txFontName, "Arial");
  EXPECT_EQ(v.txFontSize, 10);
  EXPECT_EQ(v.captureDevice, "");
  EXPECT_EQ(v.playbackDevice, "");
  // The index is the number in the key, so slot 1 belongs to Com1Device while the device names
  // count from 0.
  EXPECT_EQ(v.comDevice[1], "/dev/ttyS0");
  EXPECT_EQ(v.comDevice[4], "/dev/ttyS3");
  EXPECT_EQ(v.rigModel, 2);
  EXPECT_EQ(v.rigPort, "127.0.0.1:4532");
  EXPECT_FALSE(v.sendFileFolder.empty());

  // Saved and read back by a second station: the same values.
  ASSERT_TRUE(s.options.Save().ok);
  Station t;
  t.options.fileName = s.options.fileName;
  // A value that is neither the default nor in the file, so the 10 below shows that Load replaced
  // it.
  t.settings.rxFontSize = 99;
  t.options.Load();
  EXPECT_EQ(t.settings.rxFontSize, 10);
  EXPECT_EQ(t.settings.comDevice[2], "/dev/ttyS1");
  EXPECT_EQ(t.settings.sendFileFolder, v.sendFileFolder);
}

// A port number that wraps to COM1 and a megabyte callsign (which would
// make every transmission hours long): the defaults hold, each is told once.
TEST(StationOptions, PortAndCallsignOutsideTheirLimitsKeepDefaults) {
  TempDir dir;
  Station s;
  s.options.fileName = dir.File("quorva.ini");
  // 4294967297 is 2^32 + 1, so cutting it to 32 bits would leave 1. The good RXFontSize line comes
  // last to show that reading goes on after two refused values.
  TempDir::Write(s.options.fileName,
                 "CallSign=" + std::string(1000000, 'K') + "\r\nPTTPort=4294967297\r\nRXFontSize=12\r\n");
  s.options.Load();
  EXPECT_EQ(s.settings.callSign, "QUORVA");
  EXPECT_EQ(s.settings.pttPort, 0);
  EXPECT_EQ(s.settings.rxFontSize, 12);
  // Stops here on a wrong count, since the checks below index both entries. The problems come in
  // the order of the lines in the file.
  ASSERT_EQ(s.options.problems.size(), 2u);
  EXPECT_NE(s.options.problems[0].find("CallSign"), std::string::npos) << s.options.problems[0];
  EXPECT_NE(s.options.problems[0].find("more than " + std::to_string(kMaxCallSignLength)), std::string::npos)
      << s.options.problems[0];
  EXPECT_NE(s.options.problems[1].find("PTTPort=4294967297"), std::string::npos) << s.options.problems[1];
  // The limit is inclusive: a callsign of exactly this length is saved and loaded without a
  // complaint.
  s.settings.callSign = std::string(kMaxCallSignLength, 'A');
  ASSERT_TRUE(s.options.Save().ok);
  Station t;
  t.options.fileName = s.options.fileName;
  t.options.Load();
  EXPECT_EQ(t.settings.callSign, std::string(kMaxCallSignLength, 'A'));
  EXPECT_EQ(t.options.problems.size(), 1u);  // the port line, still as written
}

TEST(StationOptions, BoundVariablesReachTheFileAndBack) {
  TempDir dir;
  Station s;
  s.options.fileName = dir.File("quorva.ini");
  // Load comes before the changes, because it would set them back to the defaults if it ran after
  // them.
  s.options.Load();
  s.settings.pttPort = 5;
  s.ptt.driverProgram = "rigctld -m 1 -P RIG";
  s.ptt.loadDriver = true;
  s.settings.ButtonText[7] = "CQ CQ\r\nDE $MYCALL";
  s.settings.comDevice[1] = "/dev/ttyUSB0";
  s.settings.rigPort = "localhost:4600";
  ASSERT_TRUE(s.options.Save().ok);
  std::string text = TempDir::Read(s.options.fileName);
  // The line ends at both sides of the pattern pin whole lines, and with them the order of the
  // three keys and the spelling of switches as on and off.
  EXPECT_NE(text.find("\r\nTORVALProgram=rigctld -m 1 -P RIG\r\nLoadTORVAL=on\r\nCloseTORVAL=off\r\n"),
            std::string::npos);
  // The line break in the text is written as the four characters \r\n, which keeps the value on
  // one line of the file; the second station must turn them back into a real CR and LF.
  EXPECT_NE(text.find("\r\nButton7Text=CQ CQ\\r\\nDE $MYCALL\r\n"), std::string::npos);

  Station t;
  t.options.fileName = s.options.fileName;
  t.options.Load();
  EXPECT_EQ(t.settings.pttPort, 5);
  EXPECT_EQ(t.ptt.driverProgram, "rigctld -m 1 -P RIG");
  EXPECT_TRUE(t.ptt.loadDriver);
  EXPECT_EQ(t.settings.ButtonText[7], "CQ CQ\r\nDE $MYCALL");
  EXPECT_EQ(t.settings.comDevice[1], "/dev/ttyUSB0");
  EXPECT_EQ(t.settings.rigPort, "localhost:4600");
}

// The receiver's settings reach it at every mode change: Integration (a
// value outside 4 .. 64 gives the default 32), Demodulator and Synchronizer
// (a value the receiver does not know leaves the deep one, holding).
TEST(ChangeMode, ReceiverSettingsReachTheReceiver) {
  const RxDemodulator deep = RxDemodulator::kDeep, classic = RxDemodulator::kClassic;
  const RxSynchronizerKind holding = RxSynchronizerKind::kHolding, plain = RxSynchronizerKind::kClassic;
  struct Case {
    const char* file;
    int integration;
    RxDemodulator demodulator;
    RxSynchronizerKind synchronizer;
  };
  // 5 is passed on as it is, not rounded to a power of two, and 64 still counts as inside the
  // range, while 1 and 500 both end as 32. In the last row "parts" is not a known demodulator, so
  // the deep one stays.
  for (const Case& c : {Case{"", 32, deep, holding}, Case{"Integration=16\r\n", 16, deep, holding},
                        Case{"Integration=5\r\n", 5, deep, holding}, Case{"Integration=64\r\n", 64, deep, holding},
                        Case{"Integration=1\r\n", 32, deep, holding}, Case{"Integration=500\r\n", 32, deep, holding},
                        Case{"Demodulator=classic\r\nSynchronizer=classic\r\n", 32, classic, plain},
                        Case{"Demodulator=parts\r\nSynchronizer=holding\r\n", 32, deep, holding}}) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Station s;
    s.options.fileName = dir.File("quorva.ini");
    TempDir::Write(s.options.fileName, c.file);
    s.options.Load();
    MT63rx rx;
    MT63tx tx;
    ModeSelection mode(rx, tx);
    // The mode gets a pointer to the setting, not its value, which is how the later change to 16
    // reaches the receiver without being assigned again.
    mode.integrationSetting = &s.settings.integration;
    // Built from the settings, so it has to come after Load.
    mode.rxOptions = ReceiverOptions(s.settings);
    mode.ChangeMode();
    EXPECT_EQ(rx.Integration(), c.integration);
    EXPECT_EQ(rx.Options().demodulator, c.demodulator);
    EXPECT_EQ(rx.Options().synchronizer, c.synchronizer);
    // A changed setting takes effect at the next mode change.
    s.settings.integration = 16;
    mode.ChangeMode();
    EXPECT_EQ(rx.Integration(), 16);
  }
}

TEST(SendFileFolderDefault, DesktopThenHome) {
  TempDir dir;
  const std::string home = dir.File("home");
  std::filesystem::create_directories(home + "/.config");
  // Both variables point into the temporary folder before the first lookup, so the desktop
  // settings of the account running the test play no part.
  EnvScope h("HOME", home);
  EnvScope c("XDG_CONFIG_HOME", home + "/.config");

  EXPECT_EQ(DefaultSendFileFolder(), home);  // no desktop folder at all

  std::filesystem::create_directory(home + "/Desktop");
  EXPECT_EQ(DefaultSendFileFolder(), home + "/Desktop");

  // Desktop still exists at this point, so the configured folder has to win over it.
  std::filesystem::create_directory(home + "/Schreibtisch");
  // The lookup has to pass over the comment and the download entry, and to replace $HOME with the
  // folder set above.
  TempDir::Write(home + "/.config/user-dirs.dirs",
                 "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                 "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(DefaultSendFileFolder(), home + "/Schreibtisch");

  // A configured folder that does not exist falls back.
  TempDir::Write(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
  // The fallback goes through the same steps as before: Desktop exists, so it is taken ahead of
  // the home folder. Schreibtisch exists too, but nothing names it any more.
  EXPECT_EQ(DefaultSendFileFolder(), home + "/Desktop");
}

}  // namespace
