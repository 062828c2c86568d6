// Two console stations as two processes on a real PulseAudio server (two
// 8 kHz null sinks, each station recording the other's), station A keying a
// real rigctld dummy rig through the outside PTT driver. The test starts and
// stops both servers itself, by their own pids, and waits for the signal,
// never for a fixed time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "process.h"
#include "tests/window/x_server.h"
#include "pulse_server.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The fixture brings up the crossed sound devices and the rig before each test; the tests then
// start the stations and watch them from outside, through received text in .out, status lines in
// .err and the PTT state asked of the rig. One test drives both stations by lines on stdin, the
// other drives A through its window. Order matters on a half-duplex link: a station calls only
// once the other's receiver is seen on, and B answers only after A has finished sending.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Binds to port 0 so that the kernel picks an unused port, reads the number back with getsockname,
// and closes the socket so that rigctld can bind the port itself.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// One connection attempt on loopback, which is refused at once while nobody listens, so it suits
// WaitFor as a condition.
bool Connects(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// PTT of the dummy rig as rigctl reads it: "1", "0", or "" on failure.
std::string RigPtt(int port, const std::string& dir) {
  const std::string out = dir + "/ptt.txt";
  Child c = Start({"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port), "t"}, {}, false, out);
  // The empty string equals neither "1" nor "0": a failed query keeps a WaitFor polling and makes
  // a direct comparison fail.
  if (c.pid < 0 || Reap(c.pid, 5) != 0) return "";
  std::string text = ReadFile(out);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Holds what a test must give back: the folder, the sound server, the rig and both stations. The
// pids start at -1, so TearDown also copes with a SetUp that skipped or failed halfway, since
// gtest runs it then too.
class RadioLink : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivatePulseServer::Available()) GTEST_SKIP() << PrivatePulseServer::WhyNot();
    if (!OnPath("rigctld") || !OnPath("rigctl")) GTEST_SKIP() << "rigctld is not installed";
    char pattern[] = "/tmp/tessaro-radio-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::string error;
    // Each remap source takes a sink's monitor as its master, so the sinks are loaded first. What
    // is played into radioA can then be recorded from radioA_rx, and likewise for B.
    ASSERT_TRUE(pulse.Start(dir,
                            {"module-null-sink sink_name=radioA rate=8000 channels=1 format=u8",
                             "module-null-sink sink_name=radioB rate=8000 channels=1 format=u8",
                             "module-remap-source master=radioA.monitor source_name=radioA_rx",
                             "module-remap-source master=radioB.monitor source_name=radioB_rx"},
                            error))
        << error;
    env = pulse.env;

    port = FreePort();
    Child rig = Start({"rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", std::to_string(port)}, {}, false);
    ASSERT_GE(rig.pid, 0);
    rigPid = rig.pid;
    // A started process is not yet a listening one; without this wait the first PTT query or the
    // station could find the port closed.
    ASSERT_TRUE(WaitFor([&] { return Connects(port); }, 10));
  }

  void TearDown() override {
    // The stations go before the rig and the sound server they use. Only those still marked as
    // running are killed; a test that has reaped one sets its pid to -1.
    for (Child* c : {&a, &b}) {
      if (c->pid > 0) {
        kill(c->pid, SIGKILL);
        Reap(c->pid, 5);
      }
    }
    if (rigPid > 0) {
      kill(rigPid, SIGTERM);
      Reap(rigPid, 5);
    }
    pulse.Stop();
    std::error_code ec;
    // After a failure the folder stays, with the logs and station output needed to explain it. The
    // error_code overload keeps a failed removal from throwing.
    if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
  }

  Child Station(const std::string& name, const std::string& ini, const std::string& sink, const std::string& source) {
    fs::create_directories(dir + "/" + name);
    // The temporary stream is closed at the end of this statement, so the settings are fully on
    // disk before the station starts.
    std::ofstream(dir + "/" + name + "/quorva.ini") << ini;
    std::vector<std::string> e = env;
    // PULSE_SINK and PULSE_SOURCE choose the default devices for PulseAudio clients, so two
    // stations given the same device name "pulse" end up on different sinks and sources.
    e.push_back("PULSE_SINK=" + sink);
    e.push_back("PULSE_SOURCE=" + source);
    return Start({TESSARO_BIN, "--console", "--station-dir", dir + "/" + name, "--capture-device", "pulse",
                  "--playback-device", "pulse"},
                 e, true, dir + "/" + name + ".out", dir + "/" + name + ".err");
  }
  std::string Out(const std::string& name) { return ReadFile(dir + "/" + name + ".out"); }
  std::string Err(const std::string& name) { return ReadFile(dir + "/" + name + ".err"); }
  bool Shows(const std::string& name, const std::string& text, double seconds) {
    // The whole file is searched at each poll, so text printed before the call counts too; a
    // repeated text would match its first appearance.
    return WaitFor([&] { return Out(name).find(text) != std::string::npos; }, seconds);
  }

  std::string dir;
  std::vector<std::string> env;
  PrivatePulseServer pulse;
  int rigPid = -1, port = 0;
  Child a, b;
};

TEST_F(RadioLink, ConversationThroughPulseAudioKeyingRigctld) {
  // The wiring is crossed: B plays into radioB and records radioA, A the reverse. Only A's
  // settings name the rig, so its PTT state speaks for A.
  b = Station("b", "CallSign=BBB2\nPTTPort=0\n", "radioB", "radioA_rx");
  a = Station("a", "CallSign=AAA1\nPTTPort=5\nRigModel=2\nRigPort=127.0.0.1:" + std::to_string(port) + "\n",
              "radioA", "radioB_rx");
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  Send(a, "~mode 2000S\n");
  Send(b, "~mode 2000S\n");
  const auto ready = [&](const std::string& n) {
    // Waiting for the full line proves both that the receiver is open and that the mode command
    // was taken; a call sent earlier could be missed or sent in another mode.
    return WaitFor([&] { return Err(n).find("RX is ON | TX is OFF | Empty | 2 kHz, short interleave") != std::string::npos; }, 20);
  };
  ASSERT_TRUE(ready("a")) << Err("a");
  ASSERT_TRUE(ready("b")) << Err("b");
  EXPECT_EQ(RigPtt(port, dir), "0");

  // A calls; PTT is keyed while it transmits and released when it is done.
  Send(a, "HELLO FROM A OVER PULSEAUDIO\n~end\n");
  EXPECT_TRUE(WaitFor([&] { return RigPtt(port, dir) == "1"; }, 10)) << Err("a");
  ASSERT_TRUE(Shows("b", "HELLO FROM A OVER PULSEAUDIO", 40)) << Out("b");
  EXPECT_TRUE(Shows("b", "*EOT*", 20)) << Out("b");
  EXPECT_TRUE(WaitFor([&] { return RigPtt(port, dir) == "0"; }, 20));
  // No wait is needed here: the header is sent ahead of the text, which has already arrived.
  EXPECT_NE(Out("b").find("*DE AAA1*"), std::string::npos) << Out("b");
  EXPECT_TRUE(WaitFor([&] { return Err("b").find("In QSO with: AAA1") != std::string::npos; }, 5));
  // A is receiving again once its last "RX is ON" status comes after its last "Flushing". If no
  // flush was logged yet, rfind gives npos, the largest value, and the wait goes on. Without this,
  // B could answer while A is still deaf.
  ASSERT_TRUE(WaitFor([&] { return Err("a").rfind("RX is ON | TX is OFF") > Err("a").rfind("Flushing"); }, 20));

  // B answers with macros.
  Send(b, "$OTHER DE $QRZ \n~end\n");
  EXPECT_TRUE(Shows("a", "AAA1 DE BBB2", 40)) << Out("a");
  // B's answer must leave the rig unkeyed.
  EXPECT_EQ(RigPtt(port, dir), "0");

  Send(a, "~quit\n");
  Send(b, "~quit\n");
  EXPECT_EQ(Reap(a.pid, 30), 0) << Err("a");
  EXPECT_EQ(Reap(b.pid, 30), 0) << Err("b");
  // Both are reaped, and the system may reuse their pids; -1 keeps TearDown from signalling a
  // stranger.
  a.pid = b.pid = -1;
  EXPECT_EQ(RigPtt(port, dir), "0");
  // The settings were saved at exit, the rig's address among them.
  EXPECT_NE(ReadFile(dir + "/a/quorva.ini").find("RigPort=127.0.0.1:" + std::to_string(port)), std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/b/mt63log.txt"));
}

// A station window (A, typed into with synthetic keys on an X server of the
// test's own) calls a console station (B) through the same sound server,
// keying the rig; B answers and A's window receives it.
TEST_F(RadioLink, WindowCallsAConsoleStationKeyingRigctld) {
  if (!PrivateXServer::Available()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
  PrivateXServer x;
  std::string error;
  ASSERT_TRUE(x.Start(dir, error)) << error;
  b = Station("b", "CallSign=BBB2\nPTTPort=0\n", "radioB", "radioA_rx");
  fs::create_directories(dir + "/a");
  std::ofstream(dir + "/a/quorva.ini") << "CallSign=AAA1\nPTTPort=5\nRigModel=2\nRigPort=127.0.0.1:" +
                                              std::to_string(port) +
                                              "\nWindowMaximized=off\nWindowWidth=900\nWindowHeight=520\n";
  std::vector<std::string> e = env;
  // With the xcb platform Qt draws on the X server named by DISPLAY, even where the desktop runs
  // Wayland.
  e.insert(e.end(), {"PULSE_SINK=radioA", "PULSE_SOURCE=radioB_rx", "DISPLAY=" + x.display, "QT_QPA_PLATFORM=xcb"});
  a = Start({TESSARO_BIN, "--station-dir", dir + "/a", "--capture-device", "pulse", "--playback-device", "pulse"}, e,
            false, dir + "/a.out", dir + "/a.err");
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);
  const std::string window = x.FindWindow("^Tessaro$");
  ASSERT_FALSE(window.empty()) << Err("a");
  ASSERT_TRUE(WaitFor([&] { return Err("b").find("RX is ON") != std::string::npos; }, 20)) << Err("b");
  EXPECT_EQ(RigPtt(port, dir), "0");

  // A line typed into the window's transmit box, then F12.
  ASSERT_TRUE(x.Focus(window));
  ASSERT_TRUE(x.Type("HELLO FROM THE WINDOW"));
  ASSERT_TRUE(x.Key("Return F12"));
  EXPECT_TRUE(WaitFor([&] { return RigPtt(port, dir) == "1"; }, 10)) << Err("a");
  ASSERT_TRUE(Shows("b", "HELLO FROM THE WINDOW", 40)) << Out("b") << Err("a");
  EXPECT_TRUE(Shows("b", "*EOT*", 30)) << Out("b");
  EXPECT_NE(Out("b").find("*DE AAA1*"), std::string::npos) << Out("b");
  EXPECT_TRUE(WaitFor([&] { return Err("b").find("In QSO with: AAA1") != std::string::npos; }, 5));
  EXPECT_TRUE(WaitFor([&] { return RigPtt(port, dir) == "0"; }, 20));

  // B answers; A's window receives it (its receive box is logged as shown).
  Send(b, "$OTHER DE $QRZ PSE K\n~end\n");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(dir + "/a/mt63log.txt").find("AAA1 DE BBB2 PSE K") != std::string::npos; },
                      60))
      << ReadFile(dir + "/a/mt63log.txt");
  // The search for the end marker starts at B's call, so an earlier *EOT* in the log does not
  // count. While "BBB2" is absent the start is npos, nothing is found, and the wait goes on.
  EXPECT_TRUE(WaitFor([&] { return ReadFile(dir + "/a/mt63log.txt").find("*EOT*", ReadFile(dir + "/a/mt63log.txt").find("BBB2")) != std::string::npos; }, 30));
  // These go to the build folder, because the fixture deletes its own folder after a pass.
  const std::string shots = std::string(TESSARO_BUILD_DIR) + "/screenshots";
  fs::create_directories(shots);
  EXPECT_TRUE(x.Screenshot(window, shots + "/window-radio-link-a.png"));
  std::ofstream(shots + "/window-radio-link-b.txt") << Out("b") << "\n--- status ---\n" << Err("b");
  EXPECT_EQ(RigPtt(port, dir), "0");

  // SIGTERM closes the window as File > Exit does.
  kill(a.pid, SIGTERM);
  EXPECT_EQ(Reap(a.pid, 30), 0) << Err("a");
  a.pid = -1;
  Send(b, "~quit\n");
  EXPECT_EQ(Reap(b.pid, 30), 0) << Err("b");
  b.pid = -1;
  EXPECT_EQ(RigPtt(port, dir), "0");
  // The width given at the start must survive the save at exit.
  EXPECT_NE(ReadFile(dir + "/a/quorva.ini").find("WindowWidth=900"), std::string::npos);
}

}  // namespace
