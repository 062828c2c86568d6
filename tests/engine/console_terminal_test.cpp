// The console station on a real terminal: tmux (started by the test on a
// private socket, stopped by its server's pid) runs `tessaro --console`
// receiving a recording. The status stays on the bottom line and never
// inside the received text, own text is in colour, an unknown command is
// refused, and without an own callsign nothing is sent.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "station/audiofile/audio_file.h"
#include "tests/autodetect/signals.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 20;

class ConsoleTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/tessaro-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // A transmission from another station, heard at 20 dB.
    const std::vector<float> air = autotest::OnTheAir(*ModemMode::Parse("2000S"),
                                                      "\r*DE AB1CD*\rLINE ONE OF THE TEXT\rLINE TWO OF THE TEXT\r",
                                                      20.0, 0.0, 7, 0.5, 2.0);
    std::string error;
    ASSERT_TRUE(WriteAudioFile(dir + "/rx.wav", air, 8000, AudioSampleFormat::S16, error)) << error;
    std::ofstream(dir + "/tmux.conf") << "set -g remain-on-exit on\n";
  }
  void TearDown() override {
    if (serverPid > 0 && kill(serverPid, SIGTERM) == 0) WaitFor([&] { return kill(serverPid, 0) != 0; }, 10);
    std::error_code ec;
    if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
  }
  // Runs a tmux command on the test's own server; its output.
  std::string Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", dir + "/sock", "-f", dir + "/tmux.conf"});
    Child c = Start(args, {}, false, dir + "/tmux.out", dir + "/tmux.err");
    if (c.pid < 0 || Reap(c.pid, 10) != 0) return "(tmux failed: " + ReadFile(dir + "/tmux.err") + ")";
    return ReadFile(dir + "/tmux.out");
  }
  void StartStation(const std::string& options) {
    const std::string command = "TERM=xterm-256color exec '" + std::string(TESSARO_BIN) +
                                "' --console --station-dir '" + dir + "' --mode 2000S --capture-file '" + dir +
                                "/rx.wav' --playback-file '" + dir + "/tx.wav' " + options;
    Tmux({"new-session", "-d", "-x", "100", "-y", std::to_string(kRows), "-s", "t", command});
    serverPid = std::atoi(Tmux({"display-message", "-p", "#{pid}"}).c_str());
    ASSERT_GT(serverPid, 0);
  }
  std::vector<std::string> Screen() {
    std::vector<std::string> lines;
    std::stringstream in(Tmux({"capture-pane", "-p", "-t", "t"}));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Shows(const std::string& text, double seconds) {
    return WaitFor([&] { return Tmux({"capture-pane", "-p", "-t", "t"}).find(text) != std::string::npos; }, seconds);
  }
  std::string Dump() { return Tmux({"capture-pane", "-p", "-t", "t"}); }
  // The station's process has ended (tmux keeps its pane). Asked of tmux, not
  // read from the screen: where tmux writes its own note depends on where
  // the station left the cursor.
  bool Ended(double seconds) {
    return WaitFor([&] { return Tmux({"list-panes", "-t", "t", "-F", "#{pane_dead}"}).rfind("1", 0) == 0; },
                   seconds);
  }

  std::string dir;
  int serverPid = -1;
};

TEST_F(ConsoleTerminal, StatusOnTheBottomLineOwnTextInColourUnknownCommandRefused) {
  StartStation("--call XY1ABC");
  ASSERT_TRUE(Shows("LINE TWO OF THE TEXT", 60)) << Dump();
  const std::vector<std::string> screen = Screen();
  ASSERT_EQ(screen.size(), static_cast<std::size_t>(kRows)) << Dump();
  EXPECT_EQ(screen.back().rfind("RX is ON | TX is OFF | ", 0), 0u) << Dump();
  for (std::size_t i = 0; i + 1 < screen.size(); ++i) {
    EXPECT_EQ(screen[i].find("RX is"), std::string::npos) << "status inside the text, line " << i << "\n" << Dump();
    EXPECT_EQ(screen[i].find("Confidence"), std::string::npos) << Dump();
  }
  bool header = false, one = false, two = false;
  for (const std::string& line : screen) {
    header = header || line == "*DE AB1CD*";
    one = one || line == "LINE ONE OF THE TEXT";
    two = two || line == "LINE TWO OF THE TEXT";
  }
  EXPECT_TRUE(header && one && two) << "each received line on a line of its own\n" << Dump();

  Tmux({"send-keys", "-t", "t", "~quti", "Enter"});
  EXPECT_TRUE(Shows("Unknown command ~quti (not sent)", 10)) << Dump();

  Tmux({"send-keys", "-t", "t", "HELLO", "Enter"});
  EXPECT_TRUE(Shows("*DE XY1ABC*", 30)) << Dump();
  // The echo of what goes on the air, in the colour of own text.
  const std::string coloured = Tmux({"capture-pane", "-p", "-e", "-t", "t"});
  EXPECT_NE(coloured.find("\033[36m*DE XY1ABC*"), std::string::npos) << coloured;
  EXPECT_EQ(coloured.find("\033[36m*DE AB1CD*"), std::string::npos) << "received text is not coloured";
  Tmux({"send-keys", "-t", "t", "~quit", "Enter"});
  EXPECT_TRUE(Ended(60)) << Dump();
  std::vector<float> sent;
  int rate = 0;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(dir + "/tx.wav", sent, rate, error)) << error;
  EXPECT_GT(sent.size(), 8000u) << "HELLO went on the air";
}

TEST_F(ConsoleTerminal, WithoutAnOwnCallsignNothingIsSent) {
  StartStation("");
  ASSERT_TRUE(Shows("No own callsign yet: the station receives but sends nothing; start it with --call", 20))
      << Dump();
  Tmux({"send-keys", "-t", "t", "HELLO", "Enter"});
  EXPECT_TRUE(Shows("Not sent: no own callsign yet", 10)) << Dump();
  Tmux({"send-keys", "-t", "t", "~cq", "Enter", "~quit", "Enter"});
  EXPECT_TRUE(Ended(60)) << Dump();
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(dir + "/tx.wav") || fs::file_size(dir + "/tx.wav", ec) <= 44) << "nothing on the air";
  EXPECT_EQ(ReadFile(dir + "/quorva.ini").find("CallSign=XY"), std::string::npos);
}

}  // namespace
