// The station's settings keys, registered with the settings store in the
// order the settings file lists them.
#pragma once

#include <string>

#include "station/options.h"
#include "station/ptt.h"
#include "app/station_settings.h"

// The outside PTT driver's program and its start and end switches.
struct PttDriverSettings {
  std::string program;  // TORVALProgram
  bool load = false;    // LoadTORVAL
  bool close = false;   // CloseTORVAL
};

// The longest callsign the station sends in its identification line.
inline constexpr std::size_t kMaxCallSignLength = 32;

// Registers the 44 station keys, then this platform's own (CaptureDevice,
// PlaybackDevice, Com1Device..Com4Device, RigModel, RigPort), each bound to
// its variable in settings, in ptt (the driver's three) or in driver.
// PTTPort must be 0 to 5 and CallSign at most kMaxCallSignLength characters;
// other values keep the default.
void RegisterStationOptions(Options& options, StationSettings& settings, PTTClass& ptt);
void RegisterStationOptions(Options& options, StationSettings& settings, PttDriverSettings& driver);

// Start folder of the send-file dialog on a first start: the user's desktop
// folder (XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop) when it exists,
// otherwise the home folder.
std::string DefaultSendFileFolder();
