// The console station: the whole station in a terminal, without a window.
// Standard input is typed into the transmit box, standard output shows the
// receive window's text as it grows, standard error the status panels.
#pragma once

#include <string>
#include <vector>

struct ConsoleOptions {
  std::string stationDir;      // --station-dir: settings and log
  std::string captureDevice;   // --capture-device (overrides the setting for this run)
  std::string playbackDevice;  // --playback-device
  std::string captureFile;     // --capture-file: receive from a recording
  std::string playbackFile;    // --playback-file: transmit into a WAV file
  bool fastFiles = false;      // --fast: file devices as fast as the station goes
  bool help = false;
};

// Parses the arguments after the program name ("--console" included);
// false with a reason for an unknown option or a missing value.
bool ParseConsoleOptions(const std::vector<std::string>& args, ConsoleOptions& options, std::string& error);

// The usage text of `tessaro`.
const char* ConsoleHelp();

// Runs the console station until ~quit, the end of standard input, SIGINT
// or SIGTERM. Returns the process's exit status.
int RunConsoleStation(const ConsoleOptions& options);
