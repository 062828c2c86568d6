/*
 * Decides which folders hold the station's settings, log and callbook, and finds the read-only
 * files installed with the program. ResolveStationFiles tries an explicit folder, then the
 * program's own, then the per-user ones, and creates folders only in that last case.
 * FindSharedFile searches separately, and Callbook turns to it when the operator has no callbook
 * of their own.
 */
#include "station/station_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Set by the build for this file: the data folder relative to the program
// folder, and as configured.
#ifndef TESSARO_DATA_FROM_BIN
#define TESSARO_DATA_FROM_BIN "../share/tessaro"
#endif
#ifndef TESSARO_DATA_DIR
#define TESSARO_DATA_DIR "/usr/local/share/tessaro"
#endif

namespace {

// The /tmp fallback keeps the per-user paths absolute when no home folder is known.
std::string Home() {
  const std::string home = HomeFolder();
  return home.empty() ? "/tmp" : home;
}

std::string XdgDir(const char* variable, const char* fallbackUnderHome) {
  const char* value = std::getenv(variable);
  // The XDG rules ignore relative paths.
  if (value && value[0] == '/') return value;
  return Home() + fallbackUnderHome;
}

void MakeFolders(const std::string& path) {
  // Starting at 1 skips the leading "/". For "/a/b" this makes "/a", then "/a/b". Results are
  // ignored because mkdir also fails on a folder that already exists.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') ::mkdir(path.substr(0, at).c_str(), 0700);
  }
}

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts, while a folder does not.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path without "..", ".", or symbolic links; the path itself when that fails.
std::string Canonical(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free below.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace

std::string StationFiles::Callbook() const {
  const std::string own = dataDir + "/Databases/callbook.htm";
  if (IsFile(own)) return own;
  const std::string shipped = FindSharedFile("Databases/callbook.htm");
  return shipped.empty() ? own : shipped;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string ExecutableDir() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // A program directly in the root has its only slash at 0; an empty result there would read as
  // "not found".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsBuildFolder(const std::string& exeDir) { return !exeDir.empty() && IsFile(exeDir + "/../CMakeCache.txt"); }

StationFiles ResolveStationFiles(const std::string& exeDir, const std::string& stationDir) {
  if (!stationDir.empty()) {
    std::string dir = WithoutTrailingSlash(stationDir);
    return StationFiles{dir, dir};
  }
  if (!exeDir.empty() && (IsFile(exeDir + "/quorva.ini") || IsBuildFolder(exeDir))) {
    std::string dir = WithoutTrailingSlash(exeDir);
    return StationFiles{dir, dir};
  }
  StationFiles files{XdgDir("XDG_CONFIG_HOME", "/.config") + "/Tessaro",
                     XdgDir("XDG_DATA_HOME", "/.local/share") + "/Tessaro"};
  MakeFolders(files.settingsDir);
  MakeFolders(files.dataDir);
  return files;
}

std::string FindSharedFile(const std::string& relative, const std::string& exeDir) {
  if (!exeDir.empty()) {
    if (IsFile(exeDir + "/" + relative)) return exeDir + "/" + relative;
    // The macro must be a string literal, since it is joined to its neighbours at compile time.
    const std::string installed = exeDir + "/" TESSARO_DATA_FROM_BIN "/" + relative;
    // Without links on the way, "/usr/bin/../share/tessaro/help/help.html" becomes
    // "/usr/share/tessaro/help/help.html".
    if (IsFile(installed)) return Canonical(installed);
  }
  const std::string configured = std::string(TESSARO_DATA_DIR) + "/" + relative;
  return IsFile(configured) ? configured : std::string();
}

// The default argument looks up the executable's folder again at each call.
std::string HelpPage() { return FindSharedFile("help/help.html"); }
