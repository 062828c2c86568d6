#include "station/ptt_signal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<int> serialFd{-1};
std::atomic<void (*)(int)> serialDrop{nullptr};
std::atomic<bool> rigKeyed{false};
std::atomic<bool> noticeSent{false};
std::atomic<bool> installed{false};
int noticePipe[2] = {-1, -1};
// Written before rigKeyed is set and read only while it is set.
RigSignalRelease rigRelease;
std::terminate_handler previousTerminate = nullptr;
// What handled each fatal signal before us (the default, or a sanitizer's
// reporter): it gets the signal once PTT is released.
struct sigaction previousFatal[std::size(kFatalSignals)];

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

// Async-signal-safe: sends the rig-control daemon's "set PTT off" command
// and waits (briefly) for its answer, so that it has acted before the
// process ends.
void ReleaseRigBySocket() {
  if (rigRelease.addressLength == 0) return;
  const auto* address = reinterpret_cast<const sockaddr*>(&rigRelease.address);
  int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  pollfd p{fd, POLLOUT, 0};
  if (connect(fd, address, rigRelease.addressLength) == 0 || (errno == EINPROGRESS && poll(&p, 1, 1000) == 1)) {
    static const char command[] = "T 0\n";
    if (write(fd, command, sizeof command - 1) == static_cast<ssize_t>(sizeof command - 1)) {
      p = {fd, POLLIN, 0};
      char answer[64];
      if (poll(&p, 1, 2000) == 1) {
        ssize_t ignored = read(fd, answer, sizeof answer);
        (void)ignored;
      }
    }
  }
  close(fd);
}

void DropSerial() {
  int fd = serialFd.load();
  void (*drop)(int) = serialDrop.load();
  if (fd >= 0 && drop) drop(fd);
}

void OnFatalSignal(int signal) {
  int savedErrno = errno;
  DropSerial();
  if (rigKeyed.exchange(false)) ReleaseRigBySocket();
  // The previous handler takes over: at once for a signal the program
  // raised itself (SA_NODEFER), or when the faulting instruction runs again.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == signal) sigaction(signal, &previousFatal[i], nullptr);
  raise(signal);
  errno = savedErrno;
}

void OnTerminate() {
  DropSerial();
  if (rigKeyed.exchange(false)) {
    // The daemon's own command where there is one: it does not depend on
    // the state of the library that may have failed; else the library.
    if (rigRelease.addressLength > 0) {
      ReleaseRigBySocket();
    } else if (rigRelease.release) {
      try {
        rigRelease.release(rigRelease.context);
      } catch (...) {
      }
    }
  }
  serialFd.store(-1);
  if (previousTerminate) previousTerminate();
  std::abort();
}

void OnSignal(int signal) {
  int savedErrno = errno;
  DropSerial();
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
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    sigaction(kFatalSignals[i], &action, &previousFatal[i]);
  }
  previousTerminate = std::set_terminate(&OnTerminate);
}

void ArmSerial(SerialSignalRelease release) {
  // Function first, then descriptor: the handler acts only on both.
  serialDrop.store(release.drop);
  serialFd.store(release.fd);
}

void ArmRig(const RigSignalRelease& release) {
  rigKeyed.store(false);
  rigRelease = release;
  rigKeyed.store(true);
}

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
