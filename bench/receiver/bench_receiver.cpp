// Decoding speed: MT63 audio through the receiver in the station's blocks of
// 128 samples, one thread. The counter "realtime" is seconds of audio decoded
// per second of processor time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "mt63/mt63rx.h"
#include "mt63/mt63tx.h"

namespace {

// Fixed seeds for transmitter and noise make repeated calls with the same arguments give the same
// samples. The result is empty if the transmitter refuses the mode.
std::vector<float> NoisySignal(int bandwidth, int longInterleave) {
  MT63tx tx;
  tx.Seed(1);
  std::vector<float> audio;
  if (tx.Configure(bandwidth, longInterleave, nullptr) != 0) return audio;
  const char text[] = "the quick brown fox jumps over the lazy dog 0123456789 ";
  // The length is tested only between whole sentences, so the audio runs to 160000 samples (20 s
  // at 8000 per second) or somewhat past.
  while (audio.size() < 8000u * 20) {
    for (const char* p = text; *p != 0; ++p) {
      tx.SendCharacter(static_cast<uint8_t>(*p));
      audio.insert(audio.end(), tx.comb.out.items, tx.comb.out.items + tx.comb.out.count);
    }
  }
  std::mt19937 gen(2);
  std::normal_distribution<float> noise(0.f, 0.1f);
  for (float& x : audio) x += noise(gen);
  return audio;
}

void BM_Decode(benchmark::State& state) {
  const int bandwidth = static_cast<int>(state.range(0));
  const int longInterleave = static_cast<int>(state.range(1));
  // Built before the timed loop, so modulation and noise stay out of the measurement.
  const std::vector<float> audio = NoisySignal(bandwidth, longInterleave);
  MT63rx rx;
  if (rx.Configure(bandwidth, longInterleave, 16, nullptr) != 0) {
    state.SkipWithError("Configure failed");
    return;
  }
  float_buff block;
  block.Reserve(128);
  std::size_t pos = 0;
  long long chars = 0;
  for (auto _ : state) {
    // Starts over once fewer than 128 samples remain, skipping that tail. The receiver is not
    // reset, so it meets a jump in the signal here.
    if (pos + 128 > audio.size()) pos = 0;
    std::copy(audio.begin() + pos, audio.begin() + pos + 128, block.items);
    block.count = 128;
    rx.ProcessAudio(block);
    chars += rx.output.count;
    pos += 128;
  }
  benchmark::DoNotOptimize(chars);
  // Each iteration decodes 0.016 s of audio: 1000 iterations in 0.1 s of processor time give 160.
  state.counters["realtime"] = benchmark::Counter(128.0 / 8000.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Decode)
    ->ArgNames({"bw", "long"})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
