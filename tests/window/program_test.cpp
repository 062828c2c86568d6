// The real tessaro program with its window: on an X server of the test's own
// (Xvfb) with synthetic keys and screenshots into the build folder, and on
// Qt's offscreen platform; without a display it says so and fails.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mt63/mt63tx.h"
#include "station/audiofile/audio_file.h"
#include "tests/engine/process.h"
#include "tests/window/x_server.h"
#include "tools/channel/channel.h"

namespace {

namespace fs = std::filesystem;

class WindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessaro-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directories(dir + "/xdg");
    fs::permissions(dir + "/xdg", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(kShots);
  }
  void TearDown() override {
    if (station.pid > 0) {
      kill(station.pid, SIGKILL);
      Reap(station.pid, 10);
    }
    x.Stop();
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
  }

  // A transmission as another station sends it: its header, text and end
  // marker in mode (bandwidth, interleave), through 12 dB S/N and a 15 Hz
  // offset, after lead seconds of noise.
  std::string Recording(int bandwidth, int longInterleave, const std::string& text, double lead = 1.0) {
    MT63tx tx;
    tx.Configure(bandwidth, longInterleave, nullptr);
    const std::vector<float> clean = TransmissionAudio(tx, "\r*DE N0CALL*\r" + text + "\r*EOT*\r");
    channel::ChannelSettings settings;
    settings.snrDb = 12;
    settings.offsetHz = 15;
    const std::vector<float> air = channel::ApplyChannel(clean, settings, lead, 2.0);
    const std::string path = dir + "/rx-" + std::to_string(bandwidth) + ".wav";
    std::string error;
    EXPECT_TRUE(WriteAudioFile(path, air, 8000, AudioSampleFormat::U8, error)) << error;
    return path;
  }

  void Settings(const std::string& ini) { std::ofstream(dir + "/quorva.ini") << ini; }
  std::string Log() { return ReadFile(dir + "/mt63log.txt"); }
  std::string Ini() { return ReadFile(dir + "/quorva.ini"); }
  std::string Err() { return ReadFile(dir + "/err.txt"); }
  bool LogShows(const std::string& text, double seconds) {
    return WaitFor([&] { return Log().find(text) != std::string::npos; }, seconds);
  }

  Child Tessaro(const std::vector<std::string>& args, std::vector<std::string> env) {
    std::vector<std::string> argv = {TESSARO_BIN, "--station-dir", dir};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("XDG_RUNTIME_DIR=" + dir + "/xdg");
    return Start(argv, env, false, dir + "/out.txt", dir + "/err.txt");
  }
  Child OnX(const std::vector<std::string>& args, double scale = 1) {
    std::string error;
    EXPECT_TRUE(x.Start(dir, error, scale > 1 ? "2400x1500x24" : "1280x800x24")) << error;
    return Tessaro(args, {"DISPLAY=" + x.display, "QT_QPA_PLATFORM=xcb",
                          "QT_SCALE_FACTOR=" + std::to_string(static_cast<int>(scale))});
  }

  const std::string kShots = std::string(TESSARO_BUILD_DIR) + "/screenshots";
  std::string dir;
  PrivateXServer x;
  Child station;
};

TEST_F(WindowProgram, WithoutADisplayItSaysSoInOneLineAndFails) {
  Child c = Start({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", TESSARO_BIN,
                   "--station-dir", dir},
                  {}, false, dir + "/out.txt", dir + "/err.txt");
  EXPECT_EQ(Reap(c.pid, 30), 3);
  const std::string err = Err();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_NE(err.find("--console"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir + "/quorva.ini"));  // nothing was started
}

// SIGINT, SIGTERM and SIGHUP close the window as File > Exit does: the
// settings are written, with the window's placement.
TEST_F(WindowProgram, StopSignalsCloseTheWindowAsExitDoes) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Settings("CallSign=AB1CD\nWindowMaximized=off\nWindowTop=70\nWindowLeft=30\nWindowWidth=900\nWindowHeight=500\n");
    const std::string wav = Recording(1000, 1, "SIGNAL TEST");
    station = Tessaro({"--capture-file", wav, "--playback-file", dir + "/tx.wav"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(station.pid, 0);
    ASSERT_TRUE(LogShows("SIGNAL TEST", 60)) << Err();
    kill(station.pid, signal);
    EXPECT_EQ(Reap(station.pid, 30), 0) << Err();
    station.pid = -1;
    const std::string ini = Ini();
    EXPECT_NE(ini.find("CallSign=AB1CD"), std::string::npos) << ini;
    EXPECT_NE(ini.find("WindowMaximized=off"), std::string::npos) << ini;
    EXPECT_NE(ini.find("WindowWidth=900"), std::string::npos) << ini;
    EXPECT_NE(ini.find("WindowLeft=30"), std::string::npos) << ini;
    fs::remove(dir + "/mt63log.txt");
  }
}

// The window receiving a recording, as an operator sees it, at 100 % and
// 200 %: the text, the waterfall, the needles and the status bar.
TEST_F(WindowProgram, ReceivingARecordingScreenshotsAt100And200Percent) {
  if (!PrivateXServer::Available()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    Settings("CallSign=AB1CD\nWindowMaximized=off\nWindowTop=20\nWindowLeft=20\nWindowWidth=" +
             std::to_string(900) + "\nWindowHeight=" + std::to_string(520) + "\n");
    const std::string wav =
        Recording(1000, 1, "CQ CQ DE N0CALL N0CALL\rTHE WATERFALL, NEEDLES AND STATUS BAR MOVE\rPSE K", 3.0);
    station = OnX({"--capture-file", wav, "--playback-file", dir + "/tx.wav"}, scale);
    const std::string window = x.FindWindow("^Tessaro$");
    ASSERT_FALSE(window.empty()) << Err();
    ASSERT_TRUE(LogShows("STATUS BAR MOVE", 90)) << Err();
    const std::string shot = kShots + "/window-receiving-" + std::to_string(scale * 100) + ".png";
    EXPECT_TRUE(x.Screenshot(window, shot));
    EXPECT_GT(fs::file_size(shot), 10000u);
    // The whole line was shown: the receive log holds what the box showed.
    EXPECT_NE(Log().find("*DE N0CALL*"), std::string::npos);
    kill(station.pid, SIGTERM);
    EXPECT_EQ(Reap(station.pid, 30), 0) << Err();
    station.pid = -1;
    x.Stop();
    fs::remove(dir + "/mt63log.txt");
  }
}

// The Mode menu by keyboard: 2000 Hz bandwidth, short interleave; a
// recording in that mode is then decoded (in the starting mode it is not).
TEST_F(WindowProgram, ModeMenuChosenByKeysDecodesThatMode) {
  if (!PrivateXServer::Available()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
  Settings("CallSign=AB1CD\nWindowMaximized=off\nWindowWidth=900\nWindowHeight=520\n");
  const std::string wav = Recording(2000, 0, "SENT IN TWO THOUSAND SHORT", 6.0);
  station = OnX({"--capture-file", wav, "--playback-file", dir + "/tx.wav"});
  const std::string window = x.FindWindow("^Tessaro$");
  ASSERT_FALSE(window.empty()) << Err();
  ASSERT_TRUE(x.Focus(window));
  ASSERT_TRUE(x.Key("alt+m"));
  EXPECT_TRUE(x.Screenshot("root", kShots + "/window-mode-menu.png"));
  ASSERT_TRUE(x.Key("Down Down Return alt+m Down Down Down Return"));
  EXPECT_TRUE(LogShows("SENT IN TWO THOUSAND SHORT", 60)) << Log();
  EXPECT_TRUE(x.Screenshot(window, kShots + "/window-2000-short.png"));
  kill(station.pid, SIGTERM);
  EXPECT_EQ(Reap(station.pid, 30), 0) << Err();
  station.pid = -1;
}

// Mode > Automatic (receive) by keys while the station is in 1000L: a
// recording in 2000S is decoded and the station takes 2000S.
TEST_F(WindowProgram, AutomaticReceptionChosenByKeysFollowsTheModeHeard) {
  if (!PrivateXServer::Available()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
  Settings("CallSign=AB1CD\nWindowMaximized=off\nWindowWidth=900\nWindowHeight=520\n");
  const std::string wav = Recording(2000, 0, "HEARD IN TWO THOUSAND SHORT BY THE AUTOMATIC MODE", 6.0);
  station = OnX({"--capture-file", wav, "--playback-file", dir + "/tx.wav"});
  const std::string window = x.FindWindow("^Tessaro$");
  ASSERT_FALSE(window.empty()) << Err();
  ASSERT_TRUE(x.Focus(window));
  ASSERT_TRUE(x.Key("alt+m Down Down Down Down Down Return"));
  EXPECT_TRUE(LogShows("BY THE AUTOMATIC MODE", 60)) << Log();
  EXPECT_TRUE(x.Screenshot(window, kShots + "/window-automatic-2000-short.png"));
  ASSERT_TRUE(x.Key("alt+m"));
  EXPECT_TRUE(x.Screenshot("root", kShots + "/window-automatic-mode-menu.png"));
  ASSERT_TRUE(x.Key("Escape"));
  kill(station.pid, SIGTERM);
  EXPECT_EQ(Reap(station.pid, 30), 0) << Err();
  station.pid = -1;
}

}  // namespace
