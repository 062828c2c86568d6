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
//
// Back to back: two transmissions with a gap of 0, 0.3 and 1 s between them
// (the lock holds across it), at +10 dB by default: the junk shown between
// the first text and the second, and the characters of the second's header
// lost.
//
// Idle pause: 40 idle characters (code 0, what the transmitter sends while
// its operator pauses) between two texts, at +10, 0 and -3 dB by default:
// the errors in the text after the pause and in the text before it.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"
#include "bench/receiver/rx_probe.h"

namespace {

// The receiver's state at every decoded character of one pair.
std::string PairTrace(const measure::Mode& mode, const std::vector<float>& audio, const measure::RxSetup& setup) {
  probe::Signal sig;
  sig.audio = audio;
  const probe::Trace tr = probe::Run(mode, sig, setup);
  std::string out;
  char line[200];
  for (const probe::Step& st : tr.steps) {
    std::snprintf(line, sizeof line,
                  "#   %7.2f ch%3d shown %d locked %d snr %5.2f q %5.3f spread %5.3f ofs %+6.2f shift %+2d cor %d new %d "
                  "mv %d rf %d/%d\n",
                  st.time, static_cast<unsigned char>(st.ch), st.shown, st.locked, st.snr, st.quality, st.spread,
                  st.freqOfs, st.carrierShift, st.aliasCorrections, st.newSignals, st.rangeMoves, st.refills, st.refillTrials);
    out += line;
  }
  return out;
}

const char kUsage[] =
    "usage: measure_rx_faults [--end-runs N] [--end-snr DB] [--alias-runs N] [--alias-modes LIST]\n"
    "                         [--pair-runs N] [--pair-snrs DB,...] [--pair-gaps S,...] [--pair-offset HZ]\n"
    "                         [--pause-runs N] [--pause-snrs DB,...]\n"
    "                         [--detail]\n"
    "                         [--only end,start,alias,pairs,pause] [--modes LIST] [--seed N] [--jobs N] [--quick]\n"
    "                         [receiver options of every measurement program]\n";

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
  int pairRuns = opts.quick ? 5 : 20, pauseRuns = opts.quick ? 4 : 16;
  std::vector<double> pairSnrs = {10.0}, pauseSnrs = {10.0, 0.0, -3.0}, pairGaps = {0.0, 0.3, 1.0};
  double pairOffset = 0.0;
  int pairTrace = -1;
  std::string only = "end,start,alias,pairs,pause";
  bool detail = false;
  for (const auto& [name, value] : extra) {
    if (name == "--end-runs") {
      endRuns = measure::ParseInt(name, value);
    } else if (name == "--alias-runs") {
      aliasRuns = measure::ParseInt(name, value);
    } else if (name == "--end-snr") {
      endSnr = measure::ParseDouble(name, value);
    } else if (name == "--pair-runs") {
      pairRuns = measure::ParseInt(name, value);
    } else if (name == "--pause-runs") {
      pauseRuns = measure::ParseInt(name, value);
    } else if (name == "--pair-snrs") {
      pairSnrs = measure::ParseDoubleList(name, value);
    } else if (name == "--pair-gaps") {
      pairGaps = measure::ParseDoubleList(name, value);
    } else if (name == "--pair-trace") {
      pairTrace = measure::ParseInt(name, value);
    } else if (name == "--pair-offset") {
      pairOffset = measure::ParseDouble(name, value);
    } else if (name == "--pause-snrs") {
      pauseSnrs = measure::ParseDoubleList(name, value);
    } else if (name == "--detail") {
      detail = true;
    } else if (name == "--only") {
      only = value;
    } else if (name == "--alias-modes") {
      if (!measure::ParseModes(value, aliasModes)) measure::Fail(kUsage, "unknown mode in " + value);
    } else {
      measure::Fail(kUsage, "unknown option " + name);
    }
  }

  auto runs = [&](const char* part) {
    return ("," + only + ",").find("," + std::string(part) + ",") != std::string::npos;
  };

  // ---- End of transmission ----
  if (runs("end")) {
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
  }

  // ---- Junk at the start ----
  if (runs("start")) {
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
  }

  // ---- Back to back ----
  if (runs("pairs")) {
    std::printf("\nBack to back: two transmissions (header, 20 characters, end marker) with a gap, %d pairs per row.\n",
                pairRuns);
    std::printf("junk: shown between the two texts; header lost: characters of the second header not shown;\n");
    std::printf("second: errors in the second text (end marker included), of them shown wrong or inserted;\n");
    std::printf("first: errors in the first text (its end marker included).\n\n");
    std::printf("%-6s %6s %6s | %10s %8s %8s | %12s %8s %8s | %8s\n", "mode", "S/N", "gap_s", "junk_pairs", "junk",
                "max", "header_lost", "second", "wrong", "first");
    for (const measure::Mode& mode : opts.modes) {
      for (double snr : pairSnrs) {
        for (double gap : pairGaps) {
          std::vector<int> junk(pairRuns), lost(pairRuns), secondErrors(pairRuns), wrong(pairRuns), firstErrors(pairRuns);
          std::vector<std::string> shown(pairRuns), traces(pairRuns);
          measure::ParallelFor(pairRuns, opts.jobs, [&](int run) {
            const uint64_t seed = measure::RunSeed(opts.seed, 300 + mode.bandwidth + mode.longInterleave,
                                                   static_cast<uint64_t>(gap * 10 + 1), run);
            const std::string first = "\r*DE AAA1*\r" + measure::RandomText(20, seed + 1) + "\r*EOT*\r";
            const std::string second = "\r*DE BBB2*\r" + measure::RandomText(20, seed + 2) + "\r*EOT*\r";
            std::vector<float> tx = measure::Transmission(mode, first, seed + 3);
            const double power = channel::MeanPower(tx.data(), tx.size());
            tx.insert(tx.end(), static_cast<size_t>(gap * 8000), 0.f);
            std::vector<float> b = measure::Transmission(mode, second, seed + 4);
            if (pairOffset != 0.0) {
              channel::ChannelSettings shift;
              shift.offsetHz = pairOffset;
              b = channel::ApplyChannel(b, shift, 0.0, 0.0);
            }
            tx.insert(tx.end(), b.begin(), b.end());
            channel::ChannelSettings s;
            s.snrDb = snr;
            s.signalPower = power;
            s.seed = seed + 5;
            const std::vector<float> audio = channel::ApplyChannel(tx, s, 1.0, Trail(mode, opts.rx.integration));
            const measure::Reception r = measure::Receive(mode, audio, opts.rx);
            shown[run] = r.shown;
            if (run == pairTrace) traces[run] = PairTrace(mode, audio, opts.rx);
            const std::string ref = first + second;
            const int split = static_cast<int>(first.size());
            const measure::Alignment a = measure::Align(ref, 0, static_cast<int>(ref.size()), r.shown);
            // Shown characters after the last one matched in the first text and
            // before the first one matched in the second that match nothing.
            int lastFirst = -1, firstSecond = static_cast<int>(r.shown.size());
            for (int j = 0; j < static_cast<int>(r.shown.size()); ++j) {
              const int k = a.refOfShown[j];
              if (k >= 0 && k < split) lastFirst = j;
              if (k >= split && firstSecond == static_cast<int>(r.shown.size())) firstSecond = j;
            }
            for (int j = lastFirst + 1; j < firstSecond; ++j) junk[run] += a.refOfShown[j] < 0 ? 1 : 0;
            // The second header: the characters of it matched.
            std::vector<bool> matched(ref.size(), false);
            for (int k : a.refOfShown)
              if (k >= 0) matched[k] = true;
            for (int k = split; k < split + 11; ++k) lost[run] += matched[k] ? 0 : 1;
            // The second text: its errors (lost, wrong or inserted characters),
            // and the shown characters inside it that match nothing.
            secondErrors[run] = measure::Align(ref, split, static_cast<int>(ref.size()), r.shown).errors;
            firstErrors[run] = measure::Align(ref, 0, split, r.shown).errors;
            for (int j = firstSecond; j < static_cast<int>(r.shown.size()); ++j)
              wrong[run] += a.refOfShown[j] < 0 ? 1 : 0;
          });
          int pairs = 0, sum = 0, mx = 0, headerLost = 0, errors = 0, wrongSum = 0, firstSum = 0;
          for (int run = 0; run < pairRuns; ++run) {
            pairs += junk[run] > 0 ? 1 : 0;
            sum += junk[run];
            mx = std::max(mx, junk[run]);
            headerLost += lost[run];
            errors += secondErrors[run];
            wrongSum += wrong[run];
            firstSum += firstErrors[run];
          }
          std::printf("%-6s %+6.1f %6.1f | %4d/%-5d %8d %8d | %12d %8d %8d | %8d\n", mode.name.c_str(), snr, gap,
                      pairs, pairRuns, sum, mx, headerLost, errors, wrongSum, firstSum);
          if (pairTrace >= 0 && pairTrace < pairRuns) std::printf("%s", traces[pairTrace].c_str());
          if (detail) {
            for (int run = 0; run < pairRuns; ++run) {
              if (junk[run] == 0 && wrong[run] == 0) continue;
              std::string printable;
              for (char c : shown[run]) printable += c == '\r' ? '|' : c;
              std::printf("#   pair %d: \"%s\"\n", run, printable.c_str());
            }
          }
          std::fflush(stdout);
        }
      }
    }
  }

  // ---- Idle pause ----
  if (runs("pause")) {
    std::printf("\nIdle pause: 32 preamble + 60 characters, 40 idle characters, 60 characters, end marker; %d runs.\n",
                pauseRuns);
    std::printf("errors in the text before and after the pause (edit distance), summed over the runs.\n\n");
    std::printf("%-6s %6s | %8s %8s | %8s\n", "mode", "S/N", "before", "after", "runs_hit");
    for (const measure::Mode& mode : opts.modes) {
      for (double snr : pauseSnrs) {
        std::vector<int> before(pauseRuns), after(pauseRuns);
        measure::ParallelFor(pauseRuns, opts.jobs, [&](int run) {
          const uint64_t seed = measure::RunSeed(opts.seed, 400 + mode.bandwidth + mode.longInterleave,
                                                 static_cast<uint64_t>(snr + 100), run);
          const std::string a = measure::RandomText(32, seed + 1) + measure::RandomText(60, seed + 2);
          const std::string b = measure::RandomText(60, seed + 3);
          const std::string sent = a + std::string(40, '\0') + b + "\r*EOT*\r";
          const std::vector<float> tx = measure::Transmission(mode, sent, seed + 4);
          channel::ChannelSettings s;
          s.snrDb = snr;
          s.seed = seed + 5;
          const std::vector<float> audio = channel::ApplyChannel(tx, s, 0.5, Trail(mode, opts.rx.integration));
          const measure::Reception r = measure::Receive(mode, audio, opts.rx);
          // The idle characters are not shown: the reference is the two texts.
          const std::string ref = a + b + "\r*EOT*\r";
          const int split = static_cast<int>(a.size());
          before[run] = measure::Align(ref, 32, split, r.shown).errors;
          after[run] = measure::Align(ref, split, split + static_cast<int>(b.size()), r.shown).errors;
        });
        int sb = 0, sa = 0, hit = 0;
        for (int run = 0; run < pauseRuns; ++run) sb += before[run], sa += after[run], hit += after[run] > 0 ? 1 : 0;
        std::printf("%-6s %+6.1f | %8d %8d | %4d/%-4d\n", mode.name.c_str(), snr, sb, sa, hit, pauseRuns);
        std::fflush(stdout);
      }
    }
  }

  // ---- Wrong alias ----
  if (runs("alias")) {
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
          for (int k = 0; k < 2; ++k)
            g[k] += garbage[2 * run + k], e[k] += errs[2 * run + k], c[k] += counted[2 * run + k];
        }
        std::printf("%-6s %+6.1f | %10d | %10d %10.4f%% | %10d %10.4f%%\n", mode.name.c_str(), snr, nl, g[0],
                    100.0 * e[0] / c[0], g[1], 100.0 * e[1] / c[1]);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
