// The real tessaro program with its window: on an X server of the test's own
// (Xvfb) with synthetic keys and screenshots into the build folder, and on
// Qt's offscreen platform; without a display it says so and fails.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mt63/mt63tx.h"
#include "tests/window/program_fixture.h"
#include "tools/channel/channel.h"

namespace {

namespace fs = std::filesystem;

class WindowProgram : public TessaroProgram {
 protected:
  WindowProgram() : TessaroProgram("window") {}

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
    return WriteRecording("rx-" + std::to_string(bandwidth) + ".wav", air);
  }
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

// A stop signal while a dialog waits for the operator (here Preferences,
// asking a first start for its callsign) closes the dialog as Cancel does
// and the program ends as after File > Exit.
TEST_F(WindowProgram, AStopSignalClosesAnOpenDialog) {
  if (!PrivateXServer::Available()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
  Settings("WindowMaximized=off\nWindowWidth=900\nWindowHeight=500\n");
  const std::string wav = Recording(1000, 1, "SIGNAL TEST");
  StartOnX({"--capture-file", wav, "--playback-file", dir + "/tx.wav"});
  const std::string dialog = x.FindWindow("^Preferences: your own callsign, please$");
  ASSERT_FALSE(dialog.empty()) << Err();
  EXPECT_TRUE(Shot("root", "stop-signal-dialog-open.png"));
  StopStation();
  const std::string ini = Ini();
  EXPECT_NE(ini.find("WindowWidth=900"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("CallSign=A"), std::string::npos) << ini;  // nothing entered, nothing applied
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
    ASSERT_NO_FATAL_FAILURE(StartOnX({"--capture-file", wav, "--playback-file", dir + "/tx.wav"}, scale));
    ASSERT_TRUE(LogShows("STATUS BAR MOVE", 90)) << Err();
    EXPECT_TRUE(Shot(window, "window-receiving-" + std::to_string(scale * 100) + ".png", 10000));
    // The whole line was shown: the receive log holds what the box showed.
    EXPECT_NE(Log().find("*DE N0CALL*"), std::string::npos);
    StopStation();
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
  ASSERT_NO_FATAL_FAILURE(StartOnX({"--capture-file", wav, "--playback-file", dir + "/tx.wav"}));
  ASSERT_TRUE(x.Focus(window));
  ASSERT_TRUE(x.Key("alt+m"));
  EXPECT_TRUE(Shot("root", "window-mode-menu.png"));
  ASSERT_TRUE(x.Key("Down Down Return alt+m Down Down Down Return"));
  EXPECT_TRUE(LogShows("SENT IN TWO THOUSAND SHORT", 60)) << Log();
  EXPECT_TRUE(Shot(window, "window-2000-short.png"));
  StopStation();
}

// Mode > Automatic (receive) by keys while the station is in 1000L: a
// recording in 2000S is decoded and the station takes 2000S.
TEST_F(WindowProgram, AutomaticReceptionChosenByKeysFollowsTheModeHeard) {
  if (!PrivateXServer::Available()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick is missing";
  Settings("CallSign=AB1CD\nWindowMaximized=off\nWindowWidth=900\nWindowHeight=520\n");
  const std::string wav = Recording(2000, 0, "HEARD IN TWO THOUSAND SHORT BY THE AUTOMATIC MODE", 6.0);
  ASSERT_NO_FATAL_FAILURE(StartOnX({"--capture-file", wav, "--playback-file", dir + "/tx.wav"}));
  ASSERT_TRUE(x.Focus(window));
  ASSERT_TRUE(x.Key("alt+m Down Down Down Down Down Return"));
  EXPECT_TRUE(LogShows("BY THE AUTOMATIC MODE", 60)) << Log();
  EXPECT_TRUE(Shot(window, "window-automatic-2000-short.png"));
  ASSERT_TRUE(x.Key("alt+m"));
  EXPECT_TRUE(Shot("root", "window-automatic-mode-menu.png"));
  ASSERT_TRUE(x.Key("Escape"));
  StopStation();
}

}  // namespace
