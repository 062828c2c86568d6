// The real tessaro program in a station folder of the test's own: on an X
// server of the test's own (Xvfb) or on another platform, its recordings,
// its files, screenshots into the build folder, and stopping it. Every
// program it starts and the X server are stopped by their own pids.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "station/audiofile/audio_file.h"
#include "tests/engine/process.h"
#include "tests/window/x_server.h"

// In the unnamed namespace, as Child is.
namespace {

class TessaroProgram : public ::testing::Test {
 protected:
  // name goes into the station folder's name (/tmp/tessaro-NAME-XXXXXX).
  explicit TessaroProgram(std::string name) : name_(std::move(name)) {}

  void SetUp() override {
    std::string pattern = "/tmp/tessaro-" + name_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    std::filesystem::create_directories(dir + "/xdg");
    std::filesystem::permissions(dir + "/xdg", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    std::filesystem::create_directories(kShots);
  }
  void TearDown() override {
    if (station.pid > 0) {
      kill(station.pid, SIGKILL);
      Reap(station.pid, 10);
    }
    x.Stop();
    std::error_code ec;
    if (!HasFailure()) std::filesystem::remove_all(dir, ec);
  }

  void Settings(const std::string& ini) { std::ofstream(dir + "/quorva.ini") << ini; }
  std::string Log() { return ReadFile(dir + "/mt63log.txt"); }
  std::string Ini() { return ReadFile(dir + "/quorva.ini"); }
  std::string Err() { return ReadFile(dir + "/err.txt"); }
  // Waits up to seconds for the receive log to hold text.
  bool LogShows(const std::string& text, double seconds) {
    return WaitFor([&] { return Log().find(text) != std::string::npos; }, seconds);
  }

  // 8000 Hz samples as an 8-bit WAV file in the station folder; its path.
  std::string WriteRecording(const std::string& name, const std::vector<float>& samples) {
    const std::string path = dir + "/" + name;
    std::string error;
    EXPECT_TRUE(WriteAudioFile(path, samples, 8000, AudioSampleFormat::U8, error)) << error;
    return path;
  }

  // The program on this station folder, with extra environment entries.
  Child Tessaro(const std::vector<std::string>& args, std::vector<std::string> env) {
    std::vector<std::string> argv = {TESSARO_BIN, "--station-dir", dir};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("XDG_RUNTIME_DIR=" + dir + "/xdg");
    return Start(argv, env, false, dir + "/out.txt", dir + "/err.txt");
  }
  // Starts the test's X server (a larger screen for a scale above 1) and the
  // program on it at that scale, into station, and waits for its window.
  void StartOnX(const std::vector<std::string>& args, int scale = 1) {
    std::string error;
    ASSERT_TRUE(x.Start(dir, error, scale > 1 ? "2400x1500x24" : "1280x800x24")) << error;
    // A test's own QApplication may run offscreen; the program must not
    // inherit that choice (the entries added below come after it).
    unsetenv("QT_QPA_PLATFORM");
    station = Tessaro(args, {"DISPLAY=" + x.display, "QT_QPA_PLATFORM=xcb",
                             "QT_SCALE_FACTOR=" + std::to_string(scale)});
    window = x.FindWindow("^Tessaro$");
    ASSERT_FALSE(window.empty()) << Err();
  }
  // Stops the program as an operator's signal does; it must end cleanly.
  void StopStation() {
    kill(station.pid, SIGTERM);
    EXPECT_EQ(Reap(station.pid, 30), 0) << Err();
    station.pid = -1;
  }

  // A screenshot of a window (or "root") into the screenshots folder, of at
  // least minBytes.
  bool Shot(const std::string& win, const std::string& name, std::uintmax_t minBytes = 5000) {
    const std::string file = kShots + "/" + name;
    return x.Screenshot(win, file) && std::filesystem::file_size(file) > minBytes;
  }

  const std::string kShots = std::string(TESSARO_BUILD_DIR) + "/screenshots";
  std::string dir;
  std::string window;
  PrivateXServer x;
  Child station;

 private:
  std::string name_;
};

}  // namespace
