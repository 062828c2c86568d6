// The detector and the S/N meter obtain no memory once running: every block
// of the receive path (62.5 a second in the station) goes through them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "mt63/mode_detector.h"
#include "signals.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// The replaced operators pair malloc with free themselves, which the
// compiler's mismatch check cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(ReceivePath, DetectorAndMeterObtainNoMemoryPerBlock) {
  const std::vector<float> audio =
      autotest::OnTheAir({1000, true}, "\r*DE T3ST*\rno memory is taken while this is decoded\r", 6.0, 20.0, 2);
  ModeDetector det;
  ASSERT_EQ(det.Configure(ModeDetector::kAllModes, 16), 0);
  float_buff in;
  in.Reserve(128);
  long benchmark_sink = 0;
  auto feed = [&](size_t from, size_t to) {
    for (size_t pos = from; pos + 128 <= to; pos += 128) {
      for (int i = 0; i < 128; ++i) in.items[i] = audio[pos + i];
      in.count = 128;
      det.ProcessAudio(in);
      benchmark_sink += det.output.count;
      benchmark_sink += static_cast<long>(det.SnrDb3000(3) > 0.0);
    }
  };
  // The first seconds let every output buffer reach its working size.
  feed(0, 2 * 8000);
  const long before = allocations.load();
  feed(2 * 8000, audio.size());
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_EQ(det.Detected(), 3);
}

}  // namespace
