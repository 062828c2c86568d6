// A dummy rig behind a real rigctld on a free loopback port, started by the
// test and stopped by its own process id.
#pragma once

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace rigtest {

// A TCP port on 127.0.0.1 that nothing listens on right now.
inline int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Waits (at most about 10 s) until something listens on the port.
inline bool WaitUntilListening(int port) {
  for (int i = 0; i < 1000; ++i) {
    if (Accepts(port)) return true;
    timespec t{0, 10 * 1000000L};
    ::nanosleep(&t, nullptr);
  }
  return false;
}

inline pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd = -1) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a program to its end and returns what it printed.
inline std::string RunCapture(const std::vector<std::string>& argv) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return {};
  pid_t pid = Spawn(argv, p[1]);
  ::close(p[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(p[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(p[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return out;
}

inline std::vector<std::string> RigctldCommand(int port) {
  return {"rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", std::to_string(port)};
}

// The PTT state of the rig behind the port, as rigctl reads it: "0", "1",
// or what went wrong. rigctld (hamlib 4.5) can reset a connection it accepts
// while an earlier client's connection is closing: a read that gets no
// state at all is made again, up to three times.
inline std::string ReadPtt(int port) {
  std::string out;
  for (int attempt = 0; attempt < 3; ++attempt) {
    out = RunCapture({"rigctl", "-m", "2", "-r", "127.0.0.1:" + std::to_string(port), "t"});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out == "0" || out == "1") break;
  }
  return out;
}

class Rigctld {
 public:
  Rigctld() : port_(FreeLoopbackPort()) {
    pid_ = Spawn(RigctldCommand(port_));
    listening_ = pid_ > 0 && WaitUntilListening(port_);
  }
  ~Rigctld() { Stop(); }
  Rigctld(const Rigctld&) = delete;
  Rigctld& operator=(const Rigctld&) = delete;

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  bool listening() const { return listening_; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  pid_t pid() const { return pid_; }

 private:
  int port_;
  pid_t pid_ = -1;
  bool listening_ = false;
};

}  // namespace rigtest
