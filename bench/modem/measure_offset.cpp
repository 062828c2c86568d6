// Frequency-offset tolerance: the CER at a fixed S/N (default +10 dB) over a
// grid of offsets, outward from 0 in each direction, and per mode the largest
// offset each way up to which every grid point stays below 1 % CER.
// Errors are counted as in measure_cer (aligned text after a 32-character
// preamble, end marker not counted). A direction stops after two failing
// points in a row.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"

namespace {

const char kUsage[] =
    "usage: measure_offset [--modes LIST|all] [--snr DB] [--step SPACINGS] [--max SPACINGS] [--runs N]\n"
    "                      [--chars N] [--seed N] [--jobs N] [--quick] [--squelch-now] [--no-alias-check]\n"
    "                   [--demodulator classic|deep] [--synchronizer classic|holding] [--integration N]\n"
    "                   [--no-keep] [--no-ramp] [--no-acquisition-alias] [--no-fade-keep] [--no-follow-steps]\n"
    "                   [--no-alias-second-path] [--no-alias-from-lock] [--no-decoder-lock]\n"
    "                   [--no-keep-form] [--no-first-text] [--no-idle-rule] [--no-alike-rule] [--no-half-band-starts] [--hard-feedback]\n"
    "                   [--no-refill] [--no-turn-pipe] [--no-new-signal] [--no-recover] [--no-alias-trials] [--no-stale-hold] [--no-agree-hold] [--no-fine-timing] [--no-alias-refill]\n"
    "  Offsets in carrier spacings (7.8125, 15.625 or 31.25 Hz). Defaults: all modes, +10 dB,\n"
    "  steps of 0.5 up to 12 spacings each way, 6 runs of 60 characters per point. --detail: a line\n"
    "  per run with errors (where in the text, the lock time, the carrier-range moves).\n";

// Used for a single run, where locked is 0 or 1, and again for the sum over a point's runs, where
// it is the number of runs that locked.
struct Point {
  int errors = 0, counted = 0, locked = 0;
  std::vector<double> offsetError;  // median locked FrequencyOffsetHz - applied offset, per locked run
};

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  measure::ParseCommon(argc, argv, opts, "all", extra, kUsage);
  double snr = 10.0, step = 0.5, maxSpacings = 12.0;
  int runs = 6, chars = 60;
  const int preamble = 32;
  bool runsGiven = false, stepGiven = false, detail = false;
  // ParseCommon has already taken the shared options, so a name not known here is an error. The
  // two Given flags record what was set by hand.
  for (const auto& [name, value] : extra) {
    if (name == "--snr") snr = measure::ParseDouble(name, value);
    else if (name == "--step") step = measure::ParseDouble(name, value), stepGiven = true;
    else if (name == "--max") maxSpacings = measure::ParseDouble(name, value);
    else if (name == "--runs") runs = measure::ParseInt(name, value), runsGiven = true;
    else if (name == "--chars") chars = measure::ParseInt(name, value);
    else if (name == "--detail") detail = true;
    else measure::Fail(kUsage, "unknown option \"" + name + "\"");
  }
  // Applied after all options are read, so an explicit --runs or --step wins over --quick wherever
  // it stands.
  if (opts.quick) {
    if (!runsGiven) runs = 2;
    if (!stepGiven) step = 1.0;
  }
  // Without runs or characters nothing would be counted and each point would come out as CER 0, a
  // pass. A step of zero would never move away from the centre.
  if (!(step > 0.0) || runs < 1 || chars < 1) measure::Fail(kUsage, "empty measurement");

  std::printf("# measure_offset: %.1f dB, %d runs x %d characters per point, seed %llu\n", snr, runs, chars,
              static_cast<unsigned long long>(opts.seed));
  std::printf("%-6s %10s %9s %5s %7s %7s %9s %6s %12s\n", "mode", "offset_hz", "spacings", "runs", "chars", "errors",
              "cer_mean", "locked", "ofs_err_hz");
  std::fflush(stdout);

  struct Limit {
    std::string mode;
    double spacing, up, down;
  };
  std::vector<Limit> limits;
  for (const auto& mode : opts.modes) {
    const double spacing = mode.bandwidth / 64.0;
    // Measures one grid point, prints its line and returns whether it passed. The offset comes in
    // carrier spacings: 2 spacings at 1000 Hz bandwidth are 2 * 15.625 = 31.25 Hz.
    auto measurePoint = [&](double spacings) {
      const double hz = spacings * spacing;
      // Each run writes only its own element, so the threads need no lock, and the sums are formed
      // after ParallelFor has joined them.
      std::vector<Point> per(runs);
      measure::ParallelFor(runs, opts.jobs, [&](int run) {
        // Gives each mode, offset and run its own seed. The offset is shifted by 100 and scaled
        // before rounding, so negative ones make non-negative keys: -0.5 spacings becomes 99500.
        // Changing the formula changes the text and noise of every point.
        const uint64_t seed = measure::RunSeed(opts.seed, 7000 + mode.bandwidth * 2 + mode.longInterleave,
                                               static_cast<uint64_t>(std::llround((spacings + 100.0) * 1000.0)),
                                               static_cast<uint64_t>(run));
        // The small XOR constants draw separate seeds from the run's one, so preamble, text,
        // transmitter and channel don't share a random sequence.
        const std::string ref =
            measure::RandomText(preamble, seed ^ 1) + measure::RandomText(chars, seed ^ 2) + "\r*EOT*\r";
        const auto tx = measure::Transmission(mode, ref, seed ^ 3);
        channel::Random r(seed ^ 4);
        channel::ChannelSettings s;
        s.snrDb = snr;
        s.offsetHz = hz;
        s.seed = seed ^ 5;
        // The last argument is the time of 64 symbols: 12.8, 6.4 or 3.2 s for 500, 1000 and 2000
        // Hz.
        const auto audio = channel::ApplyChannel(tx, s, 0.2 + r.Uniform(), 64.0 / mode.SymbolRate());
        const auto rec = measure::Receive(mode, audio, opts.rx);
        const auto a = measure::Align(ref, preamble, preamble + chars, rec.shown);
        Point& p = per[run];
        // Printed from the worker threads, so the lines of a point's runs may come in any order.
        // An inserted character is an error without an X, so there can be more errors than X
        // marks.
        if (detail && a.errors > 0) {
          std::string marks;  // per reference character of the text: '.' shown right, 'X' not
          std::vector<bool> ok(ref.size(), false);
          for (int k : a.refOfShown) {
            if (k >= 0) ok[k] = true;
          }
          for (int k = preamble; k < preamble + chars; ++k) marks += ok[k] ? '.' : 'X';
          std::printf("# %s %+.2f spacings run %d: %d errors, lock %.2f s, range moves %d  %s\n", mode.name.c_str(),
                      spacings, run, a.errors, rec.firstLockAt, rec.rangeMoves, marks.c_str());
        }
        p.errors = a.errors;
        p.counted = a.counted;
        p.locked = rec.firstLockAt >= 0 ? 1 : 0;
        // A run that never locked adds no entry. If none locked, the median is taken of an empty
        // list and the column shows NaN.
        if (!rec.lockedOffsetHz.empty()) {
          std::vector<double> v(rec.lockedOffsetHz.begin(), rec.lockedOffsetHz.end());
          p.offsetError.push_back(measure::Median(v) - hz);
        }
      });
      Point sum;
      for (const auto& p : per) {
        sum.errors += p.errors;
        sum.counted += p.counted;
        sum.locked += p.locked;
        sum.offsetError.insert(sum.offsetError.end(), p.offsetError.begin(), p.offsetError.end());
      }
      // Errors are pooled over the runs before dividing. With 6 runs of 60 characters, 3 errors in
      // 360 give 0.0083 and pass, while 4 give 0.0111 and fail.
      const double cer = sum.counted ? static_cast<double>(sum.errors) / sum.counted : 0.0;
      std::printf("%-6s %10.3f %9.2f %5d %7d %7d %9.5f %6d %12.3f\n", mode.name.c_str(), hz, spacings, runs,
                  sum.counted, sum.errors, cer, sum.locked, measure::Median(sum.offsetError));
      std::fflush(stdout);
      return cer < 0.01;
    };
    const bool centre = measurePoint(0.0);
    // If even zero offset fails there is no tolerance to report: both limits stay NaN and neither
    // direction is walked.
    double up = centre ? 0.0 : std::nan(""), down = up;
    for (int dir : {+1, -1}) {
      double& limit = dir > 0 ? up : down;
      if (!centre) break;
      int failures = 0;
      bool stillGood = true;
      // Multiplying k by the step avoids adding up rounding errors, and the 1e-9 keeps the last
      // point: 3 * 0.1 comes out slightly above 0.3 in floating point.
      for (int k = 1; k * step <= maxSpacings + 1e-9 && failures < 2; ++k) {
        const double spacings = dir * k * step;
        const bool good = measurePoint(spacings);
        // A pass resets the failure count, so the walk goes on past a single bad point, but
        // stillGood stays false and the limit no longer moves. With a step of 0.5 and good, bad,
        // good, bad, bad, it stops at 2.5 and the limit is 0.5.
        failures = good ? 0 : failures + 1;
        if (!good) stillGood = false;
        if (good && stillGood) limit = spacings;
      }
    }
    limits.push_back({mode.name, spacing, up, down});
  }
  std::printf("# largest offset each way with CER below 1 %% at every grid point up to it\n");
  std::printf("%-6s %10s %10s %10s %10s\n", "mode", "up_hz", "up_sp", "down_hz", "down_sp");
  for (const auto& l : limits) {
    // Downward limits keep their negative sign.
    std::printf("%-6s %10.2f %10.2f %10.2f %10.2f\n", l.mode.c_str(), l.up * l.spacing, l.up, l.down * l.spacing,
                l.down);
  }
  return 0;
}
