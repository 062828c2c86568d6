// What keeps a station from going on the air wrongly: no transmission
// without an own callsign, the transmit watchdog, a failed PTT key that
// plays nothing, and Test PTT through the station core. One station over
// the loopback link, its steady clock tied to the link's simulated clock.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/engine/harness.h"
#include "tests/station/rigctld.h"

// hamlib 4.5's rig_open leaks two small blocks on every open after the first
// in a process; that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhamlib.so\n"; }

namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A station whose settings file holds `settings` (key=value lines), with
// the recording PTT or, when realPtt, the station's own PTT controller.
struct SafetyStation : StationObserver {
  SafetyStation(const std::string& settings, bool realPtt = false)
      : core((TestStation::WriteSettings(dir, settings), front.Parts()), StationRunOptions{dir.path},
             StationHardware{&devices, realPtt ? nullptr : &ptt, nullptr, nullptr, &clock}) {
    clock.monotonic = [this] { return link.Now() / 8 + extraMs; };
    ptt.now = [this] { return link.Now(); };
    core.SetObserver(this);
  }
  void StatusRefreshed(const StationStatus& s) override {
    if (s.panel[1] == "TX is ON") sawTxOn = true;
    pttState = s.pttState;
  }
  void Step(int blocks = 1) {
    for (int i = 0; i < blocks; ++i) {
      link.Advance(128);
      while (core.HandleReady() > 0) {
      }
    }
  }
  bool StepUntil(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 62.5); ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  bool Shown(const std::string& text) const {
    for (const auto& m : front.messages.shown)
      if (m.text.find(text) != std::string::npos) return true;
    return false;
  }
  int CountShown(const std::string& text) const {
    int n = 0;
    for (const auto& m : front.messages.shown) n += m.text.find(text) != std::string::npos;
    return n;
  }

  LoopbackLink link;
  long long extraMs = 0;  // time that passes without the link moving (a device that hangs)
  SoundDevices devices = link.A();
  ScratchDir dir;
  RecordingFrontEnd front;
  RecordingPtt ptt;
  TestClock clock;
  bool sawTxOn = false;
  std::string pttState;
  StationCore core;
};

const char kText[] =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\r\n";

// ---- first start: the own callsign ----

TEST(FirstStart, NoTransmissionUntilAnOwnCallsignIsSet) {
  struct Case {
    const char* what;
    const char* settings;
  };
  for (const Case& c : {Case{"no settings file line", ""}, Case{"the default in the file", "CallSign=QUORVA\r\n"},
                        Case{"the default, other case", "CallSign=quorva\r\n"}}) {
    SCOPED_TRACE(c.what);
    SafetyStation s(c.settings);
    s.core.Start();
    ASSERT_TRUE(s.core.CallsignNeeded());
    s.core.Type("HELLO\r\n");
    s.core.SendCq();
    s.Step(20);
    EXPECT_FALSE(s.core.TransmissionRequested());
    EXPECT_FALSE(s.sawTxOn);
    EXPECT_TRUE(s.ptt.keyedAt.empty()) << "PTT was never keyed";
    EXPECT_EQ(s.core.TxBuffer(), "") << "the refused text does not wait to go later";
    EXPECT_TRUE(s.core.Receiving());
    // Told once, not at every character.
    EXPECT_EQ(s.CountShown(StationCore::kCallsignNeededMessage), 1);
  }
}

TEST(FirstStart, SetCallsignIsCheckedUsedAndSaved) {
  SafetyStation s("CallSign=QUORVA\r\n");
  s.core.Start();
  struct Refused {
    const char* call;
    const char* why;
  };
  for (const Refused& r : {Refused{"", "cannot be empty"}, Refused{"Quorva", "the settings' default"},
                           Refused{"XY1 ABC", "not \" \""}, Refused{"$OFF", "not \"$\""},
                           Refused{"A234567890123456789012345678901234", "at most 32"}}) {
    std::string why;
    EXPECT_FALSE(s.core.SetCallsign(r.call, why)) << r.call;
    EXPECT_NE(why.find(r.why), std::string::npos) << r.call << ": " << why;
  }
  EXPECT_TRUE(s.core.CallsignNeeded());
  std::string why;
  ASSERT_TRUE(s.core.SetCallsign("xy1abc/p", why)) << why;
  EXPECT_FALSE(s.core.CallsignNeeded());
  s.core.Type("HELLO\r\n");
  EXPECT_EQ(s.core.TxBuffer(), "\r*DE XY1ABC/P*\rHELLO\r\n");
  EXPECT_TRUE(s.StepUntil([&] { return s.core.Transmitting(); }, 5));
  s.core.StopImmediately();
  s.core.Exit();
  EXPECT_NE(ReadWhole(s.dir.path + "/quorva.ini").find("CallSign=XY1ABC/P\r\n"), std::string::npos);
}

// ---- the transmit watchdog ----

TEST(TxWatchdog, StopsALongTransmissionAsStopImmediatelyDoes) {
  SafetyStation s("CallSign=XY1ABC\r\nTxTimeoutSeconds=3\r\n");
  s.core.SelectMode("2000S");
  s.core.Start();
  s.core.Type(kText);  // about 5 s at 20 characters a second
  ASSERT_TRUE(s.StepUntil([&] { return s.core.Transmitting(); }, 5));
  ASSERT_TRUE(s.StepUntil([&] { return !s.core.Transmitting(); }, 10));
  ASSERT_EQ(s.ptt.keyedAt.size(), 1u);
  ASSERT_EQ(s.ptt.releasedAt.size(), 1u);
  EXPECT_FALSE(s.ptt.keyed);
  // Keyed for the limit, to within one played symbol (at most 1024 samples).
  const int64_t keyedSamples = s.ptt.releasedAt[0] - s.ptt.keyedAt[0];
  EXPECT_GE(keyedSamples, 3 * 8000);
  EXPECT_LE(keyedSamples, 3 * 8000 + 1024);
  EXPECT_TRUE(s.Shown("Transmit time-out: PTT was keyed for 3 s (the TxTimeoutSeconds setting); "
                      "the transmission was stopped and PTT released."));
  EXPECT_FALSE(s.core.TxBuffer().empty()) << "unsent text is kept, as after Stop immediately";
  EXPECT_TRUE(s.StepUntil([&] { return s.core.Receiving(); }, 5)) << "reception comes back";
}

TEST(TxWatchdog, AlsoWhenTheDeviceHasStoppedPlaying) {
  SafetyStation s("CallSign=XY1ABC\r\nTxTimeoutSeconds=3\r\n");
  s.core.Start();
  s.core.Type(kText);
  ASSERT_TRUE(s.StepUntil([&] { return s.core.Transmitting(); }, 5));
  // The device plays no more; only time goes on.
  EXPECT_GT(s.core.TimerDueInMs(), 2000);
  s.extraMs += 3000;
  EXPECT_EQ(s.core.TimerDueInMs(), 0);
  s.core.HandleReady();
  EXPECT_FALSE(s.core.Transmitting());
  EXPECT_FALSE(s.ptt.keyed);
  EXPECT_EQ(s.core.TimerDueInMs(), -1);
}

TEST(TxWatchdog, ZeroMeansNoLimit) {
  SafetyStation s("CallSign=XY1ABC\r\nTxTimeoutSeconds=0\r\n");
  s.core.SelectMode("2000S");
  s.core.Start();
  s.core.Type(kText);
  s.core.EndTransmission();
  ASSERT_TRUE(s.StepUntil([&] { return s.core.Transmitting(); }, 5));
  EXPECT_EQ(s.core.TimerDueInMs(), -1);
  s.extraMs += 24 * 3600 * 1000LL;
  ASSERT_TRUE(s.StepUntil([&] { return !s.core.Transmitting() && s.core.Receiving(); }, 30));
  EXPECT_EQ(s.core.TxBuffer(), "") << "everything went out";
  EXPECT_FALSE(s.Shown("Transmit time-out"));
}

// ---- PTT through the real controller ----

// The outside driver not running: the failure is shown, nothing is played,
// and reception comes back. With TxWhenPttFails on, the transmission goes
// on all the same (an operator on VOX).
TEST(PttFailure, DriverNotRunningPlaysNothingUnlessAskedTo) {
  const int port = rigtest::FreeLoopbackPort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  for (bool goOn : {false, true}) {
    SCOPED_TRACE(goOn);
    SafetyStation s("CallSign=XY1ABC\r\nPTTPort=5\r\nRigPort=" + address + "\r\nTxWhenPttFails=" +
                        (goOn ? "on" : "off") + "\r\n",
                    true);
    s.core.Start();
    s.core.Type("HELLO\r\n");
    s.StepUntil([&] { return s.Shown("PTT failed"); }, 5);
    EXPECT_EQ(s.CountShown("PTT failed: the transmitter was not keyed: " + address + ": "), 1);
    EXPECT_EQ(s.pttState.rfind("PTT failed: the transmitter was not keyed: " + address, 0), 0u) << s.pttState;
    if (goOn) {
      EXPECT_TRUE(s.StepUntil([&] { return s.core.Transmitting(); }, 5));
    } else {
      s.Step(100);
      EXPECT_FALSE(s.sawTxOn) << "nothing was played";
      EXPECT_TRUE(s.core.Receiving());
      EXPECT_TRUE(s.core.MayExit());
    }
  }
}

TEST(TestPtt, AgainstARealRigReadsOnThenOff) {
  rigtest::Rigctld rigctld;
  ASSERT_TRUE(rigctld.listening());
  SafetyStation s("CallSign=XY1ABC\r\nPTTPort=5\r\nRigPort=" + rigctld.address() + "\r\n", true);
  s.core.Start();
  const std::string report = s.core.TestPtt();
  EXPECT_EQ(report, "PTT test: keyed the rig at " + rigctld.address() +
                        " for 1000 ms, then released; keyed, the rig reports PTT on; released, the rig reports PTT "
                        "off.");
  EXPECT_EQ(rigtest::ReadPtt(rigctld.port()), "0");
  EXPECT_EQ(s.core.PttState(), "PTT OK");

  s.core.Type("HELLO\r\n");
  ASSERT_TRUE(s.StepUntil([&] { return s.core.Transmitting(); }, 5));
  EXPECT_EQ(s.core.TestPtt(), "PTT test refused: a transmission is running.");
  s.core.StopImmediately();
}

}  // namespace
