// The half-duplex switch through the device notices, the status texts it
// shows, the failure messages of the sound devices, stand-by and volume.
#include <gtest/gtest.h>

#include <algorithm>

#include "dsp/sample_convert.h"
#include "tests/engine/harness.h"

namespace {

// Index of the first entry of log equal to text at or after from; -1 if none.
int Find(const std::vector<std::string>& log, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(log.size()); ++i)
    if (log[i] == text) return i;
  return -1;
}

TEST(Switching, StatusThroughReceiveTransmitReceive) {
  StationPair pair;
  auto& log = pair.a.statusLog;
  auto& engine = pair.a.engine();
  ASSERT_TRUE(pair.Transmit(pair.a, "SHORT\r\n"));
  const int rxOn = Find(log, "RX is ON | TX is OFF");
  const int rxOff = Find(log, "RX is OFF | TX is OFF", rxOn);
  const int txOn = Find(log, "RX is OFF | TX is ON", rxOff);
  const int closeRq = Find(log, "RX is OFF | Close RQ", txOn);
  ASSERT_GE(rxOn, 0);
  ASSERT_GT(rxOff, rxOn);
  ASSERT_GT(txOn, rxOff);
  ASSERT_GT(closeRq, txOn);
  // The flush counts down to the last buffer, then transmission is off and
  // reception is back.
  int last = 1000, flushing = 0, i = closeRq + 1;
  for (; i < static_cast<int>(log.size()) && log[i].rfind("RX is OFF | Flushing: ", 0) == 0; ++i) {
    const int n = std::stoi(log[i].substr(22));
    EXPECT_LT(n, last) << log[i];
    last = n;
    ++flushing;
  }
  // 2000 Hz short interleave: 32 idle symbols, jam and tail, and the four
  // symbols in the device: the count starts above 34 and falls to 0.
  EXPECT_GE(flushing, 34);
  EXPECT_EQ(last, 0);
  ASSERT_LT(i + 1, static_cast<int>(log.size()));
  EXPECT_EQ(log[i], "RX is OFF | TX is OFF");
  EXPECT_EQ(log[i + 1], "RX is ON | TX is OFF");
  EXPECT_EQ(engine.PlaybackBuffersOut(), 0);
  EXPECT_EQ(engine.CaptureBuffersOut(), SoundEngine::kCaptureBuffers);
  EXPECT_FALSE(pair.bothOpen);
  EXPECT_LT(engine.BestSnr(), 10.0);  // reset when the flush began; only noise since
}

// In 1000 Hz long interleave the flush is 66 symbols (6.6 s), and PTT is
// released only once all of them, and the symbols queued before, have played.
TEST(Switching, FlushPlaysOutBeforePttRelease) {
  StationPair pair("1000L");
  TestStation& a = pair.a;
  a.core.Type("FLUSH\r\n");
  ASSERT_TRUE(pair.RunUntil([&] { return a.engine().TxOn(); }, 5));
  a.core.EndTransmission();
  ASSERT_TRUE(pair.RunUntil([&] { return !a.engine().TxOn() && a.engine().RxOn(); }, 30));
  int flushStart = -1;
  for (std::size_t i = 0; i < a.statusLog.size(); ++i)
    if (flushStart < 0 && a.statusLog[i].find("Flushing: ") != std::string::npos) flushStart = static_cast<int>(i);
  ASSERT_GE(flushStart, 0);
  ASSERT_EQ(a.ptt.releasedAt.size(), 1u);
  const int64_t flushSamples = a.ptt.releasedAt[0] - a.statusTimes[flushStart];
  EXPECT_GE(flushSamples, 66 * 800) << "flush lasted " << flushSamples / 8000.0 << " s";
  EXPECT_LE(flushSamples, 71 * 800) << "flush lasted " << flushSamples / 8000.0 << " s";
  EXPECT_EQ(a.ptt.heldAtRelease[0], 0);
  EXPECT_EQ(a.core.Transmitter().interleaveDepth, 64);
}

// The engine alone over the link's devices of station A, both modem objects
// in 2000 Hz short interleave; counts what it hands the station.
struct BareEngine {
  LoopbackLink link;
  NoticeQueue notices;
  RecordingMessageBox messages;
  RecordingPtt ptt;
  MT63rx rx;
  MT63tx tx;
  int shown = 0;
  SoundEngine engine{link.A(), notices, messages, ptt, rx, tx,
                     EngineWiring{.showChar = [this](uint8_t, int32_t) { ++shown; }}};
  BareEngine() {
    rx.Configure(2000, 0, 16, {});
    tx.Configure(2000, 0, nullptr);
  }
};

TEST(Switching, VolumeOnlyWhileTransmitting) {
  BareEngine bare;
  bare.engine.SetOutputVolume(128);
  EXPECT_EQ(bare.link.playbackA.Volume(), 65535);
  bare.engine.StartTx();
  ASSERT_TRUE(bare.engine.TxOn());
  bare.engine.SetOutputVolume(128);
  EXPECT_EQ(bare.link.playbackA.Volume(), 32768);
  bare.engine.SetOutputVolume(300);
  EXPECT_EQ(bare.link.playbackA.Volume(), 65535);
  EXPECT_EQ(ApplyVolume(255, 32768), 191);
  EXPECT_EQ(ApplyVolume(0, 32768), 64);
  EXPECT_EQ(ApplyVolume(128, 0), 128);
  bare.engine.StopTx();
}

TEST(Switching, StandByWhileTransmittingAndReceiving) {
  StationPair pair;
  auto& a = pair.a;
  EXPECT_EQ(a.ptt.opens, 1);  // at start
  a.core.Type("STAND BY\r\n");
  ASSERT_TRUE(pair.RunUntil([&] { return a.engine().TxOn(); }, 5));
  a.core.StandBy();
  EXPECT_FALSE(a.ptt.keyed);
  EXPECT_EQ(a.ptt.closes, 1);
  // Reception comes back once the playback device has closed, stand-by or not.
  ASSERT_TRUE(pair.RunUntil([&] { return a.engine().RxOn(); }, 2));
  EXPECT_TRUE(a.core.StandingBy());
  a.core.Resume();
  EXPECT_EQ(a.ptt.opens, 2);
  EXPECT_TRUE(a.engine().RxOn());
  EXPECT_FALSE(a.core.StandingBy());

  // Stand-by while receiving: the capture device closes and stays closed.
  a.core.StandBy();
  pair.Run(1);
  EXPECT_FALSE(a.engine().RxOn());
  EXPECT_FALSE(a.engine().CaptureOpen());
  a.core.Resume();
  EXPECT_TRUE(a.engine().RxOn());
  a.core.Resume();  // not in stand-by: nothing
  EXPECT_EQ(a.ptt.opens, 3);
}

TEST(Switching, StartRxWhileDrainingWaitsForClose) {
  StationPair pair;
  StationCore& core = pair.a.core;
  const SoundEngine& e = pair.a.engine();
  core.StartReceiving();  // already receiving: nothing more
  EXPECT_EQ(e.CaptureBuffersOut(), SoundEngine::kCaptureBuffers);
  core.StopReceiving();
  EXPECT_TRUE(e.CaptureOpen());
  core.StartReceiving();  // the old device has not reported closed yet
  EXPECT_FALSE(e.RxOn());
  core.StartReceiving();
  pair.Step();
  EXPECT_TRUE(e.RxOn());
  EXPECT_EQ(e.CaptureBuffersOut(), SoundEngine::kCaptureBuffers);
}

TEST(Switching, StopBeforeTransmissionBeganReturnsToReception) {
  StationPair pair;
  const SoundEngine& e = pair.a.engine();
  pair.a.core.Type("X");
  EXPECT_TRUE(e.TxRequested());
  EXPECT_FALSE(e.RxOn());
  pair.a.core.StopImmediately();  // the capture device is still closing
  EXPECT_FALSE(e.TxRequested());
  pair.Run(0.5);
  EXPECT_TRUE(e.RxOn());
  EXPECT_FALSE(e.TxOn());
  EXPECT_FALSE(pair.a.ptt.keyed);
  EXPECT_EQ(pair.a.core.TxBuffer().find('X') != std::string::npos, true);
}

TEST(Switching, CaptureByteScaling) {
  EXPECT_EQ(SoundEngine::CaptureSample(128), 0.0f);
  EXPECT_EQ(SoundEngine::CaptureSample(0), -0.00390625f);
  EXPECT_EQ(SoundEngine::CaptureSample(255), 0.003875732421875f);
}

TEST(Switching, EmptyBlockRunsReceiverAndRefreshesStatus) {
  BareEngine bare;
  const int32_t ticks = bare.engine.StatusTicks();
  const uint8_t none[1] = {128};
  bare.engine.ProcessCapture(none, 0);
  EXPECT_EQ(bare.engine.StatusTicks(), ticks + 1);
  EXPECT_EQ(bare.shown, 0);
}

// ---------------------------------------------------------------- failures

// A device whose steps can be made to fail, in front of a working one.
class FaultyDevice : public SoundDevice {
 public:
  explicit FaultyDevice(SoundDevice& inner) : inner(inner) {}
  SoundDirection Direction() const override { return inner.Direction(); }
  int DeviceCount() override { return noDevice ? 0 : inner.DeviceCount(); }
  bool Open(const AudioFormat& f, NoticeQueue& q) override { return !failOpen && inner.Open(f, q); }
  bool Prepare(AudioBuffer& b) override { return Fails(failPrepareAt, prepares) ? false : inner.Prepare(b); }
  bool Add(AudioBuffer& b) override {
    if (Fails(failAddAt, adds)) return false;
    added.insert(added.end(), b.data.begin(), b.data.end());
    return inner.Add(b);
  }
  bool Start() override { return !failStart && inner.Start(); }
  void Reset() override { inner.Reset(); }
  bool Unprepare(AudioBuffer& b) override {
    if (Fails(failUnprepareAt, unprepares)) return false;
    return inner.Unprepare(b);
  }
  void Close() override { inner.Close(); }
  void SetVolume(uint16_t l, uint16_t r) override { inner.SetVolume(l, r); }

  bool noDevice = false, failOpen = false, failStart = false;
  int failPrepareAt = -1, failAddAt = -1, failUnprepareAt = -1;  // the n-th call (0-based) fails
  int prepares = 0, adds = 0, unprepares = 0;
  std::vector<uint8_t> added;  // the bytes of every buffer added, in order

 private:
  static bool Fails(int at, int& count) { return count++ == at; }
  SoundDevice& inner;
};

// What the engine plays for a text is, byte for byte, the one whole
// transmission of the modem for the header, the text and the end marker:
// one symbol per character, then the end of SendTransmissionEnd. So the
// flush is exactly one interleave depth, a jam symbol and the tail.
TEST(Switching, PlaysExactlyTheTransmissionOfItsText) {
  for (const char* modeName : {"1000L", "500S"}) {
    const ModemMode mode = *ModemMode::Parse(modeName);
    LoopbackLink link;
    FaultyDevice playback(link.playbackA);
    TerminalSettings settings;
    settings.callSign = "AAA1";
    const bool beep = false;
    RecordingMessageBox messages;
    RecordingPtt ptt;
    TestClock clock;
    MemoryTextBox rxBox, txBox;
    FixedFontDialog rxFont, txFont;
    ScratchDir dir;
    StationWiring w(StationWiringParts{settings, beep, SoundDevices{link.captureA, playback}, messages, ptt, clock,
                                       TerminalBoxes{rxBox, txBox, rxFont, txFont}, dir.path + "/mt63log.txt"});
    w.mode.modeIndex = mode.Index();
    w.mode.longInterleave = mode.InterleaveFlag();
    w.tx.Seed(4242);
    w.engine.StartRx();  // presets the modem afresh, from the seed
    w.terminal.transmit.SendString("HELLO 73\r\n");
    w.terminal.transmit.Endtransmission1Click();
    for (int i = 0; i < 62 * 60 && (w.engine.TransmissionUnderway() || !w.engine.RxOn()); ++i) {
      link.Advance(128);
      while (w.engine.DispatchPending() > 0) {
      }
    }
    ASSERT_TRUE(w.engine.RxOn()) << modeName;

    MT63tx reference;
    reference.Seed(4242);
    ASSERT_EQ(reference.Configure(mode.bandwidth, mode.InterleaveFlag(), nullptr), 0);
    const std::vector<float> audio = TransmissionAudio(reference, "\r*DE AAA1*\rHELLO 73\r\n\r*EOT*\r");
    std::vector<uint8_t> expected(audio.size());
    FloatToU8(audio.data(), expected.data(), static_cast<int>(audio.size()));
    EXPECT_EQ(playback.added.size(), expected.size()) << modeName;
    EXPECT_TRUE(playback.added == expected) << modeName;
  }
}

struct FailureCase {
  const char* name;
  bool capture;  // which device fails
  std::function<void(FaultyDevice&)> arm;
  const char* message;
};

class DeviceFailure : public ::testing::TestWithParam<FailureCase> {};

// Each failure shows its message once, in a warning box with an empty
// caption, and the station goes on: it still receives and transmits.
TEST_P(DeviceFailure, MessageShownAndStationUsable) {
  const FailureCase& c = GetParam();
  LoopbackLink link;
  FaultyDevice capture(link.captureA), playback(link.playbackA);
  TestStation a(SoundDevices{capture, playback}, "AAA1", link.playbackA);
  TestStation b(link.B(), "BBB2", link.playbackB);
  a.core.SelectMode("2000S");
  b.core.SelectMode("2000S");
  c.arm(c.capture ? capture : playback);
  auto step = [&] {
    link.Advance(128);
    HandleAll(a.core, b.core);
  };
  a.core.Start();
  b.core.Start();
  for (int i = 0; i < 30; ++i) step();
  if (!c.capture) {
    a.core.Type("FAIL\r\n");
    for (int i = 0; i < 60 && !a.engine().TxOn(); ++i) step();
    a.core.EndTransmission();
    for (int i = 0; i < 62 * 6; ++i) step();
  } else {
    a.core.StopReceiving();
    for (int i = 0; i < 30; ++i) step();
  }
  ASSERT_FALSE(a.messages().shown.empty());
  EXPECT_EQ(a.messages().shown[0].text, c.message);
  EXPECT_EQ(a.messages().shown[0].caption, "");
  EXPECT_EQ(a.messages().shown[0].icon, MessageIcon::Warning);
  EXPECT_FALSE(link.captureA.IsOpen() && link.playbackA.IsOpen());

  // The fault passes; the station still works both ways.
  capture.noDevice = capture.failOpen = capture.failStart = false;
  playback.noDevice = playback.failOpen = playback.failStart = false;
  a.core.StopImmediately();  // a failed start leaves the request standing until a stop
  for (int i = 0; i < 30; ++i) step();
  a.core.StartReceiving();
  for (int i = 0; i < 30; ++i) step();
  EXPECT_TRUE(a.engine().RxOn()) << c.name;
  a.core.Type("AFTER\r\n");
  for (int i = 0; i < 60 && !a.engine().TxOn(); ++i) step();
  EXPECT_TRUE(a.engine().TxOn()) << c.name;
  EXPECT_TRUE(a.ptt.keyed) << c.name;
  a.core.EndTransmission();
  for (int i = 0; i < 62 * 8 && !a.engine().RxOn(); ++i) step();
  EXPECT_TRUE(a.engine().RxOn()) << c.name;
  EXPECT_FALSE(a.ptt.keyed) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, DeviceFailure,
    ::testing::Values(
        FailureCase{"NoCaptureDevice", true, [](FaultyDevice& d) { d.noDevice = true; },
                    "There are no recording devices!"},
        FailureCase{"CaptureOpen", true, [](FaultyDevice& d) { d.failOpen = true; }, "Can't open audio device"},
        FailureCase{"CaptureStart", true, [](FaultyDevice& d) { d.failStart = true; },
                    "Error starting recording"},
        FailureCase{"CapturePrepare", true, [](FaultyDevice& d) { d.failPrepareAt = d.prepares + 3; },
                    "Error preparing audio buffer"},
        FailureCase{"CaptureAdd", true, [](FaultyDevice& d) { d.failAddAt = d.adds + 3; },
                    "Error sending audio buffer to the device"},
        FailureCase{"CaptureUnprepare", true, [](FaultyDevice& d) { d.failUnprepareAt = d.unprepares + 3; },
                    "Error unpreparing buffer"},
        FailureCase{"NoPlaybackDevice", false, [](FaultyDevice& d) { d.noDevice = true; },
                    "There are no output devices!"},
        FailureCase{"PlaybackOpen", false, [](FaultyDevice& d) { d.failOpen = true; }, "Can't open audio device"},
        FailureCase{"PlaybackPrepare", false, [](FaultyDevice& d) { d.failPrepareAt = d.prepares + 5; },
                    "Error preparing audio buffer"},
        FailureCase{"PlaybackWrite", false, [](FaultyDevice& d) { d.failAddAt = d.adds + 5; },
                    "Error sending audio buffer to the device"},
        FailureCase{"PlaybackUnprepare", false, [](FaultyDevice& d) { d.failUnprepareAt = d.unprepares + 2; },
                    "Error unpreparing buffer"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
