// The station core as a front end sees it: its commands, what it asks of the
// front end's parts, what it tells the observer, and the settings it loads
// and saves. One station over the loopback link (the other end stays
// silent), a recording front end and PTT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/engine/harness.h"
#include "tests/station/ptt_fakes.h"

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the observer heard.
struct Heard : StationObserver {
  std::vector<std::string> events;
  std::string received;
  int refreshes = 0;
  int columns = 0;
  void StatusRefreshed(const StationStatus&) override { ++refreshes; }
  void SpectrumColumn(const float* power, int count) override {
    if (power != nullptr && count == 512) ++columns;
  }
  void ReceivedTextAppended(std::string_view text) override { received.append(text); }
  void SendButtonsChanged() override { events.push_back("buttons"); }
  void StationClosing() override { events.push_back("closing"); }
};

class ScriptedDefineDialog : public DefineButtonDialog {
 public:
  bool accept = true;
  std::string label, text, caption;
  bool Execute(const std::string& c, std::string& l, std::string& t) override {
    caption = c;
    if (!accept) return false;
    l = label;
    t = text;
    return true;
  }
};

// One started station and its observer.
struct OneStation {
  OneStation() : station(link.A(), "AAA1", link.playbackA) {
    station.core.SetObserver(&heard);
    station.core.Start();
  }
  ~OneStation() { station.core.SetObserver(nullptr); }
  void Step(int blocks = 1) {
    for (int i = 0; i < blocks; ++i) {
      link.Advance(128);
      station.core.HandleReady();
    }
  }
  bool StepUntil(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 62.5); ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  StationCore& core() { return station.core; }
  RecordingFrontEnd& front() { return station.front; }

  LoopbackLink link;
  Heard heard;
  TestStation station;
};

const std::string kHeader = "\r*DE AAA1*\r";

// Each command that hands text to the transmit buffer, on an idle station
// that is receiving: the header goes in front, a transmission is requested.
TEST(StationCore, CommandsThatSendText) {
  struct Case {
    const char* name;
    std::function<void(OneStation&)> run;
    std::string sent;
  };
  const Case cases[] = {
      {"typed", [](OneStation& s) { s.core().Type("HELLO\r\n"); }, "HELLO\r\n"},
      {"CQ call", [](OneStation& s) { s.core().SendCqCall(); }, "$CQ"},
      {"tune", [](OneStation& s) { s.core().SendTuneSignal(); }, "$TUNE"},
      {"CW ID", [](OneStation& s) { s.core().SendCwId(); }, "$CWID"},
      {"phrase, no partner", [](OneStation& s) { s.core().SendOpeningOrClosingPhrase(); }, "RRR RRR DE $QRZ ="},
      {"phrase, partner",
       [](OneStation& s) {
         s.front().inputBox.answers.push_back("ab1cd");
         s.core().SetOtherCall();
         s.core().SendOpeningOrClosingPhrase();
       },
       "RRR RRR $OTHER DE $QRZ ="},
      {"quote",
       [](OneStation& s) {
         s.front().clipboard.text = "line one\r\nline two";
         s.core().PasteAsQuote();
       },
       "\r\n> line oneline two"},
      {"send button",
       [](OneStation& s) {
         ScriptedDefineDialog dialog;
         dialog.label = "73";
         dialog.text = "$OTHER DE $QRZ 73 ";
         ASSERT_TRUE(s.core().DefineButton(7, dialog));
         EXPECT_EQ(dialog.caption, "Define button n.7");
         s.core().SendButton(7);
         s.core().SendButton(13);  // no such button
       },
       "$OTHER DE $QRZ 73 "},
      {"CQ button", [](OneStation& s) { s.core().SendCq(); }, "$CQ $OFF "},
  };
  for (const Case& c : cases) {
    OneStation s;
    c.run(s);
    EXPECT_EQ(s.core().TxBuffer(), kHeader + c.sent) << c.name;
    EXPECT_TRUE(s.core().TransmissionRequested()) << c.name;
    EXPECT_FALSE(s.core().MayExit()) << c.name;
  }
}

// A transmission ends the normal way when the front end wants to leave;
// the station may then exit, and Exit saves the settings once.
TEST(StationCore, FinishTransmissionThenExitSavesOnce) {
  OneStation s;
  ASSERT_TRUE(s.core().MayExit());
  s.core().Type("BYE\r\n");
  ASSERT_TRUE(s.StepUntil([&] { return s.core().Transmitting(); }, 5));
  s.core().FinishTransmission();
  EXPECT_TRUE(s.core().EndRequested());
  s.core().FinishTransmission();  // already asked for: no second end marker
  EXPECT_EQ(s.core().TxBuffer().find("*EOT*"), s.core().TxBuffer().rfind("*EOT*"));
  ASSERT_TRUE(s.StepUntil([&] { return s.core().MayExit(); }, 30));
  EXPECT_TRUE(s.core().Receiving());
  EXPECT_NE(s.heard.received.find("BYE"), std::string::npos) << "the echo reaches the observer";
  EXPECT_EQ(s.front().rxBox.Contents(), s.heard.received);

  s.core().StoreWindowPlacement(10, 20, 700, 400, false);
  s.core().StoreWindowPlacement(0, 0, 1280, 800, true);  // maximised: the normal placement stays
  ScriptedDefineDialog dialog;
  dialog.label = "RIG";
  dialog.text = "RIG: HOMEBREW ";
  ASSERT_TRUE(s.core().DefineButton(2, dialog));
  const std::string settingsFile = s.station.dir.path + "/quorva.ini";
  const StationExit result = s.core().Exit();
  EXPECT_TRUE(result.settingsSaved);
  EXPECT_TRUE(result.playbackFileComplete);
  EXPECT_EQ(result.deviceFailures, 0);
  const std::string saved = ReadWhole(settingsFile);
  EXPECT_NE(saved.find("CallSign=AAA1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Button2Label=RIG"), std::string::npos) << saved;
  for (const char* line : {"WindowTop=10", "WindowLeft=20", "WindowWidth=700", "WindowHeight=400",
                           "WindowMaximized=on"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
  EXPECT_FALSE(s.link.captureA.IsOpen());
  EXPECT_FALSE(s.link.playbackA.IsOpen());
  EXPECT_EQ(s.station.ptt.closes, 1);
  EXPECT_EQ(s.heard.events, (std::vector<std::string>{"buttons", "closing"}));
  // A second Exit does nothing more.
  std::filesystem::remove(settingsFile);
  EXPECT_TRUE(s.core().Exit().settingsSaved);
  EXPECT_FALSE(std::filesystem::exists(settingsFile));
  EXPECT_EQ(s.station.ptt.closes, 1);
}

// Leaving while the transmission is already ending: what was typed during
// its flush is not left behind but goes out in a transmission of its own,
// which ends too; text kept by Stop immediately stays unsent.
TEST(StationCore, FinishTransmissionSendsTextTypedDuringTheFlush) {
  for (const bool stopFirst : {false, true}) {
    OneStation s;
    s.core().Type("ONE\r\n");
    s.core().EndTransmission();
    ASSERT_TRUE(s.StepUntil([&] { return s.core().Transmitting() && s.core().Engine().TxFlushing(); }, 30));
    s.core().Type("TWO\r\n");
    if (stopFirst) s.core().StopImmediately();
    // Asked for once during the flush, then until the station may exit, as
    // a front end that leaves does.
    s.core().FinishTransmission();
    EXPECT_EQ(s.core().TxBuffer().find("*EOT*"), std::string::npos) << "no second end marker for the flush";
    ASSERT_TRUE(s.StepUntil(
        [&] {
          s.core().FinishTransmission();
          return s.core().MayExit();
        },
        60));
    if (stopFirst) {
      EXPECT_EQ(s.core().TxBuffer(), "TWO\r\n");
      EXPECT_EQ(s.heard.received.find("TWO"), std::string::npos) << s.heard.received;
    } else {
      EXPECT_EQ(s.core().TxBuffer(), "");
      const std::size_t two = s.heard.received.find("TWO");
      ASSERT_NE(two, std::string::npos) << s.heard.received;
      EXPECT_NE(s.heard.received.find("*EOT*", two), std::string::npos) << s.heard.received;
      EXPECT_NE(s.heard.received.find("*DE AAA1*", s.heard.received.find("ONE")), std::string::npos)
          << "a header of its own";
      EXPECT_TRUE(s.core().Receiving());
    }
  }
}

TEST(StationCore, ModeCommands) {
  OneStation s;
  EXPECT_EQ(s.core().Mode(), (ModemMode{1000, true}));
  s.core().SelectBandwidth(500);
  s.core().SelectInterleave(false);
  EXPECT_EQ(s.core().Mode(), (ModemMode{500, false}));
  EXPECT_EQ(s.core().Transmitter().interleaveDepth, 32);
  EXPECT_EQ(s.core().Transmitter().SymbolSamples(), 1600);
  s.core().SelectBandwidth(1500);  // no such bandwidth: nothing changes
  EXPECT_EQ(s.core().Mode(), (ModemMode{500, false}));
  EXPECT_TRUE(s.core().SelectMode("MT63-2kL"));
  EXPECT_FALSE(s.core().SelectMode("4000L"));
  EXPECT_EQ(s.core().Mode(), (ModemMode{2000, true}));
  s.Step();
  EXPECT_EQ(s.core().Status().panel[3], "2 kHz, long interleave");
  EXPECT_EQ(s.core().Status().modeIndex, 2);
}

TEST(StationCore, OtherCallGoesToStatusAndClipboard) {
  OneStation s;
  s.front().inputBox.answers.push_back("ab1cd");
  s.core().SetOtherCall();
  ASSERT_EQ(s.front().inputBox.asked.size(), 1u);
  EXPECT_EQ(s.front().inputBox.asked[0].caption, "Other callsign");
  EXPECT_EQ(s.core().OtherCall(), "AB1CD");
  EXPECT_EQ(s.front().clipboard.set, std::vector<std::string>{"AB1CD"});
  EXPECT_EQ(s.core().Status().panel[6], "In QSO with: AB1CD");
  EXPECT_GE(s.front().txBox.FocusCount(), 1);
  s.front().inputBox.answers.push_back("");
  s.core().SetOtherCall();
  EXPECT_EQ(s.core().Status().panel[6], "Not in QSO");
}

TEST(StationCore, WhoIsReadsTheStationsCallbook) {
  OneStation s;
  std::filesystem::create_directories(s.station.dir.path + "/Databases");
  std::ofstream(s.station.dir.path + "/Databases/callbook.htm")
      << "  AB1CD    H Alice Example           Exampleton               FN31pr\n";
  s.front().inputBox.answers = {"ab1cd", "zz9zz"};
  s.core().WhoIs();
  s.core().WhoIs();
  ASSERT_EQ(s.front().messages.shown.size(), 2u);
  EXPECT_EQ(s.front().messages.shown[0].caption, "Who is AB1CD");
  EXPECT_EQ(s.front().messages.shown[0].icon, MessageIcon::Information);
  EXPECT_NE(s.front().messages.shown[0].text.find("Name: Alice Example"), std::string::npos);
  EXPECT_EQ(s.front().messages.shown[1].text, "ZZ9ZZ not found in the database");
  EXPECT_EQ(s.front().messages.shown[1].icon, MessageIcon::Warning);
  s.core().ViewCallbook();
  EXPECT_EQ(s.front().pages.opened, std::vector<std::string>{s.station.dir.path + "/Databases/callbook.htm"});
}

TEST(StationCore, PreferencesOkReopensPttAndAppliesValues) {
  OneStation s;
  PreferenceValues p = s.core().CurrentPreferences();
  EXPECT_EQ(p.callSign, "AAA1");
  EXPECT_EQ(p.integrationText, "32");
  const int opens = s.station.ptt.opens, closes = s.station.ptt.closes;
  p.callSign = "xy1abc";
  p.integrationText = "40";
  p.logProgram = "logger --station \"XY1 ABC\"";
  s.core().ApplyPreferences(p);
  EXPECT_EQ(s.station.ptt.closes, closes + 1);
  EXPECT_EQ(s.station.ptt.opens, opens + 1);
  EXPECT_EQ(s.core().Settings().callSign, "XY1ABC");
  EXPECT_EQ(s.core().Settings().integration, 40);
  EXPECT_EQ(s.heard.events, std::vector<std::string>{"buttons"});
  s.core().StartLogProgram();
  EXPECT_EQ(s.front().launcher.started,
            (std::vector<std::vector<std::string>>{{"logger", "--station", "XY1 ABC"}}));

  p.integrationText = "4x";
  s.core().ApplyPreferences(p);
  ASSERT_EQ(s.front().messages.shown.size(), 1u);
  EXPECT_EQ(s.front().messages.shown[0].text, "'4x' is not a valid integer value");
  EXPECT_EQ(s.core().Settings().integration, 40);

  s.core().Type("X");
  EXPECT_EQ(s.core().TxBuffer(), "\r*DE XY1ABC*\rX");
}

// With the PTT controller over a recording serial line and rig link:
// Preferences OK re-opens the path on a changed rig address at once, and
// Test PTT's borrowing of the path closes and re-opens the station's port.
TEST(StationCore, PttPathThroughPreferencesAndTestBorrowing) {
  LoopbackLink link;
  ScratchDir dir;
  std::ofstream(dir.path + "/quorva.ini", std::ios::binary)
      << "CallSign=AAA1\r\nPTTPort=5\r\nRigPort=127.0.0.1:4600\r\nCom1Device=/dev/ttyUSB0\r\n";
  RecordingFrontEnd front;
  TestClock clock;
  EventLog log;
  FakeSerialLine serial(log);
  FakeRigLink rig(log);
  SoundDevices devices = link.A();
  StationCore core(front.Parts(), StationRunOptions{dir.path}, StationHardware{&devices, nullptr, &serial, &rig, &clock});
  core.Start();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "rig connect 2 127.0.0.1:4600");

  log.clear();
  PreferenceValues p = core.CurrentPreferences();
  p.rigPort = "127.0.0.1:4700";
  core.ApplyPreferences(p);
  EXPECT_EQ(log, (EventLog{"rig disconnect", "rig connect 2 127.0.0.1:4700"}));

  log.clear();
  p.pttPort = 1;
  core.ApplyPreferences(p);
  EXPECT_EQ(log, (EventLog{"rig disconnect", "serial open /dev/ttyUSB0", "serial lines low"}));
  log.clear();
  core.ClosePttPath();
  core.OpenPttPath();
  EXPECT_EQ(log, (EventLog{"serial lines low", "serial close /dev/ttyUSB0", "serial open /dev/ttyUSB0",
                           "serial lines low"}));
  core.Exit();
}

TEST(StationCore, OutsideProgramsAndPages) {
  OneStation s;
  s.core().SetOutputVolume();
  s.core().SetInputVolume();
  s.core().StartLogProgram();  // no log program set: nothing starts
  EXPECT_EQ(s.front().launcher.started,
            (std::vector<std::vector<std::string>>{{"pavucontrol", "--tab=3"}, {"pavucontrol", "--tab=4"}}));

  // PSK 31: the station stands by, every capture buffer comes back, then the
  // program starts with the sound card free.
  PreferenceValues p = s.core().CurrentPreferences();
  p.psk31Program = "psk31 --band 20m";
  s.core().ApplyPreferences(p);
  ASSERT_TRUE(s.core().Receiving());
  s.core().StartPsk31Program();
  EXPECT_TRUE(s.core().StandingBy());
  EXPECT_EQ(s.core().Engine().CaptureBuffersOut(), 0);
  ASSERT_EQ(s.front().launcher.started.size(), 3u);
  EXPECT_EQ(s.front().launcher.started[2], (std::vector<std::string>{"psk31", "--band", "20m"}));
  // Activated again: reception resumes once the capture device has closed.
  s.core().Resume();
  EXPECT_TRUE(s.StepUntil([&] { return s.core().Receiving(); }, 1));
}

TEST(StationCore, FontsAlarmReceiveSwitchAndStandBy) {
  OneStation s;
  FontSpec courier;
  courier.name = "Courier";
  courier.size = 14;
  s.front().rxFontDialog.ChooseNext(courier);
  s.core().SelectRxFont();
  EXPECT_EQ(s.front().rxBox.Font().name, "Courier");
  EXPECT_EQ(s.core().Settings().rxFontName, "Courier");
  EXPECT_EQ(s.core().Settings().rxFontSize, 14);
  s.core().SelectTxFont();  // cancelled
  EXPECT_EQ(s.core().Settings().txFontName, "Arial");

  EXPECT_FALSE(s.core().AlarmOn());
  s.core().ToggleAlarm();
  EXPECT_TRUE(s.core().AlarmOn());

  ASSERT_TRUE(s.core().Receiving());
  s.core().ToggleReceiving();
  EXPECT_FALSE(s.core().Receiving());
  EXPECT_EQ(s.core().Status().panel[0], "RX is OFF");
  s.Step(20);
  s.core().ToggleReceiving();
  EXPECT_TRUE(s.core().Receiving());

  s.core().StandBy();
  EXPECT_TRUE(s.core().StandingBy());
  EXPECT_FALSE(s.core().Receiving());
  s.Step(20);
  s.core().Resume();
  EXPECT_FALSE(s.core().StandingBy());
  EXPECT_TRUE(s.core().Receiving());
}

TEST(StationCore, EventLoopDescriptors) {
  OneStation s;
  const std::vector<int> fds = s.core().WatchedDescriptors();
  ASSERT_FALSE(fds.empty());
  EXPECT_GE(fds[0], 0);
  // Tests hand in their own PTT: no PTT signal pipe to watch.
  EXPECT_EQ(fds.size(), 1u);
  s.link.Advance(128);
  EXPECT_TRUE(s.core().NoticesPending());
  const int refreshes = s.heard.refreshes;
  EXPECT_GT(s.core().HandleReady(), 0);
  EXPECT_FALSE(s.core().NoticesPending());
  EXPECT_GT(s.heard.refreshes, refreshes);
  // While receiving, the waterfall gets a spectrum column per sync window
  // (after the first 512 samples at the receiver's rate).
  s.Step(40);
  EXPECT_GT(s.heard.columns, 0);
}

}  // namespace
