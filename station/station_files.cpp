#include "station/station_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string XdgDir(const char* variable, const char* fallbackUnderHome) {
  const char* value = std::getenv(variable);
  // The XDG rules ignore relative paths.
  if (value && value[0] == '/') return value;
  return Home() + fallbackUnderHome;
}

void MakeFolders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') ::mkdir(path.substr(0, at).c_str(), 0700);
  }
}

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

std::string ExecutableDir() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FolderIsWritable(const std::string& dir) {
  if (dir.empty()) return false;
  std::string probe = dir + "/.tessaro-write-probe." + std::to_string(::getpid());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

StationFiles ResolveStationFiles(const std::string& exeDir, const std::string& stationDir) {
  if (!stationDir.empty()) {
    std::string dir = WithoutTrailingSlash(stationDir);
    return StationFiles{dir, dir};
  }
  if (FolderIsWritable(exeDir)) {
    std::string dir = WithoutTrailingSlash(exeDir);
    return StationFiles{dir, dir};
  }
  StationFiles files{XdgDir("XDG_CONFIG_HOME", "/.config") + "/Tessaro",
                     XdgDir("XDG_DATA_HOME", "/.local/share") + "/Tessaro"};
  MakeFolders(files.settingsDir);
  MakeFolders(files.dataDir);
  return files;
}
