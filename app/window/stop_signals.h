// SIGINT, SIGTERM and SIGHUP as a request to close the station the normal
// way: the first one is written to a pipe that the front end watches, and
// the front end stops the transmission, releases PTT, saves the settings and
// ends. A second signal before the first was taken goes to the handlers that
// were installed before (the PTT release of station/ptt_signal.h, which
// drops a serial PTT line at once and ends the process).
#pragma once

namespace StopSignals {

// Installs the handlers once, after the PTT path installed its own; a
// signal ignored at that time (SIGHUP under nohup) stays ignored.
void Install();
// Readable once a signal has come in; -1 before Install.
int Fd();
// The signal that came in, or 0; does not block.
int Take();

}  // namespace StopSignals
