// Outside programs from the window: started without a shell, by the same
// splitting of a command line as QProcess::splitCommand, failures told to the
// status line, and ended when asked.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <csignal>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "app/window/qt_program_launcher.h"
#include "qt_app.h"

namespace {

TEST(OutsidePrograms, CommandLinesSplitAsQtSplitsThem) {
  const char* lines[] = {
      "pavucontrol --tab=3",
      "  logger   --station \"XY1 ABC\"  ",
      "prog \"\"\"quoted\"\"\" end",
      "a\"b c\"d e",
      "\"/opt/My Programs/psk\" -x",
      "tab\tseparated\targs",
      "",
      "   ",
      "echo \"unterminated quote",
  };
  for (const char* line : lines) {
    const QStringList qt = QProcess::splitCommand(QString::fromLatin1(line));
    std::vector<std::string> expected;
    for (const QString& w : qt) expected.push_back(w.toStdString());
    EXPECT_EQ(SplitCommandLine(line), expected) << "'" << line << "'";
  }
}

TEST(OutsidePrograms, StartsWithoutAShellAndEnds) {
  char pattern[] = "/tmp/tessaro-launch-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::vector<std::string> failures;
  QtProgramLauncher launcher([&](const std::string& text) { failures.push_back(text); }, 2000);
  std::string error;
  // A shell would expand the $HOME and the ";" would end the command.
  const int pid = launcher.Start({"sh", "-c", "echo \"$1\" > \"$2\"; exec sleep 30", "sh", "$HOME;x", dir + "/out"}, error);
  ASSERT_GT(pid, 0) << error;
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir + "/out") && std::filesystem::file_size(dir + "/out") > 0; }, 10000));
  std::ifstream in(dir + "/out");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "$HOME;x");
  EXPECT_TRUE(QtProgramLauncher::IsRunning(pid));
  // Apart from the station's process group: a Ctrl+C for the station does not reach it.
  EXPECT_NE(::getpgid(pid), ::getpgrp());
  launcher.End(pid);
  EXPECT_FALSE(QtProgramLauncher::IsRunning(pid));
  EXPECT_TRUE(failures.empty());

  // A program that does not exist: -1, and the reason for the status line.
  EXPECT_EQ(launcher.Start({dir + "/no-such-program", "--tab=3"}, error), -1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("Cannot start " + dir + "/no-such-program: ", 0), 0u) << failures[0];
  EXPECT_EQ(launcher.Start({}, error), -1);
  // An id it did not start is never signalled.
  launcher.End(1);
  std::filesystem::remove_all(dir);
}

}  // namespace
