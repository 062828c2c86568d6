// The receive log file: opened on first use, appended across runs, written
// through at once, retried after a failed open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "terminal/receive_log.h"

namespace {

TEST(ReceiveLog, NotCreatedBeforeTheFirstWrite) {
  TempDir dir;
  const auto file = dir.path / "mt63log.txt";
  ReceiveLog log(file.string());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(log.IsOpen());
  log.Write("A");
  EXPECT_TRUE(log.IsOpen());
  EXPECT_EQ(ReadFile(file), "A");
}

TEST(ReceiveLog, EachWriteReachesTheFileAtOnce) {
  TempDir dir;
  const auto file = dir.path / "mt63log.txt";
  ReceiveLog log(file.string());
  log.Write("AB");
  EXPECT_EQ(ReadFile(file), "AB");
  log.Write("\r\n");
  EXPECT_EQ(ReadFile(file), "AB\r\n");
}

TEST(ReceiveLog, AppendsAcrossRuns) {
  TempDir dir;
  const auto file = dir.path / "mt63log.txt";
  { ReceiveLog first(file.string()); first.Write("first run\r\n"); }
  { ReceiveLog second(file.string()); second.Write("second run\r\n"); }
  EXPECT_EQ(ReadFile(file), "first run\r\nsecond run\r\n");
}

TEST(ReceiveLog, RetriesTheOpenOnTheNextWrite) {
  TempDir dir;
  const auto folder = dir.path / "later";
  const auto file = folder / "mt63log.txt";
  ReceiveLog log(file.string());
  log.Write("lost");  // the folder does not exist yet
  EXPECT_FALSE(log.IsOpen());
  std::filesystem::create_directory(folder);
  log.Write("kept");
  EXPECT_TRUE(log.IsOpen());
  EXPECT_EQ(ReadFile(file), "kept");
}

TEST(ReceiveLog, EightBitTextIsWrittenAsIs) {
  TempDir dir;
  const auto file = dir.path / "mt63log.txt";
  ReceiveLog log(file.string());
  const std::string bytes("\x7f\x01\xff\0x", 5);
  log.Write(bytes);
  EXPECT_EQ(ReadFile(file), bytes);
}

// A log that cannot be written (a full disk, a folder that is gone) is told
// once, naming the file and the reason, not for every character.
TEST(ReceiveLog, FailureReportedOncePerRunOfFailures) {
  TempDir dir;
  std::vector<std::string> told;
  {
    ReceiveLog log("/dev/full");
    log.onFailure = [&](const std::string& m) { told.push_back(m); };
    log.Write("A");
    log.Write("B\r\n");
    EXPECT_TRUE(log.Failing());
  }
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("/dev/full"), std::string::npos) << told[0];
  EXPECT_NE(told[0].find("No space left on device"), std::string::npos) << told[0];

  told.clear();
  const auto folder = dir.path / "later";
  ReceiveLog log((folder / "mt63log.txt").string());
  log.onFailure = [&](const std::string& m) { told.push_back(m); };
  log.Write("lost");
  log.Write("lost too");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("No such file or directory"), std::string::npos) << told[0];
  std::filesystem::create_directory(folder);
  log.Write("kept");
  EXPECT_FALSE(log.Failing());
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace
