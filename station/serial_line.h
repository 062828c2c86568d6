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
  // controlling terminal; drops RTS and DTR first thing, then sets 1200 baud
  // 8N1 with both lines still dropped. On failure returns false with the
  // system's reason in error, and the line stays closed.
  virtual bool Open(const std::string& path, std::string& error) = 0;
  // Asserts (true) or drops (false) RTS and DTR together. False when the
  // line is not open or the port refused.
  virtual bool SetLines(bool asserted) = 0;
  // Drops both lines, then closes. Nothing when not open.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual SerialSignalRelease SignalRelease() const = 0;
};

// A real port through POSIX termios and the modem-control ioctls.
class PosixSerialLine : public SerialLine {
 public:
  PosixSerialLine() = default;
  ~PosixSerialLine() override { Close(); }
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  bool Open(const std::string& path, std::string& error) override;
  bool SetLines(bool asserted) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  SerialSignalRelease SignalRelease() const override;

 private:
  int fd_ = -1;
};
