#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "station/ptt.h"
#include "station/ptt_signal.h"
#include "tests/station/ptt_fakes.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class PttTest : public ::testing::Test {
 protected:
  PttTest() {
    for (int n = 1; n <= 4; ++n) settings.comDevice[n] = "/dev/ttyS" + std::to_string(n - 1);
  }
  EventLog log;
  PttSettings settings;
  FakeSerialLine serial{log};
  FakeRigLink rig{log};
  FakeLauncher launcher{log};
  RecordingMessageBox messages;
  PTTClass ptt{settings, serial, rig, launcher, messages};
};

TEST_F(PttTest, NoPortDoesNothing) {
  ptt.driverProgram = "rigctld";
  ptt.loadDriver = ptt.closeDriver = true;
  ptt.SetPort(0);
  ptt.LaunchDriver();
  ptt.Open();
  ptt.PttOn();
  EXPECT_FALSE(ptt.IsKeyed());
  ptt.PttOff();
  ptt.Close();
  ptt.Open();
  ptt.Close();
  ptt.CloseDriver();
  EXPECT_THAT(log, IsEmpty());
  EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(PttTest, SerialLinesLowAfterOpenHighWhileKeyedLowAfter) {
  settings.comDevice[3] = "/dev/ttyUSB0";
  ptt.SetPort(3);
  ptt.Open();
  ptt.PttOn();
  EXPECT_TRUE(ptt.IsKeyed());
  EXPECT_TRUE(serial.high);
  ptt.PttOff();
  EXPECT_FALSE(ptt.IsKeyed());
  ptt.PttOn();
  ptt.PttOff();
  EXPECT_THAT(log, ElementsAre("serial open /dev/ttyUSB0", "serial lines low", "serial lines high",
                               "serial lines low", "serial lines high", "serial lines low"));
  EXPECT_THAT(messages.shown, IsEmpty());
}

// A port that refuses to raise the lines may have raised one of them: the
// controller drops both again, reports the failure once, and the release
// that follows has nothing to report.
TEST_F(PttTest, RefusedKeyingDropsTheLinesAgain) {
  ptt.SetPort(2);
  ptt.Open();
  serial.refuseRaise = true;
  log.clear();
  ptt.PttOn();
  EXPECT_FALSE(ptt.IsKeyed());
  EXPECT_FALSE(serial.high);
  EXPECT_THAT(log, ElementsAre("serial lines refused", "serial lines low"));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "PTT failed: the transmitter was not keyed: COM2 (/dev/ttyS1) refused RTS and DTR");
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
  ptt.PttOff();
  EXPECT_FALSE(serial.high);
  EXPECT_EQ(messages.shown.size(), 1u);
  // The port works again: the next transmission keys.
  serial.refuseRaise = false;
  ptt.PttOn();
  EXPECT_TRUE(ptt.IsKeyed());
  EXPECT_TRUE(serial.high);
  ptt.PttOff();
}

TEST_F(PttTest, CloseWhileKeyedDropsLinesBeforeClosing) {
  ptt.SetPort(1);
  ptt.Open();
  ptt.PttOn();
  log.clear();
  ptt.Close();
  EXPECT_FALSE(ptt.IsKeyed());
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "serial lines low");
  EXPECT_EQ(log.back(), "serial close /dev/ttyS0");
  EXPECT_FALSE(serial.IsOpen());
}

TEST_F(PttTest, ChangingCom1ToCom2ClosesFirstAndOpensSecondLow) {
  ptt.SetPort(1);
  ptt.Open();
  log.clear();
  ptt.SetPort(2);
  ptt.Open();
  EXPECT_THAT(log, ElementsAre("serial lines low", "serial close /dev/ttyS0", "serial open /dev/ttyS1",
                               "serial lines low"));
  EXPECT_FALSE(serial.high);
}

struct OpenFailureCase {
  int port;
  const char* text;
};

TEST_F(PttTest, PortThatCannotBeOpenedIsShownAndKeyingHasNoEffect) {
  serial.missing = {"/dev/ttyS1"};
  const OpenFailureCase cases[] = {
      {2, "Cannot open COM2\n/dev/ttyS1: No such file or directory"},
      // What was asked for is named, with the ports there are.
      {7, "Cannot open PTT port 7\nPTTPort 7 is not a PTT port: 0 is none, 1 to 4 are COM1 to COM4, 5 is the "
          "rig-control driver"},
      {-1, "Cannot open PTT port -1\nPTTPort -1 is not a PTT port: 0 is none, 1 to 4 are COM1 to COM4, 5 is the "
           "rig-control driver"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    messages.shown.clear();
    log.clear();
    ptt.SetPort(c.port);
    ptt.Open();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "COM Port");
    EXPECT_EQ(messages.shown[0].text, c.text);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::Error);
    ptt.PttOn();
    EXPECT_FALSE(ptt.IsKeyed());
    ptt.PttOff();
    ptt.Close();
    for (const auto& e : log) EXPECT_EQ(e.find("lines high"), std::string::npos) << e;
  }
}

TEST_F(PttTest, EmptyDevicePathIsShown) {
  settings.comDevice[4].clear();
  ptt.SetPort(4);
  ptt.Open();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, "Cannot open COM4\nno serial device is set for COM4 (setting Com4Device)");
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(PttTest, DriverPortKeysWithoutLaunchingWhenLoadIsOff) {
  settings.rigModel = 2;
  settings.rigPort = "127.0.0.1:4599";
  ptt.driverProgram = "rigctld -m 1";
  ptt.SetPort(5);
  ptt.LaunchDriver();
  ptt.Open();
  ptt.PttOn();
  EXPECT_TRUE(ptt.IsKeyed());
  ptt.PttOff();
  EXPECT_FALSE(ptt.IsKeyed());
  EXPECT_THAT(log, ElementsAre("rig connect 2 127.0.0.1:4599", "rig ptt on", "rig ptt off"));
  EXPECT_THAT(launcher.started, IsEmpty());
  EXPECT_THAT(messages.shown, IsEmpty());
}

TEST_F(PttTest, DriverProgramStartedWithoutShellAndEndedOnlyWhenOurs) {
  ptt.driverProgram = "  \"/opt/my rig/rigctld\" -m 1 -C \"\"\"x\"\"\"  -t 4532 ";
  ptt.loadDriver = true;
  ptt.closeDriver = true;
  ptt.SetPort(5);
  ptt.LaunchDriver();
  ptt.LaunchDriver();  // already running: not started twice
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_THAT(launcher.started[0], ElementsAre("/opt/my rig/rigctld", "-m", "1", "-C", "\"x\"", "-t", "4532"));
  EXPECT_EQ(ptt.DriverProcess(), 4242);
  ptt.Open();
  ptt.PttOn();
  log.clear();
  ptt.Close();
  ptt.CloseDriver();
  EXPECT_THAT(log, ElementsAre("rig ptt off", "rig disconnect", "end 4242"));
  EXPECT_EQ(ptt.DriverProcess(), -1);
  log.clear();
  ptt.CloseDriver();  // nothing of ours is left to end
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(PttTest, CloseDriverOffOrNotStartedEndsNothing) {
  ptt.driverProgram = "rigctld";
  ptt.loadDriver = true;
  ptt.SetPort(5);
  ptt.LaunchDriver();
  ptt.CloseDriver();  // CloseTORVAL off
  EXPECT_THAT(log, ElementsAre("start rigctld"));

  EventLog otherLog;
  FakeSerialLine s(otherLog);
  FakeRigLink r(otherLog);
  FakeLauncher l(otherLog);
  PTTClass other(settings, s, r, l, messages);
  other.closeDriver = true;  // but the driver was never started by this station
  other.SetPort(5);
  other.CloseDriver();
  EXPECT_THAT(otherLog, IsEmpty());
}

// Mended: a driver that is not running is shown when a transmission keys,
// once per transmission, and the status says why.
TEST_F(PttTest, DriverNotRunningIsShownOncePerTransmissionAndRetriedWhenKeying) {
  rig.reachable = false;
  ptt.SetPort(5);
  ptt.Open();
  EXPECT_THAT(messages.shown, IsEmpty()) << "not at start: the driver may come up later";
  EXPECT_EQ(ptt.State(), "PTT failed: Connection refused");
  ptt.PttOn();
  EXPECT_FALSE(ptt.IsKeyed());
  EXPECT_TRUE(ptt.KeyFailed());
  ptt.PttOff();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].caption, "PTT");
  EXPECT_EQ(messages.shown[0].text, "PTT failed: the transmitter was not keyed: Connection refused");
  ptt.PttOn();  // the next transmission says it again
  ptt.PttOff();
  EXPECT_EQ(messages.shown.size(), 2u);

  rig.reachable = true;  // the driver has come up since
  ptt.PttOn();
  EXPECT_TRUE(ptt.IsKeyed());
  EXPECT_FALSE(ptt.KeyFailed());
  EXPECT_EQ(ptt.State(), "PTT OK");

  rig.callsFail = true;  // and went away again
  ptt.PttOff();
  EXPECT_FALSE(ptt.IsKeyed());
  ASSERT_EQ(messages.shown.size(), 3u);
  EXPECT_EQ(messages.shown[2].text,
            "PTT failed: release failed, the transmitter may still be keyed: 127.0.0.1:4532: Communication timed out");
  ptt.PttOn();
  EXPECT_FALSE(ptt.IsKeyed());
  EXPECT_FALSE(rig.IsConnected());
}

// Keying a serial port that could not be opened is shown at each
// transmission too (the Part's box at Open stays as it was).
TEST_F(PttTest, KeyingAPortThatIsNotOpenIsShownAndInTheState) {
  serial.missing = {"/dev/ttyS0"};
  ptt.SetPort(1);
  ptt.Open();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(ptt.State(), "PTT failed: Cannot open COM1: /dev/ttyS0: No such file or directory");
  ptt.PttOn();
  EXPECT_TRUE(ptt.KeyFailed());
  ptt.PttOff();
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1].text,
            "PTT failed: the transmitter was not keyed: COM1 (/dev/ttyS0) is not open "
            "(Cannot open COM1: /dev/ttyS0: No such file or directory)");
  for (const auto& e : log) EXPECT_EQ(e.find("lines high"), std::string::npos) << e;
}

TEST_F(PttTest, StateIsEmptyWithoutPortAndOkAfterAKey) {
  EXPECT_EQ(ptt.State(), "");
  ptt.SetPort(2);
  ptt.Open();
  EXPECT_EQ(ptt.State(), "PTT OK");
  ptt.PttOn();
  ptt.PttOff();
  EXPECT_EQ(ptt.State(), "PTT OK");
  EXPECT_THAT(messages.shown, IsEmpty());
}

// Test PTT: keys, reads back, releases, and says what happened.
TEST_F(PttTest, TestKeysReadsBackAndReleases) {
  struct Case {
    int port;
    bool reachable;
    const char* report;
  };
  const Case cases[] = {
      {0, true, "PTT test: no PTT port is selected, so nothing was keyed."},
      {3, true, "PTT test: keyed COM3 (/dev/ttyS2) for 0 ms, then released; keyed, RTS and DTR are high; "
                "released, RTS and DTR are low."},
      {5, false, "PTT test failed: the transmitter was not keyed: Connection refused"},
      {5, true, "PTT test: keyed the rig at 127.0.0.1:4532 for 0 ms, then released; keyed, the rig reports PTT on; "
                "released, the rig reports PTT off."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    log.clear();
    rig.reachable = c.reachable;
    ptt.SetPort(c.port);
    ptt.Open();
    EXPECT_EQ(ptt.Test(0), c.report);
    EXPECT_FALSE(ptt.IsKeyed());
    EXPECT_FALSE(serial.high);
    if (c.port == 5 && c.reachable) {
      EXPECT_THAT(log, ::testing::Contains("rig ptt on"));
    }
  }
}

struct SplitCase {
  const char* line;
  std::vector<std::string> words;
};

TEST(SplitCommandLine, QuotesAndSpaces) {
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"rigctld", {"rigctld"}},
      {" rigctld  -m 1\t-t 4532 ", {"rigctld", "-m", "1", "-t", "4532"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"a b\"y", {"xa by"}},
      {"\"\"\"quoted\"\"\"", {"\"quoted\""}},
      {"a \"\" b", {"a", "b"}},
      {"\"unterminated arg", {"unterminated arg"}},
      {"it's $HOME;rm", {"it's", "$HOME;rm"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.words) << "line '" << c.line << "'";
  }
}

// The termination signals while keyed on a serial port: the handler drops
// the lines (here: writes a marker) and the process still ends by the signal.
class PttSignalTest : public PttTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_EQ(::pipe2(marker, O_CLOEXEC), 0);
    serial.markerFd = marker[1];
  }
  void TearDown() override {
    ::close(marker[0]);
    ::close(marker[1]);
  }
  // What the handler wrote, without blocking.
  std::string Released() {
    ::close(marker[1]);
    marker[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string got;
    char c;
    while (::read(marker[0], &c, 1) == 1) got += c;
    return got;
  }
  int marker[2] = {-1, -1};
};

TEST_F(PttSignalTest, KeyedSerialPortIsReleasedOnEachSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          ptt.SetPort(1);
          ptt.Open();
          ptt.PttOn();
          ::raise(sig);
          ::_exit(0);
        },
        ::testing::KilledBySignal(sig), "");
  }
  EXPECT_EQ(Released(), "DDD");
}

// A crash while keyed: std::terminate and the fatal signals drop the lines
// before the process ends.
TEST_F(PttSignalTest, KeyedSerialPortIsReleasedOnACrash) {
  // 0 stands for std::terminate, which ends by SIGABRT.
  for (int sig : {0, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          ptt.SetPort(1);
          ptt.Open();
          ptt.PttOn();
          if (sig == 0) std::terminate();
          ::raise(sig);
          ::_exit(0);
        },
        EndedByCrash(sig == 0 ? SIGABRT : sig), "");
  }
  EXPECT_EQ(Released(), "DDDDDD");
}

TEST_F(PttSignalTest, ReleasedPortIsNotTouchedBySignal) {
  EXPECT_EXIT(
      {
        ptt.SetPort(1);
        ptt.Open();
        ptt.PttOn();
        ptt.PttOff();
        ::raise(SIGTERM);
        ::_exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Released(), "");
}

}  // namespace

namespace {

// The real serial line on things that are not serial ports: it must refuse
// them with a reason and stay closed. (A real port is never opened in tests.)
TEST(PosixSerialLine, RefusesWhatIsNotASerialPort) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string pty = ::ptsname(master);

  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"/nonexistent/ttyS9", "No such file or directory"},
      {"/dev/null", "not a serial port"},
      {pty, "not a serial port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PosixSerialLine line;
    std::string error;
    EXPECT_FALSE(line.Open(c.path, error));
    EXPECT_EQ(error, c.reason);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(line.SetLines(true));
    line.Close();
  }
  ::close(master);
}

}  // namespace

namespace {

// A serial port as Linux treats one: opening it raises RTS and DTR unless its
// stored speed is 0, and so does a change of speed away from 0; speed 0
// drops them; the speed is kept from one open to the next. Every call is
// recorded with the lines' state after it.
class FakePort : public SerialSystem {
 public:
  speed_t storedSpeed = B9600;  // as a port is before anyone set it
  bool linesUp = false;
  std::vector<std::string> calls;  // "call: up" or "call: down"

  int Open(const char*, int) override {
    if (storedSpeed != B0) linesUp = true;
    Note("open");
    return 77;
  }
  int Ioctl(int, unsigned long request, int* bits) override {
    if (request == TIOCMBIS && bits && (*bits & (TIOCM_RTS | TIOCM_DTR)) == (TIOCM_RTS | TIOCM_DTR)) linesUp = true;
    if (request == TIOCMBIC && bits && (*bits & (TIOCM_RTS | TIOCM_DTR))) linesUp = false;
    if (request == TIOCMGET && bits) *bits = linesUp ? (TIOCM_RTS | TIOCM_DTR) : 0;
    Note(request == TIOCMBIS ? "raise" : request == TIOCMBIC ? "drop" : request == TIOCMGET ? "read" : "exclusive");
    return 0;
  }
  int Lock(int) override {
    Note("lock");
    return 0;
  }
  int GetAttributes(int, termios* tio) override {
    *tio = termios{};
    cfsetospeed(tio, storedSpeed);
    Note("get");
    return 0;
  }
  int SetAttributes(int, const termios* tio) override {
    const speed_t speed = cfgetospeed(tio);
    if (storedSpeed == B0 && speed != B0) linesUp = true;
    if (speed == B0) linesUp = false;
    storedSpeed = speed;
    Note("set");
    return 0;
  }
  int Close(int) override {
    Note("close");
    return 0;
  }

 private:
  void Note(const char* call) { calls.push_back(std::string(call) + (linesUp ? ": up" : ": down")); }
};

// The open sequence on a port that has never been used with speed 0 (the
// kernel raises the lines in open itself, and the very next call drops them)
// and on the same port later (nothing ever raises them).
TEST(PosixSerialLine, OpeningNeverLeavesRtsOrDtrUp) {
  FakePort port;
  PosixSerialLine line(port);
  std::string error;
  ASSERT_TRUE(line.Open("/dev/ttyUSB0", error)) << error;
  EXPECT_THAT(port.calls, ElementsAre("open: up", "drop: down", "lock: down", "exclusive: down", "get: down",
                                      "set: down"));
  EXPECT_EQ(port.storedSpeed, B0);

  port.calls.clear();
  ASSERT_TRUE(line.SetLines(true));
  bool up = false;
  ASSERT_TRUE(line.ReadLines(up));
  EXPECT_TRUE(up);
  line.Close();
  EXPECT_THAT(port.calls, ElementsAre("raise: up", "read: up", "drop: down", "close: down"));

  port.calls.clear();
  ASSERT_TRUE(line.Open("/dev/ttyUSB0", error)) << error;
  for (const std::string& call : port.calls) EXPECT_EQ(call.find("up"), std::string::npos) << call;
  line.Close();
}

}  // namespace
