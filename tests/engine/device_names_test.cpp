// Sound devices by name, through the real program on a private PulseAudio
// server: the listing, a named device that does not exist, and the exit
// status when the station can do nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process.h"
#include "pulse_server.h"
#include "station/sound/device_list.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, which holds the private server's files, the station's
// folder and the captured output. The server runs only in tests that call StartServer, so the
// others can work without one.
class DeviceNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tessaro-devices-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // The server keeps its files under this folder, so it has to stop before the folder is
    // removed.
    pulse.Stop();
    std::error_code ec;
    // After a failure the folder stays, with out.txt and err.txt to look into. The error_code
    // overload keeps a failed removal from throwing out of the teardown.
    if (!HasFailure()) fs::remove_all(dir, ec);
  }
  void StartServer() {
    if (!PrivatePulseServer::Available()) GTEST_SKIP() << PrivatePulseServer::WhyNot();
    std::string error;
    ASSERT_TRUE(pulse.Start(dir + "/pulse", {"module-null-sink sink_name=radioA rate=8000 channels=1 format=u8"},
                            error))
        << error;
  }
  // Runs tessaro with args and the server's environment (or one with no
  // server at all) and standard input closed; its exit status.
  int Run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {TESSARO_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // Every run uses the same two files, so a test must read Out() and Err() before it calls Run
    // again.
    Child c = Start(argv, env, false, dir + "/out.txt", dir + "/err.txt");
    // A child that did not start gives -1, which matches neither 0 nor 1, the statuses the tests
    // expect.
    return c.pid < 0 ? -1 : Reap(c.pid, 60);
  }
  std::string Out() { return ReadFile(dir + "/out.txt"); }
  std::string Err() { return ReadFile(dir + "/err.txt"); }
  // Home and runtime folders are fresh ones inside the test's folder, and PULSE_SERVER names a
  // socket nothing here creates, so a sound server of the user running the tests is not picked up.
  std::vector<std::string> NoServer() {
    fs::create_directories(dir + "/alone/xdg");
    return {"HOME=" + dir + "/alone", "XDG_RUNTIME_DIR=" + dir + "/alone/xdg",
            "PULSE_SERVER=unix:" + dir + "/alone/no-server"};
  }

  std::string dir;
  PrivatePulseServer pulse;
};

TEST_F(DeviceNames, ListsTheServersDevicesWithTheDefaultsMarked) {
  StartServer();
  ASSERT_EQ(Run({"--list-devices"}, pulse.env), 0) << Err();
  const std::string listed = Out();
  const std::size_t playbackAt = listed.find("Playback devices");
  ASSERT_NE(playbackAt, std::string::npos) << listed;
  // The capture block comes first. Cutting at the playback heading makes each direction prove its
  // own entries; a single search could be satisfied by the other block.
  const std::string capture = listed.substr(0, playbackAt), playback = listed.substr(playbackAt);
  for (const std::string& block : {capture, playback}) {
    EXPECT_NE(block.find("  pulse\n"), std::string::npos) << listed;
    EXPECT_NE(block.find("* "), std::string::npos) << "a default is marked: " << listed;
  }

  // Without the server its device is gone from the list.
  ASSERT_EQ(Run({"--list-devices"}, NoServer()), 0) << Err();
  EXPECT_EQ(Out().find("pulse"), std::string::npos) << Out();
}

TEST_F(DeviceNames, AMissingCaptureDeviceIsNamedWithTheOnesThatExistAndReceptionStaysOff) {
  StartServer();
  // Only the capture name is wrong. Playback can still work, yet the run must end with status 1.
  ASSERT_EQ(Run({"--console", "--station-dir", dir, "--capture-device", "nonexistent", "--playback-device", "pulse"},
                pulse.env),
            1)
      << "a device failure shows in the exit status\n"
      << Err();
  const std::string err = Err();
  EXPECT_NE(err.find("There is no capture device \"nonexistent\". The capture devices are:\n  pulse\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("RX is OFF"), std::string::npos) << err;
  EXPECT_EQ(err.find("neither receive nor transmit"), std::string::npos) << "transmission was still possible";
}

TEST_F(DeviceNames, NothingThatCanRunEndsAtOnceWithAnError) {
  StartServer();
  // With both names wrong neither direction is left, which adds the final message to the ones
  // about each device.
  ASSERT_EQ(Run({"--console", "--station-dir", dir, "--capture-device", "nonexistent", "--playback-device", "gone"},
                pulse.env),
            1)
      << Err();
  const std::string err = Err();
  EXPECT_NE(err.find("There is no playback device \"gone\". The playback devices are:\n  pulse\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("The station can neither receive nor transmit"), std::string::npos) << err;
}

TEST_F(DeviceNames, AMissingRecordingIsNamedWithItsReason) {
  ASSERT_EQ(Run({"--console", "--station-dir", dir, "--capture-file", dir + "/no-such.wav", "--playback-file",
                 dir + "/tx.wav"},
                NoServer()),
            1)
      << Err();
  const std::string err = Err();
  // The expected text stops after the colon, leaving the wording of the reason open.
  EXPECT_NE(err.find("Can't open audio device\nRecording " + dir + "/no-such.wav: "), std::string::npos) << err;
}

// The matching rule shared by the settings, the options and the listing.
TEST(SoundDeviceMatch, ExactNameThenFirstContainingThenDefault) {
  const std::vector<SoundDeviceInfo> devices = {
      {"HDA Intel PCH: ALC892 Analog (hw:0,0)", false}, {"pulse", false}, {"default", true}, {"pulse-extra", false}};
  struct Case {
    const char* name;
    int expected;
  };
  // "pulse" gives 1 although entry 3 contains it too, "ALC892" finds entry 0 by a part of its
  // name, and "usb" matches nothing and gives -1.
  for (const Case& c : {Case{"pulse", 1}, Case{"ALC892", 0}, Case{"", 2}, Case{"extra", 3}, Case{"usb", -1}}) {
    EXPECT_EQ(MatchSoundDevice(devices, c.name), c.expected) << c.name;
  }
  // An empty message means the name was matched.
  EXPECT_EQ(MissingDeviceMessage(devices, "pulse", "capture"), "");
  EXPECT_EQ(MissingDeviceMessage(devices, "usb", "playback"),
            "There is no playback device \"usb\". The playback devices are:\n"
            "  HDA Intel PCH: ALC892 Analog (hw:0,0)\n  pulse\n  default (default)\n  pulse-extra");
  EXPECT_EQ(MissingDeviceMessage({}, "usb", "capture"),
            "There is no capture device \"usb\". The sound system lists no capture devices at all.");
}

}  // namespace
