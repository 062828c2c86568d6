// CPU share of the station window receiving the 2000 Hz mode for 60 s of
// real time from a recording (the file capture device, paced at real time),
// with the waterfall, needles and status bar running, on an X server of its
// own (Xvfb). The mode is chosen through the Mode menu with synthetic keys.
// Prints one table row: audio seconds, wall seconds, CPU seconds (user +
// system) of the window's process and its share of one core (target: below 2 %).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/call_recording.h"
#include "tests/window/x_server.h"

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  if (!PrivateXServer::Available()) {
    std::fprintf(stderr, "needs Xvfb, xdotool and import\n");
    return 1;
  }
  char pattern[] = "/tmp/tessaro-wcpu-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  std::filesystem::create_directories(dir + "/xdg");
  std::filesystem::permissions(dir + "/xdg", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);

  std::string error;
  const std::string wav = dir + "/rx.wav";
  if (!WriteCallRecording(wav, 3.0, seconds + 5, error)) {  // 3 s for the mode to be chosen
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::ofstream(dir + "/quorva.ini") << "CallSign=BENCH\nWindowMaximized=off\nWindowWidth=900\nWindowHeight=560\n";

  PrivateXServer x;
  if (!x.Start(dir, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Child station = Start({TESSARO_BIN, "--station-dir", dir, "--capture-file", wav, "--playback-file", dir + "/tx.wav"},
                        {"DISPLAY=" + x.display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + dir + "/xdg",
                         "QT_SCALE_FACTOR=" + std::to_string(scale)},
                        false, dir + "/out.txt", dir + "/err.txt");
  const auto start = std::chrono::steady_clock::now();
  const std::string window = x.FindWindow("^Tessaro$");
  if (window.empty() || !x.Focus(window) || !x.Key("alt+m Down Down Return")) {
    std::fprintf(stderr, "the window did not come up: %s\n", ReadFile(dir + "/err.txt").c_str());
    kill(station.pid, SIGKILL);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  x.Screenshot(window, dir + "/../tessaro-window-bench.png");
  kill(station.pid, SIGTERM);  // closes the window as File > Exit does
  int status = 0;
  rusage usage{};
  wait4(station.pid, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec * 1e-6;
  const bool decoded = ReadFile(dir + "/mt63log.txt").find("DE TESSARO") != std::string::npos;
  std::printf("station window, 2000 Hz long interleave, file capture at real time, Xvfb, scale %.0f\n", scale);
  std::printf("%10s %10s %10s %12s %10s\n", "audio s", "wall s", "cpu s", "share %", "decoded");
  std::printf("%10.1f %10.2f %10.3f %12.3f %10s\n", seconds, wall, cpu, 100.0 * cpu / wall, decoded ? "yes" : "NO");
  x.Stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && decoded ? 0 : 1;
}
