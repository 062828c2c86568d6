// Running the `mt63` command in tests: with a file or a real pipe on its
// standard input, its output and messages collected.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../engine/process.h"
#include "scratch.h"

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

[[maybe_unused]] bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Runs `mt63 args...` with `input` (a file) on standard input.
[[maybe_unused]] Result RunMt63(const Scratch& scratch, const std::vector<std::string>& args,
                                const std::string& input = "") {
  const std::string in = scratch.Path("stdin"), out = scratch.Path("stdout"), err = scratch.Path("stderr");
  WriteFile(in, input);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fi = open(in.c_str(), O_RDONLY);
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(MT63_COMMAND));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(MT63_COMMAND, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// Runs `producer | mt63 args...` through the shell: a real pipe on the
// command's standard input. The status is mt63's.
[[maybe_unused]] Result RunPiped(const Scratch& scratch, const std::string& producer, const std::string& args) {
  const std::string out = scratch.Path("stdout"), err = scratch.Path("stderr"), st = scratch.Path("status");
  const std::string line = producer + " | { '" + std::string(MT63_COMMAND) + "' " + args + " >'" + out + "' 2>'" +
                           err + "'; echo $? >'" + st + "'; }";
  std::system(line.c_str());
  Result r;
  const std::string status = ReadFile(st);
  r.status = status.empty() ? -1 : std::atoi(status.c_str());
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

}  // namespace
