// Calibration of the S/N meter (S/N in 3000 Hz) against the channel simulator.
//
// Each run: 1 s of noise, a transmission of random text (about 20 s of
// signal) as the station sends it, 3 s of noise, through the channel at the
// stated S/N (signal power over noise power in 3000 Hz, white noise, an
// optional offset). Two readings per run, both taken at the end of the
// transmission's audio:
//   span: the meter fed with the true span of the signal as its lock, at the
//         true offset: the meter alone, at every S/N, also where the
//         receiver cannot lock;
//   lock: the meter as the station uses it, gated by the receiver's lock in
//         that mode and placed at the receiver's offset; only runs in which
//         the receiver held a lock for long enough give a reading.
// Per point: the median reading and the error of the median, the largest
// error over the runs, and for `lock` the runs that gave a reading. The last
// line says whether every median lies within 1 dB.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"
#include "mt63/snr_meter.h"

namespace {

const char kUsage[] =
    "usage: measure_snr3000 [--modes LIST|all] [--snr LIST] [--runs N] [--seconds S] [--offset HZ]\n"
    "                       [--seed N] [--jobs N] [--quick]\n"
    "  Defaults: all modes; S/N -12,-9,-6,-3,0,3,6,10,15,20 dB; 10 runs of about 20 s of signal.\n";

struct Reading {
  double span = NAN;
  double lock = NAN;
};

Reading Run(const measure::Mode& mode, double snrDb, double offsetHz, double seconds, uint64_t seed) {
  const int chars = static_cast<int>(seconds * mode.SymbolRate());
  const std::string text = measure::RandomText(static_cast<size_t>(chars), seed);
  const std::vector<float> tx = measure::Transmission(mode, text, seed + 1);
  channel::ChannelSettings set;
  set.snrDb = snrDb;
  set.offsetHz = offsetHz;
  set.seed = seed + 2;
  const double lead = 1.0, trail = 3.0;
  const std::vector<float> audio = channel::ApplyChannel(tx, set, lead, trail);
  const size_t signalFrom = static_cast<size_t>(lead * 8000), signalTo = signalFrom + tx.size();

  SnrMeter meter;
  MT63rx rx;
  Reading r;
  if (meter.Configure() != 0 || rx.Configure(mode.bandwidth, mode.longInterleave, 16, nullptr) != 0) return r;
  measure::ForEachBlock(audio, 128, [&](size_t pos, float_buff& in) {
    const size_t n = static_cast<size_t>(in.count);
    rx.ProcessAudio(in);
    const bool inSignal = pos >= signalFrom && pos + n <= signalTo;
    const uint32_t mask = (inSignal ? 1u : 0u) | (rx.IsSynchronized() ? 2u : 0u);
    meter.Feed(in.items, in.count, mask);
    if (pos < signalTo && pos + n >= signalTo) {
      r.span = meter.SnrDb(0, mode.bandwidth, offsetHz);
      r.lock = meter.SnrDb(1, mode.bandwidth, rx.FrequencyOffsetHz());
    }
  });
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  measure::CommonOptions opts;
  std::vector<std::pair<std::string, std::string>> extra;
  measure::ParseCommon(argc, argv, opts, "all", extra, kUsage);
  std::vector<double> snrs = {-12, -9, -6, -3, 0, 3, 6, 10, 15, 20};
  int runs = 10;
  double seconds = 20.0, offset = 0.0;
  for (const auto& [name, value] : extra) {
    if (name == "--snr") {
      snrs = measure::ParseDoubleList(name, value);
    } else if (name == "--runs") {
      runs = std::max(1, measure::ParseInt(name, value));
    } else if (name == "--seconds") {
      seconds = measure::ParseDouble(name, value);
    } else if (name == "--offset") {
      offset = measure::ParseDouble(name, value);
    } else {
      measure::Fail(kUsage, "unknown option " + name);
    }
  }
  if (opts.quick) {
    runs = std::min(runs, 3);
    seconds = std::min(seconds, 10.0);
  }
  std::printf("# S/N meter against the channel: %d runs of %.0f s per point, offset %+.1f Hz, seed %llu\n", runs,
              seconds, offset, static_cast<unsigned long long>(opts.seed));
  std::printf("# %-6s %7s | %9s %7s %7s | %9s %7s %7s %5s\n", "mode", "S/N dB", "span med", "error", "worst",
              "lock med", "error", "worst", "runs");
  double worstMedianError = 0.0;
  for (const auto& mode : opts.modes) {
    for (size_t si = 0; si < snrs.size(); ++si) {
      const double snr = snrs[si];
      std::vector<Reading> readings(static_cast<size_t>(runs));
      measure::ParallelFor(runs, opts.jobs, [&](int i) {
        readings[static_cast<size_t>(i)] =
            Run(mode, snr, offset, seconds, measure::RunSeed(opts.seed, static_cast<uint64_t>(mode.bandwidth),
                                                               static_cast<uint64_t>(mode.longInterleave * 1000 + si),
                                                               static_cast<uint64_t>(i)));
      });
      std::vector<double> span, lock;
      double spanWorst = 0.0, lockWorst = 0.0;
      for (const Reading& r : readings) {
        if (std::isfinite(r.span)) {
          span.push_back(r.span);
          spanWorst = std::max(spanWorst, std::fabs(r.span - snr));
        }
        if (std::isfinite(r.lock)) {
          lock.push_back(r.lock);
          lockWorst = std::max(lockWorst, std::fabs(r.lock - snr));
        }
      }
      const double spanMed = span.empty() ? NAN : measure::Median(span);
      const double lockMed = lock.empty() ? NAN : measure::Median(lock);
      if (std::isfinite(spanMed)) worstMedianError = std::max(worstMedianError, std::fabs(spanMed - snr));
      if (std::isfinite(lockMed)) worstMedianError = std::max(worstMedianError, std::fabs(lockMed - snr));
      std::printf("  %-6s %7.1f | %9.2f %+7.2f %7.2f | %9.2f %+7.2f %7.2f %2zu/%-2d\n", mode.name.c_str(), snr, spanMed,
                  spanMed - snr, spanWorst, lockMed, lockMed - snr, lock.empty() ? NAN : lockWorst, lock.size(), runs);
      std::fflush(stdout);
    }
  }
  std::printf("# largest error of a median: %.2f dB (%s 1 dB)\n", worstMedianError,
              worstMedianError <= 1.0 ? "within" : "beyond");
  return 0;
}
