// Speed of automatic mode detection (the six receivers and the S/N meter, as
// mt63 decode -m auto runs them) and of the S/N meter alone: audio in the
// station's blocks of 128 samples, one thread. The counter "realtime" is
// seconds of audio per second of processor time.
#include <benchmark/benchmark.h>

#include <vector>

#include "mt63/mode_detector.h"
#include "mt63/mode_evidence.h"
#include "mt63/mt63tx.h"
#include "mt63/snr_meter.h"
#include "tools/channel/channel.h"

namespace {

// 30 s of a 1000L transmission at 0 dB in 3000 Hz.
const std::vector<float>& Audio() {
  static const std::vector<float> audio = [] {
    MT63tx tx;
    tx.Seed(1);
    tx.Configure(1000, 1, nullptr);
    std::string text;
    while (text.size() < 300) text += "the quick brown fox jumps over the lazy dog 0123456789 ";
    channel::ChannelSettings set;
    set.snrDb = 0.0;
    set.seed = 2;
    return channel::ApplyChannel(TransmissionAudio(tx, text), set);
  }();
  return audio;
}

template <typename F>
void Run(benchmark::State& state, F feed) {
  const std::vector<float>& audio = Audio();
  float_buff block;
  block.Reserve(128);
  std::size_t pos = 0;
  for (auto _ : state) {
    if (pos + 128 > audio.size()) pos = 0;
    std::copy(audio.begin() + static_cast<std::ptrdiff_t>(pos), audio.begin() + static_cast<std::ptrdiff_t>(pos + 128),
              block.items);
    block.count = 128;
    feed(block);
    pos += 128;
  }
  state.counters["realtime"] = benchmark::Counter(128.0 / 8000.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}

void BM_DetectSixModes(benchmark::State& state) {
  ModeDetector det;
  if (det.Configure(ModeDetector::kAllModes, 16) != 0) {
    state.SkipWithError("Configure failed");
    return;
  }
  Run(state, [&](const float_buff& b) { det.ProcessAudio(b); });
}

void BM_SnrMeter(benchmark::State& state) {
  SnrMeter meter;
  if (meter.Configure() != 0) {
    state.SkipWithError("Configure failed");
    return;
  }
  Run(state, [&](const float_buff& b) { meter.Feed(b.items, b.count, 1u); });
}

// One taking of the interleave evidence (both depths) from a locked 1000L
// receiver, over the newest `span` symbols (the argument: 48 as the detector
// takes it 16 symbols into a lock, 160 for everything the receiver holds);
// "per_s" is how many a second of processor time gives. While a bandwidth's
// receiver is locked and nothing is named, the detector takes it about five
// times a second of audio.
void BM_InterleaveEvidence(benchmark::State& state) {
  MT63rx rx;
  InterleaveEvidence evidence;
  if (rx.Configure(1000, 1, 16, nullptr) != 0 || evidence.Configure(1000, 16) != 0) {
    state.SkipWithError("Configure failed");
    return;
  }
  const std::vector<float>& audio = Audio();
  float_buff block;
  block.Reserve(128);
  for (std::size_t pos = 0; pos + 128 <= audio.size() && pos < 8000 * 10; pos += 128) {
    std::copy(audio.begin() + static_cast<std::ptrdiff_t>(pos), audio.begin() + static_cast<std::ptrdiff_t>(pos + 128),
              block.items);
    block.count = 128;
    rx.ProcessAudio(block);
  }
  if (!rx.IsSynchronized()) {
    state.SkipWithError("not locked");
    return;
  }
  const int span = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(evidence.Evaluate(rx, span));
  state.counters["per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_InterleaveEvidence)->Arg(48)->Arg(160)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectSixModes)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnrMeter)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
