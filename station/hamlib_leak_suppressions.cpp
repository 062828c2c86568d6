// Linked into every program that can reach hamlib (the station and the tests
// of its outside PTT driver); not part of any library, so that each program
// that needs it names it (tessaro_hamlib_leak_suppressions in CMake).
//
// hamlib 4.5 leaks two small blocks on every rig_open after the first in a
// process (a driver that went away and is reached again, a new port chosen
// in Preferences). Those blocks are the library's; the leak checker is told
// to pass over allocations made by hamlib's code and nothing else, so that a
// leak of the station's own is still reported.
//
// The station window's Qt opens a D-Bus connection for the desktop's theme
// and accessibility services on X11; libdbus keeps a block of it to the end
// of the process. Passed over the same way, libdbus's own allocations only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhamlib.so\nleak:libdbus-1.so\n"; }
