// Character error rate versus S/N, in white noise or a Watterson fading channel.
//
// Each run: a random preamble (not counted, it leaves the receiver time to
// lock), the measured random text, the end marker "\r*EOT*\r" (not counted),
// sent as the station sends a transmission, after 0.2 .. 1.2 s of noise and
// followed by noise until the receiver has emptied its pipeline. The text the
// station would show (the receiver's squelch, display rules) is aligned with
// what was sent (edit distance, free junk before and after); every
// substitution, lost or inserted character within the measured text counts.
// Per point: the mean CER over all characters of all runs, the median and the
// worst run's CER, and the runs whose CER exceeds 50 % (garbage, e.g. a wrong
// frequency alias). The sweep runs upward in S/N and stops a mode once two
// points in a row have no error at all.
//
// Built twice: measure_cer (white noise by default) and measure_fading (the
// good, moderate and poor Watterson channels by default, 1000L and 2000L).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"

namespace {

#ifdef MEASURE_FADING
constexpr bool kFadingDefault = true;
#else
constexpr bool kFadingDefault = false;
#endif

const char kUsage[] =
    "usage: measure_cer|measure_fading [--modes LIST|all] [--fading none|LIST] [--from DB] [--to DB]\n"
    "                   [--step DB] [--runs N] [--chars N] [--preamble N] [--offset HZ] [--clock-ppm PPM] [--no-stop]\n"
    "                   [--seed N] [--jobs N] [--quick] [--squelch-now] [--no-alias-check]\n"
    "                   [--demodulator classic|deep] [--synchronizer classic|holding] [--integration N]\n"
    "                   [--no-keep] [--no-ramp] [--no-acquisition-alias] [--no-fade-keep] [--no-follow-steps]\n"
    "                   [--no-alias-second-path] [--no-alias-from-lock] [--no-decoder-lock]\n"
    "                   [--no-keep-form] [--no-first-text] [--no-idle-rule] [--no-alike-rule] [--no-half-band-starts] [--hard-feedback]\n"
    "                   [--no-refill] [--no-turn-pipe] [--no-new-signal] [--no-recover] [--no-alias-trials] [--no-stale-hold] [--no-agree-hold] [--no-fine-timing] [--no-alias-refill]\n"
    "  S/N is signal power over noise power in 3000 Hz. --fading takes a comma-separated list of\n"
    "  good, moderate, poor, flutter. Defaults: measure_cer: all modes, -14 .. 0 dB in white noise;\n"
    "  measure_fading: 1000L,2000L in good,moderate,poor, -10 .. +20 dB; 20 runs of 200 characters.\n";

struct RunResult {
  int errors = 0;
  int counted = 0;
  bool locked = false;
};

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  // The default mode list depends on --fading; look for it first.
  bool fading = kFadingDefault;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--fading") fading = std::string(argv[i + 1]) != "none";
  }
  measure::ParseCommon(argc, argv, opts, fading ? "1000L,2000L" : "all", extra, kUsage);

  double from = -14.0, to = 0.0, step = 1.0, offset = 0.0, clockPpm = 0.0;
  int runs = 20, chars = 200, preamble = 32;
  bool stopEarly = true, fromGiven = false, toGiven = false, stepGiven = false, runsGiven = false, charsGiven = false;
  std::vector<channel::FadingProfile> channels;  // none: white noise only
  if (fading) {
    for (const char* name : {"good", "moderate", "poor"}) {
      channels.emplace_back();
      channel::FindProfile(name, &channels.back());
    }
  }
  for (const auto& [name, value] : extra) {
    if (name == "--fading") {
      channels.clear();
      if (value == "none") continue;
      size_t start = 0;
      while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        channel::FadingProfile p;
        if (!channel::FindProfile(value.substr(start, end - start), &p)) {
          measure::Fail(kUsage, "unknown fading channel in \"" + value + "\"");
        }
        channels.push_back(p);
        start = end + 1;
      }
    } else if (name == "--from") {
      from = measure::ParseDouble(name, value), fromGiven = true;
    } else if (name == "--to") {
      to = measure::ParseDouble(name, value), toGiven = true;
    } else if (name == "--step") {
      step = measure::ParseDouble(name, value), stepGiven = true;
    } else if (name == "--runs") {
      runs = measure::ParseInt(name, value), runsGiven = true;
    } else if (name == "--chars") {
      chars = measure::ParseInt(name, value), charsGiven = true;
    } else if (name == "--preamble") {
      preamble = measure::ParseInt(name, value);
    } else if (name == "--offset") {
      offset = measure::ParseDouble(name, value);
    } else if (name == "--clock-ppm") {
      clockPpm = measure::ParseDouble(name, value);
    } else if (name == "--no-stop") {
      stopEarly = false;
    } else {
      measure::Fail(kUsage, "unknown option \"" + name + "\"");
    }
  }
  fading = !channels.empty();
  if (fading && !fromGiven) from = -10.0;
  if (fading && !toGiven) to = 20.0;
  if (opts.quick) {
    if (!runsGiven) runs = 4;
    if (!charsGiven) chars = 60;
    if (!stepGiven) step = 2.0;
  }
  if (!(step > 0.0) || to < from || runs < 1 || chars < 1) measure::Fail(kUsage, "empty sweep");
  if (!fading) channels.push_back({"", 0.0, 0.0});  // one pass without fading

  for (const channel::FadingProfile& profile : channels) {
    std::printf("# %s: %s, offset %.2f Hz, clock %+.0f ppm, %d runs x %d characters per point, preamble %d, seed %llu%s%s\n",
                kFadingDefault ? "measure_fading" : "measure_cer",
                fading ? ("fading " + profile.name).c_str() : "white noise", offset, clockPpm, runs, chars, preamble,
                static_cast<unsigned long long>(opts.seed),
                opts.rx.squelch == SquelchRule::kLockedNow ? ", squelch: locked now" : "",
                opts.rx.aliasCheck ? "" : ", no alias check");
    std::printf("%-6s %7s %5s %7s %7s %9s %9s %9s %5s %6s\n", "mode", "snr_db", "runs", "chars", "errors", "cer_mean",
                "cer_med", "cer_worst", "bad", "locked");
    std::fflush(stdout);

    struct Summary {
      std::string mode;
      double medianPoint, meanPoint;
    };
    std::vector<Summary> summary;

    for (size_t mi = 0; mi < opts.modes.size(); ++mi) {
      const measure::Mode& mode = opts.modes[mi];
      std::vector<double> snrs, means, medians;
      int zeroInARow = 0;
      const int points = static_cast<int>(std::floor((to - from) / step + 1e-9)) + 1;
      for (int p = 0; p < points; ++p) {
        const double snr = from + p * step;
        std::vector<RunResult> results(runs);
        measure::ParallelFor(runs, opts.jobs, [&](int run) {
          const uint64_t seed =
              measure::RunSeed(opts.seed, mode.bandwidth * 2 + mode.longInterleave,
                               static_cast<uint64_t>(std::llround((snr + 100.0) * 100.0)), static_cast<uint64_t>(run));
          const std::string pre = measure::RandomText(preamble, seed ^ 1);
          const std::string body = measure::RandomText(chars, seed ^ 2);
          const std::string ref = pre + body + "\r*EOT*\r";
          const auto tx = measure::Transmission(mode, ref, seed ^ 3);
          channel::Random r(seed ^ 4);
          const double lead = 0.2 + r.Uniform();
          const double trail = (2.0 * opts.rx.integration + 32) / mode.SymbolRate();
          channel::ChannelSettings s;
          s.snrDb = snr;
          s.offsetHz = offset;
          s.clockPpm = clockPpm;
          s.fading = fading;
          s.profile = profile;
          s.seed = seed ^ 5;
          const auto audio = channel::ApplyChannel(tx, s, lead, trail);
          const auto rec = measure::Receive(mode, audio, opts.rx);
          const auto a = measure::Align(ref, preamble, preamble + chars, rec.shown);
          results[run] = {a.errors, a.counted, rec.firstLockAt >= 0};
        });
        int errors = 0, counted = 0, bad = 0, locked = 0;
        double worst = 0.0;
        std::vector<double> perRun;
        for (const auto& r : results) {
          errors += r.errors;
          counted += r.counted;
          const double c = r.counted ? static_cast<double>(r.errors) / r.counted : 0.0;
          perRun.push_back(c);
          worst = std::max(worst, c);
          bad += c > 0.5 ? 1 : 0;
          locked += r.locked ? 1 : 0;
        }
        const double mean = counted ? static_cast<double>(errors) / counted : 0.0;
        const double median = measure::Median(perRun);
        std::printf("%-6s %7.2f %5d %7d %7d %9.5f %9.5f %9.5f %5d %6d\n", mode.name.c_str(), snr, runs, counted, errors,
                    mean, median, worst, bad, locked);
        std::fflush(stdout);
        snrs.push_back(snr);
        means.push_back(mean);
        medians.push_back(median);
        zeroInARow = errors == 0 ? zeroInARow + 1 : 0;
        if (stopEarly && zeroInARow >= 2) break;
      }
      summary.push_back(
          {mode.name, measure::CrossingSnr(snrs, medians, 0.01), measure::CrossingSnr(snrs, means, 0.01)});
    }

    std::printf("# 1%% CER point (S/N in 3000 Hz, interpolated in log CER)\n");
    std::printf("%-6s %12s %12s\n", "mode", "median_db", "mean_db");
    for (const auto& s : summary) {
      auto show = [](double v) {
        char buf[32];
        if (std::isnan(v)) return std::string("not-reached");
        if (std::isinf(v)) return std::string("below-range");
        std::snprintf(buf, sizeof buf, "%.2f", v);
        return std::string(buf);
      };
      std::printf("%-6s %12s %12s\n", s.mode.c_str(), show(s.medianPoint).c_str(), show(s.meanPoint).c_str());
    }
  }
  return 0;
}
