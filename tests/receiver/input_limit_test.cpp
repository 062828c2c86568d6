// Samples far beyond any audio level (a corrupt float file, a broken capture)
// must not poison the receiver: they are taken as silence at its entry,
// counted, and the receiver goes on decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "signal_helpers.h"

namespace {

struct Hit {
  const char* name;
  float low, high;  // magnitudes, spread logarithmically between them
  int samples;      // how many in a row
};

// Two transmissions at 10 dB, one second of noise between them; the hit lands
// in the middle of the first one. The second one must be shown whole, and a
// single hit must not cost the first one anything either.
TEST(ReceiverInputLimit, HugeSamplesDoNotStopTheReceiver) {
  const Hit hits[] = {
      {"one sample of 1e25", 1e25f, 1e25f, 1},
      {"one sample of 1e20", 1e20f, 1e20f, 1},
      {"one sample at the float limit", 3.4e38f, 3.4e38f, 1},
      {"half a second of 1e10 to 3.4e38", 1e10f, 3.4e38f, 4000},
      {"a burst of 1e5", 1e5f, 1e5f, 400},
  };
  const int bandwidth = 1000, longInterleave = 1;
  // The first characters of a transmission go by before the lock: the
  // checks look at what follows them.
  const std::string first = rxtest::RandomText(60, 71) + "\r*EOT*\r";
  const std::string second = rxtest::RandomText(60, 72) + "\r*EOT*\r";
  const std::vector<float> tx1 =
      rxtest::Transmission(bandwidth, longInterleave, rxtest::RandomText(40, 70) + first, 73);
  const std::vector<float> tx2 =
      rxtest::Transmission(bandwidth, longInterleave, rxtest::RandomText(40, 77) + second, 74);
  std::vector<float> clean(4000, 0.f);
  const std::size_t hitAt = clean.size() + tx1.size() / 2;
  clean.insert(clean.end(), tx1.begin(), tx1.end());
  clean.insert(clean.end(), 8000, 0.f);
  clean.insert(clean.end(), tx2.begin(), tx2.end());
  clean.insert(clean.end(), 8000 * 8, 0.f);
  rxtest::AddNoise(clean, rxtest::Power(tx1), 10.0, 75);

  for (const Hit& hit : hits) {
    SCOPED_TRACE(hit.name);
    std::vector<float> audio = clean;
    std::mt19937_64 gen(76);
    for (int i = 0; i < hit.samples; ++i) {
      const double t = hit.samples > 1 ? static_cast<double>(i) / (hit.samples - 1) : 0.0;
      const float m = static_cast<float>(std::exp(std::log(hit.low) + t * (std::log(hit.high) - std::log(hit.low))));
      audio[hitAt + i] = (gen() & 1) ? m : -m;
    }
    MT63rx rx;
    ASSERT_EQ(rx.Configure(bandwidth, longInterleave, 16, nullptr), 0);
    const rxtest::Reception r = rxtest::Receive(rx, audio);
    EXPECT_EQ(rx.LimitedSamples(), hit.samples);
    EXPECT_NE(r.shown.find(second), std::string::npos) << r.shown;
    if (hit.samples == 1) {
      EXPECT_NE(r.shown.find(first), std::string::npos) << r.shown;
    }
    EXPECT_TRUE(std::isfinite(rx.ReceivedSnr()));
  }
}

// Samples that are not numbers are taken as silence and counted the same way;
// audio at ordinary levels, however loud or quiet, is never touched.
TEST(ReceiverInputLimit, OnlySamplesBeyondTheLimitAreTouched) {
  const std::string text = rxtest::RandomText(40, 81) + "\r*EOT*\r";
  const std::vector<float> tx = rxtest::Transmission(2000, 0, rxtest::RandomText(40, 80) + text, 82);
  for (const double scale : {1.0 / 256, 1.0, 1000.0}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::vector<float> audio(4000, 0.f);
    audio.insert(audio.end(), tx.begin(), tx.end());
    audio.insert(audio.end(), 8000 * 4, 0.f);
    rxtest::AddNoise(audio, rxtest::Power(tx), 10.0, 83);
    for (float& v : audio) v = static_cast<float>(v * scale);
    audio[5000] = NAN;
    audio[5001] = INFINITY;
    MT63rx rx;
    ASSERT_EQ(rx.Configure(2000, 0, 16, nullptr), 0);
    const rxtest::Reception r = rxtest::Receive(rx, audio);
    EXPECT_EQ(rx.LimitedSamples(), 2);
    EXPECT_NE(r.shown.find(text), std::string::npos) << r.shown;
  }
}

}  // namespace
