// An X server of the test's own (Xvfb) on a display number it picks itself,
// without TCP, stopped by its own pid; and the X tools the tests drive it
// with (xdotool for keys and windows, ImageMagick's import for screenshots).
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/process.h"

class PrivateXServer {
 public:
  ~PrivateXServer() { Stop(); }

  static bool Available() { return OnPath("Xvfb") && OnPath("xdotool") && OnPath("import"); }

  // Starts Xvfb and waits until it reports its display number, which is
  // when it accepts connections. False with a reason in error.
  bool Start(const std::string& dir, std::string& error, const std::string& screen = "1280x800x24") {
    int ready[2];
    if (pipe(ready) != 0) {
      error = "no pipe";
      return false;
    }
    // The write end is inherited by Xvfb (no close-on-exec).
    Child x = ::Start({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen, "-nolisten", "tcp",
                       "-noreset"},
                      {}, false, "/dev/null", dir + "/xvfb.log");
    close(ready[1]);
    pid_ = x.pid;
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 20000) == 1) {
      char c;
      if (read(ready[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    close(ready[0]);
    if (number.empty()) {
      error = "Xvfb did not start: " + ReadFile(dir + "/xvfb.log");
      Stop();
      return false;
    }
    display = ":" + number;
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Reap(pid_, 10);
    }
    pid_ = -1;
  }

  // Runs an X tool on this display; true when it succeeded, with its
  // standard output in out.
  bool Run(const std::vector<std::string>& argv, std::string* out = nullptr, double seconds = 20) const {
    static int serial = 0;
    const std::string file = "/tmp/tessaro-xtool-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    Child c = ::Start(argv, {"DISPLAY=" + display}, false, file);
    const int status = c.pid > 0 ? Reap(c.pid, seconds) : -1;
    std::string text = ReadFile(file);
    unlink(file.c_str());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (out) *out = text;
    return status == 0;
  }
  // The id of the first visible window whose name matches, waiting for it to
  // appear; "" when none did.
  std::string FindWindow(const std::string& name, double seconds = 30) const {
    std::string ids;
    if (!Run({"xdotool", "search", "--sync", "--onlyvisible", "--name", name}, &ids, seconds)) return "";
    return ids.substr(0, ids.find('\n'));
  }
  // Keyboard focus to the window (there is no window manager to give it).
  bool Focus(const std::string& window) const { return Run({"xdotool", "windowfocus", "--sync", window}); }
  bool Type(const std::string& text) const { return Run({"xdotool", "type", "--delay", "40", text}); }
  // Keys by their X names, separated by blanks ("alt+m Down Return").
  bool Key(const std::string& keys) const {
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "100"};
    std::size_t from = 0;
    while (from < keys.size()) {
      const std::size_t to = std::min(keys.find(' ', from), keys.size());
      if (to > from) argv.push_back(keys.substr(from, to - from));
      from = to + 1;
    }
    return Run(argv);
  }
  // A screenshot of one window (or of the whole screen: "root") into a PNG file.
  bool Screenshot(const std::string& window, const std::string& file) const {
    Child c = ::Start({"import", "-window", window, file}, {"DISPLAY=" + display}, false);
    return c.pid > 0 && Reap(c.pid, 30) == 0;
  }

  std::string display;

 private:
  pid_t pid_ = -1;
};
