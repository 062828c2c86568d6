// The station's two real-time paths, per unit of audio, in every mode:
//   receive: one captured block of 128 bytes (16 ms of audio) through
//            ProcessCapture, the receiver, the receive window and the status
//            formatting;
//   transmit: one symbol through FillNextSymbol (NextTxChar, the
//            transmitter, the byte conversion, the write to the device).
// The counter "percent" is the time per unit as a percentage of the unit's real-time
// duration (target: below 1 % on one core).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/memory_text_box.h"
#include "app/station_wiring.h"
#include "bench/engine/stand_ins.h"
#include "dsp/sample_convert.h"
#include "mt63/modem_mode.h"
#include "station/sound/loopback.h"

namespace {

struct Rig {
  LoopbackLink link;
  TerminalSettings settings;
  bool beepPTT = false;
  RecordingMessageBox messages;
  NullPtt ptt;
  FixedClock clock;
  MemoryTextBox rxBox, txBox;
  FixedFontDialog rxFontDialog, txFontDialog;
  std::unique_ptr<StationWiring> core;
  explicit Rig(const ModemMode& m) {
    core = std::make_unique<StationWiring>(StationWiringParts{
        settings, beepPTT, link.A(), messages, ptt, clock,
        TerminalBoxes{rxBox, txBox, rxFontDialog, txFontDialog}, "/dev/null"});
    core->mode.modeIndex = m.Index();
    core->mode.longInterleave = m.InterleaveFlag();
    core->mode.ChangeMode();
  }
};

// A received MT63 signal in 8-bit bytes: a transmission of text in the mode.
std::vector<uint8_t> Signal(const ModemMode& mode, int symbols) {
  MT63tx tx;
  tx.Configure(mode.bandwidth, mode.InterleaveFlag(), nullptr);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < symbols; ++i) {
    tx.SendCharacter(static_cast<uint8_t>('A' + i % 26));
    std::vector<uint8_t> symbol(static_cast<std::size_t>(tx.comb.out.count));
    FloatToU8(tx.comb.out.items, symbol.data(), tx.comb.out.count);
    bytes.insert(bytes.end(), symbol.begin(), symbol.end());
  }
  return bytes;
}

void BM_ReceiveBlock(benchmark::State& state) {
  const ModemMode mode = ModemMode::All()[static_cast<std::size_t>(state.range(0))];
  Rig rig(mode);
  const auto audio = Signal(mode, 400);
  std::size_t pos = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (pos + 128 > audio.size()) pos = 0;
    rig.core->engine.ProcessCapture(audio.data() + pos, 128);
    pos += 128;
  }
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetLabel(mode.Name());
  state.counters["percent"] = 100.0 * spent / (static_cast<double>(state.iterations()) * 0.016);
}

void BM_TransmitSymbol(benchmark::State& state) {
  const ModemMode mode = ModemMode::All()[static_cast<std::size_t>(state.range(0))];
  Rig rig(mode);
  rig.core->engine.StartTx();  // playback open, four symbols queued
  std::vector<uint8_t> sink(3200);
  const double symbolSeconds = rig.core->tx.SymbolSamples() / 8000.0;
  double spent = 0.0;
  for (auto _ : state) {
    if (rig.core->terminal.state.txBuffer.size() < 8) rig.core->terminal.state.txBuffer += "CQ CQ DE TESSARO ";
    const auto start = std::chrono::steady_clock::now();
    rig.core->engine.FillNextSymbol();
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Keep the device from growing: play and release what was queued.
    state.PauseTiming();
    rig.link.playbackA.Play(sink.data(), 2 * rig.core->tx.SymbolSamples());
    rig.core->engine.DispatchPending();
    state.ResumeTiming();
  }
  state.SetLabel(mode.Name());
  state.counters["percent"] = 100.0 * spent / (static_cast<double>(state.iterations()) * symbolSeconds);
  rig.core->engine.StopTx();
}

BENCHMARK(BM_ReceiveBlock)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TransmitSymbol)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
