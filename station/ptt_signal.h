// Releasing PTT when the process is ended by SIGINT, SIGTERM or SIGHUP, by a
// fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) or by
// std::terminate.
//
// A serial port is released inside the signal handler itself (one ioctl),
// and the process then ends as the signal asks. The outside driver cannot be
// reached from a handler, so a signal that arrives while it is keyed is only
// noted: the handler writes the signal number to a pipe whose read end the
// owner watches (NoticeFd); the owner then releases PTT and calls EndBySignal.
// A second signal before that ends the process at once.
//
// A fatal signal cannot wait for the owner: its handler drops a serial
// port's lines and, when the driver is a rig-control daemon on the network,
// sends it the release command itself over a socket of its own (system
// calls only); then the process ends by the signal. std::terminate does the
// same for a network daemon, and otherwise calls the owner's release
// function (it runs in an ordinary context), then lets the process end as it
// would have.
#pragma once

#include <sys/socket.h>

#include "station/serial_line.h"

// What the handlers need to release the outside driver.
struct RigSignalRelease {
  void (*release)(void* context) = nullptr;  // for std::terminate
  void* context = nullptr;
  sockaddr_storage address{};  // a rig-control daemon's address, for the fatal signals
  socklen_t addressLength = 0;  // 0: none (not a network driver)
};

namespace PttSignal {

// Installs the handlers; idempotent. A signal that is ignored when this is
// first called (SIGHUP under nohup) stays ignored.
void Install();
// The transmitter is keyed through this serial port.
void ArmSerial(SerialSignalRelease release);
// The transmitter is keyed through the outside driver.
void ArmRig(const RigSignalRelease& release);
// The transmitter is released.
void Disarm();
// Read end of the notice pipe: readable once a signal came in while the
// outside driver was keyed. -1 before Install.
int NoticeFd();
// The signal noted and not yet taken, or 0; does not block.
int TakePendingSignal();
// Ends the process as the signal would have.
[[noreturn]] void EndBySignal(int signal);

}  // namespace PttSignal
