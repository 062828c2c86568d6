// tessaro: the MT63 station.
#include <cstdio>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/program_info.h"
#include "app/window/window_main.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build checks the station for leaks at exit, hamlib's own
// excepted (station/hamlib_leak_suppressions.cpp). Sound-system plugins
// (ALSA's, JACK's, PulseAudio's) are loaded and unloaded while the program
// runs; once unloaded, what they still hold cannot be traced to any code and
// would be reported as unknown. Libraries are therefore never unloaded in
// this build: what they hold stays theirs, reachable and traceable.
extern "C" int dlclose(void*) { return 0; }
#endif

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
    std::fputs("\nWithout --console, tessaro opens the station window; the options above apply\n"
               "to it too (not --fast).\n",
               stdout);
    std::fputs(InformationOptionsHelp(), stdout);
    return 0;
  }
  // Without --console the same options open the station window.
  if (!console) return RunStationWindow(options, argc, argv);
  return RunConsoleStation(options);
}
