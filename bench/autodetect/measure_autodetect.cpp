// Automatic mode detection: the right mode, how soon, and never on noise.
//
// Transmissions: per mode, runs of 0.2 .. 1.2 s of noise, a transmission as
// the station sends it (identification line, random text, end marker), 3 s
// of noise, at the mode's S/N (by default the 1 % CER point of the
// receiver + 2 dB). Each run is received by the detector with all six modes
// and by a receiver fixed in the transmitted mode. Per mode: transmissions
// whose first named mode (ModeDetector::Named: from the interleave evidence
// or the text rule) was right, wrong or none; those in which another mode was
// named later or the name let go before the text rule followed; names from the evidence that the text rule replaced; the
// detector's text against the fixed receiver's (identical or not); the
// median and worst delay of the name after the fixed receiver's
// synchronizer lock (and how many runs within 1 s) and after its first shown
// character; the median delay of the text rule's follow after the lock.
//
// Noise: --noise-minutes of white noise (in runs of 60 s) through the
// detector: names, the strongest interleave evidence, and per mode the
// longest run of characters that passed the text rule (a detection needs
// ModeDetector::kQualifyChars).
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
    "                          [--evidence likelihood|peak|off] [--seed N] [--jobs N] [--quick]\n"
    "  Defaults: all modes, each at its 1 % CER point + 2 dB (--snr-above 2), 20 runs of\n"
    "  10 s of text; 10 minutes of noise. --snr gives one S/N for every mode. --evidence: how the\n"
    "  interleave evidence is scored (the log-likelihood, the default, or the peak score; off: the\n"
    "  text rule alone).\n";

InterleaveEvidence::Method gMethod = InterleaveEvidence::Method::kLikelihood;


struct RunResult {
  int firstMode = -1;     // first mode named (from the evidence or the text rule)
  int firstFollowed = -1; // first mode followed (its text shown)
  bool otherLater = false;
  bool sameText = false;
  double namedAt = NAN;   // s
  double followedAt = NAN;
  double fixedLockAt = NAN;
  double fixedShownAt = NAN;
  double signalAt = NAN;  // start of the transmission in the audio
  int corrected = 0;      // names from the evidence that the text rule replaced
  int dropped = 0;        // names let go before the text rule followed a mode
  float wrongEvidence = 0.f;  // the largest interleave evidence of another mode before the first name
  int wrongRun = 0;       // longest run of characters passing the rule in another mode
};

void Feed(MT63rx* fixed, int want, ModeDetector& det, const std::vector<float>& audio, RunResult& r, std::string& fixedText,
          std::string& autoText) {
  float_buff in;
  in.Reserve(128);
  int runs[ModeDetector::kModes] = {};
  char lastChar[ModeDetector::kModes] = {};
  bool named = false;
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
    // The evidence of the other modes until one is named.
    if (r.firstMode < 0) {
      for (int m = 0; m < ModeDetector::kModes; ++m) {
        if (m != want) r.wrongEvidence = std::max(r.wrongEvidence, det.Evidence(m / 2).Evidence((m & 1) != 0));
      }
    }
    if (det.Named() < 0 && r.firstMode >= 0 && r.firstFollowed < 0 && named) ++r.dropped;
    named = det.Named() >= 0;
    if (det.Named() >= 0) {
      if (r.firstMode < 0) {
        r.firstMode = det.Named();
        r.namedAt = t;
      } else if (det.Named() != r.firstMode) {
        r.otherLater = true;
      }
    }
    if (det.Followed() >= 0 && r.firstFollowed < 0) {
      r.firstFollowed = det.Followed();
      r.followedAt = t;
    }
  }
  r.corrected = det.CorrectedNames();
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
  const double lead = 0.2 + rnd.Uniform();
  const std::vector<float> audio = channel::ApplyChannel(tx, set, lead, 3.0);
  RunResult r;
  r.signalAt = lead;
  MT63rx fixed;
  ModeDetector det;
  if (fixed.Configure(mode.bandwidth, mode.longInterleave, 16, nullptr) != 0 ||
      det.Configure(ModeDetector::kAllModes, 16) != 0) {
    return r;
  }
  det.SetEvidenceMethod(gMethod);
  std::string fixedText, autoText;
  Feed(&fixed, ModeDetector::IndexOf(ModemMode{mode.bandwidth, mode.longInterleave != 0}), det, audio, r, fixedText, autoText);
  r.sameText = fixedText == autoText;
  return r;
}

struct NoiseResult {
  int detections = 0;
  float strongest = 0.f;  // the largest interleave evidence taken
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
  det.SetEvidenceMethod(gMethod);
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
    if (det.Named() >= 0 && !following) ++nr.detections;
    following = det.Named() >= 0;
    for (int b = 0; b < ModeDetector::kModes / 2; ++b) {
      for (const bool depth : {false, true}) nr.strongest = std::max(nr.strongest, det.Evidence(b).Evidence(depth));
    }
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
    } else if (name == "--evidence") {
      if (value == "likelihood") {
        gMethod = InterleaveEvidence::Method::kLikelihood;
      } else if (value == "peak") {
        gMethod = InterleaveEvidence::Method::kPeakScore;
      } else if (value == "off") {
        gMethod = InterleaveEvidence::Method::kOff;
      } else {
        measure::Fail(kUsage, "unknown evidence " + value);
      }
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
  const bool peak = gMethod == InterleaveEvidence::Method::kPeakScore;
  std::printf("# automatic mode detection: %d runs per mode, offset %+.1f Hz, %s, seed %llu, %s evidence\n", runs,
              offset, fading ? profile.name.c_str() : "white noise", static_cast<unsigned long long>(opts.seed),
              peak ? "peak-score" : (gMethod == InterleaveEvidence::Method::kOff ? "no" : "log-likelihood"));

  std::printf("# delays in s: named after the fixed receiver's lock (median, worst, runs within 1 s) and after its\n"
              "# first shown character (median, worst); the text rule's follow after the lock (median); symbols of\n"
              "# signal at the fixed receiver's lock and at the name (medians); corr.: names the text rule replaced;\n"
              "# o.ev: the largest interleave evidence of another mode before the name\n");
  std::printf("# %-6s %6s | %5s %5s %5s %5s %5s %5s %5s %5s | %13s %4s | %13s | %6s | %4s %4s\n", "mode", "S/N", "right",
              "wrong", "none", "later", "corr.", "text=", "o.run", "o.ev", "after lock", "<=1s", "after 1st ch", "text",
              "lock", "name");
  int totalRight = 0, totalRuns = 0, totalWrong = 0, totalCorrected = 0, totalWithinSecond = 0;
  double worstAfterLock = -1e9, worstAfterChar = -1e9;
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
    int right = 0, wrong = 0, none = 0, later = 0, same = 0, otherRun = 0, corrected = 0;
    float wrongEvidence = 0.f;
    std::vector<double> afterLock, afterChar, textAfterLock, lockSymbols, nameSymbols;
    for (const RunResult& r : results) {
      if (r.firstMode == want) {
        ++right;
      } else if (r.firstMode >= 0) {
        ++wrong;
      } else {
        ++none;
      }
      later += r.otherLater || r.dropped > 0 ? 1 : 0;
      corrected += r.corrected;
      same += r.sameText ? 1 : 0;
      otherRun = std::max(otherRun, r.wrongRun);
      wrongEvidence = std::max(wrongEvidence, r.wrongEvidence);
      if (r.firstMode == want && std::isfinite(r.fixedLockAt)) afterLock.push_back(r.namedAt - r.fixedLockAt);
      if (std::isfinite(r.fixedLockAt)) lockSymbols.push_back((r.fixedLockAt - r.signalAt) * mode.SymbolRate());
      if (r.firstMode == want) nameSymbols.push_back((r.namedAt - r.signalAt) * mode.SymbolRate());
      if (r.firstMode == want && std::isfinite(r.fixedShownAt)) afterChar.push_back(r.namedAt - r.fixedShownAt);
      if (r.firstFollowed == want && std::isfinite(r.fixedLockAt)) textAfterLock.push_back(r.followedAt - r.fixedLockAt);
    }
    totalRight += right;
    totalWrong += wrong;
    totalCorrected += corrected;
    totalRuns += runs;
    auto worst = [](const std::vector<double>& v) { return v.empty() ? NAN : *std::max_element(v.begin(), v.end()); };
    auto median = [](const std::vector<double>& v) { return v.empty() ? NAN : measure::Median(v); };
    if (!afterLock.empty()) worstAfterLock = std::max(worstAfterLock, worst(afterLock));
    if (!afterChar.empty()) worstAfterChar = std::max(worstAfterChar, worst(afterChar));
    const int withinSecond =
        static_cast<int>(std::count_if(afterLock.begin(), afterLock.end(), [](double d) { return d <= 1.0; }));
    totalWithinSecond += withinSecond;
    std::printf("  %-6s %6.1f | %5d %5d %5d %5d %5d %5d %5d %5.1f | %6.2f %6.2f %4d | %6.2f %6.2f | %6.2f | %4.0f %4.0f\n",
                mode.name.c_str(), snr, right, wrong, none, later, corrected, same, otherRun, wrongEvidence,
                median(afterLock), worst(afterLock), withinSecond, median(afterChar), worst(afterChar),
                median(textAfterLock), median(lockSymbols), median(nameSymbols));
    std::fflush(stdout);
  }
  std::printf("# right mode named first: %d of %d (%.1f %%), wrong first %d, names corrected %d; within 1 s of the\n"
              "# fixed receiver's lock %d; latest name after its lock %.2f s, after its first character %.2f s\n",
              totalRight, totalRuns, totalRuns ? 100.0 * totalRight / totalRuns : 0.0, totalWrong, totalCorrected,
              totalWithinSecond, worstAfterLock, worstAfterChar);

  const int noiseRuns = static_cast<int>(std::ceil(noiseMinutes));
  if (noiseRuns > 0) {
    std::vector<NoiseResult> nrs(static_cast<size_t>(noiseRuns));
    measure::ParallelFor(noiseRuns, opts.jobs, [&](int i) {
      nrs[static_cast<size_t>(i)] = NoiseRun(measure::RunSeed(opts.seed, 77, static_cast<uint64_t>(i)));
    });
    int detections = 0;
    float strongest = 0.f;
    int longest[ModeDetector::kModes] = {};
    for (const NoiseResult& nr : nrs) {
      detections += nr.detections;
      strongest = std::max(strongest, nr.strongest);
      for (int m = 0; m < ModeDetector::kModes; ++m) longest[m] = std::max(longest[m], nr.longestRun[m]);
    }
    std::printf("# noise: %d minutes, %d detections; strongest interleave evidence %.2f (%.1f names); longest run\n"
                "# passing the text rule (%d needed):",
                noiseRuns, detections, strongest, peak ? ModeDetector::kNameEvidence : ModeDetector::kNameLikelihood,
                ModeDetector::kQualifyChars);
    for (int m = 0; m < ModeDetector::kModes; ++m) std::printf(" %s %d", ModeDetector::Mode(m).Name().c_str(), longest[m]);
    std::printf("\n");
  }
  return 0;
}
