// Acquisition: seconds from the start of the signal to the receiver's lock and
// to the first correct character the station shows, after a random stretch of
// noise (0.5 .. 3 s) before the signal. One row per S/N: median, 90th
// percentile and worst of both delays; the junk shown before the first correct
// character (mean and worst); runs that never locked; runs already locked on
// noise when the signal started; runs whose first sent character is not
// shown (lost or shown wrong: "first_lost").
//
// Lock time: the end of the first 128-sample block, at or after the signal's
// start, after which IsSynchronized is 1. First correct character: the time of
// the block that produced the first shown character aligned exactly with a
// sent one. Both include the receiver's pipeline (the first character comes
// out about N + N/2 + depth + N/2 symbols after it was sent).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"

namespace {

const char kUsage[] =
    "usage: measure_acquisition [--modes LIST|all] [--snrs DB,DB,...] [--runs N] [--chars N]\n"
    "                           [--offset HZ] [--detail] [--seed N] [--jobs N] [--quick]\n"
    "                           [--squelch-now] [--no-alias-check]\n"
    "                   [--demodulator classic|deep] [--synchronizer classic|holding] [--integration N]\n"
    "                   [--no-keep] [--no-ramp] [--no-acquisition-alias] [--no-fade-keep] [--no-follow-steps]\n"
    "                   [--no-alias-second-path] [--no-alias-from-lock] [--no-decoder-lock]\n"
    "                   [--no-keep-form] [--no-first-text] [--no-idle-rule] [--no-alike-rule] [--no-half-band-starts] [--hard-feedback]\n"
    "                   [--no-refill] [--no-turn-pipe] [--no-new-signal] [--no-recover] [--no-alias-trials] [--no-stale-hold] [--no-agree-hold] [--no-fine-timing] [--no-alias-refill]\n"
    "  Defaults: 1000L at +10 and -5 dB, 50 runs of 60 characters.\n"
    "  --detail: a line per run with junk or a lost first character (the run's\n"
    "  number, its lock times, the start of the shown text).\n";

struct Run {
  double lock = -1.0, first = -1.0;
  int junk = 0;
  bool prelock = false;
  bool firstLost = false;
  double noiseLock = -1.0;  // the first lock on the noise before the signal, s before its start
  std::string shownStart;   // the first shown characters (for --detail)
};

// Printable form of a shown text: carriage return as "|".
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) out.push_back(c == '\r' ? '|' : c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  measure::ParseCommon(argc, argv, opts, "1000L", extra, kUsage);
  std::vector<double> snrs = {10.0, -5.0};
  int runs = 50, chars = 60;
  double offset = 0.0;
  bool runsGiven = false, detail = false;
  for (const auto& [name, value] : extra) {
    if (name == "--snrs") {
      snrs.clear();
      size_t start = 0;
      while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        snrs.push_back(measure::ParseDouble(name, value.substr(start, end - start)));
        start = end + 1;
      }
    } else if (name == "--runs") {
      runs = measure::ParseInt(name, value), runsGiven = true;
    } else if (name == "--chars") {
      chars = measure::ParseInt(name, value);
    } else if (name == "--offset") {
      offset = measure::ParseDouble(name, value);
    } else if (name == "--detail") {
      detail = true;
    } else {
      measure::Fail(kUsage, "unknown option \"" + name + "\"");
    }
  }
  if (opts.quick && !runsGiven) runs = 10;
  if (runs < 1 || chars < 1) measure::Fail(kUsage, "empty measurement");

  std::printf("# measure_acquisition: %d runs, %d characters, 0.5 .. 3 s of noise first, offset %+.1f Hz, seed %llu\n",
              runs, chars, offset, static_cast<unsigned long long>(opts.seed));
  std::printf("%-6s %7s %5s %8s %8s %8s %9s %9s %9s %9s %9s %7s %8s %10s\n", "mode", "snr_db", "runs", "lock_med",
              "lock_p90", "lock_max", "first_med", "first_p90", "first_max", "junk_mean", "junk_max", "nolock",
              "prelock", "first_lost");
  std::fflush(stdout);
  for (const auto& mode : opts.modes) {
    for (double snr : snrs) {
      std::vector<Run> per(runs);
      measure::ParallelFor(runs, opts.jobs, [&](int run) {
        const uint64_t seed = measure::RunSeed(opts.seed, 3000 + mode.bandwidth * 2 + mode.longInterleave,
                                               static_cast<uint64_t>(std::llround((snr + 100.0) * 100.0)),
                                               static_cast<uint64_t>(run));
        const std::string ref = measure::RandomText(chars, seed ^ 2) + "\r*EOT*\r";
        const auto tx = measure::Transmission(mode, ref, seed ^ 3);
        channel::Random r(seed ^ 4);
        const double lead = 0.5 + 2.5 * r.Uniform();
        channel::ChannelSettings s;
        s.snrDb = snr;
        s.offsetHz = offset;
        s.seed = seed ^ 5;
        const auto audio = channel::ApplyChannel(tx, s, lead, 64.0 / mode.SymbolRate());
        const double start = measure::Seconds(static_cast<size_t>(std::llround(lead * 8000.0)));
        const auto rec = measure::Receive(mode, audio, opts.rx);
        Run& out = per[run];
        for (size_t i = 0; i < rec.lockedTimes.size(); ++i) {
          if (rec.lockedTimes[i] < start) {
            // Locked on noise; it still counts as locked at the start only if
            // the lock holds across it (see below).
            if (out.noiseLock < 0.0) out.noiseLock = start - rec.lockedTimes[i];
            continue;
          }
          out.lock = rec.lockedTimes[i] - start;
          break;
        }
        // Locked on the last block before the start, and still locked on the
        // first block after it: the receiver came to the signal already locked.
        const double blockSeconds = 128.0 / 8000.0;
        for (double t : rec.lockedTimes) {
          if (t < start && t >= start - blockSeconds) out.prelock = true;
        }
        const auto a = measure::Align(ref, 0, static_cast<int>(ref.size()), rec.shown);
        out.junk = a.leadingJunk;
        if (a.firstMatchShown >= 0) out.first = rec.shownAt[a.firstMatchShown] - start;
        out.firstLost = a.firstMatchShown < 0 || a.refOfShown[a.firstMatchShown] != 0;
        out.shownStart = rec.shown.substr(0, 24);
      });
      if (detail) {
        for (int run = 0; run < runs; ++run) {
          const Run& r = per[run];
          if (r.junk == 0 && !r.firstLost) continue;
          char noise[40] = "none";
          if (r.noiseLock >= 0.0) std::snprintf(noise, sizeof noise, "%.2f s before", r.noiseLock);
          std::printf("#   %s %+.1f dB run %d: junk %d%s, lock %+.2f s, noise lock %s%s, shown \"%s\"\n",
                      mode.name.c_str(), snr, run, r.junk, r.firstLost ? ", first lost" : "", r.lock, noise,
                      r.prelock ? " (held into the signal)" : "",
                      Printable(r.shownStart).c_str());
        }
      }
      std::vector<double> locks, firsts, junks;
      int nolock = 0, prelock = 0, junkMax = 0, firstLost = 0;
      for (const auto& r : per) {
        if (r.lock >= 0) locks.push_back(r.lock);
        else ++nolock;
        if (r.first >= 0) firsts.push_back(r.first);
        junks.push_back(r.junk);
        junkMax = std::max(junkMax, r.junk);
        prelock += r.prelock ? 1 : 0;
        firstLost += r.firstLost ? 1 : 0;
      }
      double junkMean = 0.0;
      for (double j : junks) junkMean += j / junks.size();
      auto maxOf = [](const std::vector<double>& v) { return v.empty() ? std::nan("") : *std::max_element(v.begin(), v.end()); };
      std::printf("%-6s %7.1f %5d %8.2f %8.2f %8.2f %9.2f %9.2f %9.2f %9.2f %9d %7d %8d %10d\n", mode.name.c_str(),
                  snr, runs, measure::Median(locks), measure::Percentile(locks, 0.9), maxOf(locks),
                  measure::Median(firsts), measure::Percentile(firsts, 0.9), maxOf(firsts), junkMean, junkMax, nolock,
                  prelock, firstLost);
      std::fflush(stdout);
    }
  }
  return 0;
}
