// Starting, feeding and waiting for child processes in tests, by their own
// pids only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Start launches a program and hands back a Child; its pid then goes to Reap and its stdinFd, if a
// pipe was asked for, to Send. Output is not piped back but written to files that the caller can
// read with ReadFile while the child runs, so a child cannot block on a full output pipe. Reap
// rests on WaitFor, which polls, so a hung child costs a test a bounded time.
extern char** environ;

namespace {

[[maybe_unused]] bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

[[maybe_unused]] std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits up to seconds for done(), checking every 50 ms.
[[maybe_unused]] bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the deadline: what came true during the final sleep still counts, and zero
  // seconds still checks once.
  return done();
}

struct Child {
  pid_t pid = -1;
  int stdinFd = -1;
};

// Starts argv with extra environment entries; stdin from a pipe when asked,
// stdout and stderr into files (or /dev/null).
[[maybe_unused]] Child Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool pipeStdin,
            const std::string& outFile = "/dev/null", const std::string& errFile = "/dev/null") {
  Child child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int in[2] = {-1, -1};
  if (pipeStdin && pipe(in) == 0) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    // Children started later must not inherit this end: a copy held open there would keep this
    // child from seeing end of file on its stdin.
    fcntl(in[1], F_SETFD, FD_CLOEXEC);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const auto& e : env) envStrings.push_back(e);
  std::vector<char*> envp, args;
  // Pointers are taken only when envStrings is complete, as growing it could move the strings and
  // leave earlier pointers dangling.
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  // posix_spawnp returns the error number, and pid is unspecified after a failure, hence the
  // reset.
  if (posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (in[0] >= 0) {
    close(in[0]);
    child.stdinFd = in[1];
  }
  return child;
}

[[maybe_unused]] void Send(const Child& child, const std::string& text) {
  [[maybe_unused]] ssize_t n = write(child.stdinFd, text.data(), text.size());
}

// Waits for the child to end; its exit status, or -1 when it did not end in time.
[[maybe_unused]] int Reap(pid_t pid, double seconds) {
  int status = 0;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) return -1;
  // Death by a signal is reported as shells do it: SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace
