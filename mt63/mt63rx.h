// The MT63 receiver: input stage, synchronizer, data demodulator, decoder,
// the station squelch and the checks on the lock, each a stage object that
// owns its storage; MT63rx runs them in order for every block of audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/buffers.h"
#include "dsp/cmpx.h"
#include "mt63/mt63decoder.h"
#include "mt63/rx_checks.h"
#include "mt63/rx_deep_decoder.h"
#include "mt63/rx_demod.h"
#include "mt63/rx_input.h"
#include "mt63/rx_squelch.h"
#include "mt63/rx_sync.h"

// Which demodulator turns the symbols into characters.
enum class RxDemodulator {
  // The symbol-to-symbol product of every carrier (the plain differential).
  kClassic,
  // The classic one beside decision-directed references of memories 2, 4
  // and 8, the best per character (see RxDeepDecoder).
  kDeep,
};

// The demodulator's name for settings and the command line: "classic" or
// "deep"; and back (false for any other text).
const char* RxDemodulatorName(RxDemodulator kind);
bool ParseRxDemodulator(const char* text, RxDemodulator& kind);

// How the synchronizer follows a signal once locked.
enum class RxSynchronizerKind {
  // Timing and frequency from the means of the last N estimates; the lock
  // falls on the synchronizer's quality or frequency spread alone.
  kClassic,
  // Steadier timing and frequency, and a lock that also listens to the
  // decoder (see the settings below).
  kHolding,
};
const char* RxSynchronizerName(RxSynchronizerKind kind);  // "classic" or "holding"
bool ParseRxSynchronizer(const char* text, RxSynchronizerKind& kind);

// How a receiver works, beyond its mode; kept across Configure.
struct MT63rxOptions {
  // Takes effect at the next Configure.
  RxDemodulator demodulator = RxDemodulator::kDeep;
  SquelchRule squelch = SquelchRule::kLockedNowOrThen;
  // With kLockedNowOrThen: the squelch goes on showing through fades while
  // the lock that showed the text holds (RxSquelch::keepThroughFades).
  bool squelchThroughFades = true;
  // With kLockedNowOrThen: a lock on a signal that rose clearly out of the
  // noise shows its first text only from strong decisions, and code 0 arms
  // nothing (RxSquelch::firstTextRule).
  bool squelchFirstText = true;
  // With kLockedNowOrThen: after strong idle (code 0) decisions, a character
  // needs a decision S/N near the text's (RxSquelch::tailRule).
  bool squelchAfterIdle = true;
  // With kLockedNowOrThen: a character that most other decoder alignments
  // decide alike, with a decision S/N short of a clean one, is not shown
  // (the steady flush of a mode of twice the bandwidth; RxSquelch::alikeRule).
  bool squelchAlikeAlignments = true;
  // With kLockedNowOrThen, in the 1000 and 2000 Hz modes: while the lock has
  // shown nothing, a signal rising out of the noise in one half of the band
  // alone is the start of a transmission (the receiver's own mode right
  // after a narrower one; RxSquelch::halfBandStarts).
  bool squelchHalfBandStarts = true;
  // A lock on a wrong 1.28-bin alias of the frequency is moved onto the
  // alias the comb and the half-symbol correlation show.
  bool aliasCheck = true;
  // The alias check's quick path also moves a lock whose comb disagreement
  // is large on a smaller half-symbol residual (RxAliasCheck::secondQuickPath).
  // Takes effect at once.
  bool aliasSecondQuickPath = true;
  // The alias check's quick path reads the comb disagreement averaged over
  // the symbols since the lock instead of its smoothing filling up from zero
  // (RxAliasCheck::quickFromLock). Takes effect at once.
  bool aliasQuickFromLock = true;
  // A lock whose decoder alignment would lie beyond -8 .. +8 carriers is
  // moved by two carrier spacings.
  bool rangeCheck = true;
  // Takes effect at once.
  RxSynchronizerKind synchronizer = RxSynchronizerKind::kHolding;
  // The holding synchronizer's settings. While locked, the demodulator's
  // timing and frequency are the tracked means smoothed once more over
  // steadyPeriods x N symbols (RxSynchronizer::steadyPeriods); a lock the
  // synchronizer's quality would drop is kept while the decoder's S/N stays
  // above holdSnr (RxSynchronizer::holdSnr); with the deep demodulator, while
  // locked with the decoder's S/N above frequencySnr, the demodulator's
  // frequency follows what the decisions show (RxDeepDecoder::frequencyBins).
  // Noise alone keeps the decoder's S/N below 3.5.
  int steadyPeriods = 8;
  float holdSnr = 3.6f;
  float frequencySnr = 3.6f;
  // After a lost lock the demodulator keeps the old timing and frequency
  // for the interleave depth + 2N symbols, and the decoder can take the lock
  // back in that time (RxSynchronizer::keepSymbols).
  bool keepAfterLoss = true;
  // A lock gained again while the old estimate is kept (or taken back by the
  // decoder) takes its timing and frequency in the form nearest the old
  // lock's: the same data windows and decoder alignment
  // (RxSynchronizer::keepRepresentation).
  bool relockKeepsForm = true;
  // A lock the decoder holds stays held after the synchronizer's quality
  // recovers, until the synchronizer's means agree with the timing and
  // frequency the decoder copies at or have been renewed under the hold;
  // and while the decoder copies clearly, a lock whose means disagree with
  // them is held there until they agree (RxSynchronizer::holdUntilMeansAgree).
  bool holdUntilMeansAgree = true;
  // The steady smoothing starts at N symbols at every lock and grows to
  // steadyPeriods x N (RxSynchronizer::steadyRamp).
  bool steadyRamp = true;
  // Before the lock the demodulator's frequency is the mean on the 1.28-bin
  // alias most estimates sit on (RxSynchronizer::acquisitionAlias).
  bool acquisitionAlias = true;
  // A decoder S/N above 5, with the half-symbol residual small, locks (or
  // takes a lost lock back) whatever the synchronizer's quality, at the
  // estimate the demodulator works at (RxSynchronizer::decoderLockSnr).
  // Takes effect at once.
  bool decoderLock = true;
  // When the demodulator's offset steps by an odd number of 1.28-bin aliases
  // (the alias check's move, the acquisition changing alias), what the
  // demodulator and the decoders hold is turned onto the new offset at once
  // instead of passing out of the de-interleaver over a whole interleave
  // (RxClassicDemodulator::FollowStep). With the holding synchronizer only;
  // takes effect at once.
  bool followSteps = true;
  // When the demodulator's timing or frequency moved far from what the
  // symbols still in the decoders' pipes were demodulated with (a quarter
  // of them 10 complex samples or 0.15 bins off the newest estimate: a lock
  // gained after a wandering acquisition, a relock, the timing shedding a
  // large error), those symbols are demodulated again from the input kept
  // for them, at the newest timing and frequency, and the new values take
  // the old ones' places when their products are clearly the more coherent.
  // While locked with the holding synchronizer; takes effect at once.
  bool refillAfterMove = true;
  // After an alias trial moves the lock onto another alias, or the alias
  // check moves a weak lock that has shown text, the pipes' symbols are
  // demodulated again from the kept input at the new frequency and take
  // the old values' places unchecked, instead of only the old values
  // turned onto it: a lock that came onto a wrong alias after an
  // acquisition on the right one leaves the pipes holding values of both,
  // and turned, the older ones stand on the wrong alias for a whole
  // interleave. Not after a clear start (RxSquelch::AliasMove holds back
  // what was decided before the move there). While locked with the holding
  // synchronizer; takes effect at once.
  bool refillAfterAliasMove = true;
  // With the deep demodulator: while locked with the holding synchronizer,
  // the complex values of the deep decoder's pipe are turned onto the
  // newest frequency when it moved (the turn changing by 0.3 rad over 8
  // neighbouring symbols), so that the decision-directed references and the
  // decision at both sides compare values of one frequency. Takes effect at
  // once.
  bool turnPipe = true;
  // A new transmission with its own timing or frequency, while the lock on
  // the one before it still stands or is kept: the lock is taken afresh on
  // the synchronizer's means over the last N symbols as if unlocked
  // (RxSynchronizer::followNewSignal). With the holding synchronizer only;
  // takes effect at once.
  bool followNewSignal = true;
  // With the deep demodulator: a decided character's bits turn the
  // references of its neighbours weighted by how sure its decision was
  // (RxDeepDecoder::softFeedback); false: as hard +-1 bits. Takes effect at
  // once.
  bool softFeedback = true;
  // Characters held back before a late lock: when the squelch shows text
  // after at least MT63rx::kRecoverRun characters it did not show (the lock
  // gained late, or lost and taken again, or the S/N under the squelch while
  // the synchronizer settled), the input kept for them is demodulated and
  // decoded again at the timing and frequency the lock now stands at, and
  // the characters decided there since the signal began are shown before
  // that text (MT63rx::Recover). With the holding synchronizer only, never
  // with timing or frequency held; takes effect at the next Configure.
  bool recoverHeldBack = true;
  // Alias trials: N, 3N, 5N and 7N symbols after the lock is gained (or
  // moved), while the decoder's S/N is under MT63rx::kTrialSnr, the kept
  // input of the last symbols is decoded again at the lock's frequency and
  // at its two neighbouring 1.28-bin aliases, and when a neighbour's
  // decisions stand clearly above the lock's the lock moves onto it, as the
  // alias check moves it (MT63rx::AliasTrial). With the holding synchronizer
  // only, never with timing or frequency held; takes effect at the next
  // Configure.
  bool aliasTrials = true;
  // Pipes on a far estimate: when the pipes were to be demodulated again
  // after a large move of the estimate (refillAfterMove) but the new values
  // were refused, while the decoder's S/N is under MT63rx::kTrialSnr, the
  // kept input is decoded again at the lock's timing and frequency; when
  // those decisions stand as a signal's (mean decision S/N 4.5 or more)
  // and most of the newest N differ from the decoder's, the pipes still
  // carry the far estimate's values, and the characters decided from them
  // are held back until the pipes hold values demodulated since alone (then
  // checked again; a recovery shows them decoded at the lock). With
  // recoverHeldBack only; takes effect at the next Configure.
  bool holdStalePipes = true;
  // While locked, the data windows are timed finer than the synchronizer
  // times them: its timing plus a correction that the demodulator's timing
  // error (RxClassicDemodulator::timingError) turns, a little at every
  // symbol, towards the windows that see each carrier's symbols whole
  // (MT63rx::FineTiming). Near the 1 % CER point the synchronizer's timing
  // is about 8 complex samples off (rms over a text), the corrected one
  // about 5. With the holding synchronizer only, never with the timing
  // held; takes effect at once.
  bool fineTiming = true;
  // For measurements: timing and/or frequency held at given values.
  HeldSync held;
};

// The receiver's inner state after the last ProcessAudio, for measurement
// programs and tests; nothing here is needed to operate a station.
struct MT63rxDiagnostics {
  float freqOffsetBins = 0.f;  // offset the demodulator removes, bins
  int carrierShift = 0;        // the decoder's alignment, carriers
  float symbolTime = 0.f;      // 0 .. just under 200 complex samples
  int symbolPhase = 0;
  int phaseCounter = 0;
  int syncPos = 0;             // next sync window, from the next block's start
  int lastDataPos = 0;         // the last data window, same scale
  int blockSamples = 0;        // complex samples the last block gave
  float freqSpread = 0.f;      // robust spread of the frequency history, bins
  double meanFreq = 0.0;
  float evalFreq = 0.f;        // the last evaluation's estimate (candidate scale)
  float evalCoarseFreq = 0.f;  // and its interpolated comb candidate
  int aliasCorrections = 0;    // alias corrections since Configure
  int newSignals = 0;          // locks taken afresh on a new signal since Configure
  int rangeMoves = 0;          // carrier-range moves since Configure
  float halfLagBins = 0.f;     // residual error from the smoothed half-symbol correlation
  float halfLagMag = 0.f;      // its length
  fcmpx halfLagNow = {0.f, 0.f};  // the last symbol's half-symbol correlation
  float timingError = 0.f;     // the last symbol's timing error (RxClassicDemodulator::timingError)
  bool timingErrorValid = false;
  float fineTiming = 0.f;      // the fine timing's correction, complex samples (MT63rxOptions::fineTiming)
  float quickDisagreement = 0.f;  // the alias check's comb disagreement over 2N
  float meanTimingLead = 0.f;  // the N-symbol means' timing minus symbolTime, -100 .. 100 samples
  float decidedSnr = 0.f;      // S/N of the last output character's own decision
  int chosenMemory = 1;        // the decision-directed memory of the last character (1: classic)
  int chosenSpan = 1;          // the span of its decision again at both sides (1 with the classic demodulator)
  int refills = 0;             // pipes demodulated again since Configure (and the new values kept)
  int refillTrials = 0;        // pipes demodulated again, kept or not
  int pipeTurns = 0;           // deep pipes turned onto the newest frequency
  int recoveries = 0;          // held-back characters decoded again since Configure
  int recovered = 0;           // characters those recoveries showed
  int aliasTrials = 0;         // alias trials since Configure
  int aliasTrialMoves = 0;     // of them, moves of the lock onto another alias
  int staleChecks = 0;         // pipes on a far estimate checked by decoding again
  int staleHolds = 0;          // of them, characters held back while the pipes renew
};

// The character a data symbol gives, with the figures shown beside it.
struct RxDecision {
  char ch = 0;
  float snr = 0.f;        // smoothed Walsh S/N of the chosen alignment (ReceivedSnr)
  int carrierShift = 0;   // the chosen alignment, carriers
  float decidedSnr = 0.f; // the S/N of the character's own decision
  int memory = 1;         // 1: the classic decoder; 2, 4, 8: a decision-directed one
  int alike = 0;          // other alignments that decided it alike (RxSquelch::alikeRule)
};

class MT63rx;

// The operator's hint for a signal off the tuning range, written into out
// (size bytes, terminated): "Signal off the tuning range: 300 Hz high" while
// the decoder copies it, "Signal off the tuning range: too low" before; an
// empty text while the signal is in range. Returns the length written.
int FormatTuningHint(const MT63rx& rx, char* out, std::size_t size);

class MT63rx {
 public:
  // Characters (0 .. 127) decoded by the last ProcessAudio.
  char_buff output;
  // The station squelch, one entry per character of `output`: 1 when the
  // receive window shows the character, 0 when it is dropped. Decided inside
  // the receiver when the character is produced. This is the one place that
  // decides what a receiving station shows.
  GrowBuffer<uint8_t> outputShown;

  MT63rx() = default;
  MT63rx(const MT63rx&) = delete;
  MT63rx& operator=(const MT63rx&) = delete;
  ~MT63rx() { ReleaseAll(); }

  // The integration a station receives with unless its setting says
  // otherwise (docs/receiver.md, Integration); the classic receiver's is 16.
  static constexpr int kDefaultIntegration = 32;
  static constexpr int kClassicIntegration = 16;

  // bandwidth: 500, 1000 or 2000 Hz; longInterleave: non-zero for depth 64,
  // zero for 32; integration: N in symbols, at least 2 (kDefaultIntegration);
  // sink: called with the spectrum of every sync window, or empty.
  // Resets all history. Returns 0; -1 for a bad bandwidth (the previous
  // configuration stays) or a bad integration; -1 with everything released
  // when storage cannot be obtained.
  int Configure(int bandwidth, int longInterleave, int integration, SpectrumSink sink);
  void ReleaseAll();
  bool IsConfigured() const { return configured_; }

  // Options take effect at once (a held timing or frequency from the next
  // evaluation on, and immediately for the next data window).
  void SetOptions(const MT63rxOptions& options);
  const MT63rxOptions& Options() const { return options_; }

  // input: real samples at 8000 Hz, any scale, any length. Afterwards `output`
  // holds the characters decoded from this block (usually none or one) and
  // `outputShown` the squelch's verdict on each; both are replaced by the next
  // call. Returns 0; -1 when the receiver is not configured or the block was
  // dropped for want of storage (no window is then computed from it).
  int ProcessAudio(const float_buff& input);

  // Whether character i of `output` is shown (the station squelch).
  bool CharacterShown(int i) const { return outputShown.items[i] != 0; }

  // Quality figures.
  int IsSynchronized() const { return sync_.locked; }
  float SyncQuality() const { return sync_.quality > 1.0f ? 1.0f : sync_.quality; }
  float ReceivedSnr() const { return decision_.snr; }
  // Total offset of the received signal from nominal in Hz, positive when higher.
  float FrequencyOffsetHz() const;
  // A locked signal beyond the offsets the decoder aligns (kTuningRangeSpacings
  // carrier spacings either way): +1 when it lies too high, -1 too low, 0
  // otherwise. While the decoder copies (ReceivedSnr above 3.5) from the
  // offset, FrequencyOffsetHz(); before that from the carrier-range check
  // moving the lock kChaseMoves times or more the same way (the characters
  // decoded across such a move are not shown). Nothing while not locked.
  int OffTuningRange() const;
  static constexpr float kTuningRangeSpacings = 9.5f;
  static constexpr int kChaseMoves = 5;

  // Recovery of held-back characters (MT63rxOptions::recoverHeldBack): it
  // starts when text is shown after at least kRecoverRun characters not
  // shown, and reaches back at most kRecoverSymbols characters.
  static constexpr int kRecoverRun = 4;
  static constexpr int kRecoverSymbols = 256;
  // Alias trials (MT63rxOptions::aliasTrials): at most kAliasTrials per lock,
  // while ReceivedSnr() is under kTrialSnr.
  static constexpr int kAliasTrials = 4;
  static constexpr float kTrialSnr = 8.f;

  // The mode as configured (0 before the first Configure).
  int Bandwidth() const { return bandwidth_; }
  int Decimation() const { return decimation_; }
  int InterleaveDepth() const { return interleaveDepth_; }
  int Integration() const { return integration_; }

  // Input samples beyond +-InputLimit() (or not numbers) enter as silence;
  // LimitedSamples() counts them since Configure.
  float InputLimit() const { return input_.inputLimit; }
  int64_t LimitedSamples() const { return input_.limitedSamples; }

  MT63rxDiagnostics Diagnostics() const;

  // The stages, for tests and measurements that look inside or set a state
  // up (a station never needs them).
  RxInputStage& InputStage() { return input_; }
  RxSynchronizer& Synchronizer() { return sync_; }
  RxClassicDemodulator& Demodulator() { return demod_; }
  MT63decoder& Decoder() { return decoder_; }
  RxDeepDecoder& DeepDecoder() { return deep_; }
  RxDecision& Decision() { return decision_; }
  const RxSquelch& Squelch() const { return squelch_; }
  const RxAliasCheck& AliasCheck() const { return alias_; }
  const RxRangeCheck& RangeCheck() const { return range_; }

 private:
  int ProcessChunk(const fcmpx* samples, int count);
  // Recovery (MT63rxOptions::recoverHeldBack). The symbols a recovery
  // decodes before the first character it may show (the pipes and the
  // decoder's smoothing filling).
  int RecoverWarmUp() const;
  // Notes the squelch's verdict on the newest character for a recovery.
  void NoteShown(bool shown);
  // Decodes the held-back characters again (see recoverHeldBack) and puts
  // those it shows before the character that ended them.
  void Recover();
  // Schedules a recovery of the `run` characters before the newest, put in
  // `output` at outputAt, the walk back starting from decisions at `level`.
  void ScheduleRecovery(int outputAt, int run, float level);
  // Decodes the input kept from stream position `from` (a multiple of 200)
  // on again with the recovering receiver, at this receiver's timing and the
  // given frequency; base: set to what turns the recovering receiver's data
  // symbols into this one's. False when it could not.
  bool DecodeKeptAgain(int64_t from, float freqOffsetBins, int64_t* base);
  // Pipes on a far estimate (see holdStalePipes): schedules a check after a
  // refused refill; the check; whether the newest character is held back.
  void NoteRefusedRefill();
  void StaleCheck();
  bool StaleHold() const { return symbolsTaken_ <= staleHoldUntil_; }
  // Schedules the alias trials of the lock (see aliasTrials).
  void NoteLockForTrials();
  // One step of an alias trial (one of its three decodes); after the last,
  // moves the lock when a neighbouring alias decodes clearly better.
  void AliasTrial();
  // The mean decision S/N (each capped) of the recovering receiver's logged
  // decisions at its data symbols [from, to); 0 when there are none.
  double MeanDecidedSnr(int64_t from, int64_t to) const;
  // Where the recovering receiver starts in the stream (a multiple of 200)
  // for its data window `symbols` to be the one `symbols` before the even
  // data window at pos; -1 when nothing is kept. clamped: set when the input
  // kept does not reach that far (the start is then the oldest kept);
  // fromFirst: set when the start is the first sample's.
  int64_t KeptStart(int64_t pos, int symbols, bool* clamped, bool* fromFirst) const;
  // Where the recovering receiver starts for the last 2N decisions after its
  // warm-up (or from the first sample); -1 when the input kept is short.
  int64_t LastDecisionsStart() const;
  // After every evaluation of the synchronizer.
  void AfterEvaluation();
  // One data symbol: demodulate, decode, squelch, append.
  void DataSymbol(const fcmpx* even, int timeDist);
  void ApplyHeldStart();
  void ApplySynchronizerOptions();
  void ApplySquelchOptions();
  bool AppendCharacter(char ch, uint8_t shown);
  // The input kept for demodulating the pipes' symbols again, and the
  // stream position of the even data window and the frequency each recent
  // symbol was demodulated with (see
  // MT63rxOptions::refillAfterMove and turnPipe).
  void KeepInput(const fcmpx* samples, int count);
  void NoteSymbol();
  bool RefillAllowed() const;
  bool RefillWanted() const;
  // Demodulates the newest `count` symbols again at the newest timing and
  // frequency and, when `check` finds their products more coherent (or
  // without the check), puts the new values in the pipes' places.
  void Refill(int count, bool check);
  // The data windows' timing: the synchronizer's plus the fine correction.
  double DataTiming() const { return sync_.symbolTime + fineTiming_; }
  // Turns the fine correction by the newest symbol's timing error.
  void FineTiming();
  // The turn of every pipe symbol onto the newest frequency into turns_,
  // newest first; the count (fewer than the symbols noted when one of them
  // cannot be turned).
  int PipeTurns(double* turn) const;
  // When the pipe wants turning: PipeTurns' count, turns_ filled; else 0.
  int TurnWanted();
  // Turns the newest n pipe symbols by turns_.
  void TurnPipe(int n);
  int RefillSymbols() const;
  static int RefillKept(int symbols, int integration);
  // The coherence of the products of two neighbouring symbols' complex values.
  static double Coherence(const fcmpx* y, const fcmpx* before);
  // The start of the classic decoder's pipe block `back` before its newest.
  int ClassicBlock(int back) const;

  MT63rxOptions options_;
  bool configured_ = false;
  int bandwidth_ = 0;
  int decimation_ = 0;
  int interleaveDepth_ = 0;
  int integration_ = 0;
  RxInputStage input_;
  RxSynchronizer sync_;
  RxClassicDemodulator demod_;
  MT63decoder decoder_;
  RxDeepDecoder deep_;
  bool deepActive_ = false;
  int32_t frequencyMovesSeen_ = 0;
  int32_t stepMovesSeen_ = 0;  // for the demodulator's alias steps
  int32_t newSignalsSeen_ = 0; // for what restarts at a new signal
  double fineTiming_ = 0.0;    // complex samples added to the synchronizer's timing (see MT63rxOptions::fineTiming)
  double dataTiming_ = 0.0;    // the timing the newest data window was taken at
  bool aliasMoveRefill_ = false;  // the alias check or a trial moved the lock since the last data symbol
  int64_t newSignalAt_ = 0;    // symbolsTaken_ at the last new signal
  int newSignalRefill_ = 0;    // symbols to demodulate again at the next data symbol
  int offRangeSide_ = 0;   // the way of the last carrier-range move since the lock
  int offRangeMoves_ = 0;  // moves that way in a row since the lock
  RxDecision decision_;
  RxSquelch squelch_;
  RxAliasCheck alias_;
  RxRangeCheck range_;
  StageArray<fcmpx> kept_;          // the input, a ring by stream position
  StageArray<fcmpx> refillWindow_;  // one data window pair, 612 samples
  StageArray<int64_t> symbolPos_;   // ring of the recent symbols' window positions
  StageArray<float> symbolFreq_;    // and their frequencies
  StageArray<fcmpx> refillProducts_;  // per symbol demodulated again (newest first): products
  StageArray<fcmpx> refillValues_;    // and complex values
  StageArray<float> refillSoft_;
  StageArray<fcmpx> refillComplex_;
  int refillTrials_ = 0;
  int pipeTurns_ = 0;
  StageArray<double> turns_;        // work: the pipe symbols' turns
  int64_t keptEnd_ = 0;      // stream position after the newest kept sample
  int64_t keptFrom_ = -1;    // of the first kept sample (-1: nothing kept)
  int64_t symbolsTaken_ = 0; // data symbols since Configure
  int refills_ = 0;
  bool wasLocked_ = false;
  int longInterleave_ = 0;
  // Recovery: the receiver that decodes the kept input again, with its
  // decisions logged one per data symbol.
  std::unique_ptr<MT63rx> recovery_;
  StageArray<RxDecision> decisionLog_;
  StageArray<uint8_t> heldByRule_;  // by data symbol modulo kRecoverSymbols: RxSquelch::heldByRule
  StageArray<char> decidedChar_;    // and the character decided
  int decisionsLogged_ = 0;
  bool logDecisions_ = false;
  int heldBackRun_ = 0;         // characters not shown in a row before the newest
  bool recoverPending_ = false; // at the end of the chunk
  int recoverOutput_ = 0;       // the index in `output` of the text that ended them
  int recoverRun_ = 0;          // how many there were
  int64_t recoverSymbol_ = 0;   // and its data symbol
  int64_t recoverPos_ = 0;      // and that symbol's even data window in the stream
  float recoverLevel_ = 0.f;    // and its decision's S/N
  int recoveries_ = 0;
  int recovered_ = 0;
  // Alias trials.
  int64_t trialLockAt_ = -1;    // data symbol of the lock (or its last move); -1 unlocked
  int32_t trialMovesSeen_ = 0;  // sync_.frequencyMoves then
  int trialsDone_ = 0;          // trials of this lock, made or passed
  bool trialPending_ = false;   // at the end of the chunk
  int trialStep_ = 0;           // the next of the trial's three decodes
  int64_t trialFrom_ = 0;       // where they start in the stream
  float trialFreq_ = 0.f;       // the lock's frequency they are made around
  int32_t trialMovesAt_ = 0;    // sync_.frequencyMoves when the trial began
  double trialSnr_[3] = {0.0, 0.0, 0.0};
  int aliasTrials_ = 0;
  int aliasTrialMoves_ = 0;
  // Pipes on a far estimate.
  bool stalePending_ = false;    // a check at the end of the chunk
  int64_t staleHoldUntil_ = -1;  // the last data symbol held back
  int staleChecks_ = 0;
  int staleHolds_ = 0;
};
