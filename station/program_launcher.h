// Starting and ending outside programs, without a shell.
#pragma once

#include <string>
#include <vector>

// Splits a command line into program and arguments: white space separates
// words, double quotes group a word that contains white space, and three
// double quotes in a row stand for one literal double quote. Nothing else
// is special; no shell is involved.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  // Starts argv[0] (searched on PATH) with the rest as its arguments, without
  // waiting. Returns the process id, or -1 with a reason.
  virtual int Start(const std::vector<std::string>& argv, std::string& error) = 0;
  // Ends a process that Start returned and that has not been ended yet:
  // asks it to stop, waits a bounded time, then forces it.
  virtual void End(int pid) = 0;
};

class PosixProgramLauncher : public ProgramLauncher {
 public:
  // graceMs: how long End waits after asking before it forces the process.
  explicit PosixProgramLauncher(int graceMs = 1000) : graceMs_(graceMs) {}
  int Start(const std::vector<std::string>& argv, std::string& error) override;
  void End(int pid) override;

 private:
  int graceMs_;
};
