// The console station: the whole station in a terminal, without a window.
// Standard input is typed into the transmit box, standard output shows the
// receive window's text as it grows, standard error the status panels.
#pragma once

#include <string>
#include <vector>

#include "app/station_run_options.h"

struct ConsoleOptions : StationRunOptions {
  bool help = false;
  std::string call;  // --call: the own callsign, set and saved
  std::string mode;  // --mode: the mode to start in
  bool quiet = false;  // --quiet: no status
  bool quitAtEnd = false;  // --quit-at-end: with --capture-file, ~quit once the recording is received
};

// One line of standard input as the console reads it.
enum class ConsoleCommandKind { Text, End, Stop, Mode, Reset, Cq, Ptt, Quit, Unknown };
struct ConsoleCommand {
  ConsoleCommandKind kind = ConsoleCommandKind::Text;
  std::string argument;  // Mode: the mode's name; Text: what is typed (without the line end)
};
// "~end", "~stop", "~mode NAME", "~reset", "~cq", "~ptt", "~quit"; "~~text"
// is the text "~text"; any other line starting with "~" is Unknown; the
// rest is Text.
ConsoleCommand ParseConsoleCommand(const std::string& line);

// Parses the arguments after the program name ("--console" included);
// false with a reason for an unknown option or a missing value.
bool ParseConsoleOptions(const std::vector<std::string>& args, ConsoleOptions& options, std::string& error);

// The usage text of `tessaro`.
const char* ConsoleHelp();

// Runs the console station until ~quit, the end of standard input, SIGINT
// or SIGTERM. Returns the process's exit status.
int RunConsoleStation(const ConsoleOptions& options);
