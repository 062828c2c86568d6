// `mt63 encode --device` and `mt63 decode --device` on a sound card: a
// private PulseAudio server of the test's own (an 8 kHz null sink and a
// source recording it), started and stopped by its pid; and the messages
// when the named device does not exist.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../engine/pulse_server.h"
#include "run_mt63.h"

namespace {

namespace fs = std::filesystem;

// A named device that is not there: one line naming it, status 1, in both
// directions (with or without a sound server).
TEST(SoundCard, MissingDeviceIsReportedByName) {
  Scratch s;
  Result r = RunMt63(s, {"decode", "--device", "no-such-card-3f9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mt63 decode: cannot record from 'no-such-card-3f9': ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  r = RunMt63(s, {"encode", "--device", "no-such-card-3f9"}, "text");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mt63 encode: cannot play to 'no-such-card-3f9': ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  // A file and a card at once is a usage error.
  r = RunMt63(s, {"encode", "--device", "x", "-o", s.Path("o.wav")}, "text");
  EXPECT_EQ(r.status, 2);
  r = RunMt63(s, {"decode", "--device", "x", s.Path("in.wav")});
  EXPECT_EQ(r.status, 2);
}

class PrivatePulse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivatePulseServer::Available()) GTEST_SKIP() << PrivatePulseServer::WhyNot();
    char pattern[] = "/tmp/mt63-card-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::string error;
    ASSERT_TRUE(pulse.Start(dir,
                            {"module-null-sink sink_name=radio rate=8000 channels=1 format=u8",
                             "module-remap-source master=radio.monitor source_name=radio_rx"},
                            error))
        << error;
    env = pulse.env;
    env.push_back("PULSE_SINK=radio");
    env.push_back("PULSE_SOURCE=radio_rx");
  }

  void TearDown() override {
    for (Child* c : {&sender, &receiver}) {
      if (c->pid > 0 && Reap(c->pid, 0) < 0) {
        kill(c->pid, SIGKILL);
        Reap(c->pid, 5);
      }
    }
    pulse.Stop();
    std::error_code ec;
    if (!dir.empty() && !HasFailure()) fs::remove_all(dir, ec);
  }

  std::string dir;
  PrivatePulseServer pulse;
  std::vector<std::string> env;
  Child sender, receiver;
};

// Text typed into `mt63 encode --device` comes out of `mt63 decode --device`
// recording the same sink: the sender keeps the signal going with idle
// symbols between lines, and ends with the end sequence when its input ends.
TEST_F(PrivatePulse, TextThroughTheSoundCard) {
  receiver = Start({MT63_COMMAND, "decode", "-m", "2000S", "--device", "pulse"}, env, false, dir + "/rx.out",
                   dir + "/rx.err");
  ASSERT_GT(receiver.pid, 0);
  sender = Start({MT63_COMMAND, "encode", "-m", "2000S", "--device", "pulse"}, env, true, dir + "/tx.out",
                 dir + "/tx.err");
  ASSERT_GT(sender.pid, 0);
  const std::string line = "\r*DE T3ST*\rthrough the card\r";
  bool shown = false;
  // The receiver may start recording after the first line went out: the
  // line is sent again until it is shown.
  for (int i = 0; i < 15 && !shown; ++i) {
    Send(sender, "ab ab ab ab" + line);
    shown = WaitFor([&] { return ReadFile(dir + "/rx.out").find("\n*DE T3ST*\nthrough the card\n") != std::string::npos; },
                    4);
  }
  EXPECT_TRUE(shown) << ReadFile(dir + "/rx.out") << ReadFile(dir + "/rx.err") << ReadFile(dir + "/tx.err");
  ::close(sender.stdinFd);
  EXPECT_EQ(Reap(sender.pid, 30), 0) << ReadFile(dir + "/tx.err");
  sender.pid = -1;
  EXPECT_EQ(ReadFile(dir + "/tx.err"), "");
  kill(receiver.pid, SIGTERM);
  EXPECT_EQ(Reap(receiver.pid, 10), 128 + SIGTERM);
  receiver.pid = -1;
}

}  // namespace
