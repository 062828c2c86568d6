// One QApplication for a test program, on the offscreen platform unless the
// environment names another. Without a runtime folder in the environment Qt
// would make one in the temporary folder and leave it there: the program gets
// a private one, removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
      std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-runtime-XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr) {
        runtimeDir = pattern;
        qputenv("XDG_RUNTIME_DIR", runtimeDir.c_str());
      }
    }
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app.reset();
    if (runtimeDir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir, ignored);
    qunsetenv("XDG_RUNTIME_DIR");
  }
  std::unique_ptr<QApplication> app;
  std::string runtimeDir;
};

inline ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
