// Junk from a signal in another mode: every receiver mode against a strong
// transmission in each other mode, centred and off the centre. Everything a
// receiver shows there is junk (no mode decodes another's text), so the
// table counts the characters shown, the runs that showed any, and the runs
// in which the receiver locked at all.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"

namespace {

// Runs a nested sweep of receiver mode, transmitter mode, S/N and offset, printing one table row
// per combination. Within a row the runs go through ParallelFor: each builds its own text,
// transmission, channel and reception from a seed, and writes its results into slots indexed by
// run. Only after that call are the slots added up, printed and carried into the closing totals.
// Lines starting with '#' carry the settings, the optional per-run detail and the totals.
const char kUsage[] =
    "usage: measure_wrong_mode [--modes LIST|all] [--tx-modes LIST|all] [--snrs DB,DB,...] [--offsets HZ,HZ,...]\n"
    "                          [--runs N] [--chars N] [--lead SEC] [--trail SEC] [--detail] [--seed N] [--jobs N] [--quick]\n"
    "                          [receiver options of every measurement program]\n"
    "  Defaults: every receiver mode against every other mode's transmission at +10, +20 and +30 dB,\n"
    "  offsets 0 and +60 Hz, 8 runs of 60 characters with 1 s of noise before and 2 s after (--trail).\n";

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  measure::ParseCommon(argc, argv, opts, "all", extra, kUsage);
  std::vector<double> snrs = {10.0, 20.0, 30.0}, offsets = {0.0, 60.0};
  int runs = 8, chars = 60;
  double lead = 1.0, trail = 2.0;
  bool detail = false;
  std::string txList = "all";
  // Whatever ParseCommon leaves in extra is matched here, so a name unknown to both ends the
  // measurement with the usage text.
  for (const auto& [name, value] : extra) {
    if (name == "--snrs")
      snrs = measure::ParseDoubleList(name, value);
    else if (name == "--offsets")
      offsets = measure::ParseDoubleList(name, value);
    else if (name == "--runs")
      runs = measure::ParseInt(name, value);
    else if (name == "--chars")
      chars = measure::ParseInt(name, value);
    else if (name == "--lead")
      lead = measure::ParseDouble(name, value);
    else if (name == "--trail")
      trail = measure::ParseDouble(name, value);
    else if (name == "--tx-modes")
      txList = value;
    else if (name == "--detail")
      detail = true;
    else
      measure::Fail(kUsage, "unknown option \"" + name + "\"");
  }
  // This only lowers the count: --runs 1 stays 1, while the default 8 becomes 2.
  if (opts.quick) runs = std::min(runs, 2);
  std::vector<measure::Mode> txModes;
  if (!measure::ParseModes(txList, txModes)) measure::Fail(kUsage, "unknown mode in --tx-modes");
  // Must come before the sweep, because runs sizes the per-run vectors. Zero lead or trail is
  // allowed.
  if (runs < 1 || chars < 1 || lead < 0.0 || trail < 0.0) measure::Fail(kUsage, "empty measurement");

  std::printf("# measure_wrong_mode: %d runs x %d characters per row, seed %llu, integration %d\n", runs, chars,
              static_cast<unsigned long long>(opts.seed), opts.rx.integration);
  std::printf("%-6s %-6s %7s %9s %5s %7s %9s %9s %9s\n", "rx", "tx", "snr_db", "offset_hz", "runs", "locked",
              "junk_runs", "junk", "junk_max");
  std::fflush(stdout);
  long total = 0;
  int totalRuns = 0, totalJunkRuns = 0;
  for (const measure::Mode& rxMode : opts.modes) {
    for (const measure::Mode& txMode : txModes) {
      // A receiver in the transmission's own mode would decode real text, which would be counted
      // as junk.
      if (txMode.name == rxMode.name) continue;
      for (double snr : snrs) {
        for (double offset : offsets) {
          // One element per run, so concurrent runs write to separate objects and need no lock;
          // vector<bool> would pack neighbouring flags together and lose that.
          std::vector<int> junk(runs), locked(runs);
          std::vector<std::string> shown(runs), times(runs);
          measure::ParallelFor(runs, opts.jobs, [&](int run) {
            // The receiver mode and the offset are left out of the seed, so all receivers and
            // offsets meet the same text and channel seed in run r. Doubling the bandwidth leaves
            // room for the interleave flag: 1000 with long interleave set to 1 gives 8000 + 2000 +
            // 1 = 10001. The S/N counts in tenths of a dB, shifted by 100 to stay non-negative
            // before the cast: +10 dB gives 1100.
            const uint64_t seed =
                measure::RunSeed(opts.seed, 8000 + txMode.bandwidth * 2 + txMode.longInterleave,
                                 static_cast<uint64_t>(std::llround((snr + 100.0) * 10.0)), static_cast<uint64_t>(run));
            // The end marker adds 7 characters, so the default 60 are sent as 67.
            const std::string ref = measure::RandomText(chars, seed ^ 2) + "\r*EOT*\r";
            const auto tx = measure::Transmission(txMode, ref, seed ^ 3);
            channel::ChannelSettings s;
            s.snrDb = snr;
            s.offsetHz = offset;
            s.seed = seed ^ 5;
            const auto audio = channel::ApplyChannel(tx, s, lead, trail);
            const measure::Reception rec = measure::Receive(rxMode, audio, opts.rx);
            junk[run] = static_cast<int>(rec.shown.size());
            // A lock at time 0 counts; a negative value means there was none.
            locked[run] = rec.firstLockAt >= 0 ? 1 : 0;
            shown[run] = rec.shown;
            // When each character came out, in s from the transmission's end.
            const double end = lead + measure::Seconds(tx.size());
            char at[32];
            for (size_t i = 0; i < rec.shownAt.size(); ++i) {
              // With 1 s of lead and a 10 s transmission, a character shown at 11.5 s prints as
              // +0.50; negative times fall before the transmission's end.
              std::snprintf(at, sizeof at, "%s%+.2f", i ? " " : "", rec.shownAt[i] - end);
              times[run] += at;
            }
          });
          // For junk counts 0, 3, 0 and 5 this gives sum 8, maximum 5 and 2 junk runs.
          int sum = 0, mx = 0, junkRuns = 0, lockedRuns = 0;
          for (int run = 0; run < runs; ++run) {
            sum += junk[run];
            mx = std::max(mx, junk[run]);
            junkRuns += junk[run] > 0 ? 1 : 0;
            lockedRuns += locked[run];
          }
          total += sum;
          totalRuns += runs;
          totalJunkRuns += junkRuns;
          std::printf("%-6s %-6s %7.1f %9.1f %5d %7d %9d %9d %9d\n", rxMode.name.c_str(), txMode.name.c_str(), snr,
                      offset, runs, lockedRuns, junkRuns, sum, mx);
          if (detail) {
            for (int run = 0; run < runs; ++run) {
              if (junk[run] == 0) continue;
              std::string printable;
              // A raw carriage return would break up the quoted text on the terminal.
              for (char c : shown[run]) printable += (c == '\r') ? '|' : c;
              std::printf("#   run %d: \"%s\" at %s s from the end\n", run, printable.c_str(), times[run].c_str());
            }
          }
          // Lets finished rows appear during a long sweep even when the output is redirected.
          std::fflush(stdout);
        }
      }
    }
  }
  std::printf("# total: %ld characters shown in %d of %d runs\n", total, totalJunkRuns, totalRuns);
  return 0;
}
