// `tessaro` with a window: the program's entry for the station window.
#pragma once

#include <string>

#include "app/console.h"

// Whether a display can take the window: a Wayland socket or an X server
// that accepts a connection, or a Qt platform named in QT_QPA_PLATFORM that
// needs none (offscreen). False with the reason in why.
bool DisplayAvailable(std::string& why);

// Opens the station window with the console station's options and runs it
// until File > Exit, the window's close button, or SIGINT, SIGTERM or SIGHUP
// (each of which closes the window as File > Exit does). Returns the exit
// status: 0; 1 when start-up failed (shown in a message box first); 3 when
// there is no display (one line on standard error, before any window code).
int RunStationWindow(const ConsoleOptions& options, int argc, char** argv);
