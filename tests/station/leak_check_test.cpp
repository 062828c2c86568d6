// The leak checker and hamlib: every outside-driver path the station can
// reach (driver gone and back, failed connections) ends without a leak
// report, while a leak of the program's own is still reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/station/temp_dir.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string err;
};

Outcome RunProbe(const char* argument) {
  TempDir dir;
  const std::string errFile = dir.File("err.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string bin = PROBE_BIN, arg = argument;
  char* argv[] = {bin.data(), arg.data(), nullptr};
  Outcome out;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) out.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  out.err = TempDir::Read(errFile);
  return out;
}

TEST(LeakCheck, HamlibsOwnLeaksAreSuppressedAndOnlyThose) {
#if !defined(TESSARO_SANITIZE)
  GTEST_SKIP() << "needs the sanitizer build";
#endif
  const Outcome clean = RunProbe("hamlib");
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.err.find("LeakSanitizer"), std::string::npos) << clean.err;

  const Outcome ours = RunProbe("ours");
  EXPECT_NE(ours.status, 0) << ours.err;
  EXPECT_NE(ours.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << ours.err;
  EXPECT_NE(ours.err.find("28 byte(s) leaked in 1 allocation(s)"), std::string::npos) << ours.err;
}

}  // namespace
