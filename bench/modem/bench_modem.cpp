// Real-time factor of the modem, one thread: seconds of audio decoded (or
// encoded) per second of processing, per mode. The counter "rtf" is that factor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/modem/measure_common.h"
#include "mt63/mt63tx.h"

namespace {

const measure::Mode& ModeOf(const benchmark::State& state) {
  return measure::AllModes()[static_cast<size_t>(state.range(0))];
}

// The receiver, from Configure, on 100 characters at +10 dB in the station's
// 128-sample blocks, locked for most of the signal.
void BM_Decode(benchmark::State& state) {
  const measure::Mode& mode = ModeOf(state);
  state.SetLabel(mode.name);
  const auto tx = measure::Transmission(mode, measure::RandomText(100, 1), 2);
  channel::ChannelSettings s;
  s.snrDb = 10.0;
  s.seed = 3;
  const auto audio = channel::ApplyChannel(tx, s, 0.5, 1.0);
  MT63rx rx;
  float_buff in;
  in.Reserve(128);
  int shown = 0;
  for (auto _ : state) {
    rx.Configure(mode.bandwidth, mode.longInterleave, 16, nullptr);
    for (size_t pos = 0; pos < audio.size(); pos += 128) {
      const int n = static_cast<int>(std::min<size_t>(128, audio.size() - pos));
      std::copy(audio.begin() + static_cast<std::ptrdiff_t>(pos), audio.begin() + static_cast<std::ptrdiff_t>(pos + n),
                in.items);
      in.count = n;
      rx.ProcessAudio(in);
      for (int i = 0; i < rx.output.count; ++i) shown += rx.CharacterShown(i) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(shown);
  state.counters["rtf"] =
      benchmark::Counter(measure::Seconds(audio.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The transmitter: 100 characters per iteration.
void BM_Encode(benchmark::State& state) {
  const measure::Mode& mode = ModeOf(state);
  state.SetLabel(mode.name);
  const std::string text = measure::RandomText(100, 4);
  MT63tx tx;
  tx.Seed(5);
  tx.Configure(mode.bandwidth, mode.longInterleave, nullptr);
  double seconds = 0.0;
  for (auto _ : state) {
    for (char c : text) {
      tx.SendCharacter(static_cast<uint8_t>(c));
      benchmark::DoNotOptimize(tx.comb.out.items);
      seconds += measure::Seconds(static_cast<size_t>(tx.comb.out.count));
    }
  }
  state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Encode)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
