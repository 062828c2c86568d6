#include "mt63/snr_meter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mt63/mt63rx.h"
#include "signals.h"

namespace {

struct MeterCase {
  ModemMode mode;
  double snrDb;
  double offsetHz;
};

// A receiver's audio filter that passes nothing above 1800 Hz: a
// windowed-sinc low-pass of 201 taps.
std::vector<float> LowPass1800(const std::vector<float>& x) {
  constexpr int half = 100;
  std::vector<double> h(2 * half + 1);
  const double fc = 1800.0 / 8000.0;
  for (int k = -half; k <= half; ++k) {
    const double sinc = k == 0 ? 2.0 * fc : std::sin(2.0 * M_PI * fc * k) / (M_PI * k);
    h[k + half] = sinc * (0.42 + 0.5 * std::cos(M_PI * k / (half + 1)) + 0.08 * std::cos(2.0 * M_PI * k / (half + 1)));
  }
  std::vector<float> y(x.size(), 0.f);
  for (size_t n = 0; n < x.size(); ++n) {
    double acc = 0.0;
    for (int k = -half; k <= half; ++k) {
      const long long m = static_cast<long long>(n) - k;
      if (m >= 0 && m < static_cast<long long>(x.size())) acc += h[k + half] * x[m];
    }
    y[n] = static_cast<float>(acc);
  }
  return y;
}

// The meter as the station uses it: fed with the receiver's lock, placed at
// the receiver's offset, read when the transmission ends.
double MeasuredSnr(const MeterCase& c, uint64_t seed, bool filtered = false) {
  const std::string text(static_cast<size_t>(15 * c.mode.CharactersPerSecond()), 'e');
  const double lead = 0.5;
  std::vector<float> audio = autotest::OnTheAir(c.mode, text + "\r", c.snrDb, c.offsetHz, seed, lead);
  if (filtered) audio = LowPass1800(audio);
  MT63rx rx;
  SnrMeter meter;
  EXPECT_EQ(rx.Configure(c.mode.bandwidth, c.mode.InterleaveFlag(), 16, nullptr), 0);
  EXPECT_EQ(meter.Configure(), 0);
  const size_t signalEnd = audio.size() - 3 * 8000;
  float_buff in;
  in.Reserve(128);
  double reading = NAN;
  for (size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
    for (int i = 0; i < 128; ++i) in.items[i] = audio[pos + i];
    in.count = 128;
    rx.ProcessAudio(in);
    meter.Feed(in.items, 128, rx.IsSynchronized() ? 1u : 0u);
    if (pos + 128 >= signalEnd && std::isnan(reading)) reading = meter.SnrDb(0, c.mode.bandwidth, rx.FrequencyOffsetHz());
  }
  return reading;
}

// Three S/N values across the range, in three modes, one with an offset.
TEST(SnrMeter, ReadsTheChannelsSnrWithinOneDecibel) {
  const MeterCase cases[] = {
      {{500, true}, -10.0, 0.0},
      {{1000, true}, 3.0, 110.0},
      {{2000, false}, 18.0, -60.0},
  };
  uint64_t seed = 11;
  for (const MeterCase& c : cases) {
    const double got = MeasuredSnr(c, seed++);
    EXPECT_NEAR(got, c.snrDb, 1.0) << c.mode.Name() << " at " << c.snrDb << " dB";
  }
}

// An audio filter that cuts the noise on one side of the signal (above
// 1800 Hz, beside a 1000 Hz signal): the other side gives the noise, and the
// S/N is that of the channel; the white noise in 3000 Hz is the reference.
TEST(SnrMeter, NoiseCutOnOneSideIsTakenFromTheOther) {
  const MeterCase c{{1000, true}, 0.0, 0.0};
  EXPECT_NEAR(MeasuredSnr(c, 17, true), 0.0, 1.0);
}

// Until a lock has lasted a second there is no reading; noise that is
// reported as a locked signal reads far below any signal that decodes; an
// unknown bandwidth or source has no reading.
TEST(SnrMeter, NoReadingWithoutALockAndNoiseReadsLow) {
  SnrMeter meter;
  ASSERT_EQ(meter.Configure(), 0);
  const std::vector<float> noise = autotest::NoiseOnly(6.0, 3);
  meter.Feed(noise.data(), 4000, 0u);
  EXPECT_TRUE(std::isnan(meter.SnrDb(0, 1000, 0.0)));
  meter.Feed(noise.data() + 4000, static_cast<int>(noise.size()) - 4000, 1u);
  EXPECT_GE(meter.SlotCount(0), SnrMeter::kMinSlots);
  EXPECT_LT(meter.SnrDb(0, 1000, 0.0), -15.0);
  EXPECT_TRUE(std::isnan(meter.SnrDb(1, 1000, 0.0)));
  EXPECT_TRUE(std::isnan(meter.SnrDb(0, 1500, 0.0)));
  EXPECT_TRUE(std::isnan(meter.SnrDb(SnrMeter::kSources, 1000, 0.0)));
}

// A lock lost forgets the last slots (they may hold the noise after the
// signal); a lock regained after a long pause starts a new average.
TEST(SnrMeter, LossOfLockTrimsAndALaterLockStartsAfresh) {
  SnrMeter meter;
  ASSERT_EQ(meter.Configure(), 0);
  const std::vector<float> noise = autotest::NoiseOnly(20.0, 4);
  const int slot = SnrMeter::kHop * SnrMeter::kSpectraPerSlot;
  int pos = 0;
  auto feed = [&](int slots, uint32_t mask) {
    meter.Feed(noise.data() + pos, slots * slot, mask);
    pos += slots * slot;
  };
  feed(1, 0u);
  feed(10, 1u);
  const int locked = meter.SlotCount(0);
  EXPECT_GE(locked, 9);
  feed(1, 0u);
  EXPECT_EQ(meter.SlotCount(0), locked - SnrMeter::kTrimSlots);
  feed(SnrMeter::kForgetSlots + 1, 0u);
  feed(3, 1u);
  EXPECT_LE(meter.SlotCount(0), 3);
}

TEST(SnrMeter, SpectrumOfNoiseAloneReadsAsNoSignal) {
  // A flat spectrum holds no signal: the floor of the scale.
  std::vector<double> flat(SnrMeter::kFftLen / 2 + 1, 2.0);
  EXPECT_NEAR(SnrMeter::SnrFromSpectrum(flat.data(), 2000, 0.0), -30.0, 1e-9);
  // A tenth of the noise density added inside the band: S/N in 3000 Hz is
  // that tenth times the width it covers over 3000 Hz.
  int added = 0;
  for (int b = 0; b < static_cast<int>(flat.size()); ++b) {
    const double f = b * SnrMeter::kBinHz;
    const bool inside = f >= 600.0 && f < 1400.0;
    flat[b] = inside ? 1.1 : 1.0;
    added += inside ? 1 : 0;
  }
  const double expected = 10.0 * std::log10(0.1 * added * SnrMeter::kBinHz / 3000.0);
  EXPECT_NEAR(SnrMeter::SnrFromSpectrum(flat.data(), 1000, 0.0), expected, 1e-9);
  // A side whose noise is cut to a third is not taken.
  std::vector<double> cut = flat;
  for (int b = 0; b < static_cast<int>(cut.size()); ++b) {
    if (b * SnrMeter::kBinHz > 1700.0) cut[b] /= 3.0;
  }
  EXPECT_NEAR(SnrMeter::SnrFromSpectrum(cut.data(), 1000, 0.0), expected, 1e-9);
  // Seen 500 Hz higher, beyond the four spacings the band may move, the
  // band holds part of it only.
  EXPECT_LT(SnrMeter::SnrFromSpectrum(flat.data(), 1000, 500.0), expected - 1.0);
}

}  // namespace
