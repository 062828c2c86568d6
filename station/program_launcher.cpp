#include "station/program_launcher.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  int quoteCount = 0;
  bool inQuote = false;
  for (char c : commandLine) {
    if (c == '"') {
      if (++quoteCount == 3) {
        quoteCount = 0;
        word += c;
      }
      continue;
    }
    if (quoteCount) {
      if (quoteCount == 1) inQuote = !inQuote;
      quoteCount = 0;
    }
    if (!inQuote && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
      if (!word.empty()) {
        words.push_back(word);
        word.clear();
      }
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

int PosixProgramLauncher::Start(const std::vector<std::string>& argv, std::string& error) {
  if (argv.empty()) {
    error = "empty command line";
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group: a Ctrl+C meant for the station must not end the
  // driver before the station has released PTT through it. Signals the
  // station blocks or ignores are not passed on.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

void PosixProgramLauncher::End(int pid) {
  if (pid <= 0) return;
  // The process is our own child and has not been waited for, so its id
  // cannot belong to anything else yet.
  int status = 0;
  pid_t done = ::waitpid(pid, &status, WNOHANG);
  if (done == pid || (done < 0 && errno == ECHILD)) return;
  ::kill(pid, SIGTERM);
  const int stepMs = 10;
  for (int waited = 0; waited < graceMs_; waited += stepMs) {
    done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return;
    timespec pause{0, stepMs * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}
