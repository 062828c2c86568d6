// Two receiving faults, measured on the text the station shows.
//
// Alias table (one row per S/N): runs with 2 s of noise before the signal.
// A transmission counts as shown on a wrong alias when more than half of its
// characters are wrong (garbage for most of its length); "damaged" counts the
// runs with more than 10 % wrong (for instance a wrong alias corrected part
// way through); "off" counts the runs
// whose locked frequency, taken modulo one carrier spacing (4 FFT bins), has
// a median more than 0.64 bins from the true offset (half the 1.28-bin
// ambiguity of the phase-derived estimate);
// "noise_lock" the runs that locked on the noise before the signal began.
//
// Tail table (one row per mode and what follows the signal): at -3 dB, the
// characters lost at the end of the transmission, up to and including the
// end marker "\r*EOT*\r" (the reference characters after the last one shown
// correctly), and the junk shown after it. "silence" ends the audio with
// digital silence after the signal (the noise stops with the signal), "noise"
// lets the noise go on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"

namespace {

const char kUsage[] =
    "usage: measure_alias [--modes LIST|all] [--snrs DB,DB,...] [--runs N] [--chars N] [--lead SEC]\n"
    "                     [--tail-modes LIST|all] [--tail-snr DB] [--tail-runs N] [--only alias|tail]\n"
    "                     [--seed N] [--jobs N] [--quick] [--squelch-now] [--no-alias-check]\n"
    "                   [--demodulator classic|deep] [--synchronizer classic|holding] [--integration N]\n"
    "                   [--no-keep] [--no-ramp] [--no-acquisition-alias] [--no-fade-keep] [--no-follow-steps]\n"
    "                   [--no-alias-second-path] [--no-alias-from-lock] [--no-decoder-lock]\n"
    "                   [--no-keep-form] [--no-first-text] [--no-idle-rule] [--no-alike-rule] [--no-half-band-starts] [--hard-feedback]\n"
    "                   [--no-refill] [--no-turn-pipe] [--no-new-signal] [--no-recover] [--no-alias-trials] [--no-stale-hold] [--no-agree-hold] [--no-fine-timing] [--no-alias-refill]\n"
    "  Defaults: 1000L at +10, 0 and -5 dB, 200 runs of 60 characters after 2 s of noise;\n"
    "  tail check in every mode at -3 dB, 16 runs each with silence and with noise after.\n";

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  measure::ParseCommon(argc, argv, opts, "1000L", extra, kUsage);
  std::vector<double> snrs = {10.0, 0.0, -5.0};
  int runs = 200, chars = 60, tailRuns = 16;
  double lead = 2.0, tailSnr = -3.0;
  std::string only, tailModeList = "all";
  bool runsGiven = false, tailRunsGiven = false;
  for (const auto& [name, value] : extra) {
    if (name == "--snrs") snrs = measure::ParseDoubleList(name, value);
    else if (name == "--runs") runs = measure::ParseInt(name, value), runsGiven = true;
    else if (name == "--chars") chars = measure::ParseInt(name, value);
    else if (name == "--lead") lead = measure::ParseDouble(name, value);
    else if (name == "--tail-snr") tailSnr = measure::ParseDouble(name, value);
    else if (name == "--tail-runs") tailRuns = measure::ParseInt(name, value), tailRunsGiven = true;
    else if (name == "--tail-modes") tailModeList = value;
    else if (name == "--only") only = value;
    else measure::Fail(kUsage, "unknown option \"" + name + "\"");
  }
  if (!only.empty() && only != "alias" && only != "tail") measure::Fail(kUsage, "--only takes alias or tail");
  if (opts.quick) {
    if (!runsGiven) runs = 20;
    if (!tailRunsGiven) tailRuns = 4;
  }
  std::vector<measure::Mode> tailModes;
  if (!measure::ParseModes(tailModeList, tailModes)) measure::Fail(kUsage, "unknown mode in --tail-modes");
  if (runs < 1 || chars < 1 || lead < 0.0) measure::Fail(kUsage, "empty measurement");

  if (only != "tail") {
    std::printf("# measure_alias: %d runs x %d characters after %.1f s of noise, seed %llu%s%s\n", runs, chars, lead,
                static_cast<unsigned long long>(opts.seed),
                opts.rx.squelch == SquelchRule::kLockedNow ? ", squelch: locked now" : "",
                opts.rx.aliasCheck ? "" : ", no alias check");
    std::printf("%-6s %7s %5s %7s %9s %9s %7s %7s %5s %10s %7s\n", "mode", "snr_db", "runs", "chars", "cer_mean",
                "cer_med", "garbage", "damaged", "off", "noise_lock", "nolock");
    std::fflush(stdout);
    for (const auto& mode : opts.modes) {
      const double binHz = (mode.bandwidth * 2.0) / 512.0;
      for (double snr : snrs) {
        struct R {
          int errors = 0, counted = 0;
          bool off = false, noiseLock = false, locked = false;
        };
        std::vector<R> per(runs);
        measure::ParallelFor(runs, opts.jobs, [&](int run) {
          const uint64_t seed = measure::RunSeed(opts.seed, 5000 + mode.bandwidth * 2 + mode.longInterleave,
                                                 static_cast<uint64_t>(std::llround((snr + 100.0) * 100.0)),
                                                 static_cast<uint64_t>(run));
          const std::string ref = measure::RandomText(chars, seed ^ 2) + "\r*EOT*\r";
          const auto tx = measure::Transmission(mode, ref, seed ^ 3);
          channel::ChannelSettings s;
          s.snrDb = snr;
          s.seed = seed ^ 5;
          const auto audio = channel::ApplyChannel(tx, s, lead, 64.0 / mode.SymbolRate());
          const auto rec = measure::Receive(mode, audio, opts.rx);
          const double start = lead, end = lead + measure::Seconds(tx.size());
          R& r = per[run];
          const auto a = measure::Align(ref, 0, chars, rec.shown);
          r.errors = a.errors;
          r.counted = a.counted;
          r.locked = rec.firstLockAt >= 0;
          // The offset's error within one carrier spacing (4 bins): the
          // decoder's whole-carrier shift only settles once characters come
          // through, the 1.28-bin alias shows in the remainder.
          std::vector<double> residual;
          for (size_t i = 0; i < rec.lockedTimes.size(); ++i) {
            if (rec.lockedTimes[i] < start) {
              r.noiseLock = true;
            } else if (rec.lockedTimes[i] <= end) {
              const double bins = rec.lockedOffsetHz[i] / binHz;
              residual.push_back(bins - 4.0 * std::round(bins / 4.0));
            }
          }
          if (!residual.empty()) r.off = std::fabs(measure::Median(residual)) > 0.64;
        });
        int errors = 0, counted = 0, garbage = 0, damaged = 0, off = 0, noiseLock = 0, nolock = 0;
        std::vector<double> perRun;
        for (const auto& r : per) {
          errors += r.errors;
          counted += r.counted;
          const double c = r.counted ? static_cast<double>(r.errors) / r.counted : 0.0;
          perRun.push_back(c);
          garbage += c > 0.5 ? 1 : 0;
          damaged += c > 0.1 ? 1 : 0;
          off += r.off ? 1 : 0;
          noiseLock += r.noiseLock ? 1 : 0;
          nolock += r.locked ? 0 : 1;
        }
        std::printf("%-6s %7.1f %5d %7d %9.5f %9.5f %7d %7d %5d %10d %7d\n", mode.name.c_str(), snr, runs, counted,
                    counted ? static_cast<double>(errors) / counted : 0.0, measure::Median(perRun), garbage, damaged,
                    off, noiseLock, nolock);
        std::fflush(stdout);
      }
    }
  }

  if (only != "alias") {
    std::printf("# end of transmission at %.1f dB: %d runs per row, %d characters + \"\\r*EOT*\\r\", seed %llu\n",
                tailSnr, tailRuns, chars, static_cast<unsigned long long>(opts.seed));
    std::printf("%-6s %8s %5s %9s %8s %10s %10s %9s\n", "mode", "after", "runs", "lossy", "max_lost", "total_lost",
                "junk_mean", "cer_mean");
    std::fflush(stdout);
    for (const auto& mode : tailModes) {
      for (int noiseAfter = 0; noiseAfter < 2; ++noiseAfter) {
        struct R {
          int lost = 0, junk = 0, errors = 0, counted = 0;
        };
        std::vector<R> per(tailRuns);
        measure::ParallelFor(tailRuns, opts.jobs, [&](int run) {
          const uint64_t seed = measure::RunSeed(opts.seed, 6000 + mode.bandwidth * 2 + mode.longInterleave,
                                                 static_cast<uint64_t>(noiseAfter), static_cast<uint64_t>(run));
          const std::string ref = measure::RandomText(chars, seed ^ 2) + "\r*EOT*\r";
          const auto tx = measure::Transmission(mode, ref, seed ^ 3);
          channel::Random rnd(seed ^ 4);
          const double leadNoise = 0.5 + rnd.Uniform();
          const double trail = 64.0 / mode.SymbolRate() + 2.0;
          channel::ChannelSettings s;
          s.snrDb = tailSnr;
          s.seed = seed ^ 5;
          std::vector<float> audio = channel::ApplyChannel(tx, s, leadNoise, noiseAfter ? trail : 0.0);
          if (!noiseAfter) audio.resize(audio.size() + static_cast<size_t>(trail * 8000.0), 0.0f);
          const auto rec = measure::Receive(mode, audio, opts.rx);
          const int n = static_cast<int>(ref.size());
          const auto a = measure::Align(ref, 0, n, rec.shown);
          R& r = per[run];
          r.lost = n - 1 - a.lastMatchedRef;
          r.junk = a.trailingJunk;
          r.errors = a.errors;
          r.counted = a.counted;
        });
        int lossy = 0, maxLost = 0, totalLost = 0, errors = 0, counted = 0;
        double junk = 0.0;
        for (const auto& r : per) {
          lossy += r.lost > 0 ? 1 : 0;
          maxLost = std::max(maxLost, r.lost);
          totalLost += r.lost;
          junk += static_cast<double>(r.junk) / tailRuns;
          errors += r.errors;
          counted += r.counted;
        }
        std::printf("%-6s %8s %5d %9d %8d %10d %10.2f %9.5f\n", mode.name.c_str(), noiseAfter ? "noise" : "silence",
                    tailRuns, lossy, maxLost, totalLost, junk, counted ? static_cast<double>(errors) / counted : 0.0);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
