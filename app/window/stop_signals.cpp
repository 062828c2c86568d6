/*
 * Turns the first stop signal into one byte on a non-blocking pipe, so that an event loop can
 * watch Fd and collect the signal's number with Take. Install keeps the handlers it replaces; a
 * signal after the first puts them back and raises itself again.
 */
#include "app/window/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int pipeFds[2] = {-1, -1};
struct sigaction previous[3];
bool installedHere[3] = {false, false, false};
volatile sig_atomic_t seen = 0;

void OnSignal(int signal) {
  const int savedErrno = errno;
  if (seen > 0) {
    for (int i = 0; i < 3; ++i)
      if (installedHere[i]) sigaction(kSignals[i], &previous[i], nullptr);
    // All three signals are blocked while this handler runs, so the raised one stays pending and
    // reaches the restored handler on return.
    raise(signal);
    errno = savedErrno;
    return;
  }
  seen = 1;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = write(pipeFds[1], &number, 1);
  errno = savedErrno;
}

}  // namespace

namespace StopSignals {

void Install() {
  if (pipeFds[0] >= 0) return;
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipeFds[0] = pipeFds[1] = -1;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &previous[i]);
    if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(kSignals[i], &action, nullptr);
    installedHere[i] = true;
  }
}

int Fd() { return pipeFds[0]; }

int Take() {
  unsigned char number = 0;
  if (pipeFds[0] >= 0 && read(pipeFds[0], &number, 1) == 1) return number;
  return 0;
}

}  // namespace StopSignals
