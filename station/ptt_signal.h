// Releasing PTT when the process is ended by SIGINT, SIGTERM or SIGHUP.
//
// A serial port is released inside the signal handler itself (one ioctl),
// and the process then ends as the signal asks. The outside driver cannot be
// reached from a handler, so a signal that arrives while it is keyed is only
// noted: the handler writes the signal number to a pipe whose read end the
// owner watches (NoticeFd); the owner then releases PTT and calls EndBySignal.
// A second signal before that ends the process at once.
#pragma once

#include "station/serial_line.h"

namespace PttSignal {

// Installs the handlers; idempotent. A signal that is ignored when this is
// first called (SIGHUP under nohup) stays ignored.
void Install();
// The transmitter is keyed through this serial port.
void ArmSerial(SerialSignalRelease release);
// The transmitter is keyed through the outside driver.
void ArmRig();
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
