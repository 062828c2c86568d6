#include "mt63/mt63rx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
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
  sync_.followNewSignal = holding && options_.followNewSignal;
  sync_.holdUntilMeansAgree = holding && options_.holdUntilMeansAgree;
  // Not against a held timing or frequency: the means are the only estimate
  // then, and a frequency held on a wrong alias is what the decoder copies.
  sync_.holdWhereCopying = sync_.holdUntilMeansAgree && !options_.held.timing && !options_.held.frequency;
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
  newSignalsSeen_ = 0;
  fineTiming_ = 0.0;
  dataTiming_ = 0.0;
  aliasMoveRefill_ = false;
  newSignalAt_ = 0;
  newSignalRefill_ = 0;
  longInterleave_ = longInterleave;
  // A receiver that recovers (not one that does the recovering, nor one with
  // its timing or frequency held) has a receiver of its own for it, and
  // keeps the input for it.
  const bool recovers = (options_.recoverHeldBack || options_.aliasTrials) && !logDecisions_ && options_.refillAfterMove &&
                        options_.synchronizer == RxSynchronizerKind::kHolding && !options_.held.timing &&
                        !options_.held.frequency;
  if (ok && recovers) {
    if (!recovery_) {
      try {
        recovery_.reset(new MT63rx);
      } catch (const std::bad_alloc&) {
        recovery_.reset();
      }
    }
    ok = recovery_ != nullptr;
  } else {
    recovery_.reset();
  }
  if (ok) {
    const int S = RefillSymbols();
    const int recoverKept = recovers ? 200 * (kRecoverSymbols + RecoverWarmUp()) : 0;
    ok = kept_.ResizeZeroed(RefillKept(S, N) + recoverKept) && refillWindow_.Resize(RxInputStage::kWindow + 100) &&
         symbolPos_.ResizeZeroed(S) && symbolFreq_.ResizeZeroed(S) && turns_.Resize(S) &&
         refillProducts_.ResizeZeroed(S * RxClassicDemodulator::kPositions) &&
         refillValues_.ResizeZeroed(S * RxClassicDemodulator::kPositions) &&
         refillSoft_.Resize(RxClassicDemodulator::kPositions) && refillComplex_.ResizeZeroed(RxClassicDemodulator::kPositions);
  }
  if (ok && recovery_) {
    // The recovering receiver logs a decision per data symbol; the output
    // has room for what a recovery puts in it.
    MT63rx& rec = *recovery_;
    rec.logDecisions_ = true;
    ok = rec.decisionLog_.Resize(kRecoverSymbols + RecoverWarmUp() + 2 * N + 16) && rec.output.Reserve(64) == 0 &&
         rec.outputShown.Reserve(64) == 0 &&
         output.Reserve(kRecoverSymbols + 64) == 0 && outputShown.Reserve(kRecoverSymbols + 64) == 0 &&
         heldByRule_.ResizeZeroed(kRecoverSymbols) && decidedChar_.ResizeZeroed(kRecoverSymbols);
  }
  heldBackRun_ = 0;
  recoverPending_ = false;
  recoveries_ = recovered_ = 0;
  trialLockAt_ = -1;
  trialMovesSeen_ = 0;
  trialsDone_ = 0;
  trialPending_ = false;
  trialStep_ = 0;
  aliasTrials_ = aliasTrialMoves_ = 0;
  stalePending_ = false;
  staleHoldUntil_ = -1;
  staleChecks_ = staleHolds_ = 0;
  decisionsLogged_ = 0;
  keptEnd_ = 0;
  keptFrom_ = -1;
  symbolsTaken_ = 0;
  refills_ = 0;
  refillTrials_ = 0;
  pipeTurns_ = 0;
  offRangeSide_ = offRangeMoves_ = 0;
  ok = ok && squelch_.Configure(N, interleaveDepth_) == 0;
  alias_.Configure(N);
  range_.Configure(N);
  ApplySquelchOptions();
  deep_.softFeedback = options_.softFeedback;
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
  kept_.Release();
  refillWindow_.Release();
  symbolPos_.Release();
  symbolFreq_.Release();
  turns_.Release();
  refillProducts_.Release();
  refillValues_.Release();
  refillSoft_.Release();
  refillComplex_.Release();
  recovery_.reset();
  decisionLog_.Release();
  heldByRule_.Release();
  decidedChar_.Release();
}

void MT63rx::ApplySquelchOptions() {
  squelch_.rule = options_.squelch;
  squelch_.keepThroughFades = options_.squelchThroughFades;
  squelch_.firstTextRule = options_.squelchFirstText;
  squelch_.tailRule = options_.squelchAfterIdle;
  squelch_.alikeRule = options_.squelchAlikeAlignments;
  squelch_.halfBandStarts = options_.squelchHalfBandStarts && bandwidth_ >= 1000;
}

void MT63rx::SetOptions(const MT63rxOptions& options) {
  options_ = options;
  ApplySquelchOptions();
  deep_.softFeedback = options_.softFeedback;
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
  d.newSignals = sync_.newSignals;
  d.rangeMoves = range_.rangeMoves;
  d.halfLagBins = static_cast<float>(std::atan2(alias_.halfLagStage2.im, alias_.halfLagStage2.re) /
                                     (2.0 * 3.14159265358979323846) * 5.12);
  d.halfLagMag = static_cast<float>(std::hypot(alias_.halfLagStage2.re, alias_.halfLagStage2.im));
  d.halfLagNow = demod_.halfLagNow;
  d.timingError = demod_.timingError;
  d.timingErrorValid = demod_.timingErrorValid;
  d.fineTiming = static_cast<float>(fineTiming_);
  d.quickDisagreement = static_cast<float>(alias_.QuickDisagreement());
  d.meanTimingLead = static_cast<float>(sync_.MeanTimingLead());
  d.decidedSnr = decision_.decidedSnr;
  d.chosenMemory = decision_.memory;
  d.chosenSpan = deepActive_ ? deep_.chosenSpan : 1;
  d.refills = refills_;
  d.refillTrials = refillTrials_;
  d.staleChecks = staleChecks_;
  d.staleHolds = staleHolds_;
  d.pipeTurns = pipeTurns_;
  d.recoveries = recoveries_;
  d.recovered = recovered_;
  d.aliasTrials = aliasTrials_;
  d.aliasTrialMoves = aliasTrialMoves_;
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
  // A recovery still to come goes before everything of this block (what it
  // went before was given out with the last one).
  if (recoverPending_) recoverOutput_ = 0;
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
  KeepInput(samples, count);
  while (input_.SyncWindowReady()) {
    if (sync_.Step(input_.SyncWindow())) AfterEvaluation();
    if (sync_.symbolPhase == sync_.phaseCounter) {
      int timeDist = 0;
      dataTiming_ = DataTiming();
      const fcmpx* even = input_.TakeDataWindow(static_cast<float>(dataTiming_), sync_.symbolPhase, &timeDist);
      DataSymbol(even, timeDist);
    }
    input_.NextStep();
  }
  input_.EndBlock();
  // A recovery first; a trial's decodes at the next chunks.
  if (recoverPending_) {
    Recover();
  } else if (stalePending_) {
    StaleCheck();
  } else if (trialPending_) {
    AliasTrial();
  }
  return 0;
}

void MT63rx::AfterEvaluation() {
  if (sync_.newSignals != newSignalsSeen_) {
    // A lock taken afresh: the check's averages and the decisions' frequency
    // belong to the old signal.
    newSignalsSeen_ = sync_.newSignals;
    fineTiming_ = 0.0;
    alias_.Reset();
    squelch_.NewSignal();
    if (deepActive_) deep_.ResetFrequency();
    newSignalAt_ = symbolsTaken_;
    // The data windows lie N symbols behind the synchronizer: the new
    // signal's first symbols may already be in the pipes, demodulated at the
    // old estimate. Those from the power's rise on are demodulated again at
    // the next data symbol (the first at the new estimate); the old signal's
    // before it stay as they are.
    newSignalRefill_ = 0;
    if (options_.refillAfterMove && !options_.held.timing && !options_.held.frequency) {
      const int64_t rise = squelch_.LatestRise(symbolsTaken_ - integration_);
      if (rise >= 0) newSignalRefill_ = static_cast<int>(symbolsTaken_ - rise) + 1;
    }
  }
  if (options_.aliasCheck) {
    const int corrections = alias_.aliasCorrections;
    alias_.Check(sync_);
    if (alias_.aliasCorrections != corrections) {
      squelch_.AliasMove();
      // (Only a weak lock that has shown text: the pipes of a lock gained
      // on the noise and held into a signal's start, demodulated again,
      // gave decisions of the start's fill that the squelch passed.)
      if (decision_.snr < kTrialSnr && squelch_.shownSinceLock) aliasMoveRefill_ = true;
    }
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

namespace {

// The fine timing's step per unit of timing error, complex samples: the
// error rises by about 0.0145 per sample of a clean signal (over the power
// of signal and noise, so less at a low S/N: 0.0045 at the 1 % CER
// point), so a clean signal's correction moves 1/16 of the way at each
// symbol, a weak one's about 1/50, which keeps its noise to a few samples.
constexpr double kFineTimingGain = 4.0;
// The farthest the correction goes, complex samples: the error stays
// monotonic to about 45 samples either way.
constexpr double kFineTimingLimit = 40.0;

}  // namespace

void MT63rx::FineTiming() {
  if (!options_.fineTiming || options_.held.timing || options_.synchronizer != RxSynchronizerKind::kHolding) {
    fineTiming_ = 0.0;
    return;
  }
  if (!sync_.locked) {
    // The old timing kept after a loss keeps its correction.
    if (sync_.keptLeft <= 0) fineTiming_ = 0.0;
    return;
  }
  if (!demod_.timingErrorValid) return;
  fineTiming_ -= kFineTimingGain * demod_.timingError;
  fineTiming_ = std::clamp(fineTiming_, -kFineTimingLimit, kFineTimingLimit);
}

void MT63rx::DataSymbol(const fcmpx* even, int timeDist) {
  // A move onto another alias: before the lock (the acquisition's alias
  // choice), at the lock, or a move of the lock (the alias check's).
  const bool aliasStep = !sync_.locked || sync_.frequencyMoves != stepMovesSeen_;
  stepMovesSeen_ = sync_.frequencyMoves;
  demod_.timingShift = decision_.carrierShift;
  demod_.Demodulate(even, even + 100, sync_.freqOffsetBins, timeDist, aliasStep);
  FineTiming();
  NoteSymbol();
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
  squelch_.AddSymbol(demod_.symbolPower, input_.LastDataWindowInInput(), demod_.halfPower[0], demod_.halfPower[1]);
  decision_.alike = decoder_.AlignmentsDecidingAlike(static_cast<unsigned char>(decision_.ch), decision_.carrierShift);
  if (!sync_.locked) staleHoldUntil_ = -1;
  const bool shown = squelch_.Decide(sync_.locked, decision_.snr, decision_.decidedSnr, sync_.heldByDecoder,
                                     static_cast<unsigned char>(decision_.ch), decision_.alike) &&
                     !StaleHold();
  if (logDecisions_ && decisionsLogged_ < decisionLog_.size()) decisionLog_[decisionsLogged_++] = decision_;
  AppendCharacter(decision_.ch, shown ? 1 : 0);
  sync_.decoderShowing = shown;
  NoteShown(shown);
  NoteLockForTrials();
  if (newSignalRefill_ > 0) {
    // The new signal's symbols demodulated before its lock (see
    // AfterEvaluation), now at its timing and frequency.
    if (sync_.locked && newSignalRefill_ + 1 < symbolPos_.size()) Refill(newSignalRefill_ + 1, false);
    newSignalRefill_ = 0;
  }
  const bool aliasMoved = aliasMoveRefill_;
  aliasMoveRefill_ = false;
  if (!RefillAllowed()) return;
  if (aliasMoved && options_.refillAfterAliasMove && squelch_.startRise < RxSquelch::kClearStep) {
    // The alias check or a trial moved the lock onto another alias: what
    // the pipes hold was turned onto it (followSteps), but a lock that came
    // onto a wrong alias after an acquisition on the right one leaves pipes
    // of both, and turned, the older part stands on the wrong one for a
    // whole interleave. Demodulated again, all of it stands on the new one.
    // (Not at a clear start: there the squelch holds back what was decided
    // before the move, RxSquelch::AliasMove.)
    Refill(symbolPos_.size(), false);
  } else if (options_.refillAfterMove && RefillWanted()) {
    Refill(symbolPos_.size(), true);
  } else if (options_.turnPipe && deepActive_) {
    if (const int turns = TurnWanted()) TurnPipe(turns);
  }
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// A symbol's estimate moved (for demodulating again) when its data window
// lies this many complex samples from where the newest timing puts it, or
// its frequency this many bins from the newest; the pipes are demodulated
// again when a quarter of their symbols moved.
constexpr double kRefillTiming = 10.0;
constexpr double kRefillFrequency = 0.15;
constexpr double kRefillShare = 0.25;
// The new values are kept when their products are this much more coherent
// than the old (with less, a strong signal of another bandwidth, whose
// symbols make no products of one phase, had its garbage demodulated into
// something the squelch passed sooner).
constexpr double kRefillGain = 1.3;
// The deep pipe is turned onto the newest frequency when the turn of its
// values changes by more than this over kTurnSpan neighbouring symbols (the
// span of the references and of the decision at both sides).
constexpr double kTurnSlope = 0.3;
constexpr int kTurnSpan = 8;

// A frequency difference without whole 1.28-bin aliases (a step of the
// decisions' frequency measure across the edge between two aliases is not
// followed, see RxClassicDemodulator::FollowStep); NaN beyond two bins (a
// move of the carrier range, the other timing form: the values sit at other
// positions, no turn makes them the new estimate's).
double ResidualStep(double df) {
  if (std::fabs(df) > 2.0) return std::nan("");
  return df - 1.28 * std::floor(df / 1.28 + 0.5);
}

}  // namespace

int MT63rx::RefillSymbols() const {
  // The deep pipe (or the classic decoder's), the demodulator's delay, and
  // one symbol before them for the first product.
  const int pipe = deepActive_ ? deep_.PipeBlocks() : interleaveDepth_ + 1;
  return pipe + demod_.productRows + 1;
}

int MT63rx::RefillKept(int symbols, int integration) {
  // From the oldest window to the newest sample appended: the windows, the
  // data windows' lag behind the sync window, and the largest block.
  return 200 * (symbols + 2) + RxInputStage::kWindow + 2 * (200 * integration + RxInputStage::kWindow + 200) + 1024;
}

void MT63rx::KeepInput(const fcmpx* samples, int count) {
  if (!options_.refillAfterMove) {
    keptFrom_ = -1;
    return;
  }
  const int K = kept_.size();
  int64_t p = input_.latestStart;
  int at = static_cast<int>(p % K);
  for (int i = 0; i < count; ++i) {
    kept_[at] = samples[i];
    if (++at == K) at = 0;
  }
  keptEnd_ = p + count;
  keptFrom_ = keptFrom_ < 0 ? p : keptFrom_;
}

void MT63rx::NoteSymbol() {
  const int S = symbolPos_.size();
  const int slot = static_cast<int>(symbolsTaken_ % S);
  if (demod_.aliasFlipped) {
    // The values demodulated before now stand for the new alias.
    const float step = sync_.freqOffsetBins - symbolFreq_[static_cast<int>((symbolsTaken_ + S - 1) % S)];
    const float alias = step > 0.f ? 1.28f : -1.28f;
    for (int i = 0; i < S; ++i) symbolFreq_[i] += alias;
  }
  symbolPos_[slot] = input_.latestStart + input_.lastDataPos;
  symbolFreq_[slot] = sync_.freqOffsetBins;
  ++symbolsTaken_;
}

bool MT63rx::RefillAllowed() const {
  // While locked, with the holding synchronizer, every pipe symbol noted;
  // never with timing or frequency held for a measurement. After a new
  // signal, not until the pipes hold its symbols alone: the old signal's
  // last ones, still to be decided, would be demodulated at the new one's
  // timing and frequency (products of another alias are as coherent, with
  // the sign turned).
  return sync_.locked && options_.synchronizer == RxSynchronizerKind::kHolding && !options_.held.timing &&
         !options_.held.frequency && symbolsTaken_ >= newSignalAt_ + symbolPos_.size();
}

bool MT63rx::RefillWanted() const {
  const int S = symbolPos_.size();
  const int newest = static_cast<int>((symbolsTaken_ - 1) % S);
  const int64_t pos = symbolPos_[newest];
  const float freq = symbolFreq_[newest];
  int moved = 0;
  for (int back = 1; back < S; ++back) {
    const int slot = (newest - back + S) % S;
    const double dt = static_cast<double>(pos - 200 * back - symbolPos_[slot]);
    const double df = freq - symbolFreq_[slot];
    // A step of one or two 1.28-bin aliases alone is not followed (see
    // ResidualStep); a move of the carrier range or of the timing form is:
    // demodulated again, the values of the whole pipe sit at the new
    // positions and the decoder's alignment changes at once.
    const double r = std::fabs(df) > 2.0 ? df : ResidualStep(df);
    if (std::fabs(dt) > kRefillTiming || std::fabs(r) > kRefillFrequency) ++moved;
  }
  return moved >= kRefillShare * (S - 1);
}

void MT63rx::Refill(int count, bool check) {
  constexpr int P = RxClassicDemodulator::kPositions;
  const int S = count;
  const int K = kept_.size();
  const int slots = symbolPos_.size();
  const int newest = static_cast<int>((symbolsTaken_ - 1) % slots);
  const int64_t pos = symbolPos_[newest];
  const float freq = symbolFreq_[newest];
  const int windowLength = refillWindow_.size();
  const int64_t oldest = pos - 200 * (S - 1);
  // The input must be kept from the oldest window on (before the first
  // sample: the silence the input stage's history starts with).
  if (keptFrom_ < 0 || keptEnd_ - oldest > K || (keptFrom_ > 0 && oldest < keptFrom_)) return;
  ++refillTrials_;
  demod_.BeginRefill(freq, S);
  for (int back = S - 1; back >= 0; --back) {
    const int64_t start = pos - 200 * back;
    for (int i = 0; i < windowLength; ++i) {
      const int64_t p = start + i;
      // Before the first sample kept: the silence the input stage's history
      // starts with.
      refillWindow_[i] = p < keptFrom_ ? fcmpx{0.f, 0.f} : kept_[static_cast<int>(p % K)];
    }
    demod_.RefillSymbol(refillWindow_.data(), refillWindow_.data() + 100, refillProducts_.data() + back * P,
                        refillValues_.data() + back * P);
  }
  const int delay = demod_.productRows;
  // Blocks of the decoders' pipes the new values would replace (the oldest
  // symbol only starts the products).
  const int blocks = S - 1 - delay;
  const int rows = std::min(delay, S - 1);
  // The new values are kept only when their products come out more coherent
  // than the old ones: the sum over every position of |Re| - |Im|, whose
  // noise part averages out (a frequency error turns the products off the
  // real axis, a timing error mixes neighbouring symbols into them). At the
  // moment of a lock the newest estimate is as often worse as better than
  // the ones the pipes were demodulated with.
  double before = 0.0, after = 0.0;
  if (deepActive_) {
    for (int b = 0; b + 1 < blocks; ++b) {
      before += Coherence(deep_.Block(b), deep_.Block(b + 1));
      after += Coherence(refillValues_.data() + (b + delay) * P, refillValues_.data() + (b + delay + 1) * P);
    }
    // The old values carry the scale they left the delay with (about
    // today's); the new ones are unscaled.
    const double g = demod_.ComplexScale();
    after *= g * g;
  } else {
    for (int b = 0; b <= decoder_.interleaveDepth && b < blocks; ++b) {
      const float* old = decoder_.softPipe + ClassicBlock(b);
      demod_.RefillPipeValues(refillProducts_.data() + (b + delay) * P, refillValues_.data() + (b + delay) * P,
                              refillSoft_.data(), refillComplex_.data());
      for (int j = 0; j < P; ++j) {
        before += std::fabs(old[j]);
        after += std::fabs(refillSoft_[j]);
      }
    }
  }
  if (!check || after > kRefillGain * before) {
    for (int back = 0; back < rows; ++back) {
      demod_.CommitRefillRow(back, refillProducts_.data() + back * P, refillValues_.data() + back * P);
    }
    for (int b = 0; b < blocks; ++b) {
      demod_.RefillPipeValues(refillProducts_.data() + (b + delay) * P, refillValues_.data() + (b + delay) * P,
                              refillSoft_.data(), refillComplex_.data());
      if (b <= decoder_.interleaveDepth) {
        std::memcpy(decoder_.softPipe + ClassicBlock(b), refillSoft_.data(), sizeof(float) * decoder_.scanWidth);
      }
      if (deepActive_) deep_.ReplaceBlock(b, refillComplex_.data(), refillSoft_.data(), demod_.RefillRotation());
    }
    if (deepActive_) deep_.RebuildReferences();
    ++refills_;
  } else {
    NoteRefusedRefill();
  }
  // Either way the pipes now stand for the newest estimate (refused: the
  // old values were as good as the new).
  for (int back = 0; back < S; ++back) {
    const int slot = (newest - back + slots) % slots;
    symbolPos_[slot] = pos - 200 * back;
    symbolFreq_[slot] = freq;
  }
}

int MT63rx::RecoverWarmUp() const {
  // The data windows' lag (the first N windows lie in the history before the
  // first sample), the pipes, and twice N for the decoder's smoothing to
  // settle on the alignment.
  return RefillSymbols() + 3 * integration_;
}

void MT63rx::NoteShown(bool shown) {
  if (!recovery_ || !options_.recoverHeldBack) return;
  const int slot = static_cast<int>((symbolsTaken_ - 1) % kRecoverSymbols);
  heldByRule_[slot] = squelch_.heldByRule ? 1 : 0;
  decidedChar_[slot] = decision_.ch;
  // The last character held back while the pipes renewed: checked again.
  if (symbolsTaken_ - 1 == staleHoldUntil_ && sync_.locked && decision_.snr < kTrialSnr) stalePending_ = true;
  if (!shown) {
    heldBackRun_ = std::min(heldBackRun_ + 1, kRecoverSymbols);
    return;
  }
  if (decision_.ch != 0 && heldBackRun_ >= kRecoverRun && RefillAllowed() && !recoverPending_) {
    ScheduleRecovery(output.count - 1, heldBackRun_, decision_.decidedSnr);
  }
  heldBackRun_ = 0;
}

void MT63rx::ScheduleRecovery(int outputAt, int run, float level) {
  recoverPending_ = true;
  recoverOutput_ = outputAt;
  recoverRun_ = run;
  recoverSymbol_ = symbolsTaken_ - 1;
  recoverPos_ = symbolPos_[static_cast<int>(recoverSymbol_ % symbolPos_.size())];
  recoverLevel_ = level;
}

namespace {

// A held-back character is shown by a recovery while the mean decision S/N
// of the recovered characters around it (kRecoverWindow of them, centred on
// it) stays at kRecoverSnr or above. Decisions on noise alone, on the random
// fill before a transmission's first character and on a strong signal in
// another mode give 2 - 4.5 each and about 3 on the mean; the text of a
// transmission at its 1 % CER point 5 - 12 once demodulated at the lock's
// timing and frequency.
constexpr float kRecoverSnr = 4.0f;
constexpr int kRecoverWindow = 8;
// Nor below this share of the mean decision S/N of the characters recovered
// after it: where a strong signal's text gives way to its fill.
constexpr double kRecoverShare = 0.5;

}  // namespace

void MT63rx::NoteLockForTrials() {
  if (!recovery_ || !options_.aliasTrials) return;
  if (!sync_.locked) {
    trialLockAt_ = -1;
    return;
  }
  if (trialLockAt_ < 0 || sync_.frequencyMoves != trialMovesSeen_) {
    trialLockAt_ = symbolsTaken_;
    trialMovesSeen_ = sync_.frequencyMoves;
    trialsDone_ = 0;
    return;
  }
  if (trialsDone_ >= kAliasTrials || symbolsTaken_ - trialLockAt_ != (2 * trialsDone_ + 1) * integration_) return;
  ++trialsDone_;
  // (A signal that rose clearly out of the noise has its alias found by the
  // alias check within N symbols or so.)
  if (decision_.snr < kTrialSnr && squelch_.startRise < RxSquelch::kClearStep && RefillAllowed()) trialPending_ = true;
}

namespace {

// An alias trial moves the lock when a neighbouring alias's decisions (over
// the last kTrialScored) stand kTrialGain times the lock's or more, and at
// kTrialMinSnr or more.
constexpr double kTrialGain = 1.25;
constexpr double kTrialMinSnr = 4.5;

}  // namespace

double MT63rx::MeanDecidedSnr(int64_t from, int64_t to) const {
  const MT63rx& rec = *recovery_;
  double sum = 0.0;
  int count = 0;
  for (int64_t r = std::max<int64_t>(from, 0); r < std::min<int64_t>(to, rec.decisionsLogged_); ++r) {
    sum += std::min<double>(rec.decisionLog_[static_cast<int>(r)].decidedSnr, RxSquelch::kLevelCap);
    ++count;
  }
  return count ? sum / count : 0.0;
}

void MT63rx::AliasTrial() {
  // One of the three decodes per chunk, so that a trial holds the receive
  // path up for one decode at a time.
  const int scored = 2 * integration_;
  const float steps[3] = {0.f, 1.28f, -1.28f};
  const auto over = [this] {
    trialPending_ = false;
    trialStep_ = 0;
  };
  if (trialStep_ == 0) {
    trialFrom_ = LastDecisionsStart();
    if (trialFrom_ < 0) return over();
    trialFreq_ = sync_.freqOffsetBins;
    trialMovesAt_ = sync_.frequencyMoves;
    ++aliasTrials_;
  } else if (!sync_.locked || sync_.frequencyMoves != trialMovesAt_) {
    // The lock moved (or was lost) meanwhile: this trial is over.
    return over();
  }
  int64_t base = 0;
  if (!DecodeKeptAgain(trialFrom_, trialFreq_ + steps[trialStep_], &base)) return over();
  const int64_t logged = recovery_->decisionsLogged_;
  trialSnr_[trialStep_] = MeanDecidedSnr(logged - scored, logged);
  if (++trialStep_ < 3) return;
  over();
  const int best = trialSnr_[1] >= trialSnr_[2] ? 1 : 2;
  if (trialSnr_[best] < kTrialMinSnr || trialSnr_[best] < kTrialGain * trialSnr_[0]) return;
  sync_.MoveFrequency(steps[best]);
  alias_.Reset();
  ++alias_.aliasCorrections;
  squelch_.AliasMove();
  ++aliasTrialMoves_;
  aliasMoveRefill_ = true;
}

int64_t MT63rx::LastDecisionsStart() const {
  const int64_t newestPos = symbolPos_[static_cast<int>((symbolsTaken_ - 1) % symbolPos_.size())];
  // The last 2N decisions follow the warm-up; with less input kept, only
  // from the first sample on (where it starts as this receiver did).
  bool clamped = false, fromFirst = false;
  const int64_t from = KeptStart(newestPos, RecoverWarmUp() + 2 * integration_, &clamped, &fromFirst);
  return clamped && !fromFirst ? -1 : from;
}

int64_t MT63rx::KeptStart(int64_t pos, int symbols, bool* clamped, bool* fromFirst) const {
  if (keptFrom_ < 0) return -1;
  // The recovering receiver's first N data windows lie in its silent
  // history, so its window `symbols` is the one `symbols` before pos.
  int64_t from = pos - 200LL * (symbols - integration_);
  from = 200 * (from >= 0 ? from / 200 : (from - 199) / 200);
  const int64_t oldest = std::max<int64_t>(keptFrom_, keptEnd_ - kept_.size() + 1);
  *clamped = from < oldest;
  if (*clamped) from = 200 * ((oldest + 199) / 200);
  *fromFirst = from <= keptFrom_;
  return from;
}

bool MT63rx::DecodeKeptAgain(int64_t from, float freqOffsetBins, int64_t* base) {
  MT63rx& rec = *recovery_;
  const int K = kept_.size();
  MT63rxOptions o = options_;
  o.recoverHeldBack = false;
  o.aliasTrials = false;
  // The newest data window's timing, in whole samples as the windows take
  // them, modulo a symbol.
  const double data = std::floor(dataTiming_);
  const double t = data - 200.0 * std::floor(data / 200.0);
  o.held = HeldSync{true, static_cast<float>(t), true, freqOffsetBins};
  rec.SetOptions(o);
  if (rec.Configure(bandwidth_, longInterleave_, integration_, nullptr) != 0) return false;
  rec.decisionsLogged_ = 0;
  const int maxChunk = rec.input_.MaxAppend();
  for (int64_t p = from; p < keptEnd_;) {
    const int at = static_cast<int>(p % K);
    int n = static_cast<int>(std::min<int64_t>(keptEnd_ - p, maxChunk));
    n = std::min(n, K - at);
    if (rec.ProcessChunk(kept_.data() + at, n) < 0) return false;
    rec.output.count = rec.outputShown.count = 0;
    p += n;
  }
  // The recovering receiver's data symbol r is this receiver's r + base,
  // from the newest windows of both.
  if (rec.symbolsTaken_ == 0 || rec.decisionsLogged_ != rec.symbolsTaken_) return false;
  const int64_t recNewest = rec.symbolsTaken_ - 1;
  const int64_t recPos = rec.symbolPos_[static_cast<int>(recNewest % rec.symbolPos_.size())] + from;
  const int64_t newest = symbolsTaken_ - 1;
  const int64_t diff = symbolPos_[static_cast<int>(newest % symbolPos_.size())] - recPos;
  if (diff % 200 != 0) return false;
  *base = newest - recNewest - diff / 200;
  return true;
}

void MT63rx::NoteRefusedRefill() {
  if (!recovery_ || !options_.recoverHeldBack || !options_.holdStalePipes || StaleHold()) return;
  // (Not for a signal beyond the offsets the decoder aligns: its pipes are
  // the carrier-range check's business.)
  if (decision_.snr < kTrialSnr && squelch_.startRise < RxSquelch::kClearStep && offRangeMoves_ == 0 &&
      OffTuningRange() == 0) {
    stalePending_ = true;
  }
}

void MT63rx::StaleCheck() {
  stalePending_ = false;
  if (!sync_.locked || !RefillAllowed()) return;
  MT63rx& rec = *recovery_;
  const int64_t from = LastDecisionsStart();
  if (from < 0) return;
  int64_t base = 0;
  if (!DecodeKeptAgain(from, sync_.freqOffsetBins, &base)) return;
  ++staleChecks_;
  // Over the newest N characters: the decisions at the lock's estimate stand
  // as a signal's, and most differ from this receiver's. (The S/N of the two
  // does not tell which is right: this receiver's decisions from the far
  // estimate's values at a wrong alignment stood at 5.4, those at the lock's
  // estimate at 5.3.)
  const int64_t logged = rec.decisionsLogged_;
  const int compared = static_cast<int>(std::min<int64_t>(integration_, logged));
  int alike = 0;
  for (int64_t r = logged - compared; r < logged; ++r) {
    // A code or its complement (the lock's estimate one 1.28-bin alias from
    // the values' is a question for the alias check and the trials).
    const int d =
        rec.decisionLog_[static_cast<int>(r)].ch ^ decidedChar_[static_cast<int>((r + base) % kRecoverSymbols)];
    alike += d == 0 || d == decoder_.carrierCount ? 1 : 0;
  }
  const double level = MeanDecidedSnr(logged - compared, logged);
  if (level < kTrialMinSnr || 2 * alike >= compared) return;
  // Until the pipes hold values demodulated after now alone.
  staleHoldUntil_ = symbolsTaken_ - 1 + RefillSymbols();
  ++staleHolds_;
  // The characters held back before (a lock gained late) would have been
  // recovered at the text the hold now keeps back: at once instead, as if
  // the newest character had been that text, at the level of the decisions
  // just made at the lock's estimate.
  if (heldBackRun_ > kRecoverRun && !recoverPending_) {
    // (The run before the newest character, which stands for that text.)
    ScheduleRecovery(output.count, heldBackRun_ - 1, static_cast<float>(level));
    heldBackRun_ = 0;
  }
}

void MT63rx::Recover() {
  recoverPending_ = false;
  MT63rx& rec = *recovery_;
  const int W = RecoverWarmUp();
  // Back from the character before the text that ended the run: nothing
  // the squelch held back by a rule on what a decision is, nothing from the
  // fill of a clear start found (or within the doubt about it); further
  // stops below. (The ring of the squelch's verdicts holds the last
  // kRecoverSymbols.) When fewer than kRecoverRun characters are left, the
  // input is not decoded again (a strong signal's start).
  double fillStop = -1.0;
  if (squelch_.fillEnd >= 0.0 && squelch_.startRise >= RxSquelch::kClearStep) {
    fillStop = squelch_.fillEnd + (squelch_.fillDoubt > 0.0 ? 0.6 * squelch_.fillDoubt : RxSquelch::kClearAfter);
  }
  int run = 0;
  for (const int most = std::min(recoverRun_, kRecoverSymbols - 16); run < most; ++run) {
    const int64_t m = recoverSymbol_ - 1 - run;
    if (static_cast<double>(m) < fillStop || heldByRule_[static_cast<int>(m % kRecoverSymbols)]) break;
  }
  if (run < kRecoverRun) return;
  // Its window W is the one of the oldest character held back.
  bool clamped = false, fromFirst = false;
  const int64_t from = KeptStart(recoverPos_, run + W, &clamped, &fromFirst);
  if (from < 0 || from >= recoverPos_) return;
  // From the first sample on, the recovering receiver starts as this one
  // did: every decision it logs may be shown.
  const int warmUp = fromFirst ? 0 : W;
  int64_t base = 0;
  if (!DecodeKeptAgain(from, sync_.freqOffsetBins, &base)) return;
  ++recoveries_;
  // Then no idle code twice in a row (a pause, or the end of the text
  // before), no steady pattern of another mode, nothing where the decisions
  // around stand as low as noise.
  const RxDecision* log = rec.decisionLog_.data();
  const int64_t logged = rec.decisionsLogged_;
  int64_t first = recoverSymbol_;
  // The text that ended the run counts as one recovered character.
  double walkedSum = std::min<double>(recoverLevel_, RxSquelch::kLevelCap);
  int walked = 1;
  int failing = 0;
  for (int64_t m = recoverSymbol_ - 1; m >= recoverSymbol_ - run; --m) {
    const int64_t r = m - base;
    if (r < warmUp || r >= logged) break;
    const RxDecision& d = log[r];
    const int code = static_cast<unsigned char>(d.ch);
    // Idle code twice in a row (a single one is a weak character decided
    // wrong, and shows nothing).
    if (code == 0 && r > 0 && log[r - 1].ch == 0) break;
    if (RxSquelch::SteadyPattern(code, d.alike, d.decidedSnr)) break;
    const double around =
        MeanDecidedSnr(std::max<int64_t>(r - kRecoverWindow / 2 + 1, warmUp), r + kRecoverWindow / 2 + 1);
    // A dip of the decisions shorter than the window is bridged.
    const double level = walkedSum / walked;
    if (around < std::max<double>(kRecoverSnr, kRecoverShare * level)) {
      if (++failing >= kRecoverWindow) break;
      continue;
    }
    failing = 0;
    walkedSum += std::min<double>(d.decidedSnr, RxSquelch::kLevelCap);
    ++walked;
    first = m;
  }
  int add = 0;
  for (int64_t m = first; m < recoverSymbol_; ++m) add += log[m - base].ch != 0 ? 1 : 0;
  if (add <= 0 || output.Reserve(output.count + add) < 0 || outputShown.Reserve(output.count + add) < 0) return;
  const int at = recoverOutput_;
  std::memmove(output.items + at + add, output.items + at, static_cast<std::size_t>(output.count - at));
  std::memmove(outputShown.items + at + add, outputShown.items + at, static_cast<std::size_t>(output.count - at));
  int i = at;
  for (int64_t m = first; m < recoverSymbol_; ++m) {
    if (log[m - base].ch == 0) continue;
    output.items[i] = log[m - base].ch;
    outputShown.items[i++] = 1;
  }
  output.count += add;
  outputShown.count = output.count;
  recovered_ += add;
}

double MT63rx::Coherence(const fcmpx* y, const fcmpx* before) {
  double sum = 0.0;
  for (int j = 0; j < RxClassicDemodulator::kPositions; ++j) {
    const double re = static_cast<double>(y[j].re) * before[j].re + static_cast<double>(y[j].im) * before[j].im;
    const double im = static_cast<double>(y[j].im) * before[j].re - static_cast<double>(y[j].re) * before[j].im;
    sum += std::fabs(re) - std::fabs(im);
  }
  return sum;
}

int MT63rx::ClassicBlock(int back) const {
  int o = decoder_.pipePos - (back + 1) * decoder_.scanWidth;
  while (o < 0) o += decoder_.pipeLength;
  return o;
}

// The turn of the symbol `back` before the newest onto the newest
// frequency f: demodulated at f instead of f_t, an FFT value turns by
// -pi x (f - f_t) (the window is centred at sample 256), and the steady
// tone's phase the complex values are measured against, kept for the
// newest symbol, differs at symbol t by the sum over the later symbols i of
// 2 pi d_i (f - f_i) / 512 (d_i the distance of their data windows). The
// timing drops out: a window taken later turns every value by the tone's
// advance, and so does the phase it is measured against.
int MT63rx::PipeTurns(double* turn) const {
  const int S = symbolPos_.size();
  const int newest = static_cast<int>((symbolsTaken_ - 1) % S);
  const float freq = symbolFreq_[newest];
  double psi = 0.0;
  int n = 0;
  for (int back = 0; back < S - 1; ++back, ++n) {
    const int slot = (newest - back + S) % S;
    const int before = (slot - 1 + S) % S;
    const double d = static_cast<double>(symbolPos_[slot] - symbolPos_[before]);
    const double delta = ResidualStep(freq - symbolFreq_[slot]);
    if (std::isnan(delta)) break;
    turn[back] = -kPi * delta + psi;
    psi += 2.0 * kPi * d * delta / 512.0;
  }
  return n;
}

int MT63rx::TurnWanted() {
  const int n = PipeTurns(turns_.data());
  for (int back = kTurnSpan; back < n; ++back) {
    if (std::fabs(turns_[back] - turns_[back - kTurnSpan]) > kTurnSlope) return n;
  }
  return 0;
}

void MT63rx::TurnPipe(int n) {
  const int S = symbolPos_.size();
  const int newest = static_cast<int>((symbolsTaken_ - 1) % S);
  const float freq = symbolFreq_[newest];
  const int delay = demod_.productRows;
  auto phasor = [](double a) { return wide_cmpx{std::cos(a), std::sin(a)}; };
  // turns_ holds the turns of the newest n symbols (TurnWanted); the older
  // ones lie across a move of the carrier range or a change of timing form.
  for (int back = 0; back < n; ++back) {
    const int slot = (newest - back + S) % S;
    const int before = (slot - 1 + S) % S;
    const double d = static_cast<double>(symbolPos_[slot] - symbolPos_[before]);
    const wide_cmpx turn = phasor(turns_[back]);
    // The residual rotation of a value demodulated at the newest frequency.
    const wide_cmpx rotation = phasor(-2.0 * kPi * d * freq / 512.0);
    if (back < delay) {
      demod_.TurnDelayRow(back, turn, back + 1 < n ? phasor(turns_[back + 1]) : turn, rotation);
    } else {
      deep_.TurnBlock(back - delay, turn, rotation);
    }
    symbolFreq_[slot] = freq;
  }
  deep_.RebuildReferences();
  ++pipeTurns_;
}
