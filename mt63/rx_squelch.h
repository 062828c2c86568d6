// The station squelch: which decoded characters the receive window shows.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mt63/stage_array.h"

// Which characters the station's receive window shows.
enum class SquelchRule {
  // Shown while locked and ReceivedSnr() > 3.5: the rule of the original
  // station, which loses the end of every transmission (the lock falls while
  // the last 2N - 1 symbols of characters are still in the pipeline).
  kLockedNow,
  // Shown while locked with ReceivedSnr() > 3.5, or when the receiver was
  // locked 2N - 1 symbols ago, when the synchronizer was looking at the
  // character's own symbols, with ReceivedSnr() > 4.5. Nothing is shown that
  // the decoder decided on symbols from before the start of the signal (the
  // transmitter's initial fill; see RxSquelch::FillEnd) or from before a
  // step of the demodulator's frequency (a move of the carrier-range check).
  kLockedNowOrThen,
};

// The squelch, with what it needs to know where a transmission begins.
//
// Why the start needs a rule of its own: the transmitter's interleaver holds
// random bits before the first character, so for the first interleaveDepth
// symbols of a transmission every carrier sends a bit of that fill, row by
// row. The decisions the decoder makes on them are not characters, but the
// S/N shown with a character (ReceivedSnr) is the decoder's smoothed S/N at
// the moment the character comes out, N/2 - 1 symbols after its decision,
// and by then the S/N has begun to rise on the first real characters: the
// last fill decisions pass the squelch. At wrong carrier alignments the
// fill's neighbours partly repeat a real character shifted by a few carriers,
// and such decisions can even stand well above the noise.
//
// The rule: the decoder's output at data symbol n (counted since Configure)
// holds symbols of the transmission's start only from n >= x + depth + N on,
// where x is the first data symbol that carries the signal (N symbols of
// data lag and product delay, the interleave depth, the decision delay). x is
// found from the power of the demodulated windows: the step where it rises,
// looked for once the lock is fresh (see FillEnd). The same holds after a
// step of the demodulator's frequency at a known symbol.
class RxSquelch {
 public:
  SquelchRule rule = SquelchRule::kLockedNowOrThen;
  StageArray<uint8_t> lockRing;  // lock flag at each of the last 2N - 1 data symbols
  int32_t lockRingLen = 0;       // 2N - 1
  int32_t lockRingPos = 0;
  // Data symbols since the lock was gained after at least 2N - 1 symbols
  // without it (kept counting after the lock falls, up to kLockAgeLimit).
  // While it is at most startWindow the start of the signal is looked for.
  static constexpr int32_t kLockAgeLimit = 1 << 20;
  int32_t lockAge = kLockAgeLimit;
  int32_t lockedPrev = 0;
  int32_t startWindow = 0;  // interleaveDepth + 2N

  // The power of each data symbol's windows over the last powerRingLen
  // symbols, by data symbol (ring position: symbol modulo powerRingLen).
  StageArray<double> powerRing;
  int32_t powerRingLen = 0;  // interleaveDepth + N + 2 kStepSpan + 8
  StageArray<double> halfRing;  // the halves' powers, two per symbol, same layout
  int64_t symbols = 0;       // data symbols since Configure
  int64_t firstInInput = -1; // the first data symbol whose windows lie wholly in the input
  int64_t frequencyStepAt = -1;  // the first data symbol after the last frequency step
  // Symbols either side of a step that its levels are measured over.
  static constexpr int32_t kStepSpan = 16;
  // A rise of the mean power by this factor counts as the start of a signal.
  // Over noise alone the largest rise found over the ring stays below 1.12;
  // a signal at its 1 % CER point raises the power by about 1.3 (in any mode:
  // the S/N in the signal's own band is about -5 dB there).
  static constexpr double kStepRatio = 1.2;
  // The first output that holds no symbol from before the signal's start is
  // the one at x + depth + N; x is measured in data symbols to a quarter
  // symbol or so at a high S/N (the even and odd windows see the start half a
  // symbol apart); kFillMargin is what the estimate may be off towards the
  // text before a fill decision is shown.
  static constexpr double kFillMargin = 0.75;
  // When the power rises by less than kClearStep at the start (a weak signal,
  // the start placed to a symbol or so), the kFillDoubt symbols before the
  // end of the fill found are shown only where a decision's own S/N is
  // above kFillSnr, and so are the 0.6 kFillDoubt symbols after it: the fill's
  // decisions at the right alignment give 2 .. 4 (a random word of bits
  // against the code).
  static constexpr double kClearStep = 3.0;
  static constexpr double kFillDoubt = 1.25;
  static constexpr float kFillSnr = 4.5f;
  // At a clear start the estimate can still be a symbol late when the
  // demodulator's timing moves at the lock (the windows before it straddle
  // two symbols): the first kClearAfter symbols after the end of the fill
  // also need a decision S/N above kFillSnr.
  static constexpr double kClearAfter = 1.0;
  // A lock gained on the noise and held into the signal: while the lock has
  // shown nothing, a rise of the power by kLateStepRatio or more later than
  // N symbols after the lock also counts as the start when the power from
  // the lock (or the oldest symbol kept) up to it stayed as flat as noise
  // alone: every mean over four symbols within kFlatRatio of the level
  // before the rise. A lock gained on a signal that then faded mostly saw a
  // higher power; a long deep fade does look like noise, so the rise must be
  // one of a strong signal out of the noise (8: the 2000 Hz modes at +10 dB
  // rise about 16-fold, a fade's end in the weak signals where the sweeps'
  // runs lock late rises less).
  static constexpr double kLateStepRatio = 8.0;
  static constexpr double kFlatRatio = 1.5;

  // integration: N; depth: the interleave depth. Resets the history (the
  // rule stays). Returns 0, or -1 without storage.
  int Configure(int integration, int depth);
  void Release();

  // Once per data symbol, before Decide: the power of the symbol's windows
  // (RxClassicDemodulator::symbolPower) and whether they lie wholly in the
  // input (not in the zero history before the receiver's first sample);
  // lower, upper: the power of each half of the carrier band
  // (RxClassicDemodulator::halfPower; see halfBandStarts).
  void AddSymbol(double power, bool inInput, double lower = 0.0, double upper = 0.0);

  // A transmission in the receiver's own mode right after one in a mode of
  // half the bandwidth (1000 and 2000 Hz receivers; kLockedNowOrThen only).
  // The narrower signal fills the lower half of the band (every mode starts
  // at 500 Hz); the receiver locks on it and shows nothing, and when the
  // answer begins the band's power hardly rises (at one S/N both signals
  // bring the same power), so no start is found and the decisions on the
  // answer's random fill were shown: 10 - 14 characters before the header in
  // half of the pairs at +10 and +20 dB (1000L then 2000S, 1000S then 2000L,
  // 500S then 1000L). So while the lock has shown nothing, a rise of one
  // half's power by kLateStepRatio or more, from a level as flat as noise
  // (see kFlatRatio) over the kStepSpan symbols before it, while the whole
  // band's power rose by less than kClearStep, is the start of a signal: the
  // outputs up to its fill's end are not shown. (A fade does not do this: a
  // half band recovering eightfold within kStepSpan symbols from a flat level
  // with the other half steady; a start out of the noise raises the whole
  // band.)
  bool halfBandStarts = false;
  double halfBandFillEnd = -1.0;  // the fill's end of the last such start
  // The demodulator's frequency steps from the next data symbol on.
  void FrequencyStep() {
    frequencyStepAt = symbols;
    fillEnd = std::max(fillEnd, static_cast<double>(symbols) + FillSpan());
  }
  // The alias check moved the frequency onto another 1.28-bin alias from the
  // next data symbol on. At a clear start (a rise of kClearStep or more)
  // before the lock has shown anything (a lock on the wrong alias at the
  // start of a strong signal), a character decided on more than kAliasShare
  // of its symbols from before the move is not shown: those symbols were
  // demodulated at the wrong frequency, and such decisions stand well above
  // the noise (with fewer the decoder still decides right). Weak signals and
  // later moves leave the text as it was (there the decoder copies part of
  // it).
  static constexpr double kAliasShare = 0.2;
  void AliasMove();
  int64_t aliasMoveAt = -1;  // the first data symbol after such a move
  // The synchronizer took its lock afresh on a new signal (see
  // RxSynchronizer::followNewSignal). While the lock has shown nothing (it
  // was gained on the noise, or on the signal's first symbols at a wrong
  // estimate) the start is looked for again as at a fresh lock; once it
  // has shown text, the end of that text is found by its code-0 flush as
  // before (and its last characters, still coming out, keep their rules),
  // and the start after it is looked for from there.
  void NewSignal();
  bool shownThisLock = false;  // text shown since the lock was gained (not reset by an end)
  // Outputs before this data symbol are not shown (see FillEnd), nor those
  // within fillDoubt symbols of it whose own decision is weak.
  double fillEnd = -1.0;
  double fillDoubt = 0.0;
  bool fillPassed = false;  // the output has passed the fill of a start found
  bool shownSinceLock = false;  // a character was shown since the lock was gained
  double startRise = 0.0;       // the rise of the power at the start found last (0: none)
  int64_t lockedAt = -1;    // the data symbol at which the lock was last gained

  // Once per data symbol, for the character that comes out of it: locked,
  // snr (ReceivedSnr) as they stand now, and decidedSnr the S/N of the
  // character's own decision.
  // heldByDecoder: the lock stands only because the decoder's S/N holds it
  // (the synchronizer's quality would have dropped it); a character then
  // also needs its own decision's S/N above heldDecisionSnr.
  // code: the character decided (0 .. 127); alike: how many other
  // alignments decided it alike (see alikeRule).
  bool Decide(int locked, float snr, float decidedSnr, bool heldByDecoder = false, int code = -1, int alike = 0);
  float heldDecisionSnr = 4.0f;
  // The last Decide held its character back by one of the rules on what a
  // decision is (the fill, a frequency step, the first text, a steady
  // pattern, after idle characters), not for want of a lock or of the S/N,
  // nor for a weak decision while the decoder alone holds the lock (the
  // noise after a transmission; a recovery tells it from a weak signal by
  // the decisions around it).
  bool heldByRule = false;

  // The end of a transmission while the lock holds: the transmitter's last
  // interleave-depth symbols carry code 0, decided strongly at first and
  // ever weaker as fewer of their carriers were sent; then the decoder
  // decides on the tail, the gap and the next transmission's fill. After at
  // least kEndZeros strong code-0 decisions followed by a weak one, with the
  // power over two symbols since the signal's last windows fallen under
  // kEndLevel of copyLevel (towards the noise's, about a fifth of it at the
  // 1 % point: a gap between two transmissions; a fade leaves more), the
  // start of a signal is looked for again as after a fresh lock, among the
  // windows from N + kEndLookBack symbols before the first of those
  // decisions on (it came out when the signal's last windows were about N
  // symbols old), and until a start is found (for at most depth + 2N
  // symbols) only decisions above kFillSnr are shown; the rule through fades
  // starts again with the next text. (The idle code 0 a
  // transmitter sends while its operator pauses is followed by a strong
  // decision of the next character.)
  static constexpr int kEndZeros = 8;
  static constexpr double kEndLevel = 0.4;
  static constexpr int kEndLookBack = 8;
  static constexpr int32_t kGapSpan = 3;  // symbols the level before a start after an end is measured over
  int32_t zeroRun = 0;       // strong code-0 decisions in a row, while locked
  bool afterEnd = false;     // an end was decoded and no start found since
  int64_t searchFrom = -1;   // start candidates from this data symbol on

  // Through fades (kLockedNowOrThen only). In a fade the decoder's smoothed
  // S/N drops under the thresholds above (and the synchronizer's quality
  // under its hold level, so that the decoder holds the lock) while most
  // decisions are still right: the interleave spreads every character over
  // depth symbols, and a fade covers a few of them. So once the lock has
  // shown text, a character is shown while the lock holds whatever the
  // smoothed S/N, and with the lock held by the decoder its own decision
  // needs only kFadeDecisionSnr, as long as the signal is still there: the
  // power over the newest quarter of the character's symbols stays at
  // kFadeLevel or more of the power over all its symbols when text was last
  // shown by the rules above (copyLevel). Poor fading at the 1 % CER point
  // leaves that quarter 0.65 - 0.75 of the level in a transmission's deepest
  // fade and more in the others; where the signal ends (the end of a
  // transmission, or cut off) it falls to the noise's, about a fifth of the
  // signal's at the 1 % point and less above (the demodulated carriers stand
  // well above the noise in their bins), and the rules above decide alone.
  // (A level that falls for good, by more than kFadeLevel, leaves the rules
  // above alone too: copyLevel does not follow it down.)
  bool keepThroughFades = true;
  static constexpr double kFadeLevel = 0.8;
  static constexpr float kFadeDecisionSnr = 3.0f;
  bool copying = false;     // the lock that stands has shown text by the rules above
  double copyLevel = 0.0;   // the power over a character's symbols when it last did

  // The first text of a strong signal (kLockedNowOrThen only). A lock on a
  // signal that rose clearly out of the noise (a start's rise of kClearStep
  // or more: the signal stands several dB above the noise in the receiver's
  // band) decides the characters of a transmission in its own mode with a
  // decision S/N far above kFillSnr. A strong signal in another mode (the
  // other interleave depth at the same bandwidth) holds the lock too, while
  // its de-interleaved bits form no characters, until the transmitter's
  // code-0 flush: there more and more of the bits the decoder takes are
  // zeros, the smoothed S/N rises over the squelch on the decisions after a
  // character, and characters decided on the mix (decision S/N 2.5 - 4.5)
  // were shown. So until the lock has shown a character other than code 0
  // (which shows nothing and arms nothing: the idle code and the flush
  // decide it: shownSinceLock and copying count only other codes), a
  // character needs its own decision S/N above kFillSnr when the start found
  // was clear.
  bool firstTextRule = true;

  // After idle characters (kLockedNowOrThen only). The transmitter ends with
  // interleave-depth symbols of code 0, decided strongly at first and ever
  // weaker; what the decoder decides after them is the noise (a transmission
  // into noise: the lock outlasts the signal while the decoder's smoothed S/N
  // decays) or the next transmission's fill mixed with the last zeros (two
  // transmissions with no gap), each decision far weaker than the text's
  // while the smoothed S/N can stand well above the squelch. So after at
  // least kEndZeros strong code-0 decisions, until kTailResume characters
  // other than code 0 in a row are shown, a character needs its own decision
  // S/N at kTailShare of the text's level or above (textLevel: the mean of
  // the decision S/N of the characters shown by the rules above since the
  // lock, each counted up to kLevelCap) and above kFillSnr, and the power
  // of the newest quarter of its symbols must have kept kFadeLevel of the
  // level the text was copied at (see keepThroughFades; where the signal
  // has ended it falls towards the noise's); for at most depth + 2N symbols
  // (by then the next transmission's text has begun, and the level is the
  // first's, not its own). An operator's pause ends with the next characters
  // of the text, decided as strongly as the text before it. The level starts
  // afresh at a lock and at the end of a transmission found by the power.
  bool tailRule = true;
  static constexpr double kTailShare = 0.22;
  static constexpr double kLevelCap = 40.0;
  static constexpr int kTailResume = 2;
  double textLevel = 0.0;  // 0: no text shown since the lock
  int32_t textCount = 0;   // characters in textLevel (its weight grows to 1/8)
  bool afterZeros = false; // strong code-0 decisions ended and no character shown since
  int64_t afterZerosAt = -1;  // the data symbol at which they ended
  int32_t afterPassed = 0;    // characters other than code 0 shown in a row since

  // A signal in a mode of twice the bandwidth (kLockedNowOrThen only). Its
  // carriers fall on every other carrier position of the receiver, and its
  // code-0 flush makes every one of them a steady tone: the decoder sees one
  // steady pattern, alike after a shift of two carriers (and complemented
  // after a shift of one), decides it as one code with a decision S/N of 3 -
  // 10 and a smoothed S/N over the squelch, and ran 'AAAA...' 6 - 15 s after
  // the end of a strong transmission (the receiver's interleave and data lag
  // after the flush). Such a decision comes out alike (the same code or its
  // complement) at 9 - 16 of the other 16 alignments; a character of a text
  // in the receiver's own mode at up to 4, in any fading and at any S/N. So a
  // character decided alike at kAlikeAlignments or more other alignments is
  // not shown, unless its own decision S/N is kAlikeCleanSnr or more (code
  // 0, which shows nothing, keeps its verdict). (A text that repeats 'A',
  // 'B', 'C' or '@' for longer than an interleave is the one text decided
  // alike at most alignments: its codes are the patterns a shift leaves
  // alike. Its decisions are clean, 35 and more at 0 dB, and it is shown; a
  // run that long at a lower S/N may lose characters.)
  bool alikeRule = true;
  static constexpr int kAlikeAlignments = 6;
  static constexpr float kAlikeCleanSnr = 16.f;
  // Whether a decision is such a steady pattern (the rule's test).
  static bool SteadyPattern(int code, int alike, float decidedSnr) {
    return code != 0 && alike >= kAlikeAlignments && decidedSnr < kAlikeCleanSnr;
  }

  // The data symbol from which on the decoder's output holds no symbol from
  // before the latest signal start or frequency step within reach of the
  // newest symbol; -1 when there is none. The start is the latest rise of the
  // power by kStepRatio or more after the receiver's first full window (or
  // that window itself when there is no such rise and it is within reach).
  // doubt: set to how far before it the start's estimate leaves room for
  // doubt (see kFillDoubt).
  // rise: set to the rise of the power at the start found (0 when the start
  // is the receiver's first window or there is none).
  double FillEnd(double* doubt = nullptr, double* rise = nullptr) const;
  // The start of the signal found by the power (x above, fractional), or a
  // negative value when none.
  // contrast: set to the rise of the power at the start found.
  double SignalStart(double* contrast = nullptr) const;
  // The latest data symbol from `from` on where the power rises by
  // kStepRatio or more (the mean over kGapSpan symbols before against the
  // mean over up to kStepSpan after, the symbol itself left out: it may hold
  // half of each), or -1 when there is none.
  int64_t LatestRise(int64_t from) const;

 private:
  // A fresh lock or the end of a transmission: the start is looked for
  // again and the text's level starts afresh.
  void StartText();
  // A fresh lock: StartText, and no end or idle characters pending.
  void FreshLock();
  // The first output with no more than kAliasShare of its symbols from
  // before the alias move (-1 without one).
  double AliasMoveEnd() const;
  // Whether the power over [from, to) stayed within kFlatRatio of level.
  // ring: -1 the whole band's power, 0 or 1 a half's (here and in MeanPower).
  bool FlatBefore(int64_t from, int64_t to, double level, int ring = -1) const;
  // Whether a mean over two symbols in [from, to) fell under kEndLevel of copyLevel.
  bool PowerFell(int64_t from, int64_t to) const;
  double PowerAt(int64_t symbol) const { return powerRing[static_cast<int32_t>(symbol % powerRingLen)]; }
  double HalfAt(int half, int64_t symbol) const {
    return halfRing[2 * static_cast<int32_t>(symbol % powerRingLen) + half];
  }
  // The start of a signal in one half of the band (see halfBandStarts),
  // looked for at the symbol kStepSpan before the newest.
  void HalfBandStart();
  double MeanPower(int64_t from, int64_t to, int ring = -1) const;  // over [from, to)
  // From a start at data symbol x on, the outputs hold no symbol from before
  // it at x + FillSpan() (see FillEnd).
  double FillSpan() const { return depth_ + integration_ - kFillMargin; }
  int32_t depth_ = 0;
  int32_t integration_ = 0;
};
