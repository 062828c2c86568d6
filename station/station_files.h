// Where the station keeps its files: the settings file, the receive log and
// the callbook folder.
#pragma once

#include <string>

struct StationFiles {
  std::string settingsDir;  // folder of the settings file
  std::string dataDir;      // folder of the receive log and Databases/
  std::string SettingsFile() const { return settingsDir + "/quorva.ini"; }
  std::string LogFile() const { return dataDir + "/mt63log.txt"; }
};

// The folder of the running executable, without a trailing "/"; empty when
// it cannot be found.
std::string ExecutableDir();

// Whether files can be created in dir (tried, not guessed from permissions).
bool FolderIsWritable(const std::string& dir);

// stationDir (the --station-dir option) when given; otherwise exeDir when it
// is writable (a build tree or a portable install); otherwise the per-user
// folders $XDG_CONFIG_HOME/Tessaro (settings) and $XDG_DATA_HOME/Tessaro
// (log, callbook), created when missing.
StationFiles ResolveStationFiles(const std::string& exeDir, const std::string& stationDir);
