// Calibration of the channel simulator: noise power in 3000 Hz, frequency
// shift, fading power, Doppler spread and path delay, streaming.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tools/channel/channel.h"

namespace {

using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;

void Fft(std::vector<cd>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const cd w = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      cd wk = 1.0;
      for (size_t k = 0; k < len / 2; ++k) {
        const cd u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wk *= w;
      }
    }
  }
}

// Power of x (mean square, both spectral sides) between lo and hi Hz, from an
// averaged periodogram with 4096-point rectangular blocks.
double BandPower(const std::vector<float>& x, double lo, double hi, double fs = 8000.0) {
  constexpr size_t kN = 4096;
  double sum = 0.0;
  size_t blocks = 0;
  for (size_t start = 0; start + kN <= x.size(); start += kN, ++blocks) {
    std::vector<cd> a(kN);
    for (size_t i = 0; i < kN; ++i) a[i] = x[start + i];
    Fft(a);
    for (size_t k = 0; k <= kN / 2; ++k) {
      const double f = static_cast<double>(k) * fs / kN;
      if (f < lo || f > hi) continue;
      const double p = std::norm(a[k]) / (static_cast<double>(kN) * kN);
      sum += (k == 0 || k == kN / 2) ? p : 2.0 * p;
    }
  }
  return blocks ? sum / static_cast<double>(blocks) : 0.0;
}

std::vector<float> Tone(double freq, double amplitude, size_t n, double fs = 8000.0) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amplitude * std::cos(2.0 * kPi * freq * i / fs));
  return x;
}

TEST(NoiseVariance, ThreeThousandHertzDefinition) {
  // Unit signal at 0 dB: the noise in 3000 Hz (3/4 of the 4000 Hz band) has
  // unit power, so the variance is 4/3.
  EXPECT_NEAR(channel::NoiseVariance(1.0, 0.0, 8000.0), 8000.0 / 6000.0, 1e-12);
  EXPECT_NEAR(channel::NoiseVariance(2.0, 10.0, 8000.0), 0.2 * 8000.0 / 6000.0, 1e-12);
}

// The noise power measured by FFT in 0 .. 3000 Hz is the signal power over
// the S/N, and the noise is white.
TEST(Channel, NoisePowerInThreeThousandHertz) {
  const struct { double snrDb; uint64_t seed; } cases[] = {{-10.0, 11}, {0.0, 12}, {13.0, 13}};
  for (const auto& c : cases) {
    channel::ChannelSettings s;
    s.snrDb = c.snrDb;
    s.signalPower = 0.03;
    s.seed = c.seed;
    channel::Channel ch;
    ASSERT_EQ(ch.Configure(s), 0);
    std::vector<float> x(4096 * 200, 0.0f);
    ch.Process(x.data(), x.data(), static_cast<int>(x.size()));
    const double expected = 0.03 / std::pow(10.0, c.snrDb / 10.0);
    const double band = BandPower(x, 0.0, 3000.0);
    EXPECT_NEAR(band / expected, 1.0, 0.02) << "snr " << c.snrDb << " seed " << c.seed;
    const double low = BandPower(x, 500.0, 1500.0), high = BandPower(x, 2500.0, 3500.0);
    EXPECT_NEAR(low / high, 1.0, 0.03) << "seed " << c.seed;
  }
}

// The whole-buffer channel measures the signal's power itself, adds the
// silences, and leaves the signal in place when there is no shift.
TEST(ApplyChannel, MeasuresSignalPowerAndAddsSilence) {
  const auto tone = Tone(1234.0, 0.3, 8000 * 40);
  channel::ChannelSettings s;
  s.snrDb = 3.0;
  s.seed = 5;
  const auto out = channel::ApplyChannel(tone, s, 1.5, 0.25);
  ASSERT_EQ(out.size(), tone.size() + 12000 + 2000);
  std::vector<float> noise(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const double sig = (i >= 12000 && i < 12000 + tone.size()) ? tone[i - 12000] : 0.0;
    noise[i] = static_cast<float>(out[i] - sig);
  }
  const double expected = 0.045 / std::pow(10.0, 0.3);
  EXPECT_NEAR(BandPower(noise, 0.0, 3000.0) / expected, 1.0, 0.03) << "seed 5";
  // The leading silence carries the same noise.
  const std::vector<float> lead(noise.begin(), noise.begin() + 12000);
  EXPECT_NEAR(channel::MeanPower(lead.data(), lead.size()) / (expected * 8000.0 / 6000.0), 1.0, 0.06);
}

// A tone shifted by the analytic signal is the tone at the new frequency,
// with the filter delay removed and no image.
TEST(ApplyChannel, FrequencyShiftIsExact) {
  const struct { double tone, offset; } cases[] = {
      {1000.0, 37.5}, {1000.0, -120.0}, {2300.0, 3.3}, {600.0, 250.0}, {2700.0, -0.7}};
  for (const auto& c : cases) {
    const double a = 0.5;
    const size_t n = 8000 * 3;
    const auto x = Tone(c.tone, a, n);
    channel::ChannelSettings s;
    s.offsetHz = c.offset;
    const auto y = channel::ApplyChannel(x, s);
    ASSERT_EQ(y.size(), n);
    double worst = 0.0;
    // Away from the ends, where the tone switches on and off.
    for (size_t i = 300; i + 300 < n; ++i) {
      const double ideal = a * std::cos(2.0 * kPi * (c.tone + c.offset) * i / 8000.0);
      worst = std::max(worst, std::fabs(y[i] - ideal));
    }
    EXPECT_LT(worst, 1e-3 * a) << c.tone << " Hz shifted by " << c.offset;
  }
}

// Cutting the input into blocks of any size gives the same output, sample
// for sample, and the seed alone decides it.
TEST(Channel, StreamingMatchesWholeBufferAndSeed) {
  channel::ChannelSettings s;
  s.snrDb = -2.0;
  s.signalPower = 0.02;
  s.offsetHz = -17.0;
  s.fading = true;
  ASSERT_TRUE(channel::FindProfile("moderate", &s.profile));
  s.seed = 77;
  channel::Random r(3);
  std::vector<float> x(50000);
  for (auto& v : x) v = static_cast<float>(0.15 * r.Gaussian());

  channel::Channel whole;
  ASSERT_EQ(whole.Configure(s), 0);
  std::vector<float> a(x.size());
  whole.Process(x.data(), a.data(), static_cast<int>(x.size()));

  channel::Channel blocks;
  ASSERT_EQ(blocks.Configure(s), 0);
  std::vector<float> b(x.size());
  for (size_t i = 0; i < x.size();) {
    const size_t n = std::min<size_t>(1 + r.Next64() % 700, x.size() - i);
    blocks.Process(x.data() + i, b.data() + i, static_cast<int>(n));
    i += n;
  }
  EXPECT_EQ(a, b);

  channel::Channel other;
  s.seed = 78;
  ASSERT_EQ(other.Configure(s), 0);
  std::vector<float> c(x.size());
  other.Process(x.data(), c.data(), static_cast<int>(x.size()));
  EXPECT_NE(a, c);
}

TEST(Channel, ConfigureRefusesInvalidSettings) {
  auto base = [] {
    channel::ChannelSettings s;
    s.snrDb = 0.0;
    s.signalPower = 1.0;
    return s;
  };
  std::vector<channel::ChannelSettings> bad;
  bad.push_back(base()), bad.back().sampleRate = 0.0;
  bad.push_back(base()), bad.back().snrDb = std::nan("");
  bad.push_back(base()), bad.back().signalPower = 0.0;
  bad.push_back(base()), bad.back().offsetHz = 4000.0;
  bad.push_back(base()), bad.back().offsetHz = std::nan("");
  bad.push_back(base()), bad.back().fading = true, bad.back().profile = {"x", -1.0, 1.0};
  bad.push_back(base()), bad.back().fading = true, bad.back().profile = {"x", 1.0, -1.0};
  for (size_t i = 0; i < bad.size(); ++i) {
    channel::Channel ch;
    EXPECT_EQ(ch.Configure(bad[i]), -1) << "case " << i;
  }
  channel::Channel ch;
  EXPECT_EQ(ch.Configure(base()), 0);
  EXPECT_TRUE(channel::ApplyChannel({}, base()).empty());  // no signal power to refer to
}

// Each Rayleigh path: mean power, Gaussian Doppler spectrum of the stated
// two-sided 2-sigma spread, Rayleigh amplitude.
TEST(DopplerTap, PowerSpreadAndSpectrumShape) {
  for (const auto& p : channel::StandardProfiles()) {
    const double sigma = p.spreadHz / 2.0;
    const double fs = 100.0 * p.spreadHz;  // the process is rate-independent
    const size_t n = static_cast<size_t>(3000.0 / p.spreadHz * fs);
    const uint64_t seed = 1000 + static_cast<uint64_t>(p.spreadHz * 10);
    channel::DopplerTap tap;
    ASSERT_EQ(tap.Configure(sigma, 0.5, fs, seed), 0);
    std::vector<cd> g(n);
    for (auto& v : g) v = tap.Next();
    double p2 = 0.0, p4 = 0.0, d2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
      p2 += std::norm(g[i]);
      p4 += std::norm(g[i]) * std::norm(g[i]);
      if (i > 0) d2 += std::norm(g[i] - g[i - 1]);
    }
    p2 /= n;
    p4 /= n;
    d2 /= (n - 1);
    // E|g'|^2 = (2 pi sigma)^2 E|g|^2 for a Gaussian spectrum of std sigma.
    const double spread = 2.0 * std::sqrt(d2 * fs * fs / p2) / (2.0 * kPi);
    // Autocorrelation exp(-2 pi^2 sigma^2 tau^2) is exp(-1/2) at tau = 1/(2 pi sigma).
    const size_t lag = static_cast<size_t>(std::lround(fs / (2.0 * kPi * sigma)));
    cd acc = 0.0;
    for (size_t i = lag; i < n; ++i) acc += g[i] * std::conj(g[i - lag]);
    const double rho = std::abs(acc) / static_cast<double>(n - lag) / p2;
    EXPECT_NEAR(p2 / 0.5, 1.0, 0.08) << p.name << " seed " << seed;
    EXPECT_NEAR(spread / p.spreadHz, 1.0, 0.05) << p.name << " seed " << seed;
    EXPECT_NEAR(rho, std::exp(-0.5), 0.05) << p.name << " seed " << seed;
    EXPECT_NEAR(p4 / (p2 * p2), 2.0, 0.2) << p.name << " seed " << seed;  // exponential |g|^2
  }
}

// Through the whole channel at 8000 Hz the faded signal keeps its mean power.
TEST(Channel, FadingKeepsMeanPower) {
  const struct { const char* profile; double seconds; uint64_t seed; } cases[] = {
      {"poor", 300.0, 21}, {"flutter", 30.0, 22}};
  for (const auto& c : cases) {
    channel::ChannelSettings s;
    s.fading = true;
    ASSERT_TRUE(channel::FindProfile(c.profile, &s.profile));
    s.seed = c.seed;
    const auto x = Tone(1500.0, 0.2, static_cast<size_t>(c.seconds * 8000));
    const auto y = channel::ApplyChannel(x, s);
    const double ratio = channel::MeanPower(y.data(), y.size()) / channel::MeanPower(x.data(), x.size());
    EXPECT_NEAR(ratio, 1.0, 0.12) << c.profile << " seed " << c.seed;
  }
}

// The second path lies exactly `delay` behind the first: two tones 1/delay
// apart see the same channel gain; tones 1/(2 delay) apart fade independently.
TEST(Channel, SecondPathDelay) {
  channel::ChannelSettings s;
  s.fading = true;
  ASSERT_TRUE(channel::FindProfile("poor", &s.profile));  // 2 ms
  s.seed = 31;
  const size_t n = 8000 * 100;
  // Complex amplitudes over 40 ms blocks (every tone has whole cycles in a block).
  auto envelopes = [&](double f1, double f2) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(0.2 * (std::cos(2 * kPi * f1 * i / 8000.0) + std::cos(2 * kPi * f2 * i / 8000.0)));
    const auto y = channel::ApplyChannel(x, s);
    std::vector<std::pair<double, double>> e;
    for (size_t b = 0; b + 320 <= n; b += 320) {
      cd a1 = 0.0, a2 = 0.0;
      for (size_t i = b; i < b + 320; ++i) {
        a1 += static_cast<double>(y[i]) * std::polar(1.0, -2 * kPi * f1 * i / 8000.0);
        a2 += static_cast<double>(y[i]) * std::polar(1.0, -2 * kPi * f2 * i / 8000.0);
      }
      e.emplace_back(std::norm(a1), std::norm(a2));
    }
    return e;
  };
  const auto same = envelopes(1000.0, 1500.0);
  double mean = 0.0;
  for (const auto& [p1, p2] : same) mean += (p1 + p2) / same.size();
  double worst = 0.0;
  for (const auto& [p1, p2] : same) {
    // Outside the deepest fades, where the fading's own modulation leaks more.
    if (p1 + p2 > 0.1 * mean) worst = std::max(worst, std::fabs(p1 - p2) / (p1 + p2));
  }
  EXPECT_LT(worst, 0.03) << "seed 31";

  const auto apart = envelopes(1000.0, 1250.0);
  double m1 = 0, m2 = 0, c11 = 0, c22 = 0, c12 = 0;
  for (const auto& [p1, p2] : apart) m1 += p1, m2 += p2;
  m1 /= apart.size(), m2 /= apart.size();
  for (const auto& [p1, p2] : apart) {
    c11 += (p1 - m1) * (p1 - m1), c22 += (p2 - m2) * (p2 - m2), c12 += (p1 - m1) * (p2 - m2);
  }
  EXPECT_LT(std::fabs(c12 / std::sqrt(c11 * c22)), 0.35) << "seed 31";
}

// A clock offset resamples the signal: a tone comes out stretched in time and
// lower in frequency by 1 + ppm * 1e-6, without delay, and the result does
// not depend on the block sizes.
TEST(ClockOffset, StretchesTimeExactly) {
  const struct { double ppm, tone; } cases[] = {{100.0, 1000.0}, {-250.0, 2400.0}, {1000.0, 600.0}};
  for (const auto& c : cases) {
    const double a = 0.4;
    const size_t n = 8000 * 4;
    const auto x = Tone(c.tone, a, n);
    channel::ChannelSettings s;
    s.clockPpm = c.ppm;
    const auto y = channel::ApplyChannel(x, s);
    const double stretch = 1.0 + c.ppm * 1e-6;
    EXPECT_NEAR(static_cast<double>(y.size()), n * stretch, 1.5) << c.ppm;  // the last one may fall either side
    double worst = 0.0;
    for (size_t k = 100; k + 100 < y.size(); ++k) {
      const double ideal = a * std::cos(2.0 * kPi * c.tone * (k / stretch) / 8000.0);
      worst = std::max(worst, std::fabs(y[k] - ideal));
    }
    EXPECT_LT(worst, 2e-3 * a) << c.ppm << " ppm, " << c.tone << " Hz";

    channel::ClockOffset whole, blocks;
    ASSERT_EQ(whole.Configure(c.ppm), 0);
    ASSERT_EQ(blocks.Configure(c.ppm), 0);
    std::vector<float> p, q;
    whole.Process(x.data(), static_cast<int>(n), p);
    whole.Flush(p);
    channel::Random r(8);
    for (size_t i = 0; i < n;) {
      const size_t m = std::min<size_t>(1 + r.Next64() % 300, n - i);
      blocks.Process(x.data() + i, static_cast<int>(m), q);
      i += m;
    }
    blocks.Flush(q);
    EXPECT_EQ(p, q);
  }
  channel::ClockOffset bad;
  EXPECT_EQ(bad.Configure(20000.0), -1);
  EXPECT_EQ(bad.Configure(std::nan("")), -1);
}

TEST(Profiles, StandardValues) {
  const struct { const char* name; double delayMs, spreadHz; } expected[] = {
      {"good", 0.5, 0.1}, {"moderate", 1.0, 0.5}, {"poor", 2.0, 1.0}, {"flutter", 0.5, 10.0}};
  for (const auto& e : expected) {
    channel::FadingProfile p;
    ASSERT_TRUE(channel::FindProfile(e.name, &p)) << e.name;
    EXPECT_EQ(p.delayMs, e.delayMs);
    EXPECT_EQ(p.spreadHz, e.spreadHz);
  }
  EXPECT_FALSE(channel::FindProfile("awful", nullptr));
}

}  // namespace
