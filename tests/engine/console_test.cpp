// The console station as a process, with the file sound devices: commands
// on standard input, what goes on the air (decoded back from the playback
// file), settings saved at exit, and SIGTERM in the middle of a transmission.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mt63/mt63rx.h"
#include "process.h"
#include "station/audiofile/audio_file.h"
#include "tests/station/rigctld.h"

namespace {

namespace fs = std::filesystem;

// The own callsign every station of these tests is started with.
constexpr const char* kCall = "XY1ABC";

class ConsoleStation : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessaro-console-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // Two seconds of faint noise to receive.
    std::vector<float> noise(16000);
    uint32_t s = 1;
    for (float& x : noise) {
      s = s * 1664525u + 1013904223u;
      x = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 0.01f;
    }
    std::string error;
    ASSERT_TRUE(WriteAudioFile(dir + "/rx.wav", noise, 8000, AudioSampleFormat::U8, error)) << error;
  }
  void TearDown() override {
    if (child.pid > 0) {
      kill(child.pid, SIGKILL);
      Reap(child.pid, 5);
    }
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir, ec);
  }
  void Run(bool fast) { RunWith(fast, dir + "/rx.wav", dir + "/tx.wav"); }
  // prefix: a shell command line put in front (limits for the station).
  void RunWith(bool fast, const std::string& captureFile, const std::string& playbackFile,
               const std::string& prefix = "") {
    std::vector<std::string> args = {TESSARO_BIN, "--console", "--station-dir", dir, "--call", kCall,
                                     "--capture-file", captureFile, "--playback-file", playbackFile};
    if (fast) args.push_back("--fast");
    if (!prefix.empty()) {
      std::string line = prefix + " exec";
      for (const std::string& a : args) line += " '" + a + "'";
      args = {"/bin/sh", "-c", line};
    }
    child = Start(args, {}, true, dir + "/out.txt", dir + "/err.txt");
    ASSERT_GT(child.pid, 0);
  }
  std::string Errors() const { return ReadFile(dir + "/err.txt"); }
  bool OnAirStarted() const {
    std::error_code ec;
    return fs::file_size(dir + "/tx.wav", ec) > 8000 && !ec;
  }
  // What the playback file carries, through a receiver in the mode: the
  // characters it shows, idle symbols and line feeds left out.
  std::string OnTheAir(int bandwidth, int longInterleave) {
    std::vector<float> audio;
    int rate = 0;
    std::string error;
    if (!ReadAudioFile(dir + "/tx.wav", audio, rate, error)) return "(" + error + ")";
    audio.resize(audio.size() + 4 * 8000, 0.0f);
    uint32_t s = 7;
    for (float& x : audio) {
      s = s * 1664525u + 1013904223u;
      x += (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 0.01f;
    }
    MT63rx rx;
    rx.Configure(bandwidth, longInterleave, 16, nullptr);
    float_buff block;
    block.Reserve(128);
    std::string text;
    for (std::size_t p = 0; p + 128 <= audio.size(); p += 128) {
      for (int i = 0; i < 128; ++i) block.items[i] = audio[p + i];
      block.count = 128;
      rx.ProcessAudio(block);
      for (int i = 0; i < rx.output.count; ++i) {
        // Idle symbols (0) and line feeds are left out; CR ends a line.
        const char c = rx.output.items[i];
        if (rx.CharacterShown(i) && (c == '\r' || static_cast<unsigned char>(c) >= 32)) text += c;
      }
    }
    return text;
  }

  std::string dir;
  Child child;
};

TEST_F(ConsoleStation, CommandsAndTextGoOnTheAir) {
  Run(true);
  Send(child, "~mode 2000S\n~~tilde line\n~quti\nfirst line\n~bogus\n~quit\n");
  EXPECT_EQ(Reap(child.pid, 60), 0) << ReadFile(dir + "/err.txt");
  child.pid = -1;
  const std::string air = OnTheAir(2000, 0);
  EXPECT_NE(air.find("*DE XY1ABC*"), std::string::npos) << air;
  EXPECT_NE(air.find("~tilde line\rfirst line\r"), std::string::npos) << air;
  // Mended: an unknown "~" line is refused with a hint, not sent.
  EXPECT_EQ(air.find("~bogus"), std::string::npos) << air;
  EXPECT_EQ(air.find("~quti"), std::string::npos) << air;
  const std::string err = ReadFile(dir + "/err.txt");
  EXPECT_NE(err.find("Unknown command ~quti (not sent). Commands: ~end ~stop"), std::string::npos) << err;
  EXPECT_NE(err.find("Unknown command ~bogus (not sent)"), std::string::npos) << err;
  EXPECT_NE(air.find("*EOT*"), std::string::npos) << air;
  // The receive window echoed what was sent; --call was saved with the settings.
  EXPECT_NE(ReadFile(dir + "/out.txt").find("first line"), std::string::npos);
  EXPECT_NE(ReadFile(dir + "/quorva.ini").find("CallSign=XY1ABC"), std::string::npos);
}

// "~mode auto": automatic reception, shown on the status line.
TEST_F(ConsoleStation, AutomaticReceptionOnTheStatusLine) {
  Run(true);
  Send(child, "~mode auto\n");
  EXPECT_TRUE(WaitFor([&] { return ReadFile(dir + "/err.txt").find("Automatic (receive)") != std::string::npos; }, 30))
      << ReadFile(dir + "/err.txt");
  close(child.stdinFd);
  EXPECT_EQ(Reap(child.pid, 60), 0) << ReadFile(dir + "/err.txt");
  child.pid = -1;
}

TEST_F(ConsoleStation, CqCallEndsByItselfWithIdentification) {
  Run(true);
  Send(child, "~mode 2000S\n~cq\n");
  // The call ends by itself: its $OFF sends the end marker (echoed).
  EXPECT_TRUE(WaitFor([&] { return ReadFile(dir + "/out.txt").find("*EOT*") != std::string::npos; }, 30));
  // End of input is ~quit.
  close(child.stdinFd);
  EXPECT_EQ(Reap(child.pid, 60), 0) << ReadFile(dir + "/err.txt");
  child.pid = -1;
  const std::string air = OnTheAir(2000, 0);
  EXPECT_NE(air.find("CQ CQ CQ de XY1ABC XY1ABC XY1ABC"), std::string::npos) << air;
  ASSERT_NE(air.find("PSE KKK"), std::string::npos) << air;
  EXPECT_GT(air.find("*EOT*"), air.find("PSE KKK")) << air;
  EXPECT_EQ(air.find("*EOT*"), air.rfind("*EOT*")) << air;
}

TEST_F(ConsoleStation, TerminateStopsTransmissionAndSavesSettings) {
  Run(false);
  Send(child, "~mode 2000S\n"
              "A LONG TEXT THAT TAKES MANY SECONDS TO SEND AT TWENTY CHARACTERS A SECOND, "
              "SO THAT THE SIGNAL ARRIVES IN THE MIDDLE OF IT\n");
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir + "/err.txt").find("TX is ON") != std::string::npos; }, 20))
      << ReadFile(dir + "/err.txt");
  ASSERT_EQ(kill(child.pid, SIGTERM), 0);
  EXPECT_EQ(Reap(child.pid, 10), 0) << ReadFile(dir + "/err.txt");
  child.pid = -1;
  EXPECT_TRUE(fs::exists(dir + "/quorva.ini"));
  const std::string air = OnTheAir(2000, 0);
  EXPECT_EQ(air.find("MIDDLE OF IT"), std::string::npos) << air;
}

// With the fast file devices every played buffer is answered at once; the
// station still reads its input and its signals between them, so a line and
// the end that follows it in a later read both arrive.
enum class EndBy { EndOfInput, QuitCommand, Terminate };

class FastTransmission : public ConsoleStation, public ::testing::WithParamInterface<EndBy> {};

TEST_P(FastTransmission, EndArrivesWhileIdleSymbolsFlow) {
  Run(true);
  Send(child, "~mode 2000S\nHELLO\n");
  ASSERT_TRUE(WaitFor([&] { return OnAirStarted(); }, 30)) << Errors();
  switch (GetParam()) {
    case EndBy::EndOfInput: close(child.stdinFd); break;
    case EndBy::QuitCommand: Send(child, "~quit\n"); break;
    case EndBy::Terminate: ASSERT_EQ(kill(child.pid, SIGTERM), 0); break;
  }
  EXPECT_EQ(Reap(child.pid, 60), 0) << Errors();
  child.pid = -1;
  EXPECT_NE(ReadFile(dir + "/quorva.ini").find("CallSign=XY1ABC"), std::string::npos);
  // The playback file was finished (its header holds its length): it reads back.
  const std::string air = OnTheAir(2000, 0);
  EXPECT_NE(air.find("HELLO"), std::string::npos) << air;
  if (GetParam() != EndBy::Terminate) {
    EXPECT_NE(air.find("*EOT*"), std::string::npos) << air;
  }
}

INSTANTIATE_TEST_SUITE_P(Console, FastTransmission,
                         ::testing::Values(EndBy::EndOfInput, EndBy::QuitCommand, EndBy::Terminate),
                         [](const ::testing::TestParamInfo<EndBy>& info) {
                           return std::string(info.param == EndBy::EndOfInput    ? "end_of_input"
                                              : info.param == EndBy::QuitCommand ? "quit"
                                                                                 : "sigterm");
                         });

// A sound device that cannot be opened: the reason is printed when it
// happens, and ~quit or the end of input still end the station, with the
// failure in the exit status.
struct DeviceFailure {
  const char* name;
  const char* capture;   // relative to the station folder, or absolute
  const char* playback;
  const char* linkTo = nullptr;  // the playback name is a symbolic link to this
};

class FailedDevice : public ConsoleStation, public ::testing::WithParamInterface<DeviceFailure> {
 protected:
  std::string Path(const char* p) const { return p[0] == '/' ? std::string(p) : dir + "/" + p; }
};

TEST_P(FailedDevice, ReasonShownAndEndStillEnds) {
  const DeviceFailure& f = GetParam();
  const std::string playback = Path(f.playback);
  if (f.linkTo != nullptr) {
    ASSERT_EQ(symlink(f.linkTo, playback.c_str()), 0);
  }
  RunWith(true, Path(f.capture), playback);
  Send(child, "HELLO\n");
  const std::string expected = "cannot write '" + playback + "'";
  ASSERT_TRUE(WaitFor([&] { return Errors().find(expected) != std::string::npos; }, 30)) << Errors();
  EXPECT_NE(Errors().find("Can't open audio device"), std::string::npos) << Errors();
  // The station is still running when it says so.
  EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0);
  if (std::string(f.name) == "quit") {
    Send(child, "~quit\n");
  } else {
    close(child.stdinFd);
  }
  EXPECT_EQ(Reap(child.pid, 60), 1) << Errors();
  child.pid = -1;
  EXPECT_TRUE(fs::exists(dir + "/quorva.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    Console, FailedDevice,
    ::testing::Values(DeviceFailure{"missing_folder", "rx.wav", "/nonexistent/d/o.wav"},
                      DeviceFailure{"quit", "rx.wav", "/nonexistent/d/o.wav"},
                      DeviceFailure{"proc_file", "rx.wav", "/proc/version"},
                      DeviceFailure{"folder", "rx.wav", "."},
                      DeviceFailure{"full_device", "rx.wav", "full.wav", "/dev/full"},
                      DeviceFailure{"no_devices_at_all", "missing.wav", "/nonexistent/d/o.wav"}),
    [](const ::testing::TestParamInfo<DeviceFailure>& info) { return std::string(info.param.name); });

TEST_F(ConsoleStation, PlaybackWriteFailureIsReportedWhenItHappens) {
  // The file may grow to 100 KiB only: the writes after that fail, as on a
  // full disk.
  RunWith(true, dir + "/rx.wav", dir + "/tx.wav", "ulimit -f 200; trap '' XFSZ;");
  Send(child, "~mode 2000S\nHELLO\n");
  ASSERT_TRUE(WaitFor([&] { return Errors().find("Transmitted audio is lost") != std::string::npos; }, 30))
      << Errors();
  EXPECT_NE(Errors().find("tx.wav"), std::string::npos) << Errors();
  EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), 0);
  close(child.stdinFd);
  EXPECT_EQ(Reap(child.pid, 60), 1) << Errors();
  child.pid = -1;
  // Reported once, not for every buffer after it.
  const std::string err = Errors();
  EXPECT_EQ(err.find("Transmitted audio is lost"), err.rfind("Transmitted audio is lost")) << err;
}

// PTT through a rig daemon that is restarted between two transmissions: the
// station reconnects, and the leak checker of the sanitizer build passes
// over hamlib's own leaks of the second connection.
TEST_F(ConsoleStation, RigDaemonRestartedBetweenTransmissions) {
  if (!OnPath("rigctld")) GTEST_SKIP() << "needs rigctld";
  rigtest::Rigctld first;
  ASSERT_TRUE(first.listening());
  const int port = first.port();
  {
    std::ofstream ini(dir + "/quorva.ini", std::ios::binary);
    ini << "CallSign=" << kCall << "\r\nPTTPort=5\r\nRigPort=127.0.0.1:" << port << "\r\n";
  }
  std::vector<std::string> args = {TESSARO_BIN,     "--console",       "--station-dir", dir, "--capture-file",
                                   dir + "/rx.wav", "--playback-file", dir + "/tx.wav", "--fast"};
  child = Start(args, {"LSAN_OPTIONS=detect_leaks=1"}, true, dir + "/out.txt", dir + "/err.txt");
  ASSERT_GT(child.pid, 0);
  Send(child, "~mode 2000S\nFIRST\n~end\n");
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir + "/out.txt").find("*EOT*") != std::string::npos; }, 60))
      << Errors();
  first.Stop();
  const pid_t again = rigtest::Spawn(rigtest::RigctldCommand(port));
  ASSERT_GT(again, 0);
  ASSERT_TRUE(rigtest::WaitUntilListening(port));
  Send(child, "SECOND\n~end\nTHIRD\n~quit\n");
  const int status = Reap(child.pid, 60);
  child.pid = -1;
  kill(again, SIGTERM);
  waitpid(again, nullptr, 0);
  EXPECT_EQ(status, 0) << Errors();
  EXPECT_EQ(Errors().find("LeakSanitizer"), std::string::npos) << Errors();
  EXPECT_NE(OnTheAir(2000, 0).find("THIRD"), std::string::npos);
}

// A line longer than any command is text, typed as it arrives; "~~" at its
// start still stands for one "~".
TEST_F(ConsoleStation, LineLongerThanAnyCommandGoesOnTheAirWhole) {
  Run(true);
  std::string text;
  while (text.size() < 600) text += "THE QUICK BROWN FOX " + std::to_string(text.size()) + " ";
  Send(child, "~mode 2000S\n~~" + text + "\nDONE\n~quit\n");
  EXPECT_EQ(Reap(child.pid, 120), 0) << Errors();
  child.pid = -1;
  const std::string air = OnTheAir(2000, 0);
  EXPECT_NE(air.find("\r~" + text + "\rDONE\r"), std::string::npos) << air;
}

// A paste far longer than the transmit buffer holds, in one line: the
// station takes what fits, says so, and leaves the rest waiting in the pipe.
TEST_F(ConsoleStation, LongPasteWaitsInThePipeNotInMemory) {
  Run(false);
  fcntl(child.stdinFd, F_SETFL, fcntl(child.stdinFd, F_GETFL) | O_NONBLOCK);
  const std::string piece(4096, 'X');
  std::size_t accepted = 0;
  const std::size_t offered = 4 << 20;
  ASSERT_TRUE(WaitFor(
      [&] {
        while (accepted < offered) {
          const ssize_t n = write(child.stdinFd, piece.data(), piece.size());
          if (n <= 0) break;
          accepted += static_cast<std::size_t>(n);
        }
        return Errors().find("characters not yet sent: more input is read as they go out") != std::string::npos;
      },
      30))
      << "accepted " << accepted << "\n"
      << Errors();
  // What was taken: the buffer's bound and the pipe's own buffer, not the paste.
  EXPECT_LT(accepted, std::size_t{1} << 20);
  ASSERT_EQ(kill(child.pid, SIGTERM), 0);
  EXPECT_EQ(Reap(child.pid, 30), 0) << Errors();
  child.pid = -1;
}

TEST_F(ConsoleStation, ReceiveLogThatCannotBeWrittenIsToldOnce) {
  // The log on a full disk.
  ASSERT_EQ(symlink("/dev/full", (dir + "/mt63log.txt").c_str()), 0);
  Run(true);
  Send(child, "~mode 2000S\nHELLO\n~quit\n");
  EXPECT_EQ(Reap(child.pid, 60), 0) << Errors();
  child.pid = -1;
  const std::string err = Errors();
  const std::size_t at = err.find("The receive log " + dir + "/mt63log.txt cannot be written: No space left");
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(at, err.rfind("The receive log")) << err;
  EXPECT_NE(ReadFile(dir + "/out.txt").find("HELLO"), std::string::npos);
}

}  // namespace
