// Send File: line ends, the size question with its sending time, the folder
// setting, and files that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fakes.h"
#include "terminal/file_send.h"

namespace {

// CR LF counts as one line end, while a lone CR or a lone LF is an end of its own, so "a\n\rb"
// holds two and gets an empty line in between. Text behind the last end is closed with CR LF too,
// but an empty file stays empty.
TEST(FileSend, LinesReEndedWithCrLf) {
  struct Case {
    const char* name;
    std::string contents;
    std::string sent;
  };
  const Case cases[] = {
      {"LfOnly", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"CrOnly", "one\rtwo\r", "one\r\ntwo\r\n"},
      {"CrLf", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"LastLineWithoutEnd", "one\ntwo", "one\r\ntwo\r\n"},
      {"EmptyLines", "a\n\nb\r\rc", "a\r\n\r\nb\r\n\r\nc\r\n"},
      {"LfCrIsTwoEnds", "a\n\rb", "a\r\n\r\nb\r\n"},
      {"Empty", "", ""},
      {"OnlyLineEnd", "\n", "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReEndLines(c.contents), c.sent) << c.name;
}

// The rate follows the bandwidth: 5, 10 and 20 characters a second at 500, 1000 and 2000 Hz.
// DurationText drops the seconds once there are hours. The KiB figure is rounded up: 65537 bytes
// are just over 64 KiB and read as 65.
TEST(FileSend, SendingTimeByBandwidth) {
  EXPECT_DOUBLE_EQ(SendingSeconds(100, 500), 20.0);
  EXPECT_DOUBLE_EQ(SendingSeconds(100, 1000), 10.0);
  EXPECT_DOUBLE_EQ(SendingSeconds(100, 2000), 5.0);
  EXPECT_EQ(DurationText(45), "45 s");
  EXPECT_EQ(DurationText(725), "12 min 5 s");
  EXPECT_EQ(DurationText(3 * 3600 + 25 * 60 + 10), "3 h 25 min");
  // 64 KiB + 1 byte at 10 characters a second: 6553.7 s.
  EXPECT_EQ(LargeFileQuestion("log.txt", 65537, 1000),
            "log.txt holds 65537 bytes (65 KiB).\nSending it in MT63 1000 Hz takes about 1 h 49 min.\n\n"
            "Send it?");
}

// The split is at the last slash, and a file in the root keeps "/" as its folder. Both strings are
// reused between calls, so a bare name also has to clear the folder left by the call before.
TEST(FileSend, FolderAndName) {
  std::string folder, name;
  SplitFolderAndName("/home/op/Desktop/notes.txt", folder, name);
  EXPECT_EQ(folder, "/home/op/Desktop");
  EXPECT_EQ(name, "notes.txt");
  SplitFolderAndName("/notes.txt", folder, name);
  EXPECT_EQ(folder, "/");
  SplitFolderAndName("notes.txt", folder, name);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(name, "notes.txt");
  SplitFolderAndName("", folder, name);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(name, "");
}

// Answers with the values set beforehand in choose, path and confirm, and keeps what
// PrepareFileToSend passes in for the checks.
class ScriptedUi : public SendFileUi {
 public:
  bool choose = true;
  std::string path;
  bool confirm = true;
  std::string startFolder, proposedName;
  std::vector<std::string> questions, errors;
  bool ChooseFile(const std::string& folder, const std::string& name, std::string& chosen) override {
    startFolder = folder;
    proposedName = name;
    chosen = path;
    return choose;
  }
  bool Confirm(const std::string&, const std::string& question) override {
    questions.push_back(question);
    return confirm;
  }
  void ShowError(const std::string&, const std::string& text) override { errors.push_back(text); }
};

class SendFileSteps : public testing::Test {
 protected:
  // Binary mode keeps the line ends as given. The temporary stream is destroyed at the end of its
  // statement, so the file is written and closed before its path is returned.
  std::string Write(const std::string& name, const std::string& contents) {
    const std::string p = (dir.path / name).string();
    std::ofstream(p, std::ios::binary) << contents;
    return p;
  }
  TempDir dir;
  ScriptedUi ui;
  std::string setting = "/home/op/Desktop/last.txt";
  std::string text;
};

// The old setting supplies the start folder and the proposed name before the chosen path replaces
// it.
TEST_F(SendFileSteps, SuccessStoresThePath) {
  ui.path = Write("qso.txt", "CQ\nDE AB1CD");
  ASSERT_TRUE(PrepareFileToSend(setting, 1000, ui, text));
  EXPECT_EQ(ui.startFolder, "/home/op/Desktop");
  EXPECT_EQ(ui.proposedName, "last.txt");
  EXPECT_EQ(text, "CQ\r\nDE AB1CD\r\n");
  EXPECT_EQ(setting, ui.path);
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(SendFileSteps, CancelLeavesEverything) {
  ui.choose = false;
  EXPECT_FALSE(PrepareFileToSend(setting, 1000, ui, text));
  EXPECT_EQ(setting, "/home/op/Desktop/last.txt");
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(SendFileSteps, UnreadableFilesShowTheirError) {
  const std::string missing = (dir.path / "missing.txt").string();
  const std::string locked = Write("locked.txt", "secret");
  ::chmod(locked.c_str(), 0);
  const bool root = ::geteuid() == 0;  // root reads a file without permissions
  struct Case {
    std::string path;
    std::string reason;
  };
  std::vector<Case> cases = {{missing, "No such file or directory"}, {dir.path.string(), "Is a directory"}};
  if (!root) cases.push_back({locked, "Permission denied"});
  for (const Case& c : cases) {
    // Each case must add exactly one error, so those of the case before are dropped.
    ui.errors.clear();
    ui.path = c.path;
    EXPECT_FALSE(PrepareFileToSend(setting, 1000, ui, text)) << c.path;
    ASSERT_EQ(ui.errors.size(), 1u) << c.path;
    EXPECT_EQ(ui.errors[0], "Cannot open file \"" + c.path + "\". " + c.reason);
    EXPECT_EQ(setting, "/home/op/Desktop/last.txt");
  }
}

TEST_F(SendFileSteps, LargeFileAsksFirst) {
  ui.path = Write("big.txt", std::string(kLargeFileBytes, 'x'));
  EXPECT_TRUE(PrepareFileToSend(setting, 2000, ui, text));
  EXPECT_TRUE(ui.questions.empty()) << "exactly 64 KiB is not large";

  ui.path = Write("bigger.txt", std::string(kLargeFileBytes + 1, 'x'));
  ui.confirm = false;
  // The send of big.txt stored its path here; the old value is put back to show that a refused
  // question leaves it alone.
  setting = "/home/op/Desktop/last.txt";
  EXPECT_FALSE(PrepareFileToSend(setting, 2000, ui, text));
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], LargeFileQuestion("bigger.txt", kLargeFileBytes + 1, 2000));
  // 65537 characters at 20 a second take 3276.85 s, which is 54 min 36.85 s and is shown as 37 s.
  EXPECT_NE(ui.questions[0].find("takes about 54 min 37 s"), std::string::npos) << ui.questions[0];
  EXPECT_EQ(setting, "/home/op/Desktop/last.txt");

  ui.confirm = true;
  ASSERT_TRUE(PrepareFileToSend(setting, 2000, ui, text));
  // The file has no line end, so CR LF is added to its 64 KiB + 1 bytes.
  EXPECT_EQ(text.size(), kLargeFileBytes + 3);
  EXPECT_EQ(setting, ui.path);
}

}  // namespace
