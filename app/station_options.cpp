/*
 * Binds the settings keys to the variables that hold them, each with a type and a default, and
 * turns the stored receiver names into receiver options. Both public registration calls share one
 * table builder and differ only in where the outside driver's three values live. The table's order
 * is the order of registration, so moving an entry moves its key. The send folder's default is
 * looked up on disk each time the table is built.
 */
#include "app/station_options.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "station/station_files.h"

namespace {

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// does not.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The desktop entry of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Desktop".
std::string ConfiguredDesktop(const std::string& home) {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset and falls back to .config under home.
  std::string file = (configHome && *configHome ? std::string(configHome) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    // The key must be the first thing after the indentation, which also passes over lines
    // commented out with "#".
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With home "/home/ann", "$HOME/Desktop" becomes "/home/ann/Desktop".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // A relative or empty value is passed over and the search goes on, so the first absolute path
    // wins.
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

}  // namespace

std::string DefaultSendFileFolder() {
  std::string home = HomeFolder();
  if (home.empty()) home = "/";
  std::string desktop = ConfiguredDesktop(home);
  // A configured desktop that does not exist falls through to the next choice; an empty result
  // fails this test too.
  if (IsFolder(desktop)) return desktop;
  if (IsFolder(home + "/Desktop")) return home + "/Desktop";
  return home;
}

namespace {

// One settings key: its name, type, first-start default and variable.
struct Entry {
  std::string name;
  OptionType type;
  std::string defaultValue;
  OptionTarget target;
};

void Register(Options& options, StationSettings& s, std::string& driverProgram, bool& loadDriver,
              bool& closeDriver) {
  using enum OptionType;
  // The targets are addresses inside the settings and the driver's variables, so those objects
  // must stay in place as long as the store uses them.
  std::vector<Entry> entries = {
      {"CallSign", Text, "QUORVA", &s.callSign},
      {"SendFileFolder", Text, DefaultSendFileFolder(), &s.sendFileFolder},
      {"LogProgram", Text, "", &s.logProgram},
      {"MixerProgram", Text, "pavucontrol", &s.mixerProgram},
      {"PSK31Program", Text, "", &s.psk31Program},
      {"Integration", Integer, "32", &s.integration},
      {"PTTPort", Integer, "0", &s.pttPort},
      {"BeepPTT", OnOff, "off", &s.beepPTT},
      {"TORVALProgram", Text, "", &driverProgram},
      {"LoadTORVAL", OnOff, "off", &loadDriver},
      {"CloseTORVAL", OnOff, "off", &closeDriver},
      {"WindowTop", Integer, "0", &s.windowTop},
      {"WindowLeft", Integer, "0", &s.windowLeft},
      {"WindowWidth", Integer, "0", &s.windowWidth},
      {"WindowHeight", Integer, "0", &s.windowHeight},
      {"WindowMaximized", OnOff, "on", &s.windowMaximized},
  };
  // Buttons count from 1, so element 0 of both arrays has no key. Label and text alternate:
  // Button1Label, Button1Text, Button2Label.
  for (int n = 1; n <= 12; ++n) {
    entries.push_back({"Button" + std::to_string(n) + "Label", Text, "", &s.ButtonLabel[n]});
    entries.push_back({"Button" + std::to_string(n) + "Text", Text, "", &s.ButtonText[n]});
  }
  entries.insert(entries.end(), {
      {"RXFontName", Text, "Arial", &s.rxFontName},
      {"RXFontSize", Integer, "10", &s.rxFontSize},
      {"TXFontName", Text, "Arial", &s.txFontName},
      {"TXFontSize", Integer, "10", &s.txFontSize},
      // The 44 station keys end here; this platform's own follow.
      {"CaptureDevice", Text, "", &s.captureDevice},
      {"PlaybackDevice", Text, "", &s.playbackDevice},
  });
  // Ports count from 1 but the system's devices from 0: Com1Device defaults to /dev/ttyS0,
  // Com4Device to /dev/ttyS3.
  for (int n = 1; n <= 4; ++n) {
    entries.push_back(
        {"Com" + std::to_string(n) + "Device", Text, "/dev/ttyS" + std::to_string(n - 1), &s.comDevice[n]});
  }
  entries.insert(entries.end(), {
      {"RigModel", Integer, "2", &s.rigModel},
      {"RigPort", Text, "127.0.0.1:4532", &s.rigPort},
      {"TxTimeoutSeconds", Integer, "600", &s.txTimeoutSeconds},
      {"TxWhenPttFails", OnOff, "off", &s.txWhenPttFails},
      {"Demodulator", Text, "deep", &s.demodulator},
      {"Synchronizer", Text, "holding", &s.synchronizer},
  });
  for (const Entry& e : entries) options.Add(e.name, e.type, e.defaultValue, e.target);

  // What a hand-edited file may give; outside it the default holds.
  options.LimitRange("PTTPort", 0, 5);
  // At most one day, 86400 seconds; 0 stays allowed because it means no limit.
  options.LimitRange("TxTimeoutSeconds", 0, 24 * 3600);
  options.LimitLength("CallSign", kMaxCallSignLength);
}

}  // namespace

MT63rxOptions ReceiverOptions(const StationSettings& settings) {
  MT63rxOptions rx;
  // An unknown name is replaced here, so a misspelt setting still gives a working receiver.
  if (!ParseRxDemodulator(settings.demodulator.c_str(), rx.demodulator)) rx.demodulator = RxDemodulator::kDeep;
  if (!ParseRxSynchronizer(settings.synchronizer.c_str(), rx.synchronizer))
    rx.synchronizer = RxSynchronizerKind::kHolding;
  return rx;
}

// For a station with a PTT controller, which keeps the driver's three values in its own fields.
void RegisterStationOptions(Options& options, StationSettings& settings, PTTClass& ptt) {
  Register(options, settings, ptt.driverProgram, ptt.loadDriver, ptt.closeDriver);
}

void RegisterStationOptions(Options& options, StationSettings& settings, PttDriverSettings& driver) {
  Register(options, settings, driver.program, driver.load, driver.close);
}
