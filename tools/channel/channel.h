// A simulated HF channel for tests and measurements: additive white Gaussian
// noise at a stated S/N, a frequency offset, two-path Watterson fading and
// leading/trailing silence, on real float samples. Standard library only.
//
// Signal path, per sample:
//   x -> analytic signal xa = x + j H{x}          (only with offset or fading)
//     -> a = g1(t) xa(t) + g2(t) xa(t - delay)     (only with fading)
//     -> a * e^(j 2 pi offset t)                   (only with an offset)
//     -> real part + noise
// Every random quantity comes from the seed, so a run is reproducible on any
// machine, and the output does not depend on how the input is cut into blocks.
#pragma once

#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace channel {

// xoshiro256** seeded through SplitMix64: the same seed gives the same
// sequence everywhere (unlike the standard library's distributions).
class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  uint64_t Next64();
  // Uniform in [0, 1).
  double Uniform();
  // Standard normal (mean 0, variance 1), Marsaglia's polar method.
  double Gaussian();

 private:
  uint64_t s[4] = {};
  double spare = 0.0;
  bool haveSpare = false;
};

// A two-path fading profile: two independent Rayleigh paths of equal mean
// power, the second `delayMs` after the first, each with a Gaussian Doppler
// spectrum whose two-sided spread 2 sigma is `spreadHz`.
struct FadingProfile {
  std::string name;
  double delayMs = 0.0;
  double spreadHz = 0.0;
};

// The channels of ITU-R F.1487 / CCIR 520: "good" (0.5 ms, 0.1 Hz),
// "moderate" (1 ms, 0.5 Hz), "poor" (2 ms, 1 Hz), "flutter" (0.5 ms, 10 Hz).
const std::vector<FadingProfile>& StandardProfiles();
// The standard profile of that name; false when there is none.
bool FindProfile(const std::string& name, FadingProfile* profile);

// One complex Rayleigh path gain g(t): a complex Gaussian process with mean
// power E|g|^2 = `power` and a Gaussian Doppler spectrum of standard deviation
// `sigmaHz`, produced one value per output sample. Internally white Gaussian
// samples at a low rate (about 71 sigma) pass a Gaussian filter and are
// interpolated linearly to the output rate. sigmaHz = 0 gives a fixed
// Rayleigh-distributed gain.
class DopplerTap {
 public:
  // sigmaHz >= 0, power > 0, sampleRate > 0. Returns 0, or -1 for bad values.
  int Configure(double sigmaHz, double power, double sampleRate, uint64_t seed);
  std::complex<double> Next();
  // Rate of the underlying filtered process in Hz (0 for a fixed gain).
  double ProcessRate() const { return processRate; }

 private:
  std::complex<double> Draw();
  std::complex<double> Filtered();

  Random random;
  std::vector<double> filter;             // Gaussian, sum of squares 1
  std::vector<std::complex<double>> ring; // last filter.size() white samples
  size_t ringPos = 0;
  double scale = 1.0;                     // sqrt(power / 2) per component
  double processRate = 0.0;
  double step = 0.0;                      // processRate / sampleRate
  double mu = 0.0;                        // position between prev and next
  std::complex<double> prev, next;
  bool fixed = false;
};

// Streaming analytic-signal filter: a linear-phase FIR Hilbert transformer
// (Kaiser window) and the matching delay of the direct path.
class AnalyticFilter {
 public:
  // Odd number of taps; 255 gives less than -80 dB of error from about
  // 160 Hz to fs/2 - 160 Hz.
  explicit AnalyticFilter(int taps = 255);
  // x + j H{x}, delayed by Latency() samples.
  std::complex<double> Next(float x);
  int Latency() const { return half; }

 private:
  int half;
  std::vector<double> coeff;  // coeff[k]: tap at distance 2k + 1 from the centre
  std::vector<float> hist;    // 2 * len, mirrored so a window is contiguous
  int len;
  int pos = 0;
};

// A sampling-clock offset between transmitter and receiver: band-limited
// (windowed-sinc) interpolation of the input at the receiver's sample
// instants. ppm > 0: the receiver's clock runs fast, so a second of signal
// becomes 1 + ppm * 1e-6 seconds of samples and every frequency drops by that
// factor. Streaming; the output count per call varies.
class ClockOffset {
 public:
  // |ppm| <= 10000. Returns 0, or -1 for a bad value.
  int Configure(double ppm);
  // Appends the output samples that the input so far completes to `out`.
  void Process(const float* in, int n, std::vector<float>& out);
  // Appends the output up to the end of the input (as if zeros followed).
  void Flush(std::vector<float>& out);
  // Taps each side of the interpolator; output k is the input at time
  // k * step exactly (no delay), available kHalf input samples later.
  static constexpr int kHalf = 24;

 private:
  static constexpr int kHistory = 2 * kHalf + 4;
  double step = 1.0;          // input samples per output sample
  double nextPos = 0.0;       // input position of the next output sample, from the first input
  int64_t received = 0;       // input samples seen
  int64_t produced = 0;       // output samples made
  std::vector<float> hist;    // the last kHistory input samples, oldest first
  std::vector<double> table;  // window values, kOversample per tap
};

struct ChannelSettings {
  double sampleRate = 8000.0;  // Hz
  // S/N in dB: average signal power over noise power in a 3000 Hz band.
  // +infinity (the default) adds no noise.
  double snrDb = std::numeric_limits<double>::infinity();
  // Mean power of the signal the S/N refers to (mean of x^2). 0: the
  // whole-buffer function measures it on the signal; the streaming channel
  // needs it stated whenever there is noise.
  double signalPower = 0.0;
  double offsetHz = 0.0;      // frequency shift of the whole signal
  bool fading = false;        // apply `profile`
  FadingProfile profile;
  // Sampling-clock offset of the receiver in ppm (see ClockOffset); only the
  // whole-buffer function applies it, to the clean signal before the rest of
  // the channel.
  double clockPpm = 0.0;
  uint64_t seed = 1;
};

// Noise variance per sample at sampleRate for a signal power and S/N: white
// noise of variance v puts v * 2 * 3000 / sampleRate into 3000 Hz.
double NoiseVariance(double signalPower, double snrDb, double sampleRate);

// The channel as a stream: same number of samples out as in, delayed by
// Latency() samples (the analytic filter's delay, 0 without offset and fading).
class Channel {
 public:
  // Returns 0, or -1 for invalid settings (rate <= 0, NaN values, a negative
  // delay or spread, noise without a positive signal power, an offset beyond
  // fs/2); the channel is then unusable until configured again.
  int Configure(const ChannelSettings& settings);
  // n samples in, n samples out (in and out may be the same array).
  void Process(const float* in, float* out, int n);
  int Latency() const;
  double NoiseSigma() const { return noiseSigma; }

 private:
  bool configured = false;
  bool analytic = false;
  ChannelSettings set;
  AnalyticFilter hilbert;
  DopplerTap path1, path2;
  std::vector<std::complex<double>> delayRing;  // analytic samples for path 2
  int delaySamples = 0;
  int delayPos = 0;
  std::complex<double> phasor{1.0, 0.0};
  std::complex<double> phaseStep{1.0, 0.0};
  int64_t sampleCount = 0;
  Random noise;
  double noiseSigma = 0.0;
};

// Mean of x^2.
double MeanPower(const float* x, size_t n);

// The whole-buffer channel: `leadSeconds` of silence, the signal, then
// `trailSeconds` of silence, through the channel, with the filter delay
// removed (output sample k corresponds to input sample k - lead). When
// settings.signalPower is 0 it is measured on `signal`. A clock offset
// stretches the signal (the silences keep their lengths). Returns an empty
// vector for invalid settings or negative durations.
std::vector<float> ApplyChannel(const std::vector<float>& signal, ChannelSettings settings,
                                double leadSeconds = 0.0, double trailSeconds = 0.0);

}  // namespace channel
