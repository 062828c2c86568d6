// CPU share of the console station receiving the 2000 Hz mode for 60 s of
// real time from a recording (the file capture device, paced at real time).
// Prints one table row: audio seconds, wall seconds, CPU seconds (user +
// system) and the share of one core (target: below 1 %).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/call_recording.h"

// Synthesizes a recording, runs the station as a child process on it, and charges the child's
// processor time against elapsed time. A fresh temporary directory holds the recording, the
// station's files and its redirected output. The child's standard input is a pipe: one command
// goes in, and closing the pipe after the requested seconds ends the run.
extern char** environ;

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  char pattern[] = "/tmp/tessaro-cpu-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern must be a writable array.
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;

  std::string error;
  const std::string wav = dir + "/rx.wav";
  if (!WriteCallRecording(wav, 0.0, seconds, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  int in[2];
  if (pipe(in) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  // If the child kept its own copy of the write end, it would never see end of input.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {TESSARO_BIN, "--console", "--station-dir", dir, "--capture-file", wav,
                                   "--playback-file", dir + "/tx.wav"};
  std::vector<char*> argp;
  // These pointers refer into args, which must stay unchanged until the spawn.
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_t pid = -1;
  const auto start = std::chrono::steady_clock::now();
  // posix_spawn returns the error number itself, hence strerror(spawned) below.
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "measure_console_cpu: cannot start %s: %s\n", argp[0], std::strerror(spawned));
    return 1;
  }
  close(in[0]);
  [[maybe_unused]] ssize_t n = write(in[1], "~mode 2000L\n", 12);
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  close(in[1]);  // end of input: the station quits
  int status = 0;
  rusage usage{};
  // wait4 reaps this child and reports its usage, without this process's cost of building the
  // recording.
  wait4(pid, &status, 0, &usage);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec * 1e-6;
  std::printf("console station, 2000 Hz long interleave, file capture at real time\n");
  std::printf("%10s %10s %10s %12s\n", "audio s", "wall s", "cpu s", "share %");
  // Wall time includes startup and shutdown; 0.3 CPU seconds over 60 wall seconds gives 0.500.
  std::printf("%10.1f %10.2f %10.3f %12.3f\n", seconds, wall, cpu, 100.0 * cpu / wall);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // The row is printed even when the station fails; only the exit code tells.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
