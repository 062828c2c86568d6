#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <exception>
#include <poll.h>

#include "station/ptt.h"
#include "station/ptt_signal.h"
#include "tests/station/driver_station.h"
#include "tests/station/rigctld.h"

// hamlib's own leaks are passed over by station/hamlib_leak_suppressions.cpp.

namespace {

using rigtest::ReadPtt;
using rigtest::Rigctld;

TEST(PttRig, KeysAndReleasesDummyRig) {
  Rigctld rigctld;
  ASSERT_TRUE(rigctld.listening());
  DriverStation s(rigctld.address());
  s.ptt.Open();
  ASSERT_EQ(ReadPtt(rigctld.port()), "0");
  s.ptt.PttOn();
  EXPECT_TRUE(s.ptt.IsKeyed());
  EXPECT_EQ(ReadPtt(rigctld.port()), "1");
  s.ptt.PttOff();
  EXPECT_FALSE(s.ptt.IsKeyed());
  EXPECT_EQ(ReadPtt(rigctld.port()), "0");
  // Closing while keyed releases first.
  s.ptt.PttOn();
  EXPECT_EQ(ReadPtt(rigctld.port()), "1");
  s.ptt.Close();
  EXPECT_EQ(ReadPtt(rigctld.port()), "0");
  // Stand-by and resume: the link is kept and keys again.
  s.ptt.Open();
  s.ptt.PttOn();
  EXPECT_EQ(ReadPtt(rigctld.port()), "1");
  s.ptt.SetPort(0);  // leaving the driver releases PTT and ends the link
  EXPECT_EQ(ReadPtt(rigctld.port()), "0");
  EXPECT_FALSE(s.rig.IsConnected());
  EXPECT_TRUE(s.messages.shown.empty());
}

// A window program runs with the desktop's locale, not "C": the rig link
// still keys the rig, and the program's numeric locale is as it was.
TEST(PttRig, KeysUnderTheDesktopLocale) {
  if (std::setlocale(LC_NUMERIC, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  Rigctld rig;
  ASSERT_TRUE(rig.listening());
  HamlibRigLink link;
  std::string error;
  ASSERT_TRUE(link.Connect(2, rig.address(), error)) << error;
  ASSERT_TRUE(link.SetPtt(true, error)) << error;
  EXPECT_EQ(ReadPtt(rig.port()), "1");
  ASSERT_TRUE(link.SetPtt(false, error)) << error;
  EXPECT_EQ(ReadPtt(rig.port()), "0");
  link.Disconnect();
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C.UTF-8");
  std::setlocale(LC_NUMERIC, "C");
}

TEST(PttRig, DriverGoneWhileKeyedIsReleasedInOurRecords) {
  Rigctld rigctld;
  ASSERT_TRUE(rigctld.listening());
  DriverStation s(rigctld.address());
  s.ptt.Open();
  s.ptt.PttOn();
  ASSERT_TRUE(s.ptt.IsKeyed());
  rigctld.Stop();
  // Calls on the dead connection fail and say so.
  std::string error;
  EXPECT_FALSE(s.rig.SetPtt(false, error));
  EXPECT_FALSE(s.rig.SetPtt(false, error));
  s.ptt.PttOff();
  EXPECT_FALSE(s.ptt.IsKeyed());
  s.ptt.PttOn();  // nothing to key now
  EXPECT_FALSE(s.ptt.IsKeyed());
  s.ptt.Close();
  // The release on the dead connection, then the next key: one message each.
  ASSERT_EQ(s.messages.shown.size(), 2u);
  EXPECT_NE(s.messages.shown[0].text.find("PTT failed: release failed"), std::string::npos);
  EXPECT_NE(s.messages.shown[1].text.find("PTT failed: the transmitter was not keyed: " + rigctld.address()),
            std::string::npos)
      << s.messages.shown[1].text;
}

TEST(PttRig, DriverNotRunningDoesNotHangAndStaysOff) {
  int port = rigtest::FreeLoopbackPort();
  DriverStation s("127.0.0.1:" + std::to_string(port));
  s.ptt.Open();
  s.ptt.PttOn();
  EXPECT_FALSE(s.ptt.IsKeyed());
  EXPECT_TRUE(s.ptt.KeyFailed());
  s.ptt.PttOff();
  s.ptt.Close();
  s.ptt.CloseDriver();
  // Mended: shown once, not silent.
  ASSERT_EQ(s.messages.shown.size(), 1u);
  EXPECT_EQ(s.messages.shown[0].text.rfind("PTT failed: the transmitter was not keyed: 127.0.0.1:", 0), 0u)
      << s.messages.shown[0].text;
  EXPECT_EQ(s.ptt.State().rfind("PTT failed: ", 0), 0u);
}

// Test PTT against a real dummy rig: the rig reads 1 while keyed, then 0.
TEST(PttRig, TestPttReadsOnThenOff) {
  Rigctld rigctld;
  ASSERT_TRUE(rigctld.listening());
  DriverStation s(rigctld.address());
  s.ptt.Open();
  const std::string report = s.ptt.Test(0);
  EXPECT_EQ(report, "PTT test: keyed the rig at " + rigctld.address() +
                        " for 0 ms, then released; keyed, the rig reports PTT on; released, the rig reports PTT off.");
  EXPECT_EQ(ReadPtt(rigctld.port()), "0");
  EXPECT_EQ(s.ptt.State(), "PTT OK");
}

TEST(PttRig, SilentDriverIsBounded) {
  // Something that accepts connections but never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  HamlibRigLink rig(200);
  std::string error;
  EXPECT_FALSE(rig.Connect(2, "127.0.0.1:" + std::to_string(ntohs(a.sin_port)), error));
  EXPECT_NE(error.find("timed out"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line, without hamlib's debug log: " << error;
  EXPECT_FALSE(rig.IsConnected());
  ::close(fd);
}

TEST(PttRig, UnknownModelAndBadAddressAreRefused) {
  HamlibRigLink rig;
  std::string error;
  EXPECT_FALSE(rig.Connect(999999, "127.0.0.1:1", error));
  EXPECT_FALSE(rig.SetPtt(true, error));
  EXPECT_EQ(error, "not connected");
  EXPECT_FALSE(rig.Connect(2, "no-such-host.invalid:4532", error));
}

TEST(PttRig, LaunchedDriverIsKeyedAndOnlyItIsEnded) {
  Rigctld foreign;  // a driver this station did not start
  ASSERT_TRUE(foreign.listening());
  int port = rigtest::FreeLoopbackPort();
  DriverStation s("127.0.0.1:" + std::to_string(port));
  s.ptt.driverProgram = "rigctld -m 1 -P RIG -T 127.0.0.1 -t " + std::to_string(port);
  s.ptt.loadDriver = true;
  s.ptt.closeDriver = true;
  s.ptt.LaunchDriver();
  int pid = s.ptt.DriverProcess();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(rigtest::WaitUntilListening(port));
  s.ptt.Open();
  s.ptt.PttOn();
  EXPECT_EQ(ReadPtt(port), "1");
  s.ptt.PttOff();
  s.ptt.Close();
  s.ptt.CloseDriver();
  // Ended and reaped: the id is no longer ours.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_FALSE(rigtest::Accepts(port));
  EXPECT_EQ(::kill(foreign.pid(), 0), 0);
  EXPECT_EQ(ReadPtt(foreign.port()), "0");
}

TEST(PttRig, ProgramThatCannotStartIsNotReported) {
  DriverStation s("127.0.0.1:1");
  s.ptt.driverProgram = "/nonexistent/driver --flag";
  s.ptt.loadDriver = true;
  s.ptt.LaunchDriver();
  EXPECT_EQ(s.ptt.DriverProcess(), -1);
  EXPECT_TRUE(s.messages.shown.empty());
}

// The child's part: key the driver, take a signal, and service it as the
// owner's event loop would. Returns only when something went wrong.
void KeyAndTakeSignal(const Rigctld& rigctld) {
  DriverStation s(rigctld.address());
  s.ptt.Open();
  s.ptt.PttOn();
  if (ReadPtt(rigctld.port()) != "1") ::_exit(3);
  ::raise(SIGTERM);
  pollfd p{PttSignal::NoticeFd(), POLLIN, 0};
  if (::poll(&p, 1, 10000) != 1) ::_exit(4);
  s.ptt.ServiceSignal();
  ::_exit(5);
}

// A signal while the driver is keyed is noted; the owner releases PTT and the
// process then ends by that signal.
TEST(PttRig, SignalWhileKeyedReleasesDriver) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Rigctld rigctld;
  ASSERT_TRUE(rigctld.listening());
  EXPECT_EXIT(KeyAndTakeSignal(rigctld), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(ReadPtt(rigctld.port()), "0");
}

// The child's part: key the driver (the exit status 3 says it did not key),
// then end by std::terminate or by a fatal signal.
void KeyAndCrash(const Rigctld& rigctld, int signal) {
  DriverStation s(rigctld.address());
  s.ptt.Open();
  s.ptt.PttOn();
  if (ReadPtt(rigctld.port()) != "1") ::_exit(3);
  if (signal == 0) std::terminate();
  ::raise(signal);
  ::_exit(5);
}

// A crash while keyed releases the rig before the process ends: std::terminate
// through hamlib, a fatal signal through the daemon's own command on a socket.
TEST(PttRig, CrashWhileKeyedReleasesDriver) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Rigctld rigctld;
  ASSERT_TRUE(rigctld.listening());
  EXPECT_EXIT(KeyAndCrash(rigctld, 0), ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(ReadPtt(rigctld.port()), "0") << "after std::terminate";
  for (int signal : {SIGSEGV, SIGABRT, SIGBUS}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(KeyAndCrash(rigctld, signal), EndedByCrash(signal), "");
    EXPECT_EQ(ReadPtt(rigctld.port()), "0");
  }
}

}  // namespace
