// The primitives the modem runs per sync step and per symbol.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/fft.h"
#include "dsp/quadrature.h"
#include "mt63/tables.h"

namespace {

// Times an in-place 512-point transform: each pass takes the previous pass's scaled output as its
// input, so no refill is needed. The fixed seed gives every run the same starting data.
void BM_FFT512(benchmark::State& state) {
  r2FFT fft;
  fft.Configure(512);
  std::vector<fcmpx> data(512);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto& z : data) z = {u(rng), u(rng)};
  for (auto _ : state) {
    fft.Transform(data.data());
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
    // This scaling sits inside the timed loop, so the reported time covers it as well as the
    // transform.
    for (auto& z : data) z = {z.re * 1e-3f, z.im * 1e-3f};  // keep the values bounded
  }
  // One item is a whole transform here, whereas the two benchmarks below count samples.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FFT512);

// One captured block of 128 audio samples through the receiver's splitter.
void BM_QuadrSplit128(benchmark::State& state) {
  // The benchmark argument is the bandwidth in Hz and must be one the mode table holds, since the
  // result is dereferenced at once.
  const MT63ModeParams* mode = MT63Mode(static_cast<int>(state.range(0)));
  QuadrSplit split;
  split.Configure(mode->bandTaps, mode->bandShapeI, mode->bandShapeQ, mode->rate);
  float_buff in;
  in.Reserve(128);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 128; ++i) in.items[i] = u(rng);
  // Writing to items directly does not set the count, so it is set by hand before the first Feed.
  in.count = 128;
  for (auto _ : state) {
    split.Feed(in);
    benchmark::DoNotOptimize(split.out.items);
  }
  // Items are audio samples: at 8000 per second, a rate of 8 million items per second is 1000
  // times real time.
  state.SetItemsProcessed(state.iterations() * 128);
  state.SetLabel(std::to_string(mode->bandTaps) + " taps");
}
BENCHMARK(BM_QuadrSplit128)->Arg(500)->Arg(1000)->Arg(2000);

// One symbol (200 complex samples) through the transmitter's combiner.
void BM_QuadrComb200(benchmark::State& state) {
  const MT63ModeParams* mode = MT63Mode(static_cast<int>(state.range(0)));
  QuadrComb comb;
  comb.Configure(mode->bandTaps, mode->bandShapeI, mode->bandShapeQ, mode->rate);
  fcmpx_buff in;
  in.Reserve(200);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 200; ++i) in.items[i] = {u(rng), u(rng)};
  in.count = 200;
  for (auto _ : state) {
    comb.Feed(in);
    benchmark::DoNotOptimize(comb.out.items);
  }
  // Items are the complex samples fed in, 200 per pass, not the audio samples that come out.
  state.SetItemsProcessed(state.iterations() * 200);
  state.SetLabel(std::to_string(mode->bandTaps) + " taps");
}
BENCHMARK(BM_QuadrComb200)->Arg(500)->Arg(1000)->Arg(2000);

}  // namespace
