/*
 * Makes the receiver tests' audio and scores the text that comes back. Transmission gives clean
 * samples, Shift, AddNoise or the channel tool alter them, Receive feeds them to the receiver
 * block by block, and ErrorsWithin counts what the shown text got wrong. The composed signals give
 * text, preamble, transmitter and noise neighbouring seeds, so a case can be repeated.
 */
#include "signal_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tools/channel/channel.h"

namespace rxtest {

std::vector<float> Transmission(int bandwidth, int longInterleave, const std::string& text, uint64_t seed) {
  MT63tx tx;
  tx.Seed(seed);
  if (tx.Configure(bandwidth, longInterleave, nullptr) != 0) return {};
  return TransmissionAudio(tx, text);
}

double Power(const std::vector<float>& x) {
  double s = 0.0;
  for (float v : x) s += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : s / x.size();
}

std::vector<float> Shift(const std::vector<float>& x, double hz) {
  if (hz == 0.0) return x;
  // Hilbert transformer: h[k] = 2 / (pi k) for odd k, Blackman-windowed.
  constexpr int half = 200;
  std::vector<double> h(2 * half + 1, 0.0);
  for (int k = -half; k <= half; ++k) {
    // Even taps are zero in this filter, and the skip also keeps k = 0 out of the division below.
    if (k % 2 == 0) continue;
    const double w = 0.42 + 0.5 * std::cos(M_PI * k / (half + 1)) + 0.08 * std::cos(2 * M_PI * k / (half + 1));
    h[k + half] = 2.0 / (M_PI * k) * w;
  }
  std::vector<float> y(x.size());
  const double step = 2.0 * M_PI * hz / 8000.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    double q = 0.0;
    for (int k = -half; k <= half; ++k) {
      // Signed, since n - k falls below 0 in the first 200 samples; samples outside x count as
      // silence. The filter is centred on n, so q lines up with x[n] without delay.
      const long long m = static_cast<long long>(n) - k;
      if (m >= 0 && m < static_cast<long long>(x.size()) && h[k + half] != 0.0) q += h[k + half] * x[m];
    }
    const double ph = step * static_cast<double>(n);
    // For x = cos(wn), q is about sin(wn) and this gives cos(wn + ph): a positive hz moves the
    // signal up.
    y[n] = static_cast<float>(x[n] * std::cos(ph) - q * std::sin(ph));
  }
  return y;
}

void AddNoise(std::vector<float>& x, double signalPower, double snrDb, uint64_t seed) {
  // White noise of variance s2 at 8000 Hz has s2 * 3000 / 4000 in 3000 Hz.
  const double noiseIn3k = signalPower / std::pow(10.0, snrDb / 10.0);
  // Example: signalPower 0.03 at 0 dB asks for 0.03 in 3000 Hz, so the variance is 0.04 and sigma
  // 0.2.
  const double sigma = std::sqrt(noiseIn3k / 0.75);
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> g(0.0, sigma);
  for (float& v : x) v = static_cast<float>(v + g(gen));
}

void FeedBlock(MT63rx& rx, float_buff& in, const float* samples, int count) {
  in.Reserve(count);
  std::copy(samples, samples + count, in.items);
  in.count = count;
  rx.ProcessAudio(in);
}

void AppendShown(const MT63rx& rx, std::string& shown) {
  for (int i = 0; i < rx.output.count; ++i)
    if (rx.CharacterShown(i)) shown.push_back(rx.output.items[i]);
}

// The last block may be short: 300 samples go in as 128, 128 and 44. Lock positions are the first
// sample of a block, so they are only as fine as the block size, and they stay -1 without a lock.
// offsetHzWhenLocked gets one entry per locked block.
Reception Receive(MT63rx& rx, const std::vector<float>& audio, int block) {
  Reception r;
  float_buff in;
  for (std::size_t pos = 0; pos < audio.size(); pos += block) {
    FeedBlock(rx, in, audio.data() + pos, static_cast<int>(std::min<std::size_t>(block, audio.size() - pos)));
    for (int i = 0; i < rx.output.count; ++i) {
      r.all.push_back(rx.output.items[i]);
      if (rx.CharacterShown(i)) r.shown.push_back(rx.output.items[i]);
    }
    if (rx.IsSynchronized()) {
      if (r.firstLockSample < 0) r.firstLockSample = static_cast<int>(pos);
      r.lastLockSample = static_cast<int>(pos);
      r.offsetHzWhenLocked.push_back(rx.FrequencyOffsetHz());
    }
  }
  return r;
}

std::string RandomText(int length, uint64_t seed) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,?/-";
  std::mt19937_64 gen(seed);
  // sizeof counts the terminator: 71 bytes, so the last index picked is 69.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(alphabet)) - 2);
  std::string s;
  for (int i = 0; i < length; ++i) s.push_back(alphabet[pick(gen)]);
  return s;
}

// Edit distance kept in one row. Starting from zeros lets the match begin anywhere at no cost, and
// the minimum at the end lets it stop anywhere: "abc" in "xxabdyy" costs 1. With nothing shown the
// result is the text's length, which is also the highest possible.
int ErrorsWithin(const std::string& text, const std::string& shown) {
  // row[j]: errors of text[0, i) ending at shown[0, j), starting anywhere.
  std::vector<int> row(shown.size() + 1, 0);
  for (std::size_t i = 1; i <= text.size(); ++i) {
    int diag = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= shown.size(); ++j) {
      const int up = row[j];
      // row[j] still belongs to the previous text character, row[j - 1] already to this one; diag
      // is the previous value at j - 1, saved before it was overwritten.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (text[i - 1] == shown[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return *std::min_element(row.begin(), row.end());
}

std::string Printable(const std::string& s) {
  std::string out;
  for (const char c : s)
    if (c == '\r' || (c >= 32 && c < 127)) out.push_back(c);
  return out;
}

FadedRun Faded(int bandwidth, int longInterleave, const char* profile, double snrDb, uint64_t seed) {
  FadedRun run;
  run.text = RandomText(300, seed);
  const std::string sent = RandomText(40, seed + 1) + run.text + "\r*EOT*\r";
  channel::ChannelSettings settings;
  settings.snrDb = snrDb;
  settings.fading = channel::FindProfile(profile, &settings.profile);
  settings.seed = seed + 3;
  run.audio = channel::ApplyChannel(Transmission(bandwidth, longInterleave, sent, seed + 2), settings, 0.5, 8.0);
  return run;
}

// Lies between 0 and 1; 3 errors in 200 characters give 0.015. The text must not be empty, or this
// divides 0 by 0.
double ShownCer(MT63rx& rx, const std::vector<float>& audio, const std::string& text) {
  const std::string shown = Printable(Receive(rx, audio).shown);
  return static_cast<double>(ErrorsWithin(text, shown)) / static_cast<double>(text.size());
}

std::string SeededCase::Name() const {
  return std::to_string(bandwidth) + (longInterleave ? "L" : "S") + " seed " + std::to_string(seed);
}

std::array<double, 2> ShownCerOffAndOn(const SeededCase& c, int integration,
                                       const std::function<void(MT63rxOptions&, bool)>& set,
                                       const std::function<void(MT63rx&, bool)>& after) {
  const std::string text = RandomText(200, c.seed);
  const std::vector<float> audio = SeededAudio(c.bandwidth, c.longInterleave, text, c.snrDb, c.seed);
  std::array<double, 2> cer = {1.0, 1.0};
  for (const bool on : {false, true}) {
    // A new receiver per round, on the same audio, leaves the option as the only difference.
    MT63rx rx;
    MT63rxOptions options;
    set(options, on);
    rx.SetOptions(options);
    if (rx.Configure(c.bandwidth, c.longInterleave, integration, nullptr) != 0) {
      ADD_FAILURE() << "the receiver of " << c.Name() << " cannot be set up";
      return cer;
    }
    cer[on ? 1 : 0] = ShownCer(rx, audio, text);
    if (after) after(rx, on);
  }
  return cer;
}

std::vector<float> SeededAudio(int bandwidth, int longInterleave, const std::string& text, double snrDb,
                               uint64_t seed) {
  const std::string sent = RandomText(32, seed + 1) + text + "\r*EOT*\r";
  std::vector<float> audio(4000, 0.f);
  const std::vector<float> tx = Transmission(bandwidth, longInterleave, sent, seed + 2);
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.insert(audio.end(), 8000 * 16, 0.f);
  // The power is taken from tx alone; the silence around it would lower the mean and with it the
  // noise.
  AddNoise(audio, Power(tx), snrDb, seed + 3);
  return audio;
}

}  // namespace rxtest
