// The MT63 receiver: input stage, synchronizer, data demodulator, decoder.
#pragma once

#include <cstdint>
#include <functional>

#include "dsp/buffers.h"
#include "dsp/cmpx.h"
#include "dsp/fft.h"
#include "dsp/quadrature.h"
#include "mt63/mt63decoder.h"

// Receives the power spectrum of every synchronizer window (every 50 complex
// samples): power[j] = |X|^2 of FFT bin (firstCarrierBin + 128 - 256 + j)
// modulo 512, j = 0 .. count - 1 (count is 512), so entry 256 is the centre of
// the data band. The array is only valid during the call.
using SpectrumSink = std::function<void(const float* power, int count)>;

// Result of a robust (outlier-rejecting) mean.
struct RobustComplexMean {
  wide_cmpx mean;
  double spread;  // standard deviation of the accepted entries
  int accepted;   // entries accepted in the last pass
};
struct RobustRealMean {
  double mean;
  double spread;
  int accepted;
};

// Mean of n complex values, refined `passes` times over the entries within
// limit standard deviations (per component) of the previous mean.
RobustComplexMean RobustMeanComplex(const fcmpx* x, int n, float limit, int passes);
// The same for real values.
RobustRealMean RobustMeanReal(const float* x, int n, float limit, int passes);

// Which characters the station's receive window shows (see ProcessAudio).
enum class SquelchRule {
  // Shown while locked and ReceivedSnr() > 3.5: the rule of the original
  // station, which loses the end of every transmission (the lock falls while
  // the last 2N - 1 symbols of characters are still in the pipeline).
  kLockedNow,
  // Shown while locked with ReceivedSnr() > 3.5, or when the receiver was
  // locked 2N - 1 symbols ago, when the synchronizer was looking at the
  // character's own symbols, with ReceivedSnr() > 4.5. In the first
  // interleaveDepth + 3N/2 symbols of a fresh lock on a strong signal, a
  // character also needs its own decision's S/N above 5 (the decisions on
  // the transmitter's initial fill are hidden).
  kLockedNowOrThen,
};

class MT63rx {
 public:
  // ---- Input stage and framing ----
  char_buff output;          // characters (0 .. 127) decoded by the last ProcessAudio
  // The station squelch, one entry per character of `output`: 1 when the
  // receive window shows the character, 0 when it is dropped. Decided inside
  // the receiver when the character is produced, by `squelchRule`. This is the
  // one place that decides what a receiving station shows.
  GrowBuffer<uint8_t> outputShown;
  // Samples beyond +-inputLimit (and samples that are not numbers) enter the
  // receiver as silence: no audio comes near that level (the station feeds
  // +-1/2, audio files +-1), and the squares of such values would overflow
  // the spectra and stay in every smoothed measure. Counted since Configure
  // in limitedSamples; a block that holds one is copied to limitedInput.
  float inputLimit = 65536.f;
  int64_t limitedSamples = 0;
  float_buff limitedInput;
  QuadrSplit splitter;       // 8000 Hz real audio -> complex at 8000 / decimation Hz
  DelayLine<fcmpx> sampleHistory;
  int32_t dataLag = 0;       // N * 200: data windows lie this far behind the sync window
  int32_t syncPos = 0;       // start of the next sync window, from the newest block's start
  int32_t lastDataPos = 0;   // start of the previous data window, same scale
  r2FFT fft;
  int32_t fftLen = 512;
  int32_t fftMask = 511;
  const float* windowShape = nullptr;
  SpectrumSink spectrumSink;
  float* spectrumOut = nullptr;
  int32_t splitLen = 0;
  const float* splitShapeI = nullptr;
  const float* splitShapeQ = nullptr;
  int32_t decimation = 0;
  const int* interleaveSteps = nullptr;
  int32_t interleaveDepth = 0;
  int32_t carrierCount = 64;
  int32_t firstCarrierBin = 0;

  // ---- Synchronizer ----
  int32_t marginCarriers = 8;
  int32_t integration = 0;   // N, symbols
  int32_t phasesPerSymbol = 4;
  int32_t stepLen = 50;
  int32_t syncFirstBin = 0;
  int32_t syncBinCount = 320;
  fcmpx* workSpectrumA = nullptr;
  fcmpx* workSpectrumB = nullptr;
  fcmpx* prevSquared[4] = {};
  int32_t phaseCounter = 0;
  int32_t symbolPhase = 0;
  fcmpx* binRotation = nullptr;
  wide_cmpx* corrStage1[4] = {};
  wide_cmpx* corrStage2[4] = {};
  double* powerStage1 = nullptr;
  double* powerStage2 = nullptr;
  fcmpx* normCorr[4] = {};
  float corrW1 = 0.f, corrW2 = 0.f, corrW5 = 0.f;
  float powerW1 = 0.f, powerW2 = 0.f, powerW5 = 0.f;
  fcmpx* combSum[4] = {};
  int32_t offsetCount = 64;
  fcmpx* timingVector = nullptr;
  int32_t lastPeak = 32;
  float* freqHistory = nullptr;
  fcmpx* vectorHistory = nullptr;
  int32_t historyLen = 0;
  int32_t historyPos = 0;
  double meanFreq = 0.0;
  wide_cmpx meanVector = {0.0, 0.0};
  float freqSpread = 0.f;
  float lockLevel = 0.f;
  float holdLevel = 0.f;
  int32_t locked = 0;
  float quality = 0.f;
  float freqOffsetBins = 0.f;
  float symbolTime = 0.f;
  // The last evaluation's estimate, as handed to TrackSync, and its
  // interpolated candidate before the phase-derived refinement.
  fcmpx evalVector = {0.f, 0.f};
  float evalFreq = 0.f;
  float evalCoarseFreq = 0.f;
  // The 1.28-bin step TrackSync added to the last estimate when locked (0 or
  // +-1.28).
  float trackAliasStep = 0.f;

  // ---- Data demodulator ----
  int32_t dataMargin = 8;
  int32_t scanCarrierCount = 80;
  int32_t dataFirstBin = 0;
  fcmpx* prevSymbol = nullptr;
  fcmpx* symbolProduct = nullptr;
  int32_t productRows = 0;
  int32_t productRowPos = 0;
  fcmpx* productHistory = nullptr;  // productRows rows of scanCarrierCount values
  double* carrierPowerStage1 = nullptr;
  double* carrierPowerStage2 = nullptr;
  float dataW1 = 0.f, dataW2 = 0.f, dataW5 = 0.f;
  float* softValues = nullptr;
  MT63decoder decoder;

  // ---- Station squelch ----
  SquelchRule squelchRule = SquelchRule::kLockedNowOrThen;
  uint8_t* lockRing = nullptr;  // lock flag at each of the last 2N - 1 data symbols
  int32_t lockRingLen = 0;      // 2N - 1
  int32_t lockRingPos = 0;
  // Data symbols since the lock was gained after at least 2N - 1 symbols
  // without it (kept counting after the lock falls, up to kLockAgeLimit).
  // For the first startWindow symbols a character on a strong signal is
  // shown only when its own decision's S/N (decoder.decidedSnr) is above 5.
  static constexpr int32_t kLockAgeLimit = 1 << 20;
  int32_t lockAge = kLockAgeLimit;
  int32_t lockedPrev = 0;
  int32_t startWindow = 0;  // interleaveDepth + 3N/2

  // ---- Frequency alias check ----
  // When on, a lock whose frequency sits 1.28 bins (one turn of the
  // phase-derived estimate) away from the frequency the comb magnitude shows
  // is moved onto the right alias; see CheckFrequencyAlias.
  bool aliasCheck = true;
  double aliasStage1 = 0.0, aliasStage2 = 0.0;  // smoothed disagreement, bins (6N)
  double quickStage1 = 0.0, quickStage2 = 0.0;  // the same over 2N
  int32_t aliasCount = 0;        // symbols since the last lock or correction
  int32_t aliasCorrections = 0;  // corrections made since Configure
  // Half-symbol correlation of the data windows: per symbol, the sum over all
  // positions of X_odd x conj(X_even), with the phase a tone at the position's
  // bin (plus the removed offset) gains over 100 samples taken out. Both
  // windows see mostly the same symbol of each carrier, so the data do not
  // cancel it, and its angle turns with the residual frequency error, with
  // the error's sign and without the 1.28-bin ambiguity of the
  // symbol-to-symbol measures. Read as a residual in bins (angle / 2 pi x
  // 512 / 100) it shows about 0.4 on a wrong alias at a high S/N; noise,
  // correlated between the overlapping windows, pulls it towards 0 (0.12 at
  // the 1 % CER point, 0.08 two dB below). Smoothed over 2N symbols since the
  // lock.
  wide_cmpx halfLagStage1 = {0.0, 0.0}, halfLagStage2 = {0.0, 0.0};
  fcmpx halfLagNow = {0.f, 0.f};  // the last symbol's sum, normalized by the power

  // ---- Carrier-range check ----
  // When on, a lock whose decoder alignment would lie beyond the decoder's
  // -8 .. +8 carriers is moved by two carrier spacings; see CheckCarrierRange.
  bool rangeCheck = true;
  int32_t rangeCount = 0;  // evaluations in a row with the signal at one edge (signed)
  int32_t rangeMoves = 0;  // moves made since Configure

  // ---- Held synchronization, for measurements ----
  // When a part is held, every evaluation ends by replacing the
  // synchronizer's estimate of it with the value given here, so that the
  // synchronizer's share of the errors can be told from the demodulator's
  // (the signal demodulated at its true timing and frequency).
  struct HeldSync {
    bool timing = false;
    float symbolTime = 0.f;      // 0 .. just under 200
    bool frequency = false;
    float freqOffsetBins = 0.f;
  };
  HeldSync heldSync;

  MT63rx() = default;
  MT63rx(const MT63rx&) = delete;
  MT63rx& operator=(const MT63rx&) = delete;
  ~MT63rx() { ReleaseAll(); }

  // bandwidth: 500, 1000 or 2000 Hz; longInterleave: non-zero for depth 64,
  // zero for 32; integration: N in symbols, at least 2 (the station uses 16);
  // sink: called with the spectrum of every sync window, or empty.
  // Resets all history. Returns 0; -1 for a bad bandwidth (the previous
  // configuration stays) or a bad integration; -1 with everything released
  // when storage cannot be obtained.
  int Configure(int bandwidth, int longInterleave, int integration, SpectrumSink sink);

  // input: real samples at 8000 Hz, any scale, any length. Afterwards `output`
  // holds the characters decoded from this block (usually none or one) and
  // `outputShown` the squelch's verdict on each; both are replaced by the next
  // call. Returns 0; -1 when the receiver is not configured or the block was
  // dropped for want of storage (no window is then computed from it).
  int ProcessAudio(const float_buff& input);

  // Whether character i of `output` is shown (the station squelch).
  bool CharacterShown(int i) const { return outputShown.items[i] != 0; }

  // Quality figures.
  int IsSynchronized() const { return locked; }
  float SyncQuality() const { return quality > 1.0f ? 1.0f : quality; }
  float ReceivedSnr() const { return decoder.snrEstimate; }
  // Total offset of the received signal from nominal in Hz, positive when higher.
  float FrequencyOffsetHz() const;

  void ReleaseAll();

  // ---- Stages, public for tests ----
  // One synchronizer step on 512 complex samples.
  void SyncStep(const fcmpx* window);
  // The once-per-symbol evaluation of the correlations; ends with TrackSync.
  void EvaluateSync();
  void TrackSync(fcmpx v, float f);
  // even, odd: 512 samples each; freqOfs in bins; timeDist in complex samples.
  void DemodulateSymbol(const fcmpx* even, const fcmpx* odd, float freqOfs, int timeDist);
  void CheckFrequencyAlias();
  void ResetAliasCheck();
  void CheckCarrierRange();
  // Applies heldSync after an evaluation.
  void HoldSync();

 private:
  bool AppendCharacter(char ch, uint8_t shown);
  int ProcessChunk(const fcmpx* samples, int count);
  // Points `block` at the input, or at limitedInput with the samples beyond
  // inputLimit made 0. -1 when that copy cannot be stored.
  int LimitInput(const float_buff& input, const float_buff*& block);
};
