#include "station/ptt_signal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> serialFd{-1};
std::atomic<void (*)(int)> serialDrop{nullptr};
std::atomic<bool> rigKeyed{false};
std::atomic<bool> noticeSent{false};
std::atomic<bool> installed{false};
int noticePipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<void (*)(int)>::is_always_lock_free);

void DieBy(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Still blocked while the handler runs; delivered, with its default
  // action, as soon as the handler returns.
  raise(signal);
}

void OnSignal(int signal) {
  int savedErrno = errno;
  int fd = serialFd.load();
  void (*drop)(int) = serialDrop.load();
  if (fd >= 0 && drop) drop(fd);
  if (rigKeyed.load() && !noticeSent.exchange(true)) {
    unsigned char number = static_cast<unsigned char>(signal);
    ssize_t ignored = write(noticePipe[1], &number, 1);
    (void)ignored;
    errno = savedErrno;
    return;
  }
  DieBy(signal);
  errno = savedErrno;
}

}  // namespace

namespace PttSignal {

void Install() {
  if (installed.exchange(true)) return;
  if (pipe2(noticePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    noticePipe[0] = noticePipe[1] = -1;
  }
  for (int signal : kSignals) {
    struct sigaction previous {};
    sigaction(signal, nullptr, &previous);
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
}

void ArmSerial(SerialSignalRelease release) {
  // Function first, then descriptor: the handler acts only on both.
  serialDrop.store(release.drop);
  serialFd.store(release.fd);
}

void ArmRig() { rigKeyed.store(true); }

void Disarm() {
  serialFd.store(-1);
  serialDrop.store(nullptr);
  rigKeyed.store(false);
}

int NoticeFd() { return noticePipe[0]; }

int TakePendingSignal() {
  if (noticePipe[0] < 0) return 0;
  unsigned char number = 0;
  if (read(noticePipe[0], &number, 1) == 1) return number;
  return 0;
}

void EndBySignal(int signal) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  DieBy(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // The default action of these signals ends the process; should it be
  // blocked by the caller, end anyway with the shell's convention.
  _exit(128 + signal);
}

}  // namespace PttSignal
