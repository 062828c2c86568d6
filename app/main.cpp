// tessaro: the MT63 station.
#include <cstdio>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/program_info.h"

// Sound-system plugins that are loaded and unloaded while the program runs
// (ALSA, JACK, PulseAudio) leave allocations the leak checker cannot trace to
// any code; leak checking is left to the test programs.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (int status = 0; RunInformationOption(args, status)) return status;
  ConsoleOptions options;
  std::string error;
  bool console = false;
  for (const std::string& a : args) console = console || a == "--console";
  if (!ParseConsoleOptions(args, options, error)) {
    std::fprintf(stderr, "tessaro: %s\n%s", error.c_str(), ConsoleHelp());
    return 2;
  }
  if (options.help) {
    std::fputs(ConsoleHelp(), stdout);
    std::fputs(InformationOptionsHelp(), stdout);
    return 0;
  }
  if (!console) {
    std::fprintf(stderr, "tessaro: this build has no window; run the station with --console\n%s",
                 ConsoleHelp());
    return 2;
  }
  return RunConsoleStation(options);
}
