/*
 * Simulates a noisy, fading, frequency-shifted radio path on float samples. ApplyChannel resamples
 * the whole signal through ClockOffset when a clock error is set, measures its power if none was
 * given, pads it with silence and runs it block by block through Channel. Channel turns each
 * sample into an analytic one, mixes two delayed copies with DopplerTap gains, rotates the result
 * by a phasor and adds noise. These objects keep their state between calls, so blocks must arrive
 * in order, and Channel puts out zeros until Configure has succeeded.
 */
#include "tools/channel/channel.h"

#include <algorithm>
#include <cmath>

namespace channel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoiseBandHz = 3000.0;

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Independent streams of one seed: noise, path 1, path 2.
uint64_t SubSeed(uint64_t seed, uint64_t stream) {
  // The + 1 keeps the multiplier's factor non-zero, so stream 0 also gets a value other than the
  // plain seed.
  uint64_t x = seed ^ (0xD1B54A32D192ED03ull * (stream + 1));
  return SplitMix(x);
}

// Modified Bessel function of the first kind, order 0 (power series).
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 200; ++k) {
    // Each term follows from the last, so no factorials are needed. For x = 2, q is 1 and the
    // terms run 1, 1, 0.25, 0.0278, giving about 2.28.
    term *= q / (static_cast<double>(k) * k);
    sum += term;
    // A term this small no longer changes a double sum. For x = 0 the first term is already 0 and
    // the result is 1.
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// Width of the Doppler filter's impulse response in process samples: the
// Gaussian filter exp(-k^2 / (2 W^2)) has the power spectrum
// exp(-f^2 / (2 sigma^2)) when the process rate is W * 2 pi sqrt(2) sigma.
constexpr double kFilterWidth = 8.0;
constexpr int kFilterHalf = 36;  // 4.5 widths each side

}  // namespace

// ---- Random ----

void Random::Seed(uint64_t seed) {
  uint64_t x = seed;
  // SplitMix advances x by reference, so the four words differ. At most one can be zero, which
  // matters because an all-zero state would produce zeros for ever.
  for (auto& word : s) word = SplitMix(x);
  // A spare kept from the old sequence would otherwise be the first Gaussian value after
  // reseeding.
  haveSpare = false;
}

uint64_t Random::Next64() {
  const uint64_t result = Rotl(s[1] * 5, 7) * 9;
  // Must be taken before s[1] changes below.
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 45);
  return result;
}

// The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and 1.0 is never
// reached.
double Random::Uniform() { return static_cast<double>(Next64() >> 11) * 0x1.0p-53; }

double Random::Gaussian() {
  if (haveSpare) {
    haveSpare = false;
    return spare;
  }
  double u, v, r;
  do {
    u = 2.0 * Uniform() - 1.0;
    v = 2.0 * Uniform() - 1.0;
    // Points outside the unit circle are redrawn, about 21% of them, and r = 0 as well because of
    // the logarithm below. The number of Uniform calls per Gaussian value therefore varies.
    r = u * u + v * v;
  } while (r >= 1.0 || r == 0.0);
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  // Each accepted point yields two independent values; the second waits here for the next call.
  spare = v * f;
  haveSpare = true;
  return u * f;
}

// ---- Profiles ----

const std::vector<FadingProfile>& StandardProfiles() {
  static const std::vector<FadingProfile> profiles = {
      {"good", 0.5, 0.1},
      {"moderate", 1.0, 0.5},
      {"poor", 2.0, 1.0},
      {"flutter", 0.5, 10.0},
  };
  return profiles;
}

bool FindProfile(const std::string& name, FadingProfile* profile) {
  for (const auto& p : StandardProfiles()) {
    if (p.name == name) {
      // A null profile only asks whether the name exists. On a miss the caller's profile stays
      // untouched.
      if (profile != nullptr) *profile = p;
      return true;
    }
  }
  return false;
}

// ---- DopplerTap ----

int DopplerTap::Configure(double sigmaHz, double power, double sampleRate, uint64_t seed) {
  // The comparisons are written negated so that NaN, for which every comparison is false, is
  // rejected too.
  if (!(sigmaHz >= 0.0) || !(power > 0.0) || !(sampleRate > 0.0) || !std::isfinite(sigmaHz) ||
      !std::isfinite(power) || !std::isfinite(sampleRate)) {
    return -1;
  }
  random.Seed(seed);
  // The power is split evenly between real and imaginary part: power 0.5 gives scale 0.5, hence
  // 0.25 + 0.25.
  scale = std::sqrt(power / 2.0);
  fixed = sigmaHz == 0.0;
  filter.clear();
  ring.clear();
  ringPos = 0;
  mu = 0.0;
  if (fixed) {
    processRate = 0.0;
    step = 0.0;
    prev = next = Draw();
    return 0;
  }
  // For sigma = 0.05 Hz this is about 3.55 Hz, so at 8000 Hz step is about 0.00044 and a new
  // filtered value is due every 2250 samples or so.
  processRate = kFilterWidth * 2.0 * kPi * std::sqrt(2.0) * sigmaHz;
  step = processRate / sampleRate;
  double energy = 0.0;
  for (int k = -kFilterHalf; k <= kFilterHalf; ++k) {
    const double h = std::exp(-static_cast<double>(k) * k / (2.0 * kFilterWidth * kFilterWidth));
    filter.push_back(h);
    energy += h * h;
  }
  // With squares summing to 1 the filtered samples keep the mean power of the white ones, whatever
  // the width.
  for (auto& h : filter) h /= std::sqrt(energy);
  // Start in the steady state: the filter's memory full of white samples.
  for (size_t i = 0; i < filter.size(); ++i) ring.push_back(Draw());
  // Two successive filter outputs bracket the first gains; the earlier one must go to prev. With
  // mu = 0 the first Next() returns prev itself.
  prev = Filtered();
  next = Filtered();
  return 0;
}

std::complex<double> DopplerTap::Draw() {
  const double re = random.Gaussian();
  const double im = random.Gaussian();
  return {re * scale, im * scale};
}

std::complex<double> DopplerTap::Filtered() {
  // Overwrites the oldest sample, after which ringPos points at the new oldest. Needs a ring as
  // long as the filter; a fixed gain leaves both empty and must not come here.
  ring[ringPos] = Draw();
  ringPos = (ringPos + 1) % ring.size();
  std::complex<double> acc = 0.0;
  size_t idx = ringPos;  // oldest
  for (double h : filter) {
    acc += h * ring[idx];
    if (++idx == ring.size()) idx = 0;
  }
  return acc;
}

std::complex<double> DopplerTap::Next() {
  if (fixed) return prev;
  const std::complex<double> g = prev + mu * (next - prev);
  mu += step;
  // A loop, not a single test, because step exceeds 1 when the process rate is above the sample
  // rate.
  while (mu >= 1.0) {
    mu -= 1.0;
    prev = next;
    next = Filtered();
  }
  return g;
}

// ---- AnalyticFilter ----

AnalyticFilter::AnalyticFilter(int taps) {
  if (taps < 3) taps = 3;
  // An odd length has a centre sample, so the delay is a whole number: 254 becomes 255 with half =
  // 127.
  if (taps % 2 == 0) ++taps;
  len = taps;
  half = taps / 2;
  const double beta = 8.0;
  const double norm = BesselI0(beta);
  // The ideal Hilbert response is zero at even distances, so only odd ones are stored: 64 values
  // for 255 taps.
  for (int m = 1; m <= half; m += 2) {
    const double r = static_cast<double>(m) / half;
    const double w = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
    coeff.push_back(2.0 / (kPi * m) * w);
  }
  hist.assign(2 * static_cast<size_t>(len), 0.0f);
}

std::complex<double> AnalyticFilter::Next(float x) {
  // Written twice, len apart, so the window never wraps. With len = 255 and pos = 0 the newest
  // sample is at 255, the centre at 128 and the farthest taps at 1 and 255.
  hist[pos] = x;
  hist[pos + len] = x;
  // The last len samples, oldest first: hist[pos + 1 .. pos + len];
  // x[n - d] = newest[-d].
  const float* newest = hist.data() + pos + len;
  pos = pos + 1 == len ? 0 : pos + 1;
  const float* centre = newest - half;
  double h = 0.0;
  int m = 1;
  for (double c : coeff) {
    // Taps at -m and +m have opposite signs and share one product. Older minus newer turns a
    // cosine into a sine, so positive frequencies stay positive; swapping them would reverse the
    // frequency shift.
    h += c * (static_cast<double>(centre[-m]) - centre[m]);
    m += 2;
  }
  return {static_cast<double>(*centre), h};
}

// ---- ClockOffset ----

namespace {
constexpr int kOversample = 512;
constexpr double kClockBeta = 8.0;
}  // namespace

int ClockOffset::Configure(double ppm) {
  if (!std::isfinite(ppm) || std::fabs(ppm) > 10000.0) return -1;
  // For ppm = 100 step is about 0.9999, so 8000 input samples become 8001 after Flush.
  step = 1.0 / (1.0 + ppm * 1e-6);
  nextPos = 0.0;
  received = 0;
  produced = 0;
  hist.assign(kHistory, 0.0f);
  // Kaiser-windowed sinc, kOversample points per input sample over
  // -kHalf .. +kHalf: entry i is the tap at offset i / kOversample - kHalf.
  // The cut-off (0.9 of the lower Nyquist frequency) keeps the passband flat
  // to about 3100 Hz at 8000 Hz and nothing aliases.
  const double cutoff = std::min(1.0, 1.0 / step) * 0.9;
  const double norm = BesselI0(kClockBeta);
  // One extra entry for the end point at +kHalf and one more so that table[j + 1] exists there.
  table.assign(2 * kHalf * kOversample + 2, 0.0);
  for (size_t i = 0; i < table.size(); ++i) {
    const double t = static_cast<double>(i) / kOversample - kHalf;
    // The last entry lies just beyond kHalf; without the clamp its square root would be NaN.
    const double r = std::min(1.0, std::fabs(t) / kHalf);
    const double w = BesselI0(kClockBeta * std::sqrt(1.0 - r * r)) / norm;
    const double x = kPi * cutoff * t;
    table[i] = cutoff * (std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x) * w;
  }
  return 0;
}

void ClockOffset::Process(const float* in, int n, std::vector<float>& out) {
  for (int i = 0; i < n; ++i) {
    // hist holds input samples received - kHistory .. received - 1.
    std::copy(hist.begin() + 1, hist.end(), hist.begin());
    hist.back() = in[i];
    ++received;
    // Output k is the input interpolated at position k * step; it needs the
    // samples up to floor(position) + kHalf.
    while (std::floor(nextPos) + kHalf <= static_cast<double>(received - 1)) {
      // Position 0 needs samples up to 24, so the first output appears with the 25th input.
      const int64_t base = static_cast<int64_t>(std::floor(nextPos));
      double acc = 0.0;
      for (int64_t idx = base - kHalf + 1; idx <= base + kHalf; ++idx) {
        if (idx < 0) continue;  // before the first input: zeros
        // With 25 samples received and base 0, samples 0 .. 24 sit at hist[27 .. 51].
        const int64_t h = idx - (received - kHistory);
        // Tap offset as a table index: a sample exactly at nextPos gives 24 * 512 = 12288, the
        // peak. The fraction f then interpolates between neighbouring entries.
        const double pos = (static_cast<double>(idx) - nextPos + kHalf) * kOversample;
        const size_t j = static_cast<size_t>(pos);
        const double f = pos - static_cast<double>(j);
        acc += (table[j] + f * (table[j + 1] - table[j])) * hist[static_cast<size_t>(h)];
      }
      out.push_back(static_cast<float>(acc));
      ++produced;
      nextPos = static_cast<double>(produced) * step;  // no accumulated rounding
    }
  }
}

void ClockOffset::Flush(std::vector<float>& out) {
  // Fixed before the loop, because Process counts the padding zeros in received as well.
  const double end = static_cast<double>(received);
  const float zero = 0.0f;
  while (nextPos < end) Process(&zero, 1, out);
}

// ---- Channel ----

double NoiseVariance(double signalPower, double snrDb, double sampleRate) {
  const double snr = std::pow(10.0, snrDb / 10.0);
  // Signal power 1 at 10 dB and 8000 Hz gives 0.1 * 8000 / 6000 = 0.133.
  return signalPower / snr * sampleRate / (2.0 * kNoiseBandHz);
}

int Channel::Configure(const ChannelSettings& settings) {
  // Cleared first, so each early return leaves a channel that outputs zeros.
  configured = false;
  const ChannelSettings& s = settings;
  if (!(s.sampleRate > 0.0) || !std::isfinite(s.sampleRate)) return -1;
  if (std::isnan(s.snrDb) || s.snrDb == -std::numeric_limits<double>::infinity()) return -1;
  if (!std::isfinite(s.offsetHz) || std::fabs(s.offsetHz) >= s.sampleRate / 2.0) return -1;
  if (!std::isfinite(s.clockPpm) || std::fabs(s.clockPpm) > 10000.0) return -1;
  const bool noisy = std::isfinite(s.snrDb);
  if (noisy && (!(s.signalPower > 0.0) || !std::isfinite(s.signalPower))) return -1;
  if (s.fading) {
    if (!(s.profile.delayMs >= 0.0) || !(s.profile.spreadHz >= 0.0) || !std::isfinite(s.profile.spreadHz) ||
        s.profile.delayMs > 1000.0) {
      return -1;
    }
  }
  set = s;
  // With noise alone the analytic filter, and its delay, are bypassed.
  analytic = s.fading || s.offsetHz != 0.0;
  // A fresh filter drops the history of an earlier run.
  hilbert = AnalyticFilter();
  sampleCount = 0;
  if (s.fading) {
    // The spread is two-sided, 2 sigma. Power 0.5 per path adds up to 1, so fading keeps the mean
    // power on average.
    const double sigma = s.profile.spreadHz / 2.0;
    if (path1.Configure(sigma, 0.5, s.sampleRate, SubSeed(s.seed, 1)) != 0) return -1;
    if (path2.Configure(sigma, 0.5, s.sampleRate, SubSeed(s.seed, 2)) != 0) return -1;
    // Rounded to whole samples: 0.5 ms at 8000 Hz is 4. With 0 the ring is empty and Process must
    // not index it.
    delaySamples = static_cast<int>(std::lround(s.profile.delayMs * 1e-3 * s.sampleRate));
    delayRing.assign(static_cast<size_t>(delaySamples), {0.0, 0.0});
    delayPos = 0;
  }
  // Phase 0 of the shift belongs to input sample 0 (the filter delays by Latency()).
  const double w = 2.0 * kPi * s.offsetHz / s.sampleRate;
  phaseStep = std::polar(1.0, w);
  phasor = std::polar(1.0, -w * hilbert.Latency());
  noise.Seed(SubSeed(s.seed, 0));
  noiseSigma = noisy ? std::sqrt(NoiseVariance(s.signalPower, s.snrDb, s.sampleRate)) : 0.0;
  configured = true;
  return 0;
}

int Channel::Latency() const { return analytic ? hilbert.Latency() : 0; }

void Channel::Process(const float* in, float* out, int n) {
  if (!configured) {
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
    return;
  }
  for (int i = 0; i < n; ++i) {
    double y;
    if (analytic) {
      std::complex<double> a = hilbert.Next(in[i]);
      if (set.fading) {
        std::complex<double> d = a;
        if (delaySamples > 0) {
          // Read before write: the slot holds the sample from delaySamples calls ago, or zero at
          // the start.
          d = delayRing[delayPos];
          delayRing[delayPos] = a;
          if (++delayPos == delaySamples) delayPos = 0;
        }
        a = path1.Next() * a + path2.Next() * d;
      }
      if (set.offsetHz != 0.0) {
        a *= phasor;
        // Recompute the phasor exactly now and then instead of letting the
        // recursion drift.
        if (((sampleCount + 1) & 4095) == 0) {
          // Gives the phase for the next sample, with the same latency correction as in Configure.
          // Dropping whole cycles keeps the angle small and precise in long runs.
          const double cycles = set.offsetHz * static_cast<double>(sampleCount + 1 - hilbert.Latency()) / set.sampleRate;
          phasor = std::polar(1.0, 2.0 * kPi * (cycles - std::floor(cycles)));
        } else {
          phasor *= phaseStep;
        }
      }
      y = a.real();
    } else {
      y = in[i];
    }
    // Added after the fading, so the noise level stays constant while the signal fades.
    if (noiseSigma > 0.0) y += noiseSigma * noise.Gaussian();
    out[i] = static_cast<float>(y);
    ++sampleCount;
  }
}

double MeanPower(const float* x, size_t n) {
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum / static_cast<double>(n);
}

std::vector<float> ApplyChannel(const std::vector<float>& signal, ChannelSettings settings, double leadSeconds,
                                double trailSeconds) {
  if (!(leadSeconds >= 0.0) || !(trailSeconds >= 0.0) || !std::isfinite(leadSeconds) ||
      !std::isfinite(trailSeconds) || !(settings.sampleRate > 0.0)) {
    return {};
  }
  std::vector<float> stretched;
  const std::vector<float>* source = &signal;
  if (settings.clockPpm != 0.0) {
    ClockOffset clock;
    if (clock.Configure(settings.clockPpm) != 0) return {};
    clock.Process(signal.data(), static_cast<int>(signal.size()), stretched);
    clock.Flush(stretched);
    source = &stretched;
  }
  // Measured after stretching but before padding, so the silences don't lower the reference power.
  if (!(settings.signalPower > 0.0)) settings.signalPower = MeanPower(source->data(), source->size());
  Channel ch;
  if (ch.Configure(settings) != 0) return {};
  const size_t lead = static_cast<size_t>(std::llround(leadSeconds * settings.sampleRate));
  const size_t trail = static_cast<size_t>(std::llround(trailSeconds * settings.sampleRate));
  const size_t latency = static_cast<size_t>(ch.Latency());
  // The extra latency zeros push the signal's tail out of the filter; as many samples are erased
  // from the front below, leaving lead + signal + trail.
  std::vector<float> buf(lead + source->size() + trail + latency, 0.0f);
  std::copy(source->begin(), source->end(), buf.begin() + static_cast<std::ptrdiff_t>(lead));
  constexpr size_t kBlock = 1 << 16;
  for (size_t i = 0; i < buf.size(); i += kBlock) {
    const size_t n = std::min(kBlock, buf.size() - i);
    // Works in place; the channel's state carries over, so block borders leave no trace.
    ch.Process(buf.data() + i, buf.data() + i, static_cast<int>(n));
  }
  buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(latency));
  return buf;
}

}  // namespace channel
