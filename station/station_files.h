// Where the station keeps its files: the settings file, the receive log and
// the callbook folder; and where it finds the read-only files installed with
// it (the help page, the sample callbook).
#pragma once

#include <string>

struct StationFiles {
  std::string settingsDir;  // folder of the settings file
  std::string dataDir;      // folder of the receive log and Databases/
  std::string SettingsFile() const { return settingsDir + "/quorva.ini"; }
  std::string LogFile() const { return dataDir + "/mt63log.txt"; }
  // The operator's own callbook (dataDir/Databases/callbook.htm) when it
  // exists, else the sample installed with the program, else the operator's
  // path (where a callbook would go).
  std::string Callbook() const;
};

// The user's home folder: $HOME when set and not empty, else the user's entry
// in the password database; empty when neither is known.
std::string HomeFolder();

// The folder of the running executable, without a trailing "/"; empty when
// it cannot be found.
std::string ExecutableDir();

// Whether exeDir is a build folder's program folder (its parent holds the
// build's CMakeCache.txt).
bool IsBuildFolder(const std::string& exeDir);

// stationDir (the --station-dir option) when given; otherwise exeDir when a
// settings file already exists there (a portable folder) or it is a build
// folder; otherwise the per-user folders $XDG_CONFIG_HOME/Tessaro (settings)
// and $XDG_DATA_HOME/Tessaro (log, callbook), created when missing.
StationFiles ResolveStationFiles(const std::string& exeDir, const std::string& stationDir);

// A read-only file shipped with the program, by its path under the data
// folder ("help/help.html", "Databases/callbook.htm"): first beside the
// program (exeDir/relative: a build folder or a portable folder), then in the
// data folder of the installation the program runs from
// (exeDir/../share/tessaro), then in the data folder it was configured for.
// Empty when none of them holds it.
std::string FindSharedFile(const std::string& relative, const std::string& exeDir = ExecutableDir());

// The help page opened by ? > Help, or empty.
std::string HelpPage();
