#include "app/window/window_main.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/window/stop_signals.h"
#include "app/window/station_window.h"

namespace {

bool ConnectUnix(const std::string& path, bool abstract) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof a.sun_path) {
    close(s);
    return false;
  }
  std::memcpy(a.sun_path + offset, path.data(), path.size());
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), length) == 0;
  close(s);
  return ok;
}

bool ConnectTcp(const std::string& host, int port) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    ok = connect(s, a->ai_addr, a->ai_addrlen) == 0;
    close(s);
  }
  freeaddrinfo(found);
  return ok;
}

// An X display name: [host]:number[.screen], or a socket path (launchd style).
bool XServerAnswers(const std::string& display) {
  if (!display.empty() && display[0] == '/') return ConnectUnix(display.substr(0, display.rfind(':')), false);
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = display.substr(0, colon);
  const int number = std::atoi(display.c_str() + colon + 1);
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return ConnectUnix(path, true) || ConnectUnix(path, false);
  }
  return ConnectTcp(host, 6000 + number);
}

}  // namespace

bool DisplayAvailable(std::string& why) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "vnc", 3) == 0))
    return true;
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
    std::string path = wayland;
    if (path[0] != '/') {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      path = std::string(runtime ? runtime : "") + "/" + path;
    }
    if (ConnectUnix(path, false)) return true;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    why = "DISPLAY is not set";
    return false;
  }
  if (!XServerAnswers(display)) {
    why = std::string("the X server at DISPLAY=") + display + " does not answer";
    return false;
  }
  return true;
}

int RunStationWindow(const ConsoleOptions& o, int argc, char** argv) {
  std::string why;
  if (!DisplayAvailable(why)) {
    std::fprintf(stderr, "tessaro: no display for the station window (%s); tessaro --console runs the station in a terminal\n",
                 why.c_str());
    return 3;
  }
  QApplication app(argc, argv);
  // Qt takes the user's locale for everything (setlocale(LC_ALL, "")). The
  // numeric part goes back to "C": numbers in the settings file keep their
  // points, and hamlib's rig_open, which saves the numeric locale's name and
  // restores it after changing it, would otherwise read a freed string.
  setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Tessaro");
  QApplication::setApplicationDisplayName("Tessaro");
  std::unique_ptr<StationWindow> window;
  try {
    window = std::make_unique<StationWindow>(o);
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Tessaro", QString::fromLocal8Bit(e.what()));
    return 1;
  }
  // --call and --mode as the console station takes them.
  if (!o.call.empty() && !window->Core().SetCallsign(o.call, why)) {
    std::fprintf(stderr, "tessaro: --call %s: %s\n", o.call.c_str(), why.c_str());
    return 2;
  }
  if (!o.mode.empty() && !window->Core().SelectMode(std::string_view(o.mode))) {
    std::fprintf(stderr, "tessaro: unknown mode %s\n", o.mode.c_str());
    return 2;
  }
  // After the PTT path's own handlers: a first signal closes the window as
  // File > Exit does (an open box is closed, not waited for), a second one
  // ends the process at once.
  StopSignals::Install();
  QSocketNotifier stopNotifier(StopSignals::Fd(), QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&] {
    if (StopSignals::Take() != 0) window->StopOnSignal();
  });
  QObject::connect(window.get(), &StationWindow::closed, &app, &QApplication::quit, Qt::QueuedConnection);
  window->Show();
  app.exec();
  window->Shutdown();
  const StationExit result = window->ExitResult();
  window.reset();
  // As the console station: a run with device failures, or with audio lost on
  // the way to a playback file, ends with status 1.
  return (result.deviceFailures > 0 || !result.playbackFileComplete) ? 1 : 0;
}
