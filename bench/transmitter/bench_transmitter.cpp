// Transmitter speed per mode: symbols per second of CPU (one thread), and the
// real-time factor, seconds of audio made per second of CPU. Target >= 1000x.
#include <benchmark/benchmark.h>

#include <string>

#include "mt63/mt63tx.h"
#include "mt63/tables.h"

namespace {

void BM_SendCharacter(benchmark::State& state) {
  const int bandwidth = static_cast<int>(state.range(0));
  const int longInterleave = static_cast<int>(state.range(1));
  MT63tx tx;
  tx.Seed(1);
  if (tx.Configure(bandwidth, longInterleave, nullptr) != 0) {
    state.SkipWithError("Configure failed");
    return;
  }
  const std::string text = "The quick brown fox jumps over the lazy dog 0123456789\r\n";
  std::size_t at = 0;
  for (auto _ : state) {
    tx.SendCharacter(static_cast<uint8_t>(text[at]));
    at = at + 1 == text.size() ? 0 : at + 1;
    benchmark::DoNotOptimize(tx.comb.out.items);
    benchmark::ClobberMemory();
  }
  const double symbolSeconds = MT63Mode(bandwidth)->symbolSamples / 8000.0;
  state.counters["symbols/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * symbolSeconds, benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(bandwidth) + (longInterleave ? "L" : "S"));
}
BENCHMARK(BM_SendCharacter)
    ->ArgsProduct({{500, 1000, 2000}, {0, 1}})
    ->ArgNames({"bw", "long"})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime();

// With the Morse identification keyed at the same time.
void BM_SendCharacterWithIdentification(benchmark::State& state) {
  const int bandwidth = static_cast<int>(state.range(0));
  MT63tx tx;
  tx.Seed(1);
  tx.Configure(bandwidth, 1, "CQ DE TESSARO");
  for (auto _ : state) {
    tx.SendCharacter('e');
    benchmark::DoNotOptimize(tx.comb.out.items);
  }
  const double symbolSeconds = MT63Mode(bandwidth)->symbolSamples / 8000.0;
  state.counters["realtime_x"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * symbolSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendCharacterWithIdentification)->Arg(500)->Arg(1000)->Arg(2000)->MeasureProcessCPUTime();

// The whole end sequence of a long-interleave transmission (66 symbols), which
// the station produces within one notice.
void BM_EndSequence(benchmark::State& state) {
  const int bandwidth = static_cast<int>(state.range(0));
  MT63tx tx;
  tx.Seed(1);
  tx.Configure(bandwidth, 1, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < tx.interleaveDepth; ++i) tx.SendCharacter(0);
    tx.SendJamSymbol();
    tx.FlushTail();
    benchmark::DoNotOptimize(tx.comb.out.items);
  }
}
BENCHMARK(BM_EndSequence)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
