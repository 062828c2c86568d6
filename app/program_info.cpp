/*
 * Answers the informational command-line options by printing to standard output.
 * RunInformationOption tests them in a fixed order and the first match wins, so --show-files
 * together with --version prints the version alone. The helpers compare arguments by exact match,
 * and the paths come from the same resolver that StationCore uses.
 */
#include "app/program_info.h"

#include <cstdio>

#include "station/sound/device_list.h"
#include "station/station_files.h"

#ifndef TESSARO_VERSION
#define TESSARO_VERSION "unknown"
#endif

namespace {

bool Has(const std::vector<std::string>& args, const char* option) {
  for (const std::string& a : args)
    if (a == option) return true;
  return false;
}

std::string ValueOf(const std::vector<std::string>& args, const char* option) {
  // Stops one short of the end, so an option given last, with no value after it, yields an empty
  // string. Of duplicates the first counts.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return {};
}

void ShowFiles(const std::vector<std::string>& args) {
  const StationFiles files = ResolveStationFiles(ExecutableDir(), ValueOf(args, "--station-dir"));
  const std::string help = HelpPage();
  std::printf("settings:  %s\n", files.SettingsFile().c_str());
  std::printf("log:       %s\n", files.LogFile().c_str());
  std::printf("callbook:  %s\n", files.Callbook().c_str());
  const std::string icon = FindSharedFile("tessaro.svg");
  std::printf("help page: %s\n", help.empty() ? "(not installed)" : help.c_str());
  std::printf("icon:      %s\n", icon.empty() ? "(not installed)" : icon.c_str());
}

}  // namespace

const char* TessaroVersion() { return TESSARO_VERSION; }

bool RunInformationOption(const std::vector<std::string>& args, int& status) {
  if (Has(args, "--version")) {
    std::printf("tessaro %s\n", TessaroVersion());
    status = 0;
    return true;
  }
  if (Has(args, "--list-devices")) {
    const SoundDeviceList list = ListSoundDevices();
    std::fputs(FormatSoundDeviceList(list).c_str(), stdout);
    // The list is printed even when it carries an error; the exit status then tells a script that
    // the listing failed.
    status = list.error.empty() ? 0 : 1;
    return true;
  }
  if (Has(args, "--show-files")) {
    ShowFiles(args);
    status = 0;
    return true;
  }
  return false;
}

const char* InformationOptionsHelp() {
  return "  --list-devices           the sound devices by name, the defaults marked\n"
         "  --show-files             where the settings, log, callbook and help page are\n"
         "  --version                the program's version\n";
}
