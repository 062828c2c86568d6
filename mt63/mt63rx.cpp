#include "mt63/mt63rx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "mt63/tables.h"

namespace {

// The decoder S/N that locks by itself (MT63rxOptions::decoderLock). Noise
// alone stayed below 3.2 in 60 minutes per mode (N = 32) and below 3.5 at
// N = 16; a strong signal in another mode reached 3.9; a weak 500S signal on
// a wrong alias 4.1 to 5.2 (the residual check stops those).
constexpr float kDecoderLockSnr = 5.0f;

}  // namespace

const char* RxDemodulatorName(RxDemodulator kind) {
  return kind == RxDemodulator::kClassic ? "classic" : "deep";
}

bool ParseRxDemodulator(const char* text, RxDemodulator& kind) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "classic") == 0) {
    kind = RxDemodulator::kClassic;
    return true;
  }
  if (std::strcmp(text, "deep") == 0) {
    kind = RxDemodulator::kDeep;
    return true;
  }
  return false;
}

const char* RxSynchronizerName(RxSynchronizerKind kind) {
  return kind == RxSynchronizerKind::kClassic ? "classic" : "holding";
}

bool ParseRxSynchronizer(const char* text, RxSynchronizerKind& kind) {
  if (text == nullptr) return false;
  if (std::strcmp(text, "classic") == 0) {
    kind = RxSynchronizerKind::kClassic;
    return true;
  }
  if (std::strcmp(text, "holding") == 0) {
    kind = RxSynchronizerKind::kHolding;
    return true;
  }
  return false;
}

void MT63rx::ApplySynchronizerOptions() {
  const bool holding = options_.synchronizer == RxSynchronizerKind::kHolding;
  sync_.steadyPeriods = holding ? options_.steadyPeriods : 0;
  sync_.holdSnr = holding ? options_.holdSnr : 0.f;
  sync_.keepSymbols = holding && options_.keepAfterLoss ? interleaveDepth_ + 2 * integration_ : 0;
  sync_.steadyRamp = holding && options_.steadyRamp;
  sync_.acquisitionAlias = holding && options_.acquisitionAlias;
  sync_.decoderLockSnr = holding && options_.decoderLock ? kDecoderLockSnr : 0.f;
  demod_.followSteps = holding && options_.followSteps;
  alias_.secondQuickPath = options_.aliasSecondQuickPath;
  alias_.quickFromLock = options_.aliasQuickFromLock;
  sync_.keepRepresentation = options_.relockKeepsForm;
}

int MT63rx::Configure(int bandwidth, int longInterleave, int integration, SpectrumSink sink) {
  const MT63ModeParams* mode = MT63Mode(bandwidth);
  if (mode == nullptr || integration < 2) return -1;
  bandwidth_ = bandwidth;
  decimation_ = mode->rate;
  integration_ = integration;
  interleaveDepth_ = ::InterleaveDepth(longInterleave);
  const int N = integration;

  bool ok = input_.Configure(*mode, N) == 0;
  ok = ok && sync_.Configure(mode->firstCarrierBin, N, std::move(sink)) == 0;
  ApplySynchronizerOptions();
  deepActive_ = options_.demodulator == RxDemodulator::kDeep;
  ok = ok && demod_.Configure(mode->firstCarrierBin, N, deepActive_) == 0;
  ok = ok && decoder_.Configure(kCarrierCount, interleaveDepth_, InterleaveSteps(longInterleave), 8, N) == 0;
  if (deepActive_) {
    ok = ok && deep_.Configure(interleaveDepth_, InterleaveSteps(longInterleave), N) == 0;
  } else {
    deep_.Release();
  }
  decision_ = RxDecision();
  frequencyMovesSeen_ = 0;
  stepMovesSeen_ = 0;
  offRangeSide_ = offRangeMoves_ = 0;
  ok = ok && squelch_.Configure(N, interleaveDepth_) == 0;
  alias_.Configure(N);
  range_.Configure(N);
  squelch_.rule = options_.squelch;
  squelch_.keepThroughFades = options_.squelchThroughFades;
  deep_.softFeedback = options_.softFeedback;
  squelch_.firstTextRule = options_.squelchFirstText;
  squelch_.tailRule = options_.squelchAfterIdle;
  output.count = 0;
  outputShown.count = 0;
  if (!ok) {
    ReleaseAll();
    return -1;
  }
  configured_ = true;
  ApplyHeldStart();
  return 0;
}

void MT63rx::ReleaseAll() {
  configured_ = false;
  output.Release();
  outputShown.Release();
  input_.Release();
  sync_.Release();
  demod_.Release();
  decoder_.Release();
  deep_.Release();
  deepActive_ = false;
  decision_ = RxDecision();
  frequencyMovesSeen_ = 0;
  squelch_.Release();
}

void MT63rx::SetOptions(const MT63rxOptions& options) {
  options_ = options;
  squelch_.rule = options_.squelch;
  squelch_.keepThroughFades = options_.squelchThroughFades;
  deep_.softFeedback = options_.softFeedback;
  squelch_.firstTextRule = options_.squelchFirstText;
  squelch_.tailRule = options_.squelchAfterIdle;
  ApplySynchronizerOptions();
  if (configured_) ApplyHeldStart();
}

void MT63rx::ApplyHeldStart() {
  const HeldSync& held = options_.held;
  if (held.timing) {
    sync_.symbolTime = held.symbolTime;
    sync_.symbolPhase = static_cast<int>(held.symbolTime) / 50;
  }
  if (held.frequency) sync_.freqOffsetBins = held.freqOffsetBins;
}

float MT63rx::FrequencyOffsetHz() const {
  if (decimation_ == 0) return 0.f;
  const float bins = static_cast<float>(4 * decision_.carrierShift) + sync_.freqOffsetBins;
  return bins * 8000.0f / static_cast<float>(decimation_) / 512.0f;
}

int MT63rx::OffTuningRange() const {
  if (!sync_.locked || decimation_ == 0) return 0;
  if (ReceivedSnr() > 3.5f) {
    // Copying: the offset is the signal's; the decoder aligns 8 carrier
    // spacings either way around the synchronizer's +-1.
    const float spacings = FrequencyOffsetHz() / (4.0f * 8000.0f / static_cast<float>(decimation_) / 512.0f);
    return spacings > kTuningRangeSpacings ? 1 : (spacings < -kTuningRangeSpacings ? -1 : 0);
  }
  // Not yet copying: the range check chasing the signal, step after step
  // the same way.
  return offRangeMoves_ >= kChaseMoves ? offRangeSide_ : 0;
}

int FormatTuningHint(const MT63rx& rx, char* out, std::size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  const int side = rx.OffTuningRange();
  if (side == 0) return 0;
  const char* way = side > 0 ? "high" : "low";
  int n = 0;
  if (rx.ReceivedSnr() > 3.5f) {
    // Copying: the offset shown is the signal's.
    const double hz = std::fabs(rx.FrequencyOffsetHz());
    n = std::snprintf(out, size, "Signal off the tuning range: %.0f Hz %s", hz, way);
  } else {
    n = std::snprintf(out, size, "Signal off the tuning range: too %s", way);
  }
  return n < 0 ? 0 : (static_cast<std::size_t>(n) < size ? n : static_cast<int>(size) - 1);
}

MT63rxDiagnostics MT63rx::Diagnostics() const {
  MT63rxDiagnostics d;
  d.freqOffsetBins = sync_.freqOffsetBins;
  d.carrierShift = decision_.carrierShift;
  d.symbolTime = sync_.symbolTime;
  d.symbolPhase = sync_.symbolPhase;
  d.phaseCounter = sync_.phaseCounter;
  d.syncPos = input_.syncPos;
  d.lastDataPos = input_.lastDataPos;
  d.blockSamples = input_.splitter.out.count;
  d.freqSpread = sync_.freqSpread;
  d.meanFreq = sync_.meanFreq;
  d.evalFreq = sync_.evalFreq;
  d.evalCoarseFreq = sync_.evalCoarseFreq;
  d.aliasCorrections = alias_.aliasCorrections;
  d.rangeMoves = range_.rangeMoves;
  d.halfLagBins = static_cast<float>(std::atan2(alias_.halfLagStage2.im, alias_.halfLagStage2.re) /
                                     (2.0 * 3.14159265358979323846) * 5.12);
  d.halfLagMag = static_cast<float>(std::hypot(alias_.halfLagStage2.re, alias_.halfLagStage2.im));
  d.halfLagNow = demod_.halfLagNow;
  d.quickDisagreement = static_cast<float>(alias_.QuickDisagreement());
  {
    // The N-symbol mean's timing ahead of the demodulator's, within half a
    // symbol either way.
    double lead = std::atan2(sync_.meanVector.im, sync_.meanVector.re) / (2.0 * 3.14159265358979323846) * 200.0 -
                  sync_.symbolTime;
    lead -= 200.0 * std::floor(lead / 200.0 + 0.5);
    d.meanTimingLead = static_cast<float>(lead);
  }
  d.decidedSnr = decision_.decidedSnr;
  d.chosenMemory = decision_.memory;
  d.chosenSpan = deepActive_ ? deep_.chosenSpan : 1;
  return d;
}

bool MT63rx::AppendCharacter(char ch, uint8_t shown) {
  if (output.Reserve(output.count + 1) < 0 || outputShown.Reserve(output.count + 1) < 0) {
    // A character that cannot be stored is dropped; keep the two lists paired.
    output.Release();
    outputShown.Release();
    return false;
  }
  output.items[output.count] = ch;
  outputShown.items[output.count] = shown;
  ++output.count;
  outputShown.count = output.count;
  return true;
}

int MT63rx::ProcessAudio(const float_buff& input) {
  output.count = 0;
  outputShown.count = 0;
  if (!configured_) return -1;
  // A splitter that cannot take the block has lost its history; nothing of
  // this block is appended, so no window is computed from stale samples.
  if (input_.Split(input) < 0) return -1;
  // The history takes at most its look-back depth per append; a longer block
  // is walked through in pieces, which gives the same steps as smaller blocks.
  const int maxChunk = input_.MaxAppend();
  const fcmpx* samples = input_.splitter.out.items;
  int left = input_.splitter.out.count;
  while (left > 0) {
    const int n = left < maxChunk ? left : maxChunk;
    if (ProcessChunk(samples, n) < 0) return -1;
    samples += n;
    left -= n;
  }
  return 0;
}

int MT63rx::ProcessChunk(const fcmpx* samples, int count) {
  if (input_.Append(samples, count) < 0) return -1;
  while (input_.SyncWindowReady()) {
    if (sync_.Step(input_.SyncWindow())) AfterEvaluation();
    if (sync_.symbolPhase == sync_.phaseCounter) {
      int timeDist = 0;
      const fcmpx* even = input_.TakeDataWindow(sync_.symbolTime, sync_.symbolPhase, &timeDist);
      DataSymbol(even, timeDist);
    }
    input_.NextStep();
  }
  input_.EndBlock();
  return 0;
}

void MT63rx::AfterEvaluation() {
  if (options_.aliasCheck) {
    const int corrections = alias_.aliasCorrections;
    alias_.Check(sync_);
    if (alias_.aliasCorrections != corrections) squelch_.AliasMove();
  }
  if (!sync_.locked) offRangeSide_ = offRangeMoves_ = 0;
  if (options_.rangeCheck) {
    const int moves = range_.rangeMoves;
    const double before = sync_.meanFreq;
    range_.Check(sync_, demod_.carrierPowerStage2.data());
    if (range_.rangeMoves != moves) {
      // The smoothed powers move with the frequency, so that the check sees
      // at once where the signal now sits (instead of moving again on the
      // old picture while the smoothing catches up).
      demod_.MovePositions(static_cast<int>(std::lround((sync_.meanFreq - before) / 4.0)));
      const int side = sync_.meanFreq > before ? 1 : -1;
      offRangeMoves_ = side == offRangeSide_ ? offRangeMoves_ + 1 : 1;
      offRangeSide_ = side;
      // The check chasing a signal far beyond the range: what the decoder
      // decided across the move is not shown. (Up to four moves the same way
      // happen while a signal within 12 carrier spacings settles, and the
      // decoder's alignment search copes with them as before.)
      if (offRangeMoves_ >= kChaseMoves) squelch_.FrequencyStep();
    }
  }
  if (options_.held.timing || options_.held.frequency) sync_.Hold(options_.held);
}

void MT63rx::DataSymbol(const fcmpx* even, int timeDist) {
  // A move onto another alias: before the lock (the acquisition's alias
  // choice), at the lock, or a move of the lock (the alias check's).
  const bool aliasStep = !sync_.locked || sync_.frequencyMoves != stepMovesSeen_;
  stepMovesSeen_ = sync_.frequencyMoves;
  demod_.Demodulate(even, even + 100, sync_.freqOffsetBins, timeDist, aliasStep);
  alias_.AddHalfLag(demod_.halfLagNow);
  if (demod_.aliasFlipped || sync_.locked) alias_.ResetAcquisitionHalfLag();
  if (demod_.aliasFlipped) {
    decoder_.FlipSign();
    if (deepActive_) deep_.FlipAlias(demod_.complexParity());
  }
  decoder_.DecodeSymbol(demod_.softValues.data());
  if (deepActive_) {
    if (sync_.frequencyMoves != frequencyMovesSeen_) {
      frequencyMovesSeen_ = sync_.frequencyMoves;
      deep_.ResetFrequency();
    }
    deep_.DecodeSymbol(demod_.complexValues.data(), demod_.softValues.data(), demod_.complexRotation, decoder_);
    deep_.Choose(decoder_);
    decision_ = {deep_.decidedChar, deep_.snrEstimate, deep_.carrierShift, deep_.decidedSnr, deep_.chosenMemory};
  } else {
    decision_ = {decoder_.decidedChar, decoder_.snrEstimate, decoder_.carrierShift, decoder_.decidedSnr, 1};
  }
  sync_.decoderSnr = decision_.snr;
  // The residual is read only where the decoder could lock on it.
  const bool lockable = !sync_.locked && sync_.decoderLockSnr > 0.f && decision_.snr > sync_.decoderLockSnr;
  sync_.acquisitionResidual = lockable ? alias_.AcquisitionResidualBins() : 1.0;
  sync_.decoderFrequency = deep_.frequencyBins;
  sync_.decoderFrequencyValid = deepActive_ && options_.synchronizer == RxSynchronizerKind::kHolding &&
                                options_.frequencySnr > 0.f && decision_.snr > options_.frequencySnr &&
                                deep_.FrequencySettled();
  squelch_.AddSymbol(demod_.symbolPower, input_.LastDataWindowInInput());
  const bool shown = squelch_.Decide(sync_.locked, decision_.snr, decision_.decidedSnr, sync_.heldByDecoder,
                                     static_cast<unsigned char>(decision_.ch));
  AppendCharacter(decision_.ch, shown ? 1 : 0);
}
