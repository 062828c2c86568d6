// Shared parts of the modem's measurement programs: modes, transmissions as
// the station sends them, the receiving loop with the station's squelch and
// display rules, character-error counting by alignment, options and threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "mt63/mt63rx.h"
#include "tools/channel/channel.h"

namespace measure {

struct Mode {
  std::string name;  // "500S" ... "2000L"
  int bandwidth = 1000;
  int longInterleave = 1;
  // Characters (symbols) per second: 5, 10 or 20.
  double SymbolRate() const { return bandwidth / 100.0; }
  int Depth() const { return longInterleave ? 64 : 32; }
};

const std::vector<Mode>& AllModes();
// A comma-separated list of mode names, or "all". False on an unknown name.
bool ParseModes(const std::string& list, std::vector<Mode>& modes);

// Random printable text: letters, digits, space and some punctuation.
std::string RandomText(size_t length, uint64_t seed);

// One transmission as the station sends it: the text, interleaveDepth
// symbols of code 0, a jam symbol and the window tail. 8000 Hz.
std::vector<float> Transmission(const Mode& mode, const std::string& text, uint64_t seed);

// How the receiver is set up for a run.
struct RxSetup {
  SquelchRule squelch = SquelchRule::kLockedNowOrThen;
  bool aliasCheck = true;
  RxDemodulator demodulator = RxDemodulator::kDeep;
  int integration = 32;  // N, symbols (the station's default)
  RxSynchronizerKind synchronizer = RxSynchronizerKind::kHolding;
  // The holding synchronizer's settings; negative: the receiver's defaults.
  int steadyPeriods = -1;
  float holdSnr = -1.f;
  float frequencySnr = -1.f;
  bool keepAfterLoss = true;
  bool steadyRamp = true;
  bool acquisitionAlias = true;
  bool decoderLock = true;           // --no-decoder-lock: the quality rules alone lock
  bool followSteps = true;
  bool relockKeepsForm = true;       // --no-keep-form: a lock gained again in whatever form the history holds
  bool aliasSecondQuickPath = true;  // --no-alias-second-path: the alias check's first quick path alone
  bool refill = true;    // --no-refill: the pipes keep what was demodulated before a large move
  bool turnPipe = true;  // --no-turn-pipe: the deep pipe keeps the frequencies its values were demodulated at
  bool newSignal = true; // --no-new-signal: a lock stands on through a new transmission with other timing
  bool aliasQuickFromLock = true;    // --no-alias-from-lock: the quick path's smoothing read as it fills
  bool throughFades = true;  // --no-fade-keep: the squelch without its rule through fades
  bool softFeedback = true;  // --hard-feedback: the deep decoder's references turned by hard bits
  bool firstText = true;     // --no-first-text: the squelch without its first-text rule
  bool afterIdle = true;     // --no-idle-rule: the squelch without its rule after idle characters
  bool alike = true;         // --no-alike-rule: the squelch without its rule on decisions alike at most alignments
  bool halfBand = true;      // --no-half-band-starts: no start found from one half of the band alone
  bool recover = true;       // --no-recover: characters held back before a late lock stay unshown
  bool aliasTrials = true;   // --no-alias-trials: the lock's neighbouring aliases are not tried
  bool staleHold = true;     // --no-stale-hold: characters decided from pipes on a far estimate are shown
  bool agreeHold = true;     // --no-agree-hold: the decoder's hold ends with the loss, whatever the means
  bool fineTiming = true;    // --no-fine-timing: the data windows timed by the synchronizer alone
  bool aliasRefill = true;   // --no-alias-refill: after an alias move the pipes are only turned onto the new alias
};

// The receiver's options for a setup.
MT63rxOptions RxOptions(const RxSetup& setup);

// Calls f(pos, in) for audio in blocks of `block` samples from pos (the last
// block may be shorter), each copied into in, a receiver input buffer.
template <typename F>
void ForEachBlock(const std::vector<float>& audio, int block, F f) {
  float_buff in;
  in.Reserve(block);
  for (size_t pos = 0; pos < audio.size(); pos += static_cast<size_t>(block)) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), audio.size() - pos));
    std::copy(audio.begin() + static_cast<std::ptrdiff_t>(pos), audio.begin() + static_cast<std::ptrdiff_t>(pos + n),
              in.items);
    in.count = n;
    f(pos, in);
  }
}

struct Reception {
  std::string shown;            // what the receive window shows (display rules applied)
  std::vector<double> shownAt;  // audio time in s at which each shown character appeared
  double firstLockAt = -1.0;    // first block end (s) at which the receiver was locked
  double lastLockAt = -1.0;     // last block end (s) at which it was locked
  std::vector<float> lockedOffsetHz;  // FrequencyOffsetHz at every block while locked
  std::vector<double> lockedTimes;    // the block end times of those entries
  int rangeMoves = 0;                 // carrier-range moves over the whole reception
};

// Runs audio through a fresh receiver in the station's blocks of 128 samples.
// Shown characters: those the station squelch passes; carriage return kept,
// line feed and other non-printing codes dropped, backspace removes the
// character before it.
Reception Receive(const Mode& mode, const std::vector<float>& audio, const RxSetup& setup = {});

// Alignment of the shown text against the reference text. Only the reference
// characters [countFrom, countTo) are counted (the preamble before and the end
// marker after are not); each substitution, lost character and character
// inserted between two counted characters is one error. Extra characters
// before the first or after the last reference character cost nothing (they
// are reported as junk).
struct Alignment {
  int errors = 0;
  int counted = 0;
  int leadingJunk = 0;      // shown characters before the first matched one
  int trailingJunk = 0;     // shown characters after the last matched one
  int firstMatchShown = -1; // index in shown of the first matched counted character
  int lastMatchedRef = -1;  // index in ref of the last reference character matched exactly
  std::vector<int> refOfShown;  // per shown character: the reference index it matches exactly, or -1
};
Alignment Align(const std::string& ref, int countFrom, int countTo, const std::string& shown);

// Runs f(i) for i = 0 .. n-1 on `jobs` threads.
template <typename F>
void ParallelFor(int n, int jobs, F f) {
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next.fetch_add(1)) < n;) f(i);
  };
  if (jobs <= 1) {
    work();
    return;
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < jobs; ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
}

// A seed for one run, from the base seed and the run's coordinates.
uint64_t RunSeed(uint64_t base, uint64_t a, uint64_t b = 0, uint64_t c = 0);

double Median(std::vector<double> v);
double Percentile(std::vector<double> v, double p);  // p in [0, 1]

// S/N at which a falling curve (cer[i] at snr[i], ascending snr) first drops
// to `level`, interpolated in log10(CER) (linearly when a point is 0);
// NaN when it never does, -inf when it is already below at the first point.
double CrossingSnr(const std::vector<double>& snr, const std::vector<double>& cer, double level);

// Command-line options common to the programs.
struct CommonOptions {
  uint64_t seed = 1;
  bool quick = false;
  int jobs = 4;
  std::vector<Mode> modes;
  RxSetup rx;
};
// Parses --seed N, --quick, --jobs N, --modes LIST, --squelch-now (the
// original station's squelch), --no-alias-check, --demodulator classic|deep,
// --synchronizer classic|holding (and its settings --steady P, --hold-snr S,
// --freq-snr S), --integration N; other options go to `extra`
// as name/value pairs (an option followed by a value unless it starts with
// "--"). Exits with a message on a bad value.
void ParseCommon(int argc, char** argv, CommonOptions& opts, const char* defaultModes,
                 std::vector<std::pair<std::string, std::string>>& extra, const char* usage);
double ParseDouble(const std::string& name, const std::string& value);
// A comma-separated list of numbers ("-9,-8.5,-8").
std::vector<double> ParseDoubleList(const std::string& name, const std::string& value);
int ParseInt(const std::string& name, const std::string& value);
[[noreturn]] void Fail(const char* usage, const std::string& message);

// The receiver's 1 % CER point of a mode ("500S" ... "2000L"): S/N in 3000 Hz
// of the median run in white noise (measure_cer).
double OnePercentCerSnr(const std::string& mode);

// Audio time in s of n samples.
inline double Seconds(size_t n) { return static_cast<double>(n) / 8000.0; }

}  // namespace measure
