// Recording stand-ins for the serial line, the rig link and the launcher.
#pragma once

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "station/program_launcher.h"
#include "station/rig_link.h"
#include "station/serial_line.h"

// How a process ends after a crash: killed by the signal, or, where a
// sanitizer handled it before us, by the sanitizer's report and exit.
struct EndedByCrash {
  explicit EndedByCrash(int signal) : signal(signal) {}
  bool operator()(int status) const {
    return (WIFSIGNALED(status) && WTERMSIG(status) == signal) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
  }
  int signal;
};

// Every call becomes one entry of a shared event list, so that the order of
// serial, rig and launcher actions can be checked together.
using EventLog = std::vector<std::string>;

class FakeSerialLine : public SerialLine {
 public:
  explicit FakeSerialLine(EventLog& log) : log_(log) {}
  std::vector<std::string> missing;  // paths that fail to open
  int markerFd = -1;                 // the signal release writes 'D' here
  // The port refuses to raise the lines: SetLines(true) fails after one of
  // them went up (as a port can fail between RTS and DTR).
  bool refuseRaise = false;

  bool Open(const std::string& path, std::string& error) override {
    for (const auto& m : missing) {
      if (m == path) {
        log_.push_back("serial open failed " + path);
        error = "No such file or directory";
        return false;
      }
    }
    log_.push_back("serial open " + path);
    log_.push_back("serial lines low");  // the real line drops them as part of Open
    path_ = path;
    return true;
  }
  bool SetLines(bool asserted) override {
    if (path_.empty()) return false;
    if (asserted && refuseRaise) {
      log_.push_back("serial lines refused");
      high = true;
      return false;
    }
    log_.push_back(asserted ? "serial lines high" : "serial lines low");
    high = asserted;
    return true;
  }
  bool ReadLines(bool& asserted) override {
    if (path_.empty()) return false;
    asserted = high;
    return true;
  }
  void Close() override {
    if (path_.empty()) return;
    log_.push_back("serial lines low");
    log_.push_back("serial close " + path_);
    high = false;
    path_.clear();
  }
  bool IsOpen() const override { return !path_.empty(); }
  SerialSignalRelease SignalRelease() const override { return {markerFd, &WriteMarker}; }

  bool high = false;

 private:
  static void WriteMarker(int fd) {
    char d = 'D';
    ssize_t ignored = ::write(fd, &d, 1);
    (void)ignored;
  }
  EventLog& log_;
  std::string path_;
};

class FakeRigLink : public RigLink {
 public:
  explicit FakeRigLink(EventLog& log) : log_(log) {}
  bool reachable = true;
  bool callsFail = false;

  bool Connect(int model, const std::string& address, std::string& error) override {
    log_.push_back("rig connect " + std::to_string(model) + " " + address + (reachable ? "" : " failed"));
    connected_ = reachable;
    if (!reachable) error = "Connection refused";
    return connected_;
  }
  bool IsConnected() const override { return connected_; }
  bool SetPtt(bool on, std::string& error) override {
    log_.push_back(std::string("rig ptt ") + (on ? "on" : "off") + (callsFail ? " failed" : ""));
    if (callsFail) error = "Communication timed out";
    if (!callsFail) keyed = on;
    return !callsFail;
  }
  bool GetPtt(bool& on, std::string& error) override {
    if (!connected_ || callsFail) {
      error = "Communication timed out";
      return false;
    }
    on = keyed;
    return true;
  }
  bool keyed = false;
  void Disconnect() override {
    if (connected_) log_.push_back("rig disconnect");
    connected_ = false;
  }

 private:
  EventLog& log_;
  bool connected_ = false;
};

class FakeLauncher : public ProgramLauncher {
 public:
  explicit FakeLauncher(EventLog& log) : log_(log) {}
  int nextPid = 4242;
  std::vector<std::vector<std::string>> started;

  int Start(const std::vector<std::string>& argv, std::string& error) override {
    started.push_back(argv);
    log_.push_back("start " + argv[0]);
    return nextPid;
  }
  void End(int pid) override { log_.push_back("end " + std::to_string(pid)); }

 private:
  EventLog& log_;
};
