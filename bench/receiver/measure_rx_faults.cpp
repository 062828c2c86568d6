// The two receiving faults and their mending, measured through the channel
// simulator.
//
// End of transmission: at a low S/N (default -3 dB) in every mode, with noise
// or with silence after the signal, how many characters at the end of the
// text (the end marker "\r*EOT*\r" included) the station fails to show, and
// how many junk characters it shows after them, for the squelch of the
// original station (locked now) and the mended one (locked now, or locked
// when the synchronizer saw the character's symbols).
//
// Wrong alias: 2 s of noise before the signal, at +10, 0 and -5 dB (1000L by
// default): how many runs lock on noise first, and how many show garbage
// (more than half the characters wrong), with and without the alias check.
//
// Junk at the start: characters shown before the first character of the
// transmission at +10 dB.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"

namespace {

const char kUsage[] =
    "usage: measure_rx_faults [--end-runs N] [--end-snr DB] [--alias-runs N] [--alias-modes LIST]\n"
    "                         [--modes LIST] [--seed N] [--jobs N] [--quick]\n";

// Seconds of audio after a transmission for the receiver to put out its
// last character: the data windows lie N symbols behind the input and a
// character comes out N symbols after its last symbol is demodulated (2N in
// all), with 18 symbols to spare (at N = 16 the 50 symbols used before).
double Trail(const measure::Mode& mode, int integration) {
  return (2.0 * integration + 18.0) / mode.SymbolRate();
}

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  measure::ParseCommon(argc, argv, opts, "all", extra, kUsage);
  int endRuns = opts.quick ? 8 : 32, aliasRuns = opts.quick ? 40 : 200;
  double endSnr = -3.0;
  std::vector<measure::Mode> aliasModes;
  measure::ParseModes("1000L", aliasModes);
  for (const auto& [name, value] : extra) {
    if (name == "--end-runs") {
      endRuns = measure::ParseInt(name, value);
    } else if (name == "--alias-runs") {
      aliasRuns = measure::ParseInt(name, value);
    } else if (name == "--end-snr") {
      endSnr = measure::ParseDouble(name, value);
    } else if (name == "--alias-modes") {
      if (!measure::ParseModes(value, aliasModes)) measure::Fail(kUsage, "unknown mode in " + value);
    } else {
      measure::Fail(kUsage, "unknown option " + name);
    }
  }

  // ---- End of transmission ----
  std::printf("End of transmission at %+.1f dB, %d runs per row: 32 preamble + 60 text characters + end marker.\n",
              endSnr, endRuns);
  std::printf("lost: characters at the end of the text not shown (end marker included); junk: shown after it.\n\n");
  std::printf("%-6s %-7s | %-28s | %-28s\n", "mode", "after", "squelch: locked now", "locked now or then (mended)");
  std::printf("%-6s %-7s | %8s %8s %10s | %8s %8s %10s\n", "", "", "runs lost", "max lost", "junk/run", "runs lost",
              "max lost", "junk/run");
  for (const measure::Mode& mode : opts.modes) {
    for (int noiseAfter : {1, 0}) {
      struct Row {
        int runsLost = 0, maxLost = 0, junk = 0;
      } rows[2];
      std::vector<int> lost(2 * endRuns), junk(2 * endRuns);
      measure::ParallelFor(endRuns, opts.jobs, [&](int run) {
        const uint64_t seed = measure::RunSeed(opts.seed, mode.bandwidth + mode.longInterleave, run, noiseAfter);
        const std::string pre = measure::RandomText(32, seed + 1);
        const std::string ref = pre + measure::RandomText(60, seed + 2) + "\r*EOT*\r";
        const std::vector<float> tx = measure::Transmission(mode, ref, seed + 3);
        const double power = channel::MeanPower(tx.data(), tx.size());
        channel::ChannelSettings s;
        s.snrDb = endSnr;
        s.signalPower = power;
        s.seed = seed + 4;
        const double trail = Trail(mode, opts.rx.integration);
        std::vector<float> audio = channel::ApplyChannel(tx, s, 0.5, noiseAfter ? trail : 0.0);
        if (!noiseAfter) audio.insert(audio.end(), static_cast<size_t>(trail * 8000), 0.f);
        for (int rule = 0; rule < 2; ++rule) {
          measure::RxSetup setup = opts.rx;
          setup.squelch = rule == 0 ? SquelchRule::kLockedNow : SquelchRule::kLockedNowOrThen;
          const measure::Reception r = measure::Receive(mode, audio, setup);
          const measure::Alignment a = measure::Align(ref, 32, static_cast<int>(ref.size()), r.shown);
          lost[2 * run + rule] = static_cast<int>(ref.size()) - 1 - a.lastMatchedRef;
          junk[2 * run + rule] = a.trailingJunk;
        }
      });
      for (int run = 0; run < endRuns; ++run) {
        for (int rule = 0; rule < 2; ++rule) {
          const int l = lost[2 * run + rule];
          rows[rule].runsLost += l > 0;
          rows[rule].maxLost = std::max(rows[rule].maxLost, l);
          rows[rule].junk += junk[2 * run + rule];
        }
      }
      std::printf("%-6s %-7s | %4d/%-4d %8d %10.1f | %4d/%-4d %8d %10.1f\n", mode.name.c_str(),
                  noiseAfter ? "noise" : "silence", rows[0].runsLost, endRuns, rows[0].maxLost,
                  static_cast<double>(rows[0].junk) / endRuns, rows[1].runsLost, endRuns, rows[1].maxLost,
                  static_cast<double>(rows[1].junk) / endRuns);
      std::fflush(stdout);
    }
  }

  // ---- Junk at the start ----
  std::printf("\nJunk at the start at +10 dB (characters shown before the transmission's first), %d runs:\n",
              endRuns);
  std::printf("%-6s %10s %10s\n", "mode", "mean", "max");
  for (const measure::Mode& mode : opts.modes) {
    std::vector<int> lead(endRuns);
    measure::ParallelFor(endRuns, opts.jobs, [&](int run) {
      const uint64_t seed = measure::RunSeed(opts.seed, 7 + mode.bandwidth + mode.longInterleave, run);
      const std::string ref = "\r*DE T3ST*\r" + measure::RandomText(40, seed + 1) + "\r*EOT*\r";
      const std::vector<float> tx = measure::Transmission(mode, ref, seed + 2);
      channel::ChannelSettings s;
      s.snrDb = 10.0;
      s.seed = seed + 3;
      const std::vector<float> audio = channel::ApplyChannel(tx, s, 0.5, Trail(mode, opts.rx.integration));
      const measure::Reception r = measure::Receive(mode, audio, opts.rx);
      lead[run] = measure::Align(ref, 0, static_cast<int>(ref.size()), r.shown).leadingJunk;
    });
    int sum = 0, mx = 0;
    for (int v : lead) sum += v, mx = std::max(mx, v);
    std::printf("%-6s %10.1f %10d\n", mode.name.c_str(), static_cast<double>(sum) / endRuns, mx);
  }

  // ---- Wrong alias ----
  std::printf("\nWrong alias: 2 s of noise before the signal, %d runs per row, 32 preamble + 100 text characters.\n",
              aliasRuns);
  std::printf("noise lock: locked before the signal began; garbage: more than half the text wrong.\n\n");
  std::printf("%-6s %6s | %10s | %-22s | %-22s\n", "mode", "S/N", "noise lock", "no alias check", "alias check");
  std::printf("%-6s %6s | %10s | %10s %11s | %10s %11s\n", "", "", "", "garbage", "mean CER", "garbage", "mean CER");
  for (const measure::Mode& mode : aliasModes) {
    for (double snr : {10.0, 0.0, -5.0}) {
      std::vector<int> noiseLock(aliasRuns), garbage(2 * aliasRuns);
      std::vector<double> errs(2 * aliasRuns), counted(2 * aliasRuns);
      measure::ParallelFor(aliasRuns, opts.jobs, [&](int run) {
        const uint64_t seed = measure::RunSeed(opts.seed, 99 + mode.bandwidth + mode.longInterleave,
                                               static_cast<uint64_t>(snr + 100), run);
        const std::string ref = measure::RandomText(32, seed + 1) + measure::RandomText(100, seed + 2) + "\r*EOT*\r";
        const std::vector<float> tx = measure::Transmission(mode, ref, seed + 3);
        channel::ChannelSettings s;
        s.snrDb = snr;
        s.seed = seed + 4;
        const std::vector<float> audio = channel::ApplyChannel(tx, s, 2.0, Trail(mode, opts.rx.integration));
        for (int check = 0; check < 2; ++check) {
          measure::RxSetup setup = opts.rx;
          setup.aliasCheck = check == 1;
          const measure::Reception r = measure::Receive(mode, audio, setup);
          if (check == 0) noiseLock[run] = r.firstLockAt >= 0 && r.firstLockAt < 2.0;
          const measure::Alignment a = measure::Align(ref, 32, 132, r.shown);
          errs[2 * run + check] = a.errors;
          counted[2 * run + check] = a.counted;
          garbage[2 * run + check] = a.errors * 2 > a.counted;
        }
      });
      int nl = 0, g[2] = {0, 0};
      double e[2] = {0, 0}, c[2] = {0, 0};
      for (int run = 0; run < aliasRuns; ++run) {
        nl += noiseLock[run];
        for (int k = 0; k < 2; ++k) g[k] += garbage[2 * run + k], e[k] += errs[2 * run + k], c[k] += counted[2 * run + k];
      }
      std::printf("%-6s %+6.1f | %10d | %10d %10.4f%% | %10d %10.4f%%\n", mode.name.c_str(), snr, nl, g[0],
                  100.0 * e[0] / c[0], g[1], 100.0 * e[1] / c[1]);
      std::fflush(stdout);
    }
  }
  return 0;
}
