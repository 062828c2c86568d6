/*
 * Builds a test signal from a mode, a text and a seed, runs audio through a receiver, and scores
 * the characters it shows against those sent. The path of a run is RunSeed, RandomText and
 * Transmission, then the caller's channel, then Receive and Align; ParseCommon comes before it,
 * and Percentile and CrossingSnr reduce the results after it. The functions share no changing
 * state, only constant tables, so runs can go on in several threads at once. Bad command-line
 * input ends the process with status 2, while a failed modem configuration comes back as an empty
 * result.
 */
#include "bench/modem/measure_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "base/char_flags.h"
#include "mt63/modem_mode.h"
#include "mt63/mt63tx.h"

namespace measure {

Mode FromModemMode(const ModemMode& m) { return Mode{m.Name(), m.bandwidth, m.InterleaveFlag()}; }

const std::vector<Mode>& AllModes() {
  // The list is built on the first call and lives until the program ends, so callers may keep the
  // reference.
  static const std::vector<Mode> modes = [] {
    std::vector<Mode> all;
    for (const ModemMode& m : ModemMode::All()) all.push_back(FromModemMode(m));
    return all;
  }();
  return modes;
}

// On false, modes may still hold the names read before the bad one, so callers must not use it
// then.
bool ParseModes(const std::string& list, std::vector<Mode>& modes) {
  modes.clear();
  if (list == "all") {
    modes = AllModes();
    return true;
  }
  size_t start = 0;
  // The <= lets an empty last item through to Parse: with "500S," the second pass starts at 5, the
  // size of the list, and looks up an empty name instead of silently dropping it.
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::optional<ModemMode> mode = ModemMode::Parse(std::string_view(list).substr(start, end - start));
    if (!mode) return false;
    modes.push_back(FromModemMode(*mode));
    start = end + 1;
  }
  return !modes.empty();
}

std::string RandomText(size_t length, uint64_t seed) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 .,?/-=+";
  channel::Random r(seed);
  std::string s;
  s.reserve(length);
  // The - 1 leaves out the terminating null. That makes 72 entries, three of them spaces, so about
  // one character in 24 is a space.
  for (size_t i = 0; i < length; ++i) s.push_back(alphabet[r.Next64() % (sizeof(alphabet) - 1)]);
  return s;
}

std::vector<float> Transmission(const Mode& mode, const std::string& text, uint64_t seed) {
  MT63tx tx;
  tx.Seed(seed);
  // An empty vector is the only sign of a failed configuration; callers that need to tell it from
  // silence must check for it.
  if (tx.Configure(mode.bandwidth, mode.longInterleave, nullptr) != 0) return {};
  return TransmissionAudio(tx, text);
}

// The integration length is not among these options; Receive hands it to Configure itself.
MT63rxOptions RxOptions(const RxSetup& setup) {
  MT63rxOptions options;
  options.squelch = setup.squelch;
  options.aliasCheck = setup.aliasCheck;
  options.demodulator = setup.demodulator;
  options.synchronizer = setup.synchronizer;
  // A negative setting means "not given", so the receiver's own default stands. Zero is a real
  // setting and is passed on.
  if (setup.steadyPeriods >= 0) options.steadyPeriods = setup.steadyPeriods;
  if (setup.holdSnr >= 0.f) options.holdSnr = setup.holdSnr;
  if (setup.frequencySnr >= 0.f) options.frequencySnr = setup.frequencySnr;
  options.keepAfterLoss = setup.keepAfterLoss;
  options.steadyRamp = setup.steadyRamp;
  options.acquisitionAlias = setup.acquisitionAlias;
  options.decoderLock = setup.decoderLock;
  options.followSteps = setup.followSteps;
  options.aliasSecondQuickPath = setup.aliasSecondQuickPath;
  options.relockKeepsForm = setup.relockKeepsForm;
  options.refillAfterMove = setup.refill;
  options.turnPipe = setup.turnPipe;
  options.followNewSignal = setup.newSignal;
  options.aliasQuickFromLock = setup.aliasQuickFromLock;
  options.squelchThroughFades = setup.throughFades;
  options.softFeedback = setup.softFeedback;
  options.squelchFirstText = setup.firstText;
  options.squelchAfterIdle = setup.afterIdle;
  options.squelchAlikeAlignments = setup.alike;
  options.squelchHalfBandStarts = setup.halfBand;
  options.recoverHeldBack = setup.recover;
  options.aliasTrials = setup.aliasTrials;
  options.holdStalePipes = setup.staleHold;
  options.holdUntilMeansAgree = setup.agreeHold;
  options.fineTiming = setup.fineTiming;
  options.refillAfterAliasMove = setup.aliasRefill;
  return options;
}

Reception Receive(const Mode& mode, const std::vector<float>& audio, const RxSetup& setup) {
  Reception r;
  MT63rx rx;
  rx.SetOptions(RxOptions(setup));
  // When the configuration fails the result is a default Reception: no text and firstLockAt at -1,
  // the same as for a run that never locked.
  if (rx.Configure(mode.bandwidth, mode.longInterleave, setup.integration, nullptr) != 0) return r;
  ForEachBlock(audio, 128, [&](size_t pos, float_buff& in) {
    rx.ProcessAudio(in);
    // Everything that comes out of a block is stamped with the end of that block, so times have a
    // grain of 128 / 8000 = 0.016 s and characters from one block share a time.
    const double t = Seconds(pos + static_cast<size_t>(in.count));
    for (int i = 0; i < rx.output.count; ++i) {
      if (!rx.CharacterShown(i)) continue;
      const unsigned char c = static_cast<unsigned char>(rx.output.items[i]);
      const ReceivedCode shownAs = ClassifyReceivedCode(c);
      if (shownAs == ReceivedCode::Backspace) {
        // Text and times are shortened together so that shownAt[i] keeps belonging to shown[i]. A
        // backspace with nothing shown is ignored.
        if (!r.shown.empty()) {
          r.shown.pop_back();
          r.shownAt.pop_back();
        }
      } else if (shownAs != ReceivedCode::Hidden) {
        r.shown.push_back(static_cast<char>(c));
        r.shownAt.push_back(t);
      }
    }
    // Checked once a block, whether or not a character came out. The offset and time lists grow
    // together, and both skip the unlocked stretches.
    if (rx.IsSynchronized()) {
      if (r.firstLockAt < 0) r.firstLockAt = t;
      r.lastLockAt = t;
      r.lockedOffsetHz.push_back(rx.FrequencyOffsetHz());
      r.lockedTimes.push_back(t);
    }
  });
  r.rangeMoves = rx.Diagnostics().rangeMoves;
  return r;
}

// Edit distance by dynamic programming: d[i * w + j] is the least cost of matching the first i
// reference characters with the first j shown ones, and from remembers the step that gave it. For
// ref "abc", all counted, and shown "axc" the result is 1 error and refOfShown {0, -1, 2}. Time
// and memory grow with the product of the two lengths.
Alignment Align(const std::string& ref, int countFrom, int countTo, const std::string& shown) {
  const int n = static_cast<int>(ref.size()), m = static_cast<int>(shown.size());
  auto counted = [&](int k) { return k >= countFrom && k < countTo; };
  // Here i is the number of reference characters already used, so an insertion costs only with a
  // counted character on both sides. For the range [32, 92) that is i = 33 to 91; extras at i = 32
  // or 92 lie outside the text and are free.
  auto insCost = [&](int i) { return (i > countFrom && i < countTo) ? 1 : 0; };
  const int w = m + 1;
  std::vector<int> d(static_cast<size_t>(n + 1) * w);
  std::vector<uint8_t> from(d.size());  // 0 diagonal, 1 deletion (up), 2 insertion (left)
  // Shown characters before the first reference character cost nothing, so the whole first row is
  // zero.
  for (int j = 0; j <= m; ++j) d[j] = 0, from[j] = 2;
  for (int i = 1; i <= n; ++i) {
    d[i * w] = d[(i - 1) * w] + (counted(i - 1) ? 1 : 0);
    from[i * w] = 1;
    // One cost serves for both a substitution and a loss, and it is 0 outside the counted range,
    // so errors in the preamble or end marker don't add up.
    const int ci = counted(i - 1) ? 1 : 0;
    const int ins = insCost(i);
    for (int j = 1; j <= m; ++j) {
      const int diag = d[(i - 1) * w + j - 1] + (ref[i - 1] == shown[j - 1] ? 0 : ci);
      const int up = d[(i - 1) * w + j] + ci;
      const int left = d[i * w + j - 1] + ins;
      int best = diag;
      uint8_t f = 0;
      // The strict comparisons settle ties: the diagonal wins over a deletion, and a deletion over
      // an insertion. Changing the order can move matches in refOfShown, though the error total
      // stays the same.
      if (up < best) best = up, f = 1;
      if (left < best) best = left, f = 2;
      d[i * w + j] = best;
      from[i * w + j] = f;
    }
  }
  Alignment a;
  a.errors = d[n * w + m];
  // The range is cut to the reference: 40 characters with the range [32, 92) give 8 counted, and a
  // range wholly outside gives 0.
  a.counted = std::max(0, std::min(countTo, n) - std::max(countFrom, 0));
  a.refOfShown.assign(m, -1);
  // Walks back from the far corner to recover one cheapest alignment. On the edges only one
  // direction is left, so it is forced there.
  for (int i = n, j = m; i > 0 || j > 0;) {
    const uint8_t f = (i == 0) ? 2 : (j == 0 ? 1 : from[i * w + j]);
    if (f == 0) {
      // A diagonal step may also be a substitution, which leaves the -1 in place.
      if (ref[i - 1] == shown[j - 1]) a.refOfShown[j - 1] = i - 1;
      --i, --j;
    } else if (f == 1) {
      --i;
    } else {
      --j;
    }
  }
  int firstAny = -1, lastAny = -1;
  for (int j = 0; j < m; ++j) {
    const int k = a.refOfShown[j];
    if (k < 0) continue;
    if (firstAny < 0) firstAny = j;
    lastAny = j;
    // Needs a match inside the counted range, while the junk counts take any match, the preamble's
    // included.
    if (a.firstMatchShown < 0 && counted(k)) a.firstMatchShown = j;
    a.lastMatchedRef = std::max(a.lastMatchedRef, k);
  }
  // With no match at all, every shown character is leading junk and none is trailing, so none is
  // counted twice.
  a.leadingJunk = firstAny < 0 ? m : firstAny;
  a.trailingJunk = lastAny < 0 ? 0 : m - 1 - lastAny;
  return a;
}

// Each coordinate is mixed into the result of the one before, so their order matters, and a zero
// coordinate still brings another round. The seed depends only on the arguments, so a run can be
// repeated whatever thread takes it.
uint64_t RunSeed(uint64_t base, uint64_t a, uint64_t b, uint64_t c) {
  channel::Random r(base);
  uint64_t h = r.Next64();
  for (uint64_t v : {a, b, c}) {
    channel::Random q(h ^ (v * 0x9E3779B97F4A7C15ull));
    h = q.Next64();
  }
  return h;
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(v.begin(), v.end());
  // The rank falls between two sorted values in general and is interpolated: for {1, 2, 3, 10} and
  // p = 0.5 it is 1.5, giving 2.5. At p = 1 the rank is the last index, and the min keeps hi
  // inside the vector.
  const double pos = p * static_cast<double>(v.size() - 1);
  const size_t lo = static_cast<size_t>(std::floor(pos));
  const size_t hi = std::min(v.size() - 1, lo + 1);
  return v[lo] + (pos - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

// cer must have at least as many entries as snr. Only the first crossing counts; a later rise
// above the level is not looked at.
double CrossingSnr(const std::vector<double>& snr, const std::vector<double>& cer, double level) {
  if (snr.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (cer[0] <= level) return -std::numeric_limits<double>::infinity();
  for (size_t i = 1; i < snr.size(); ++i) {
    if (cer[i] > level) continue;
    // The points before i all lay above level, so a > level >= b and neither division is by zero.
    // From 0.1 at -9 dB to 0.001 at -8 dB, the level 0.01 gives t = 0.5 and -8.5 dB.
    const double a = cer[i - 1], b = cer[i];
    double t;
    if (b > 0.0) {
      t = (std::log10(a) - std::log10(level)) / (std::log10(a) - std::log10(b));
    } else {
      t = (a - level) / (a - b);
    }
    return snr[i - 1] + t * (snr[i] - snr[i - 1]);
  }
  return std::numeric_limits<double>::quiet_NaN();
}

void Fail(const char* usage, const std::string& message) {
  std::fprintf(stderr, "%s\n%s", message.c_str(), usage);
  std::exit(2);
}

double ParseDouble(const std::string& name, const std::string& value) {
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  // The whole string must be used up, so "10dB" is refused. The finite check also refuses "nan",
  // "inf" and values too large for a double.
  if (value.empty() || *end != '\0' || !std::isfinite(v)) {
    std::fprintf(stderr, "%s needs a number, not \"%s\"\n", name.c_str(), value.c_str());
    std::exit(2);
  }
  return v;
}

std::vector<double> ParseDoubleList(const std::string& name, const std::string& value) {
  std::vector<double> v;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    // An empty item, as in "-9,,-8" or after a last comma, ends the program in ParseDouble.
    v.push_back(ParseDouble(name, value.substr(start, end - start)));
    start = end + 1;
  }
  return v;
}

int ParseInt(const std::string& name, const std::string& value) {
  char* end = nullptr;
  const long v = std::strtol(value.c_str(), &end, 10);
  // The upper bound keeps the value within int, and it also catches numbers too long for strtol,
  // which come back as the largest long.
  if (value.empty() || *end != '\0' || v < 0 || v > 1000000000) {
    std::fprintf(stderr, "%s needs a non-negative integer, not \"%s\"\n", name.c_str(), value.c_str());
    std::exit(2);
  }
  return static_cast<int>(v);
}

void ParseCommon(int argc, char** argv, CommonOptions& opts, const char* defaultModes,
                 std::vector<std::pair<std::string, std::string>>& extra, const char* usage) {
  std::string modes = defaultModes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Moves i onto the value, so the loop doesn't take it for an option. Call it once per option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(usage, arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      std::exit(0);
    } else if (arg == "--seed") {
      const std::string v = value();
      char* end = nullptr;
      opts.seed = std::strtoull(v.c_str(), &end, 0);
      // strtoull accepts a minus sign and wraps the number round, hence the test of the first
      // character. Base 0 also reads hexadecimal: "0x10" is 16.
      if (v.empty() || *end != '\0' || v[0] == '-') Fail(usage, "--seed needs a non-negative integer");
    } else if (arg == "--quick") {
      opts.quick = true;
    } else if (arg == "--jobs") {
      opts.jobs = std::max(1, ParseInt(arg, value()));
    } else if (arg == "--modes" || arg == "--mode") {
      modes = value();
    } else if (arg == "--squelch-now") {
      opts.rx.squelch = SquelchRule::kLockedNow;
    } else if (arg == "--no-alias-check") {
      // The --no- switches and --hard-feedback only clear settings that RxSetup starts as true, so
      // their order on the command line doesn't matter.
      opts.rx.aliasCheck = false;
    } else if (arg == "--no-fade-keep") {
      opts.rx.throughFades = false;
    } else if (arg == "--no-first-text") {
      opts.rx.firstText = false;
    } else if (arg == "--no-idle-rule") {
      opts.rx.afterIdle = false;
    } else if (arg == "--no-alike-rule") {
      opts.rx.alike = false;
    } else if (arg == "--no-half-band-starts") {
      opts.rx.halfBand = false;
    } else if (arg == "--no-keep") {
      opts.rx.keepAfterLoss = false;
    } else if (arg == "--no-ramp") {
      opts.rx.steadyRamp = false;
    } else if (arg == "--no-acquisition-alias") {
      opts.rx.acquisitionAlias = false;
    } else if (arg == "--no-follow-steps") {
      opts.rx.followSteps = false;
    } else if (arg == "--hard-feedback") {
      opts.rx.softFeedback = false;
    } else if (arg == "--no-alias-second-path") {
      opts.rx.aliasSecondQuickPath = false;
    } else if (arg == "--no-keep-form") {
      opts.rx.relockKeepsForm = false;
    } else if (arg == "--no-refill") {
      opts.rx.refill = false;
    } else if (arg == "--no-turn-pipe") {
      opts.rx.turnPipe = false;
    } else if (arg == "--no-new-signal") {
      opts.rx.newSignal = false;
    } else if (arg == "--no-recover") {
      opts.rx.recover = false;
    } else if (arg == "--no-alias-trials") {
      opts.rx.aliasTrials = false;
    } else if (arg == "--no-stale-hold") {
      opts.rx.staleHold = false;
    } else if (arg == "--no-agree-hold") {
      opts.rx.agreeHold = false;
    } else if (arg == "--no-fine-timing") {
      opts.rx.fineTiming = false;
    } else if (arg == "--no-alias-refill") {
      opts.rx.aliasRefill = false;
    } else if (arg == "--no-alias-from-lock") {
      opts.rx.aliasQuickFromLock = false;
    } else if (arg == "--no-decoder-lock") {
      opts.rx.decoderLock = false;
    } else if (arg == "--demodulator") {
      const std::string v = value();
      if (!ParseRxDemodulator(v.c_str(), opts.rx.demodulator)) Fail(usage, "--demodulator is classic or deep");
    } else if (arg == "--steady") {
      opts.rx.steadyPeriods = ParseInt(arg, value());
    } else if (arg == "--hold-snr") {
      opts.rx.holdSnr = static_cast<float>(ParseDouble(arg, value()));
    } else if (arg == "--freq-snr") {
      opts.rx.frequencySnr = static_cast<float>(ParseDouble(arg, value()));
    } else if (arg == "--synchronizer") {
      const std::string v = value();
      if (!ParseRxSynchronizer(v.c_str(), opts.rx.synchronizer)) Fail(usage, "--synchronizer is classic or holding");
    } else if (arg == "--integration") {
      opts.rx.integration = ParseInt(arg, value());
      if (opts.rx.integration < 2) Fail(usage, "--integration needs at least 2");
    } else if (arg.rfind("--", 0) == 0) {
      std::string v;
      // The next argument counts as a value unless it starts with two dashes, so "--snr -5" works
      // with its single dash. Checking the name is left to the caller.
      if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) v = argv[++i];
      extra.emplace_back(arg, v);
    } else {
      Fail(usage, "unexpected argument \"" + arg + "\"");
    }
  }
  // Done after the loop, so the last --modes wins and the program's default list goes through the
  // same check.
  if (!ParseModes(modes, opts.modes)) Fail(usage, "unknown mode in \"" + modes + "\" (500S 500L 1000S 1000L 2000S 2000L, or all)");
}

double OnePercentCerSnr(const std::string& mode) {
  static const std::map<std::string, double> kOnePercent = {
      {"500S", -11.07}, {"500L", -11.19}, {"1000S", -8.38}, {"1000L", -8.10}, {"2000S", -5.21}, {"2000L", -5.25},
  };
  const auto it = kOnePercent.find(mode);
  // NaN for an unknown name can't pass for a real S/N, as 0 dB would.
  return it == kOnePercent.end() ? NAN : it->second;
}

}  // namespace measure
