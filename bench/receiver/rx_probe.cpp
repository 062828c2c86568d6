#include "bench/receiver/rx_probe.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "base/char_flags.h"
#include "mt63/mt63rx.h"

namespace probe {

namespace {

void Display(std::string& text, std::vector<int>& steps, unsigned char c, int step) {
  const ReceivedCode shownAs = ClassifyReceivedCode(c);
  if (shownAs == ReceivedCode::Backspace) {
    if (!text.empty()) text.pop_back(), steps.pop_back();
  } else if (shownAs != ReceivedCode::Hidden) {
    text.push_back(static_cast<char>(c));
    steps.push_back(step);
  }
}

double Wrap(double x, double period) { return x - period * std::floor(x / period + 0.5); }

}  // namespace

Signal CerRun(const measure::Mode& mode, double snrDb, int run, uint64_t baseSeed, int preamble, int chars,
              double offsetHz, const channel::FadingProfile* fading) {
  // The seeds and lead of measure_cer, so that run r here is run r there.
  const uint64_t seed = measure::RunSeed(baseSeed, mode.bandwidth * 2 + mode.longInterleave,
                                         static_cast<uint64_t>(std::llround((snrDb + 100.0) * 100.0)),
                                         static_cast<uint64_t>(run));
  Signal s;
  s.preamble = preamble;
  s.chars = chars;
  s.ref = measure::RandomText(preamble, seed ^ 1) + measure::RandomText(chars, seed ^ 2) + "\r*EOT*\r";
  const auto tx = measure::Transmission(mode, s.ref, seed ^ 3);
  channel::Random r(seed ^ 4);
  const double lead = 0.2 + r.Uniform();
  const double trail = (2.0 * 16 + 32) / mode.SymbolRate();
  channel::ChannelSettings cs;
  cs.snrDb = snrDb;
  cs.offsetHz = offsetHz;
  cs.seed = seed ^ 5;
  if (fading != nullptr) {
    cs.fading = true;
    cs.profile = *fading;
  }
  s.audio = channel::ApplyChannel(tx, cs, lead, trail);
  s.leadSamples = static_cast<double>(std::llround(lead * 8000.0));
  if (fading != nullptr) s.leadSamples += fading->delayMs * 1e-3 * 8000.0 / 2.0;
  const int decimation = mode.bandwidth == 500 ? 8 : (mode.bandwidth == 1000 ? 4 : 2);
  s.offsetBins = offsetHz / (8000.0 / decimation / 512.0);
  return s;
}

namespace {

int Decimation(const measure::Mode& mode) { return mode.bandwidth == 500 ? 8 : (mode.bandwidth == 1000 ? 4 : 2); }

// Timing value (symbolTime) that puts the data window where `ideal` says,
// for a signal that starts leadSamples into the stream.
double HeldTime(const measure::Mode& mode, int ideal, double leadSamples) {
  double t = ideal + leadSamples / Decimation(mode);
  t = std::fmod(t, 200.0);
  if (t < 0) t += 200.0;
  return std::floor(t + 0.5) >= 200.0 ? 0.0 : std::floor(t + 0.5);
}

Trace RunHeld(const measure::Mode& mode, const Signal& sig, const measure::RxSetup& setup, Hold hold,
              double heldTime) {
  Trace tr;
  MT63rx rx;
  MT63rxOptions options = measure::RxOptions(setup);
  // Reduced by whole pairs of carrier spacings (the decoder finds those); an
  // odd number of spacings would need the other timing representation.
  const double heldFreq = sig.offsetBins - 8.0 * std::floor(sig.offsetBins / 8.0 + 0.5);
  options.held.timing = hold.timing;
  options.held.symbolTime = static_cast<float>(heldTime);
  options.held.frequency = hold.frequency;
  options.held.freqOffsetBins = static_cast<float>(heldFreq);
  rx.SetOptions(options);
  if (rx.Configure(mode.bandwidth, mode.longInterleave, setup.integration, nullptr) != 0) return tr;
  const int dec = Decimation(mode);
  double stream = 0.0;
  // One synchronizer step per block, so that every character is recorded
  // with the state that produced it.
  measure::ForEachBlock(sig.audio, 50 * dec, [&](size_t pos, float_buff& in) {
    rx.ProcessAudio(in);
    const MT63rxDiagnostics d = rx.Diagnostics();
    stream += d.blockSamples;
    for (int i = 0; i < rx.output.count; ++i) {
      Step s;
      s.time = measure::Seconds(pos + static_cast<size_t>(in.count));
      s.ch = rx.output.items[i];
      s.shown = rx.CharacterShown(i);
      s.locked = rx.IsSynchronized() != 0;
      s.snr = rx.ReceivedSnr();
      s.freqOfs = d.freqOffsetBins;
      s.carrierShift = d.carrierShift;
      s.dataPos = stream + d.lastDataPos;
      s.spread = d.freqSpread;
      s.quality = rx.SyncQuality();
      s.aliasCorrections = d.aliasCorrections;
      s.recoveries = d.recoveries;
      s.aliasTrials = d.aliasTrials;
      s.staleHolds = d.staleHolds;
      s.newSignals = d.newSignals;
      s.rangeMoves = d.rangeMoves;
      s.evalFreq = d.evalFreq;
      s.coarseFreq = d.evalCoarseFreq;
      s.halfLagBins = d.halfLagBins;
      s.halfLagNow = d.halfLagNow;
      s.timingError = d.timingError;
      s.timingErrorValid = d.timingErrorValid;
      s.quickDisagreement = d.quickDisagreement;
      s.halfLagMag = d.halfLagMag;
      s.meanTimingLead = d.meanTimingLead;
      s.meanFreq = d.meanFreq;
      s.refills = d.refills;
      s.refillTrials = d.refillTrials;
      s.pipeTurns = d.pipeTurns;
      tr.steps.push_back(s);
      const int k = static_cast<int>(tr.steps.size()) - 1;
      if (s.shown) Display(tr.shown, tr.shownStep, static_cast<unsigned char>(s.ch), k);
      Display(tr.all, tr.allStep, static_cast<unsigned char>(s.ch), k);
    }
  });
  return tr;
}

}  // namespace

int IdealTiming(const measure::Mode& mode) {
  static std::mutex lock;
  static std::map<int, int> known;
  const int key = mode.bandwidth * 2 + mode.longInterleave;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
  }
  // A clean signal from the start of the stream. The decoder's S/N at the
  // right alignment finds the timing roughly (on a clean signal it saturates
  // and scatters, so its peak can lie 30 samples off); the timing is where
  // the demodulator's timing error, averaged over the signal, crosses zero
  // near it: there each carrier's symbols are seen whole, and a weak
  // signal's error rate is lowest.
  Signal sig;
  sig.ref = measure::RandomText(150, 77);
  sig.audio = measure::Transmission(mode, sig.ref, 78);
  sig.audio.insert(sig.audio.end(), 8000 * 2, 0.f);
  // Steps well inside the signal, after the pipeline has filled.
  auto wrap = [](int t) { return ((t % 200) + 200) % 200; };
  auto inside = [](const Trace& tr, auto f) {
    const size_t from = tr.steps.size() / 2, to = tr.steps.size() * 3 / 4;
    for (size_t i = from; i < to; ++i) f(tr.steps[i]);
  };
  auto score = [&](int t) {
    double sum = 0.0;
    inside(RunHeld(mode, sig, {}, {true, true}, wrap(t)), [&](const Step& s) { sum += s.snr; });
    return sum;
  };
  auto error = [&](int t) {
    double sum = 0.0;
    int n = 0;
    inside(RunHeld(mode, sig, {}, {true, true}, wrap(t)), [&](const Step& s) {
      if (s.timingErrorValid) sum += s.timingError, ++n;
    });
    return n ? sum / n : 0.0;
  };
  int coarse = 0;
  double bestScore = -1.0;
  for (int t = 0; t < 200; t += 4) {
    const double v = score(t);
    if (v > bestScore) bestScore = v, coarse = t;
  }
  int best = coarse;
  double before = error(coarse - 40);
  for (int d = -30; d <= 40; d += 10) {
    const double e = error(coarse + d);
    if (before < 0.0 && e >= 0.0) {
      best = coarse + d - static_cast<int>(std::lround(10.0 * e / (e - before)));
      break;
    }
    before = e;
  }
  best = wrap(best);
  std::lock_guard<std::mutex> g(lock);
  known[key] = best;
  return best;
}

Trace Run(const measure::Mode& mode, const Signal& sig, const measure::RxSetup& setup, Hold hold) {
  const double held = (hold.timing) ? HeldTime(mode, IdealTiming(mode), sig.leadSamples) : 0.0;
  return RunHeld(mode, sig, setup, hold, held);
}

double TimingError(const measure::Mode& mode, const Signal& sig, const Step& s) {
  // With symbolTime T the even data window starts at T - 50 modulo 200.
  const double ideal = IdealTiming(mode) + sig.leadSamples / Decimation(mode) - 50.0;
  // Half a symbol off is the same timing with the carriers' parities
  // exchanged (the decoder's odd alignments), so the error is taken modulo 100.
  return Wrap(s.dataPos - ideal, 100.0);
}

double TimingErrorFull(const measure::Mode& mode, const Signal& sig, const Step& s) {
  const double ideal = IdealTiming(mode) + sig.leadSamples / Decimation(mode) - 50.0;
  return Wrap(s.dataPos - ideal, 200.0);
}

double FrequencyError(const Signal& sig, const Step& s) {
  return sig.offsetBins - (s.freqOfs + 4.0 * s.carrierShift);
}

}  // namespace probe
