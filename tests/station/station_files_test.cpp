/*
 * Checks where the program keeps its settings and log, where it finds shared files and which
 * callbook it takes. Each test builds a throwaway tree, lays down the files that steer the choice,
 * then compares the full paths returned. Environment variables steer the per-user folders, so they
 * are set before anything is resolved.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "station/station_files.h"
#include "tests/station/temp_dir.h"
#include "tests/env_scope.h"

namespace {

namespace fs = std::filesystem;

// Where the files go for each kind of program folder.
TEST(StationFiles, BesideTheProgramOnlyForAPortableOrBuildFolder) {
  TempDir dir;
  // Both variables hold for the whole loop, so cases that fall back to the per-user folders create
  // them here and not in the home of whoever runs the tests.
  EnvScope config("XDG_CONFIG_HOME", dir.File("cfg"));
  EnvScope data("XDG_DATA_HOME", dir.File("share"));

  // Paths are under each case's own folder; "" stands for the per-user folders.
  struct Case {
    const char* what;
    const char* exeDir;
    const char* present;  // a file that exists before the start
    const char* option;   // --station-dir
    const char* expected;
  };
  // The two build cases differ in where CMakeCache.txt lies: in the parent of the program's folder
  // it selects build/bin, in the program's folder itself it does not count.
  const Case cases[] = {
      {"installed, writable folder", "usr/bin", nullptr, "", ""},
      {"portable folder", "portable", "portable/quorva.ini", "", "portable"},
      {"build folder", "build/bin", "build/CMakeCache.txt", "", "build/bin"},
      {"build folder's cache elsewhere", "build/bin", "build/bin/CMakeCache.txt", "", ""},
      {"--station-dir wins", "portable", "portable/quorva.ini", "station/", "station"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh root for each case keeps one case's marker file from steering the next.
    TempDir root;
    const std::string exeDir = root.File(c.exeDir);
    fs::create_directories(exeDir);
    if (c.present) TempDir::Write(root.File(c.present), "CallSign=XY1ABC\r\n");
    const std::string option = *c.option ? root.File(c.option) : "";

    const StationFiles files = ResolveStationFiles(exeDir, option);
    // A chosen station folder holds both settings and data; the per-user case splits them between
    // two folders.
    if (*c.expected) {
      EXPECT_EQ(files.settingsDir, root.File(c.expected));
      EXPECT_EQ(files.dataDir, root.File(c.expected));
    } else {
      EXPECT_EQ(files.settingsDir, dir.File("cfg/Tessaro"));
      EXPECT_EQ(files.dataDir, dir.File("share/Tessaro"));
      EXPECT_TRUE(fs::is_directory(files.settingsDir)) << "the per-user folders are created";
      EXPECT_TRUE(fs::is_directory(files.dataDir));
    }
    EXPECT_EQ(files.SettingsFile(), files.settingsDir + "/quorva.ini");
    EXPECT_EQ(files.LogFile(), files.dataDir + "/mt63log.txt");
    EXPECT_FALSE(fs::exists(exeDir + "/.tessaro-write-probe")) << "nothing is written beside the program";
  }
}

TEST(StationFiles, UserFoldersFollowHomeWithoutXdgVariables) {
  TempDir dir;
  EnvScope home("HOME", dir.path());
  EnvScope config("XDG_CONFIG_HOME", "relative/ignored");
  ::unsetenv("XDG_DATA_HOME");
  const StationFiles files = ResolveStationFiles(dir.File("bin"), "");
  EXPECT_EQ(files.SettingsFile(), dir.File(".config/Tessaro/quorva.ini"));
  EXPECT_EQ(files.LogFile(), dir.File(".local/share/Tessaro/mt63log.txt"));
}

TEST(StationFiles, SharedFilesBesideTheProgramThenInTheInstallationsDataFolder) {
  TempDir dir;
  const std::string bin = dir.File("usr/bin");
  fs::create_directories(bin);
  const std::string name = "help/tessaro-test-page.html";
  EXPECT_EQ(FindSharedFile(name, bin), "");

  fs::create_directories(dir.File("usr/share/tessaro/help"));
  TempDir::Write(dir.File("usr/share/tessaro/") + name, "installed");
  // The expected path is canonical, so a result that still held ".." or a symbolic link would not
  // match.
  EXPECT_EQ(FindSharedFile(name, bin), fs::canonical(dir.File("usr/share/tessaro/") + name).string());

  // The installed copy stays in place, so this shows which one wins when both exist.
  fs::create_directories(bin + "/help");
  TempDir::Write(bin + "/" + name, "beside");
  EXPECT_EQ(FindSharedFile(name, bin), bin + "/" + name);
}

TEST(StationFiles, TheOperatorsCallbookBeforeTheSample) {
  TempDir dir;
  const StationFiles files{dir.path(), dir.path()};
  fs::create_directories(dir.File("Databases"));
  TempDir::Write(dir.File("Databases/callbook.htm"), "XY1ABC  Some One\n");
  EXPECT_EQ(files.Callbook(), dir.File("Databases/callbook.htm"));
  EXPECT_FALSE(ExecutableDir().empty());
  // The test looks for its own binary, so this holds only while that is named station_files_tests.
  EXPECT_TRUE(fs::is_regular_file(ExecutableDir() + "/station_files_tests"));
}

}  // namespace
