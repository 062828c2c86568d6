// Where the receiver's character errors come from, in white noise or a
// Watterson fading channel (--fading good|moderate|poor|flutter).
//
// Each run is the run of measure_cer with the same seed (same text, lead,
// noise). The signal is received four times: by the receiver as it stands
// (shown text, and every character with the squelch ignored), and with the
// synchronizer's timing, frequency or both held at their true values after
// every step (every character counted). The difference between the actual
// receiver and the held runs is the synchronizer's loss. With several S/N
// values (ascending) the 1 % CER points of every variant end the table, and
// those of the actual receiver over the runs that kept the lock through the
// text (kept_lock).
//
// Every wrong or lost character of the actual receiver is put in one class,
// from the receiver's state over the symbols that carried it (its
// de-interleave span):
//   late     not shown: the receiver had not locked yet
//   dropped  not shown: the receiver had locked and lost the lock again
//   low_snr  not shown: locked, but the S/N under the squelch's threshold
//   alias    the demodulated frequency sat one 1.28-bin alias off (modulo the
//            carrier spacing) for over a quarter of the span
//   align    off by whole carrier spacings (a wrong decoder alignment) for over a quarter of the span
//   noise    also wrong with timing and frequency held at the truth
//   timing   data window more than 10 complex samples off somewhere in the span
//   freq     frequency more than 0.2 bins off somewhere in the span
//   other    none of these
//
// Options: --modes, --snr LIST (dB), --runs, --chars, --offset HZ, --fading NAME, --seed,
// --jobs, --detail (one row per run), --trace RUN (that run's state at every
// symbol), --trace-all, --no-alias-check, --squelch-now.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/receiver/rx_probe.h"

namespace {

const char kUsage[] =
    "usage: measure_rx_losses [--modes LIST] [--snr LIST] [--runs N] [--chars N] [--offset HZ] [--fading NAME] [--seed N]\n"
    "                         [--jobs N] [--detail] [--trace RUN] [--trace-all] [--no-alias-check] [--squelch-now]\n"
    "                         [--demodulator classic|deep] [--synchronizer classic|holding] [--integration N]\n"
    "                         [--no-keep] [--no-ramp] [--no-acquisition-alias] [--no-fade-keep] [--no-follow-steps]\n"
    "                         [--no-alias-second-path] [--no-alias-from-lock] [--no-decoder-lock]\n"
    "                         [--no-keep-form] [--no-first-text] [--no-idle-rule] [--no-alike-rule] [--no-half-band-starts] [--hard-feedback]\n"
    "                         [--no-refill] [--no-turn-pipe] [--no-new-signal] [--no-recover] [--no-alias-trials] [--no-stale-hold] [--no-agree-hold] [--no-fine-timing] [--no-alias-refill]\n";

enum Class { kLate, kDropped, kLowSnr, kAlias, kAlign, kNoise, kTiming, kFreq, kOther, kClasses };
const char* const kClassNames[kClasses] = {"late",  "dropped", "low_snr", "alias", "align",
                                           "noise", "timing",  "freq",    "other"};

struct RunResult {
  int counted = 0;
  int errActual = 0, errAll = 0, errHeld = 0, errHeldTime = 0, errHeldFreq = 0;
  int cls[kClasses] = {};
  double lockAfter = -1.0;  // s from the signal's start to the first lock
  int unlocks = 0;          // lock lost between the first lock and the end of the text
  int unlocksBySpread = 0;  // of those, on freqSpread > 0.25 (the others on quality)
  int aliasCorrections = 0;
  int recoveries = 0, aliasTrials = 0, staleHolds = 0;  // decodes of the kept input again, holds
  double rmsFreq = 0.0, rmsTime = 0.0;  // over the text's symbols, while locked
  double aliasFraction = 0.0;           // text symbols demodulated on a wrong alias
  std::string trace;                    // the per-symbol state, when asked for
};

// A frequency error without its whole carrier spacings (-2 .. 2 bins): about
// 0 on the right frequency, about +-1.28 on a wrong alias.
double Residual4(double fe) { return fe - 4.0 * std::floor(fe / 4.0 + 0.5); }

RunResult Analyse(const measure::Mode& mode, const probe::Signal& sig, const measure::RxSetup& setup, bool trace) {
  RunResult res;
  const int from = sig.preamble, to = sig.preamble + sig.chars;
  const probe::Trace act = probe::Run(mode, sig, setup);
  const probe::Trace held = probe::Run(mode, sig, setup, {true, true});
  const probe::Trace heldT = probe::Run(mode, sig, setup, {true, false});
  const probe::Trace heldF = probe::Run(mode, sig, setup, {false, true});
  const measure::Alignment aAct = measure::Align(sig.ref, from, to, act.shown);
  const measure::Alignment aAll = measure::Align(sig.ref, from, to, act.all);
  const measure::Alignment aHeld = measure::Align(sig.ref, from, to, held.all);
  res.counted = aAct.counted;
  res.errActual = aAct.errors;
  res.errAll = aAll.errors;
  res.errHeld = aHeld.errors;
  res.errHeldTime = measure::Align(sig.ref, from, to, heldT.all).errors;
  res.errHeldFreq = measure::Align(sig.ref, from, to, heldF.all).errors;

  // Output time of reference character k: t0 + k symbols, t0 from the held run.
  const double tsym = 1.0 / mode.SymbolRate();
  std::vector<double> t0s;
  std::vector<bool> heldOk(sig.ref.size(), false);
  for (size_t j = 0; j < held.all.size(); ++j) {
    const int k = aHeld.refOfShown[j];
    if (k < 0) continue;
    heldOk[k] = true;
    t0s.push_back(held.steps[held.allStep[j]].time - k * tsym);
  }
  if (t0s.empty()) return res;
  const double t0 = measure::Median(t0s);
  auto stepAt = [&](double t) {
    int best = 0;
    double bd = 1e9;
    // Steps are in time order; a binary search then a look around.
    auto it = std::lower_bound(act.steps.begin(), act.steps.end(), t,
                               [](const probe::Step& s, double v) { return s.time < v; });
    int c = static_cast<int>(it - act.steps.begin());
    for (int i = std::max(0, c - 2); i < std::min<int>(act.steps.size(), c + 3); ++i) {
      const double d = std::fabs(act.steps[i].time - t);
      if (d < bd) bd = d, best = i;
    }
    return best;
  };
  std::vector<bool> actOk(sig.ref.size(), false);
  for (size_t j = 0; j < act.shown.size(); ++j) {
    if (aAct.refOfShown[j] >= 0) actOk[aAct.refOfShown[j]] = true;
  }

  // Per step: frequency and timing error.
  const int n = static_cast<int>(act.steps.size());
  std::vector<double> fe(n), te(n);
  for (int i = 0; i < n; ++i) {
    fe[i] = probe::FrequencyError(sig, act.steps[i]);
    te[i] = probe::TimingError(mode, sig, act.steps[i]);
  }
  // De-interleave span of the character output at step s: the products of
  // the depth + 1 symbols before the decision, themselves formed N/2 steps
  // before they reach the decoder, and the decision N/2 - 1 steps before
  // the output.
  const int depth = mode.Depth(), lagProducts = 8, lagDecision = 7;
  auto span = [&](int s, int& a, int& b) {
    b = s - lagDecision - lagProducts;
    a = b - depth;
    a = std::max(a, 0);
    b = std::min(b, n - 1);
  };

  const int sFrom = stepAt(t0 + from * tsym), sTo = stepAt(t0 + (to - 1) * tsym);
  // Lock history over the text.
  const double signalStart = sig.leadSamples / 8000.0;
  for (int i = 0; i < n; ++i) {
    if (act.steps[i].locked) {
      res.lockAfter = act.steps[i].time - signalStart;
      break;
    }
  }
  {
    int a, b;
    span(sFrom, a, b);
    bool was = false, seen = false;
    double sf = 0, st = 0;
    int cnt = 0, alias = 0;
    // Unlocks while the synchronizer still looked at the text (it runs 2N - 1
    // symbols ahead of the characters coming out).
    for (int i = a; i <= sTo - 31 && i < n; ++i) {
      const bool l = act.steps[i].locked;
      if (l) seen = true;
      if (seen && was && !l) {
        ++res.unlocks;
        if (act.steps[i].spread > 0.25f) ++res.unlocksBySpread;
      }
      was = l;
    }
    for (int i = a; i <= sTo - lagDecision - lagProducts; ++i) {
      if (!act.steps[i].locked) continue;
      const double r = Residual4(fe[i]);
      const bool onAlias = std::fabs(r) > 0.64;
      const double rr = onAlias ? r - (r > 0 ? 1.28 : -1.28) : r;
      sf += rr * rr;
      st += te[i] * te[i];
      alias += onAlias;
      ++cnt;
    }
    if (cnt) {
      res.rmsFreq = std::sqrt(sf / cnt);
      res.rmsTime = std::sqrt(st / cnt);
      res.aliasFraction = static_cast<double>(alias) / cnt;
    }
  }
  res.aliasCorrections = n ? act.steps[n - 1].aliasCorrections : 0;
  res.recoveries = n ? act.steps[n - 1].recoveries : 0;
  res.aliasTrials = n ? act.steps[n - 1].aliasTrials : 0;
  res.staleHolds = n ? act.steps[n - 1].staleHolds : 0;

  int classified = 0;
  for (int k = from; k < to; ++k) {
    if (actOk[k]) continue;
    const int s = stepAt(t0 + k * tsym);
    Class c = kOther;
    int a, b;
    span(s, a, b);
    int aliasCount = 0, alignCount = 0, len = std::max(1, b - a + 1);
    double maxT = 0.0, maxF = 0.0;
    for (int i = a; i <= b; ++i) {
      const double f4 = std::fabs(Residual4(fe[i]));
      if (f4 > 0.64) {
        ++aliasCount;
      } else if (std::fabs(fe[i]) > 2.0) {
        ++alignCount;
      }
      maxF = std::max(maxF, f4);
      maxT = std::max(maxT, std::fabs(te[i]));
    }
    if (!act.steps[s].shown) {
      bool before = false;
      for (int i = 0; i <= s && !before; ++i) before = act.steps[i].locked;
      c = !before ? kLate : (act.steps[s].locked ? kLowSnr : kDropped);
    } else if (aliasCount * 4 > len) {
      c = kAlias;
    } else if (alignCount * 4 > len) {
      c = kAlign;
    } else if (!heldOk[k]) {
      c = kNoise;
    } else if (maxT > 10.0) {
      c = kTiming;
    } else if (maxF > 0.2) {
      c = kFreq;
    }
    ++res.cls[c];
    ++classified;
  }
  if (trace) {
    char line[360];
    for (int i = 0; i < n; ++i) {
      const probe::Step& st = act.steps[i];
      const int k = static_cast<int>(std::floor((st.time - t0) / tsym + 0.5));
      const char mark = (k >= from && k < to) ? (actOk[k] ? '.' : 'X') : ' ';
      std::snprintf(line, sizeof line,
                    "%4d %7.2f %c ch%3d shown %d locked %d snr %5.2f q %5.3f spread %5.3f ofs %+6.2f shift %+2d fe %+6.2f te "
                    "%+6.1f t200 %+6.1f eval %6.2f coarse %6.2f cor %d mv %d hl %+6.3f %6.3f qd %+5.2f tl %+6.1f mf %+6.2f rf %d/%d tp %d\n",
                    i, st.time, mark, static_cast<unsigned char>(st.ch), st.shown, st.locked, st.snr, st.quality,
                    st.spread, st.freqOfs, st.carrierShift, fe[i], te[i],
                    probe::TimingErrorFull(mode, sig, st), st.evalFreq, st.coarseFreq,
                    st.aliasCorrections, st.rangeMoves, st.halfLagBins, st.halfLagMag, st.quickDisagreement, st.meanTimingLead, st.meanFreq, st.refills, st.refillTrials, st.pipeTurns);
      res.trace += line;
    }
  }
  // Insertions inside the text have no reference character: "other".
  res.cls[kOther] += std::max(0, res.errActual - classified);
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  measure::ParseCommon(argc, argv, opts, "1000L", extra, kUsage);
  std::vector<double> snrs = {-9.0, -8.0, -7.0};
  int runs = 40, chars = 200;
  double offset = 0.0;
  bool detail = false;
  int traceRun = -1;
  bool traceAll = false;
  channel::FadingProfile profile;
  bool fading = false;
  for (const auto& [name, value] : extra) {
    if (name == "--snr") {
      snrs = measure::ParseDoubleList(name, value);
    } else if (name == "--runs") {
      runs = measure::ParseInt(name, value);
    } else if (name == "--chars") {
      chars = measure::ParseInt(name, value);
    } else if (name == "--offset") {
      offset = measure::ParseDouble(name, value);
    } else if (name == "--fading") {
      fading = value != "none";
      if (fading && !channel::FindProfile(value, &profile)) measure::Fail(kUsage, "unknown fading channel " + value);
    } else if (name == "--trace") {
      traceRun = measure::ParseInt(name, value);
    } else if (name == "--trace-all") {
      traceAll = true;
    } else if (name == "--detail") {
      detail = true;
    } else {
      measure::Fail(kUsage, "unknown option " + name);
    }
  }
  std::printf("# measure_rx_losses: %s, offset %.2f Hz, %d runs x %d characters, seed %llu%s%s\n",
              fading ? ("fading " + profile.name).c_str() : "white noise", offset,
              runs, chars, static_cast<unsigned long long>(opts.seed), opts.rx.aliasCheck ? "" : ", no alias check",
              opts.rx.squelch == SquelchRule::kLockedNow ? ", squelch: locked now" : "");
  std::printf("# CER: actual (shown), all (squelch ignored), held timing+frequency, held timing, held frequency\n");
  for (const measure::Mode& mode : opts.modes) {
    std::printf("# %s: ideal data-window timing %d complex samples\n", mode.name.c_str(), probe::IdealTiming(mode));
    // Per variant and S/N: mean and median CER, for the 1 % points.
    std::vector<double> curveMean[6], curveMedian[6];
    for (double snr : snrs) {
      std::vector<RunResult> rs(runs);
      measure::ParallelFor(runs, opts.jobs, [&](int run) {
        const probe::Signal sig = probe::CerRun(mode, snr, run, opts.seed, 32, chars, offset, fading ? &profile : nullptr);
        rs[run] = Analyse(mode, sig, opts.rx, run == traceRun || traceAll);
      });
      if (traceRun >= 0 && traceRun < runs) std::fputs(rs[traceRun].trace.c_str(), stdout);
      for (int run = 0; traceAll && run < runs; ++run) {
        std::printf("# trace %s %+.1f run %d\n", mode.name.c_str(), snr, run);
        std::fputs(rs[run].trace.c_str(), stdout);
      }
      if (detail) {
        std::printf("%-6s %6s %4s | %7s %7s %7s %7s %7s | %6s %3s %3s %6s %6s %6s |", "mode", "snr", "run", "actual",
                    "all", "held", "heldT", "heldF", "lock_s", "unl", "cor", "rmsF", "rmsT", "alias%");
        for (const char* c : kClassNames) std::printf(" %7s", c);
        std::printf("\n");
        for (int run = 0; run < runs; ++run) {
          const RunResult& r = rs[run];
          const double c = r.counted ? r.counted : 1;
          std::printf("%-6s %+6.1f %4d | %7.4f %7.4f %7.4f %7.4f %7.4f | %6.2f %3d %3d %6.3f %6.2f %6.1f |",
                      mode.name.c_str(), snr, run, r.errActual / c, r.errAll / c, r.errHeld / c, r.errHeldTime / c,
                      r.errHeldFreq / c, r.lockAfter, r.unlocks, r.aliasCorrections, r.rmsFreq, r.rmsTime,
                      100.0 * r.aliasFraction);
          for (int k = 0; k < kClasses; ++k) std::printf(" %7d", r.cls[k]);
          std::printf("\n");
        }
      }
      // Summary row: mean over all characters and the median run, per variant.
      auto summary = [&](auto get, double& mean, double& median) {
        double e = 0, c = 0;
        std::vector<double> per;
        for (const RunResult& r : rs) {
          e += get(r);
          c += r.counted;
          per.push_back(r.counted ? get(r) / static_cast<double>(r.counted) : 0.0);
        }
        mean = c ? e / c : 0.0;
        median = measure::Median(per);
      };
      double m[5], md[5];
      summary([](const RunResult& r) { return r.errActual; }, m[0], md[0]);
      summary([](const RunResult& r) { return r.errAll; }, m[1], md[1]);
      summary([](const RunResult& r) { return r.errHeld; }, m[2], md[2]);
      summary([](const RunResult& r) { return r.errHeldTime; }, m[3], md[3]);
      summary([](const RunResult& r) { return r.errHeldFreq; }, m[4], md[4]);
      int cls[kClasses] = {};
      int unl = 0, cor = 0, unlSpread = 0, recoveries = 0, trials = 0, holds = 0;
      for (const RunResult& r : rs) {
        recoveries += r.recoveries;
        trials += r.aliasTrials;
        holds += r.staleHolds;
        unlSpread += r.unlocksBySpread;
        for (int k = 0; k < kClasses; ++k) cls[k] += r.cls[k];
        unl += r.unlocks;
        cor += r.aliasCorrections;
      }
      std::printf("%-6s %+6.1f  mean/median CER: actual %.4f/%.4f  all %.4f/%.4f  held %.4f/%.4f  heldT %.4f/%.4f  "
                  "heldF %.4f/%.4f  unlocks %d (spread %d)  alias-corr %d  recoveries %d  alias-trials %d  stale-holds %d\n",
                  mode.name.c_str(), snr, m[0], md[0], m[1], md[1], m[2], md[2], m[3], md[3], m[4], md[4], unl, unlSpread, cor,
                  recoveries, trials, holds);
      std::printf("%-6s %+6.1f  error classes:", mode.name.c_str(), snr);
      for (int k = 0; k < kClasses; ++k) std::printf(" %s %d", kClassNames[k], cls[k]);
      std::printf("\n");
      // The actual receiver over the runs that kept the lock through the text.
      double kept[2];
      {
        double e = 0, c = 0;
        std::vector<double> per;
        for (const RunResult& r : rs) {
          if (r.unlocks > 0) continue;
          e += r.errActual;
          c += r.counted;
          per.push_back(r.counted ? static_cast<double>(r.errActual) / r.counted : 0.0);
        }
        kept[0] = c ? e / c : 0.0;
        kept[1] = per.empty() ? 0.0 : measure::Median(per);
      }
      for (int k = 0; k < 5; ++k) curveMean[k].push_back(m[k]), curveMedian[k].push_back(md[k]);
      curveMean[5].push_back(kept[0]);
      curveMedian[5].push_back(kept[1]);
      std::fflush(stdout);
    }
    if (snrs.size() > 1) {
      std::printf("# %s 1%% CER point (dB; median run / mean over all characters)\n", mode.name.c_str());
      const char* names[6] = {"actual", "all", "held", "heldT", "heldF", "kept_lock"};
      for (int k = 0; k < 6; ++k) {
        std::printf("%-6s %-10s %8.2f %8.2f\n", mode.name.c_str(), names[k],
                    measure::CrossingSnr(snrs, curveMedian[k], 0.01), measure::CrossingSnr(snrs, curveMean[k], 0.01));
      }
    }
  }
  return 0;
}
