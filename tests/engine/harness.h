// Two stations over the in-memory loopback link, moved on by its simulated
// clock, with recording stand-ins for PTT, message boxes and the clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/station_core.h"
#include "station/sound/loopback.h"
#include "tests/app/front_end_fakes.h"
#include "tools/channel/channel.h"

class TestClock : public Clock {
 public:
  CalendarTime LocalNow() const override { return {2026, 12, 22, 10, 0, 0}; }
  CalendarTime UtcNow() const override { return {2026, 12, 22, 9, 0, 0}; }
  // The steady clock: what `monotonic` says (a test ties it to the link's
  // simulated clock), else standing still.
  long long MonotonicMs() const override { return monotonic ? monotonic() : 0; }
  std::function<long long()> monotonic;
};

// Records every PTT change with the state of the playback device then.
class RecordingPtt : public PttControl {
 public:
  std::function<int()> heldNow;  // playback buffers still in the device
  std::function<int64_t()> now;  // the link's clock, in samples
  bool keyed = false;
  int opens = 0, closes = 0;
  std::vector<int> heldAtRelease;
  std::vector<int64_t> keyedAt, releasedAt;
  void PttOn() override {
    keyed = true;
    keyedAt.push_back(now ? now() : -1);
  }
  void PttOff() override {
    keyed = false;
    heldAtRelease.push_back(heldNow ? heldNow() : -1);
    releasedAt.push_back(now ? now() : -1);
  }
  void Open() override { ++opens; }
  void Close() override { ++closes; }
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-engine-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// One station core over the given devices, with a recording front end and
// PTT, a fixed clock and its own station folder, whose settings file gives
// the callsign.
struct TestStation : StationObserver {
  TestStation(SoundDevices devices, const std::string& call, BufferedDevice& playback)
      : devices(devices),
        core((WriteSettings(dir, "CallSign=" + call + "\r\n"), front.Parts()), StationRunOptions{dir.path},
             StationHardware{&this->devices, &ptt, nullptr, nullptr, &clock}) {
    ptt.heldNow = [this] { return core.Engine().PlaybackBuffersOut(); };
    core.SetObserver(this);
  }
  void StatusRefreshed(const StationStatus& s) override {
    const std::string line = s.panel[0] + " | " + s.panel[1];
    if (statusLog.empty() || statusLog.back() != line) {
      statusLog.push_back(line);
      statusTimes.push_back(ptt.now ? ptt.now() : -1);
    }
  }
  static void WriteSettings(const ScratchDir& dir, const std::string& text) {
    std::ofstream(dir.path + "/quorva.ini", std::ios::binary) << text;
  }
  const std::string& Received() const { return front.rxBox.Contents(); }
  const SoundEngine& engine() const { return core.Engine(); }
  RecordingMessageBox& messages() { return front.messages; }

  ScratchDir dir;
  RecordingFrontEnd front;
  RecordingPtt ptt;
  TestClock clock;
  SoundDevices devices;
  std::vector<std::string> statusLog;  // "panel 0 | panel 1", each change
  std::vector<int64_t> statusTimes;    // the link's clock at each change
  StationCore core;                    // last: it reports to the members above until it is gone
};

// Mean power of the transmitter's audio (all modes alike), the reference of
// the stated S/N.
inline constexpr double kSignalPower = 0.0277;

// The seed of the channel noise: TESSARO_SEED when set, else fixed.
inline uint64_t TestSeed(uint64_t fallback) {
  const char* text = std::getenv("TESSARO_SEED");
  return text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Handles the notices of both stations until neither has any left.
inline void HandleAll(StationCore& a, StationCore& b) {
  while (a.HandleReady() + b.HandleReady() > 0) {
  }
}

class StationPair {
 public:
  // Both directions: white noise at snrDb in 3000 Hz (a real receiver always
  // hears some), and offsetHz of frequency error.
  explicit StationPair(const std::string& mode = "2000S", double snrDb = 20.0, double offsetHz = 0.0,
                       uint64_t seed = TestSeed(20261222))
      : a(link.A(), "AAA1", link.playbackA), b(link.B(), "BBB2", link.playbackB), seed(seed) {
    channel::ChannelSettings settings;
    settings.snrDb = snrDb;
    settings.signalPower = kSignalPower;
    settings.offsetHz = offsetHz;
    settings.seed = seed;
    toB.Configure(settings);
    settings.seed = seed + 1;
    toA.Configure(settings);
    link.SetChannelAtoB([this](float* x, int n) { toB.Process(x, x, n); });
    link.SetChannelBtoA([this](float* x, int n) { toA.Process(x, x, n); });
    a.ptt.now = b.ptt.now = [this] { return link.Now(); };
    a.core.SelectMode(mode);
    b.core.SelectMode(mode);
    a.core.Start();
    b.core.Start();
  }

  // One step of the simulated clock (16 ms), then every notice both
  // stations have, those their handling posts included (as an event loop
  // that runs until idle). Half-duplex is checked at every step.
  void Step() {
    link.Advance(128);
    HandleAll(a.core, b.core);
    if (link.captureA.IsOpen() && link.playbackA.IsOpen()) bothOpen = true;
    if (link.captureB.IsOpen() && link.playbackB.IsOpen()) bothOpen = true;
  }
  void Run(double seconds) {
    for (int64_t i = 0, n = static_cast<int64_t>(seconds * 62.5); i < n; ++i) Step();
  }
  // Steps until done() holds; false after maxSeconds of simulated time.
  bool RunUntil(const std::function<bool()>& done, double maxSeconds) {
    for (int64_t i = 0, n = static_cast<int64_t>(maxSeconds * 62.5); i < n; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  // A's transmission: typed text, run until on the air, End, back to reception.
  bool Transmit(TestStation& from, const std::string& text, double maxSeconds = 60) {
    from.core.Type(text);
    if (!RunUntil([&] { return from.engine().TxOn(); }, 5)) return false;
    from.core.EndTransmission();
    return RunUntil([&] { return !from.engine().TxOn() && from.engine().RxOn(); }, maxSeconds);
  }
  // Runs until the station shows text (its receiver lags the air by up to
  // 2N - 1 symbols); false after maxSeconds.
  bool RunUntilShown(TestStation& at, const std::string& text, double maxSeconds = 10) {
    return RunUntil([&] { return at.Received().find(text) != std::string::npos; }, maxSeconds);
  }

  LoopbackLink link;
  TestStation a;
  TestStation b;
  uint64_t seed;
  channel::Channel toB, toA;
  bool bothOpen = false;
};
