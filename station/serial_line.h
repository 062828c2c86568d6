// The serial port whose RTS and DTR lines key the transmitter.
#pragma once

#include <string>

// What the termination-signal handler needs to drop the lines of a keyed
// port: a descriptor and an async-signal-safe function that drops RTS and DTR
// on it.
struct SerialSignalRelease {
  int fd = -1;
  void (*drop)(int fd) = nullptr;
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Opens the device read-write and exclusively, without making it the
  // controlling terminal; drops RTS and DTR first thing, then sets 8N1 with
  // both lines still dropped. On failure returns false with the system's
  // reason in error, and the line stays closed.
  virtual bool Open(const std::string& path, std::string& error) = 0;
  // Asserts (true) or drops (false) RTS and DTR together. False when the
  // line is not open or the port refused.
  virtual bool SetLines(bool asserted) = 0;
  // Reads RTS and DTR back: asserted when both are up. False when the line
  // is not open or cannot tell.
  virtual bool ReadLines(bool& asserted) {
    (void)asserted;
    return false;
  }
  // Drops both lines, then closes. Nothing when not open.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual SerialSignalRelease SignalRelease() const = 0;
};

struct termios;

// The system calls PosixSerialLine makes on a port, so that a test can stand
// in for one (a real port is never opened in tests). The default is the
// system itself.
class SerialSystem {
 public:
  virtual ~SerialSystem() = default;
  virtual int Open(const char* path, int flags);
  // The modem-control and exclusive-use requests (TIOCMBIC, TIOCMBIS,
  // TIOCMGET with bits; TIOCEXCL with none).
  virtual int Ioctl(int fd, unsigned long request, int* bits);
  virtual int Lock(int fd);  // flock, exclusive, not waiting
  virtual int GetAttributes(int fd, termios* tio);
  virtual int SetAttributes(int fd, const termios* tio);
  virtual int Close(int fd);
  static SerialSystem& Real();
};

// A real port through POSIX termios and the modem-control ioctls.
//
// RTS and DTR are never raised by opening: Linux raises both lines when a
// port is opened, and when its speed changes from 0, unless its stored
// speed is 0. So the port is configured and left at speed 0 (no data ever
// crosses a PTT line; the lines are set by hand), and the first thing after
// the open is to drop them, for the first open of a port whose stored speed
// was not yet 0.
class PosixSerialLine : public SerialLine {
 public:
  explicit PosixSerialLine(SerialSystem& system = SerialSystem::Real()) : system_(system) {}
  ~PosixSerialLine() override { Close(); }
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  bool Open(const std::string& path, std::string& error) override;
  bool SetLines(bool asserted) override;
  bool ReadLines(bool& asserted) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  SerialSignalRelease SignalRelease() const override;

 private:
  SerialSystem& system_;
  int fd_ = -1;
};
