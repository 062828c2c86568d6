// Instrumented reception for loss analysis: the receiver run on a channel
// signal whose true timing and frequency are known, recording its state at
// every data symbol, and the same signal demodulated with the timing and/or
// the frequency held at their true values (the synchronizer's estimates
// replaced after every step), so that the synchronizer's share of the errors
// can be told from the demodulator's and decoder's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/modem/measure_common.h"

namespace probe {

// The receiver's state at one data symbol (one decoded character).
struct Step {
  double time = 0.0;        // audio time (s) at the end of the block that produced it
  char ch = 0;              // the character decoded
  bool shown = false;       // passed by the station squelch
  bool locked = false;
  float snr = 0.f;          // ReceivedSnr
  float freqOfs = 0.f;      // freqOffsetBins used to demodulate this symbol
  int carrierShift = 0;     // the decoder's alignment after this symbol
  double dataPos = 0.0;     // stream position (complex samples) of the even data window
  float spread = 0.f;       // freqSpread
  float quality = 0.f;      // SyncQuality (half the vector length)
  int aliasCorrections = 0;
  int recoveries = 0;   // MT63rxDiagnostics::recoveries so far
  int aliasTrials = 0;  // and aliasTrials
  int staleHolds = 0;   // and staleHolds
  int newSignals = 0;
  int rangeMoves = 0;
  float evalFreq = 0.f;     // the last evaluation's estimate (candidate scale)
  float coarseFreq = 0.f;   // and its interpolated comb candidate
  float halfLagBins = 0.f;  // residual frequency error from the smoothed half-symbol correlation
  float halfLagMag = 0.f;   // its length
  fcmpx halfLagNow = {0.f, 0.f};  // this symbol's half-symbol correlation
  float timingError = 0.f;        // this symbol's timing error (MT63rxDiagnostics::timingError)
  bool timingErrorValid = false;
  float quickDisagreement = 0.f;  // the alias check's comb disagreement over 2N
  double meanFreq = 0.0;          // the N-symbol means' frequency, bins
  float meanTimingLead = 0.f;     // the N-symbol means' timing minus the demodulator's, samples
  int refills = 0;                // the pipes demodulated again so far (the new values kept)
  int refillTrials = 0;           // and tried
  int pipeTurns = 0;              // the deep pipe turned onto the newest frequency so far
};

// Which parts of the synchronization are held at their true values.
struct Hold {
  bool timing = false;
  bool frequency = false;
};

// One channel signal with its truth.
struct Signal {
  std::vector<float> audio;
  std::string ref;          // text sent: preamble + body + end marker
  int preamble = 0, chars = 0;
  double leadSamples = 0.0; // audio samples of noise before the transmission
  double offsetBins = 0.0;  // applied frequency offset in FFT bins
};

// The run of measure_cer with the same seed formula (so its runs can be
// compared one for one): random preamble and body, 0.2 .. 1.2 s of lead;
// with a fading profile, the run of measure_fading in that channel. The
// truth of a faded signal's timing is the middle of its two paths.
Signal CerRun(const measure::Mode& mode, double snrDb, int run, uint64_t baseSeed, int preamble, int chars,
              double offsetHz, const channel::FadingProfile* fading = nullptr);

struct Trace {
  std::vector<Step> steps;
  std::string shown;        // what the station shows (display rules applied)
  std::string all;          // every character decoded (display rules applied, squelch ignored)
  std::vector<int> shownStep, allStep;  // the step of each character of shown and all
};

// The data-window position, relative to the first sample of the signal (in
// complex samples, modulo 200), at which the demodulator sees the least
// inter-symbol interference: found once per mode on a clean signal.
int IdealTiming(const measure::Mode& mode);

// Runs the signal through a fresh receiver; with a hold, the held parts are
// set to the truth after every synchronizer step (and the lock to 1).
Trace Run(const measure::Mode& mode, const Signal& sig, const measure::RxSetup& setup, Hold hold = {});

// Timing error of a step in complex samples (-50 .. 50) against the ideal.
double TimingError(const measure::Mode& mode, const Signal& sig, const Step& s);
// The same over a whole symbol (-100 .. 100): beyond +-50 the data window
// sits in the other timing form, which goes with a frequency 4 bins off.
double TimingErrorFull(const measure::Mode& mode, const Signal& sig, const Step& s);
// Residual frequency error of the demodulation in bins: applied offset minus
// the offset removed (freqOfs of the step plus 4 x the decoder's alignment).
double FrequencyError(const Signal& sig, const Step& s);

}  // namespace probe
