#include "station/serial_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kPttLines = TIOCM_RTS | TIOCM_DTR;

// Async-signal-safe: one system call.
void DropLines(int fd) {
  int bits = kPttLines;
  ::ioctl(fd, TIOCMBIC, &bits);
}

}  // namespace

int SerialSystem::Open(const char* path, int flags) { return ::open(path, flags); }
int SerialSystem::Ioctl(int fd, unsigned long request, int* bits) { return ::ioctl(fd, request, bits); }
int SerialSystem::Lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }
int SerialSystem::GetAttributes(int fd, termios* tio) { return ::tcgetattr(fd, tio); }
int SerialSystem::SetAttributes(int fd, const termios* tio) { return ::tcsetattr(fd, TCSANOW, tio); }
int SerialSystem::Close(int fd) { return ::close(fd); }

SerialSystem& SerialSystem::Real() {
  static SerialSystem system;
  return system;
}

bool PosixSerialLine::Open(const std::string& path, std::string& error) {
  Close();
  // Non-blocking, so that the open does not wait for a carrier that a PTT
  // interface never gives; the line is never read or written.
  int fd = system_.Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  auto fail = [&](std::string reason) {
    int bits = kPttLines;
    system_.Ioctl(fd, TIOCMBIC, &bits);
    system_.Close(fd);
    error = std::move(reason);
    return false;
  };
  // The radio must not key now: the lines go down before anything else.
  int bits = kPttLines;
  if (system_.Ioctl(fd, TIOCMBIC, &bits) != 0) {
    int err = errno;
    return fail(err == ENOTTY || err == EINVAL ? std::string("not a serial port") : std::strerror(err));
  }
  if (system_.Lock(fd) != 0) {
    int err = errno;
    return fail(err == EWOULDBLOCK ? std::string("in use by another program") : std::strerror(err));
  }
  if (system_.Ioctl(fd, TIOCEXCL, nullptr) != 0) {
    int err = errno;
    return fail(std::strerror(err));
  }
  termios tio {};
  if (system_.GetAttributes(fd, &tio) != 0) {
    int err = errno;
    return fail(std::strerror(err));
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
  // Speed 0: changing to any other speed would raise both lines, and a port
  // left at 0 keeps them down at its next open.
  cfsetispeed(&tio, B0);
  cfsetospeed(&tio, B0);
  if (system_.SetAttributes(fd, &tio) != 0) {
    int err = errno;
    return fail(std::strerror(err));
  }
  fd_ = fd;
  return true;
}

bool PosixSerialLine::SetLines(bool asserted) {
  if (fd_ < 0) return false;
  int bits = kPttLines;
  return system_.Ioctl(fd_, asserted ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool PosixSerialLine::ReadLines(bool& asserted) {
  int bits = 0;
  if (fd_ < 0 || system_.Ioctl(fd_, TIOCMGET, &bits) != 0) return false;
  asserted = (bits & kPttLines) == kPttLines;
  return true;
}

void PosixSerialLine::Close() {
  if (fd_ < 0) return;
  int bits = kPttLines;
  system_.Ioctl(fd_, TIOCMBIC, &bits);
  system_.Close(fd_);
  fd_ = -1;
}

SerialSignalRelease PosixSerialLine::SignalRelease() const { return SerialSignalRelease{fd_, &DropLines}; }
