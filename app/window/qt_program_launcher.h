// Outside programs of the station window (log program, mixer, PSK31
// program, the PTT driver), started with QProcess::startDetached: never
// through a shell, not waited for, no zombie left behind. A program that
// cannot start is not reported in a box; its reason goes to the window's
// status line for a few seconds.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "station/program_launcher.h"

class QtProgramLauncher : public ProgramLauncher {
 public:
  // failed: receives "Cannot start PROGRAM: reason" for the status line.
  // graceMs: how long End waits after asking before it forces the process.
  explicit QtProgramLauncher(std::function<void(const std::string&)> failed = {}, int graceMs = 1000)
      : failed_(std::move(failed)), graceMs_(graceMs) {}

  // argv[0] (searched on PATH) with the rest as its arguments, standard
  // input from /dev/null, apart from the station's terminal and process
  // group (a Ctrl+C for the station does not reach it). The process id, or -1
  // with the reason.
  int Start(const std::vector<std::string>& argv, std::string& error) override;
  // Asks a process this launcher started to stop, waits up to graceMs for it
  // to go, then forces it.
  void End(int pid) override;

  // Whether process pid exists and has not ended (a zombie has ended).
  static bool IsRunning(int pid);

  void SetFailureReport(std::function<void(const std::string&)> failed) { failed_ = std::move(failed); }

 private:
  std::function<void(const std::string&)> failed_;
  int graceMs_;
  std::vector<int> started_;  // ids this launcher started and has not ended
};
