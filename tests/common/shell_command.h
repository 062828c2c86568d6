// Running a command line through the shell in tests (its exit status and
// standard output), and the files it reads: temporary paths named for this
// process, float WAV files.
#pragma once

#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct Result {
  int status = -1;
  std::string out;
};

inline Result RunCommand(const std::string& command) {
  Result r;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A folder of this process's own (other builds run the same test at the
// same time), removed with its files when the process ends; kept when a test
// failed, to look at.
class ProcessTempFolder {
 public:
  static const std::string& Path() {
    static ProcessTempFolder folder;
    return folder.path_;
  }

 private:
  ProcessTempFolder() {
    std::string pattern = std::string(::testing::TempDir()) + "tessaro-test-" + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern + "/";
      owned_ = true;
    } else {
      path_ = std::string(::testing::TempDir()) + std::to_string(::getpid()) + "-";
    }
  }
  ~ProcessTempFolder() {
    if (!owned_ || ::testing::UnitTest::GetInstance()->Failed()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path_;
  bool owned_ = false;
};

inline std::string TempPath(const std::string& name) { return ProcessTempFolder::Path() + name; }

// Writes frames of `channels` interleaved float samples.
inline void WriteFloatWav(const std::string& path, const std::vector<float>& interleaved, int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
  sf_close(f);
}
