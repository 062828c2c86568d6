// How soon the interleave evidence can name a depth at best: the
// log-likelihood evidence computed on ideal soft values (each bit +-A in
// Gaussian noise of unit variance, every bit independent, the signal's start
// known, the exact scale A used), for characters sent through the
// transmitter's interleave. Per depth and S/N per bit (A^2): the symbols of
// soft values held (from the signal's first) until the evidence reaches the
// detector's threshold (ModeDetector::kNameLikelihood), median and 90th /
// 95th percentile over the trials. This is the bound a receiver's evidence
// is measured against; a receiver holds its soft values some symbols after
// the signal (the symbol window, the product of two symbols: about 4
// symbols at 500 Hz), and measure_autodetect prints the symbols of signal
// at its lock and at the name.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "mt63/mode_detector.h"
#include "mt63/tables.h"

namespace {

const char kUsage[] =
    "usage: measure_evidence_bound [--trials N] [--snr LIST] [--seed N]\n"
    "  Defaults: 400 trials, S/N per bit 0.5,0.7,1,1.4 (linear, A^2 over the noise variance).\n";

double LogCosh(double x) {
  const double a = std::fabs(x);
  return a + std::log1p(std::exp(-2.0 * a)) - std::log(2.0);
}

// Symbols held (1 = the first) until the evidence of a signal of this depth
// reaches `threshold`, or `limit` + 1.
int SymbolsToName(int longInterleave, double snr, double threshold, int limit, std::mt19937_64& rng) {
  constexpr int kCarriers = 64;
  const int depth = InterleaveDepth(longInterleave);
  const int* steps = InterleaveSteps(longInterleave);
  int delay[kCarriers];
  for (int k = 0, h = 0; k < kCarriers; ++k) {
    delay[k] = (depth - h) % depth;  // carrier k sends the bit of the character `delay` symbols back
    h = (h + steps[k]) % depth;
  }
  std::normal_distribution<double> noise(0.0, 1.0);
  const double a = std::sqrt(snr);
  // y[m][k]: the soft value of character m's bit on carrier k.
  std::vector<std::vector<double>> y(static_cast<size_t>(limit), std::vector<double>(kCarriers));
  for (auto& ch : y) {
    float code[kCarriers] = {};
    code[rng() % kCarriers] = (rng() & 1) ? 1.f : -1.f;
    InverseWalshTransform(code, kCarriers);  // the code's 64 bits
    for (int k = 0; k < kCarriers; ++k) ch[static_cast<size_t>(k)] = a * code[k] + noise(rng);
  }
  for (int t = 0; t < limit; ++t) {
    double evidence = 0.0;
    for (int m = 0; m <= t; ++m) {
      float work[kCarriers] = {};
      double bits = 0.0;
      int held = 0;
      for (int k = 0; k < kCarriers; ++k) {
        if (delay[k] > t - m) continue;
        const double v = y[static_cast<size_t>(m)][static_cast<size_t>(k)];
        work[k] = static_cast<float>(v);
        bits += LogCosh(a * v);
        ++held;
      }
      if (held < 8) continue;
      InverseWalshTransform(work, kCarriers);
      double top = 0.0;
      for (float w : work) top = std::max(top, LogCosh(a * w));
      double mean = 0.0;
      for (float w : work) mean += std::exp(LogCosh(a * w) - top);
      evidence += top + std::log(mean / kCarriers) - bits;
    }
    if (evidence >= threshold) return t + 1;
  }
  return limit + 1;
}

}  // namespace

int main(int argc, char** argv) {
  int trials = 400;
  unsigned long long seed = 1;
  std::vector<double> snrs = {0.5, 0.7, 1.0, 1.4};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--trials") {
      trials = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--seed") {
      seed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (arg == "--snr") {
      snrs.clear();
      for (size_t from = 0; from <= value.size();) {
        const size_t comma = std::min(value.find(',', from), value.size());
        snrs.push_back(std::atof(value.substr(from, comma - from).c_str()));
        from = comma + 1;
      }
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const double threshold = ModeDetector::kNameLikelihood;
  std::printf("# the log-likelihood evidence on ideal soft values: symbols held until it reaches %.1f\n"
              "# (%d trials, seed %llu); S/N per bit linear\n",
              threshold, trials, seed);
  std::printf("# %-6s %6s | %6s %6s %6s\n", "depth", "S/N", "median", "90 %", "95 %");
  std::mt19937_64 rng(seed);
  for (const int longInterleave : {0, 1}) {
    for (const double snr : snrs) {
      std::vector<int> n;
      for (int i = 0; i < trials; ++i) n.push_back(SymbolsToName(longInterleave, snr, threshold, 64, rng));
      std::sort(n.begin(), n.end());
      auto at = [&](double p) { return n[static_cast<size_t>(p * (n.size() - 1))]; };
      std::printf("  %-6s %6.2f | %6d %6d %6d\n", longInterleave ? "long" : "short", snr, at(0.5), at(0.9), at(0.95));
      std::fflush(stdout);
    }
  }
  return 0;
}
