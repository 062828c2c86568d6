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

bool PosixSerialLine::Open(const std::string& path, std::string& error) {
  Close();
  // Non-blocking, so that the open does not wait for a carrier that a PTT
  // interface never gives; the line is never read or written.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // Opening a port may raise DTR and RTS; the radio must not key now.
  int bits = kPttLines;
  if (::ioctl(fd, TIOCMBIC, &bits) != 0) {
    int err = errno;
    ::close(fd);
    error = err == ENOTTY || err == EINVAL ? std::string("not a serial port") : std::strerror(err);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    error = err == EWOULDBLOCK ? std::string("in use by another program") : std::strerror(err);
    return false;
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    int err = errno;
    ::close(fd);
    error = std::strerror(err);
    return false;
  }
  termios tio {};
  if (::tcgetattr(fd, &tio) != 0) {
    int err = errno;
    ::close(fd);
    error = std::strerror(err);
    return false;
  }
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
  cfsetispeed(&tio, B1200);
  cfsetospeed(&tio, B1200);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    int err = errno;
    DropLines(fd);
    ::close(fd);
    error = std::strerror(err);
    return false;
  }
  // Leaving speed 0 raises both lines on some drivers; drop them again.
  DropLines(fd);
  fd_ = fd;
  return true;
}

bool PosixSerialLine::SetLines(bool asserted) {
  if (fd_ < 0) return false;
  int bits = kPttLines;
  return ::ioctl(fd_, asserted ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

void PosixSerialLine::Close() {
  if (fd_ < 0) return;
  DropLines(fd_);
  ::close(fd_);
  fd_ = -1;
}

SerialSignalRelease PosixSerialLine::SignalRelease() const { return SerialSignalRelease{fd_, &DropLines}; }
