#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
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
      {7, "Cannot open \nPTT port 7 is not a port"},
      {-1, "Cannot open \nPTT port -1 is not a port"},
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
  EXPECT_EQ(messages.shown[0].text, "Cannot open COM4\nno serial device is set for COM4");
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

TEST_F(PttTest, DriverNotRunningLeavesPttOffAndIsRetriedWhenKeying) {
  rig.reachable = false;
  ptt.SetPort(5);
  ptt.Open();
  ptt.PttOn();
  EXPECT_FALSE(ptt.IsKeyed());
  ptt.PttOff();
  EXPECT_THAT(messages.shown, IsEmpty());

  rig.reachable = true;  // the driver has come up since
  ptt.PttOn();
  EXPECT_TRUE(ptt.IsKeyed());

  rig.callsFail = true;  // and went away again
  ptt.PttOff();
  EXPECT_FALSE(ptt.IsKeyed());
  ptt.PttOn();
  EXPECT_FALSE(ptt.IsKeyed());
  EXPECT_FALSE(rig.IsConnected());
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
