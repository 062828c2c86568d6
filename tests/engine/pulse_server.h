// A PulseAudio server of the test's own: started in user mode on a private
// socket inside the test's folder, with the test's modules, stopped by its
// own pid. The desktop's sound server, if there is one, is never touched.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

class PrivatePulseServer {
 public:
  ~PrivatePulseServer() { Stop(); }

  // Whether a PulseAudio server can be started here at all. On a desktop
  // whose sound server is PipeWire the pulseaudio program is not installed
  // (scripts/install-deps leaves it out), and the tests that need one skip.
  static bool Available() { return OnPath("pulseaudio"); }
  static const char* WhyNot() {
    return "the pulseaudio program is not installed (on a PipeWire desktop install-deps leaves it out), "
           "and this test runs only on a private PulseAudio server of its own";
  }

  // Starts the server with its files under dir (created), loading
  // `modules` ("module-null-sink sink_name=radioA ..."). False with the
  // server's log in error.
  bool Start(const std::string& dir, const std::vector<std::string>& modules, std::string& error) {
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/home");
    fs::create_directories(dir + "/xdg");
    fs::permissions(dir + "/xdg", fs::perms::owner_all, fs::perm_options::replace);
    socket_ = dir + "/native";
    env = {"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/xdg", "PULSE_SERVER=unix:" + socket_};
    std::vector<std::string> argv = {"pulseaudio", "-D", "-n", "--system=false", "--exit-idle-time=-1",
                                     "--disallow-exit", "--disable-shm=yes", "--enable-memfd=no",
                                     "--use-pid-file=yes", "--log-target=file:" + dir + "/pulse.log",
                                     "-L", "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1"};
    for (const std::string& m : modules) {
      argv.push_back("-L");
      argv.push_back(m);
    }
    Child daemon = ::Start(argv, env, false);
    if (daemon.pid < 0 || Reap(daemon.pid, 20) != 0) {
      error = "pulseaudio did not start: " + ReadFile(dir + "/pulse.log");
      return false;
    }
    const std::string pidFile = dir + "/xdg/pulse/pid";
    if (!WaitFor([&] { return !ReadFile(pidFile).empty() && fs::exists(socket_); }, 10)) {
      error = "pulseaudio wrote no pid file or socket: " + ReadFile(dir + "/pulse.log");
      return false;
    }
    pid_ = std::atoi(ReadFile(pidFile).c_str());
    // Said in the test's output, so that nobody wonders whose sound it was.
    std::printf("sound server: a private PulseAudio server of this test (pid %d, socket %s); "
                "the desktop's sound server is not used\n",
                pid_, socket_.c_str());
    std::fflush(stdout);
    return pid_ > 0;
  }

  void Stop() {
    // Not our child (it daemonised): watch it go.
    if (pid_ > 0 && kill(pid_, SIGTERM) == 0) WaitFor([&] { return kill(pid_, 0) != 0; }, 10);
    pid_ = -1;
  }

  int Pid() const { return pid_; }
  // HOME, XDG_RUNTIME_DIR and PULSE_SERVER for the programs that use it.
  std::vector<std::string> env;

 private:
  std::string socket_;
  int pid_ = -1;
};
