// Automatic mode detection: the right mode, how soon, and never on noise.
//
// Transmissions: per mode, runs of 0.2 .. 1.2 s of noise, a transmission as
// the station sends it (identification line, random text, end marker), 3 s
// of noise, at the mode's S/N (by default the 1 % CER point of the
// receiver + 2 dB). Each run is received by the detector with all six modes
// and by a receiver fixed in the transmitted mode. Per mode: transmissions
// whose first detected mode was right, wrong or none; those in which the
// detector also followed another mode later; the detector's text against
// the fixed receiver's (identical or not); the median and worst delay of
// the detection after the fixed receiver's lock and after its first shown
// character.
//
// Noise: --noise-minutes of white noise (in runs of 60 s) through the
// detector: detections, and per mode the longest run of characters that
// passed the rule (a detection needs ModeDetector::kQualifyChars).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"
#include "mt63/mode_detector.h"

namespace {

const char kUsage[] =
    "usage: measure_autodetect [--modes LIST|all] [--snr-above DB] [--snr DB] [--runs N] [--chars N]\n"
    "                          [--noise-minutes M] [--offset HZ] [--fading good|moderate|poor|flutter]\n"
    "                          [--seed N] [--jobs N] [--quick]\n"
    "  Defaults: all modes, each at its 1 % CER point + 2 dB (--snr-above 2), 20 runs of\n"
    "  10 s of text; 10 minutes of noise. --snr gives one S/N for every mode.\n";


struct RunResult {
  int firstMode = -1;     // first mode followed
  bool otherLater = false;
  bool sameText = false;
  double detectAt = NAN;  // s
  double fixedLockAt = NAN;
  double fixedShownAt = NAN;
  int wrongRun = 0;       // longest run of characters passing the rule in another mode
};

void Feed(MT63rx* fixed, int want, ModeDetector& det, const std::vector<float>& audio, RunResult& r, std::string& fixedText,
          std::string& autoText) {
  float_buff in;
  in.Reserve(128);
  int runs[ModeDetector::kModes] = {};
  char lastChar[ModeDetector::kModes] = {};
  for (size_t pos = 0; pos < audio.size(); pos += 128) {
    const int n = static_cast<int>(std::min<size_t>(128, audio.size() - pos));
    std::copy(audio.begin() + static_cast<std::ptrdiff_t>(pos), audio.begin() + static_cast<std::ptrdiff_t>(pos + n),
              in.items);
    in.count = n;
    const double t = measure::Seconds(pos + n);
    if (fixed != nullptr) {
      fixed->ProcessAudio(in);
      for (int i = 0; i < fixed->output.count; ++i) {
        if (!fixed->CharacterShown(i)) continue;
        if (std::isnan(r.fixedShownAt)) r.fixedShownAt = t;
        fixedText.push_back(fixed->output.items[i]);
      }
      if (fixed->IsSynchronized() && std::isnan(r.fixedLockAt)) r.fixedLockAt = t;
    }
    det.ProcessAudio(in);
    for (int i = 0; i < det.output.count; ++i) autoText.push_back(det.output.items[i]);
    for (int m = 0; m < ModeDetector::kModes; ++m) {
      if (m == want) continue;
      const MT63rx& rx = det.Receiver(m);
      for (int i = 0; i < rx.output.count; ++i) {
        const char ch = rx.output.items[i];
        if (!(rx.IsSynchronized() && rx.ReceivedSnr() > ModeDetector::kSquelch)) {
          runs[m] = 0;
        } else if (ch != 0 && ch != lastChar[m]) {
          ++runs[m];
        }
        if (ch != 0) lastChar[m] = ch;
        r.wrongRun = std::max(r.wrongRun, runs[m]);
      }
    }
    if (det.Followed() >= 0) {
      if (r.firstMode < 0) {
        r.firstMode = det.Followed();
        r.detectAt = t;
      } else if (det.Followed() != r.firstMode) {
        r.otherLater = true;
      }
    }
  }
}

RunResult Run(const measure::Mode& mode, double snr, double offset, const channel::FadingProfile* fading, int chars,
              uint64_t seed) {
  channel::Random rnd(seed);
  const std::string text = "\r*DE T3ST*\r" + measure::RandomText(static_cast<size_t>(chars), seed + 1) + "\r*EOT*\r";
  const std::vector<float> tx = measure::Transmission(mode, text, seed + 2);
  channel::ChannelSettings set;
  set.snrDb = snr;
  set.offsetHz = offset;
  set.seed = seed + 3;
  if (fading != nullptr) {
    set.fading = true;
    set.profile = *fading;
  }
  const std::vector<float> audio = channel::ApplyChannel(tx, set, 0.2 + rnd.Uniform(), 3.0);
  RunResult r;
  MT63rx fixed;
  ModeDetector det;
  if (fixed.Configure(mode.bandwidth, mode.longInterleave, 16, nullptr) != 0 ||
      det.Configure(ModeDetector::kAllModes, 16) != 0) {
    return r;
  }
  std::string fixedText, autoText;
  Feed(&fixed, ModeDetector::IndexOf(ModemMode{mode.bandwidth, mode.longInterleave != 0}), det, audio, r, fixedText, autoText);
  r.sameText = fixedText == autoText;
  return r;
}

struct NoiseResult {
  int detections = 0;
  int longestRun[ModeDetector::kModes] = {};
};

NoiseResult NoiseRun(uint64_t seed) {
  // 60 s of noise at the level of a -10 dB signal of power 0.01.
  std::vector<float> silence(60 * 8000, 0.f);
  channel::ChannelSettings set;
  set.snrDb = 0.0;
  set.signalPower = 0.01;
  set.seed = seed;
  const std::vector<float> audio = channel::ApplyChannel(silence, set);
  NoiseResult nr;
  ModeDetector det;
  if (det.Configure(ModeDetector::kAllModes, 16) != 0) return nr;
  float_buff in;
  in.Reserve(128);
  int run[ModeDetector::kModes] = {};
  char lastChar[ModeDetector::kModes] = {};
  bool following = false;
  for (size_t pos = 0; pos < audio.size(); pos += 128) {
    const int n = static_cast<int>(std::min<size_t>(128, audio.size() - pos));
    std::copy(audio.begin() + static_cast<std::ptrdiff_t>(pos), audio.begin() + static_cast<std::ptrdiff_t>(pos + n),
              in.items);
    in.count = n;
    det.ProcessAudio(in);
    if (det.Followed() >= 0 && !following) ++nr.detections;
    following = det.Followed() >= 0;
    for (int m = 0; m < ModeDetector::kModes; ++m) {
      const MT63rx& rx = det.Receiver(m);
      for (int i = 0; i < rx.output.count; ++i) {
        const char ch = rx.output.items[i];
        if (!(rx.IsSynchronized() && rx.ReceivedSnr() > ModeDetector::kSquelch)) {
          run[m] = 0;
        } else if (ch != 0 && ch != lastChar[m]) {
          ++run[m];
        }
        if (ch != 0) lastChar[m] = ch;
        nr.longestRun[m] = std::max(nr.longestRun[m], run[m]);
      }
    }
  }
  return nr;
}

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  measure::ParseCommon(argc, argv, opts, "all", extra, kUsage);
  double above = 2.0, fixedSnr = NAN, offset = 0.0, noiseMinutes = 10.0;
  int runs = 20, seconds = 10;
  int chars = -1;
  bool fading = false;
  channel::FadingProfile profile;
  for (const auto& [name, value] : extra) {
    if (name == "--snr-above") {
      above = measure::ParseDouble(name, value);
    } else if (name == "--snr") {
      fixedSnr = measure::ParseDouble(name, value);
    } else if (name == "--runs") {
      runs = std::max(1, measure::ParseInt(name, value));
    } else if (name == "--chars") {
      chars = std::max(1, measure::ParseInt(name, value));
    } else if (name == "--noise-minutes") {
      noiseMinutes = measure::ParseDouble(name, value);
    } else if (name == "--offset") {
      offset = measure::ParseDouble(name, value);
    } else if (name == "--fading") {
      fading = channel::FindProfile(value, &profile);
      if (!fading) measure::Fail(kUsage, "unknown fading channel " + value);
    } else {
      measure::Fail(kUsage, "unknown option " + name);
    }
  }
  if (opts.quick) {
    runs = std::min(runs, 4);
    noiseMinutes = std::min(noiseMinutes, 1.0);
  }
  std::printf("# automatic mode detection: %d runs per mode, offset %+.1f Hz, %s, seed %llu\n", runs, offset,
              fading ? profile.name.c_str() : "white noise", static_cast<unsigned long long>(opts.seed));
  std::printf("# %-6s %6s | %5s %5s %5s %5s %5s %5s | %22s | %22s\n", "mode", "S/N", "right", "wrong", "none",
              "later", "text=", "o.run", "after lock: median worst", "after 1st char: med worst");
  int totalRight = 0, totalRuns = 0;
  double worstAfterChar = 0.0;
  for (const auto& mode : opts.modes) {
    const double snr = std::isnan(fixedSnr) ? measure::OnePercentCerSnr(mode.name) + above : fixedSnr;
    const int n = chars > 0 ? chars : static_cast<int>(seconds * mode.SymbolRate());
    std::vector<RunResult> results(static_cast<size_t>(runs));
    measure::ParallelFor(runs, opts.jobs, [&](int i) {
      results[static_cast<size_t>(i)] =
          Run(mode, snr, offset, fading ? &profile : nullptr, n,
              measure::RunSeed(opts.seed, static_cast<uint64_t>(mode.bandwidth), static_cast<uint64_t>(mode.longInterleave),
                               static_cast<uint64_t>(i)));
    });
    const int want = ModeDetector::IndexOf(ModemMode{mode.bandwidth, mode.longInterleave != 0});
    int right = 0, wrong = 0, none = 0, later = 0, same = 0, otherRun = 0;
    std::vector<double> afterLock, afterChar;
    for (const RunResult& r : results) {
      if (r.firstMode == want) {
        ++right;
      } else if (r.firstMode >= 0) {
        ++wrong;
      } else {
        ++none;
      }
      later += r.otherLater ? 1 : 0;
      same += r.sameText ? 1 : 0;
      otherRun = std::max(otherRun, r.wrongRun);
      if (r.firstMode == want && std::isfinite(r.fixedLockAt)) afterLock.push_back(r.detectAt - r.fixedLockAt);
      if (r.firstMode == want && std::isfinite(r.fixedShownAt)) afterChar.push_back(r.detectAt - r.fixedShownAt);
    }
    totalRight += right;
    totalRuns += runs;
    auto worst = [](const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); };
    if (!afterChar.empty()) worstAfterChar = std::max(worstAfterChar, worst(afterChar));
    std::printf("  %-6s %6.1f | %5d %5d %5d %5d %5d %5d | %10.2f s %9.2f s | %10.2f s %9.2f s\n", mode.name.c_str(), snr,
                right, wrong, none, later, same, otherRun, afterLock.empty() ? NAN : measure::Median(afterLock), worst(afterLock),
                afterChar.empty() ? NAN : measure::Median(afterChar), worst(afterChar));
    std::fflush(stdout);
  }
  std::printf("# right mode: %d of %d (%.1f %%); latest detection after the fixed receiver's first character: %.2f s\n",
              totalRight, totalRuns, totalRuns ? 100.0 * totalRight / totalRuns : 0.0, worstAfterChar);

  const int noiseRuns = static_cast<int>(std::ceil(noiseMinutes));
  if (noiseRuns > 0) {
    std::vector<NoiseResult> nrs(static_cast<size_t>(noiseRuns));
    measure::ParallelFor(noiseRuns, opts.jobs, [&](int i) {
      nrs[static_cast<size_t>(i)] = NoiseRun(measure::RunSeed(opts.seed, 77, static_cast<uint64_t>(i)));
    });
    int detections = 0;
    int longest[ModeDetector::kModes] = {};
    for (const NoiseResult& nr : nrs) {
      detections += nr.detections;
      for (int m = 0; m < ModeDetector::kModes; ++m) longest[m] = std::max(longest[m], nr.longestRun[m]);
    }
    std::printf("# noise: %d minutes, %d detections; longest run passing the rule (%d needed):", noiseRuns, detections,
                ModeDetector::kQualifyChars);
    for (int m = 0; m < ModeDetector::kModes; ++m) std::printf(" %s %d", ModeDetector::Mode(m).Name().c_str(), longest[m]);
    std::printf("\n");
  }
  return 0;
}
