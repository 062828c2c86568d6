#include "mt63/rx_squelch.h"

#include <algorithm>

int RxSquelch::Configure(int integration, int depth) {
  lockRingLen = 2 * integration - 1;
  powerRingLen = depth + integration + 2 * kStepSpan + 8;
  if (!lockRing.ResizeZeroed(lockRingLen) || !powerRing.ResizeZeroed(powerRingLen) ||
      !halfRing.ResizeZeroed(2 * powerRingLen)) {
    Release();
    return -1;
  }
  lockRingPos = 0;
  // From the start of the signal to the first character of the text: N
  // symbols of data lag, N/2 of the product delay, the interleave and the
  // decision delay; the lock comes after the start.
  startWindow = depth + 2 * integration;
  depth_ = depth;
  integration_ = integration;
  lockAge = kLockAgeLimit;
  lockedPrev = 0;
  symbols = 0;
  firstInInput = -1;
  frequencyStepAt = -1;
  aliasMoveAt = -1;
  fillEnd = -1.0;
  fillDoubt = 0.0;
  fillPassed = false;
  shownSinceLock = false;
  shownThisLock = false;
  startRise = 0.0;
  halfBandFillEnd = -1.0;
  zeroRun = 0;
  afterEnd = false;
  searchFrom = -1;
  lockedAt = -1;
  copying = false;
  copyLevel = 0.0;
  textLevel = 0.0;
  textCount = 0;
  afterZeros = false;
  afterZerosAt = -1;
  afterPassed = 0;
  return 0;
}

void RxSquelch::Release() {
  lockRing.Release();
  lockRingLen = 0;
  powerRing.Release();
  halfRing.Release();
  powerRingLen = 0;
}

void RxSquelch::AddSymbol(double power, bool inInput, double lower, double upper) {
  if (powerRingLen == 0) return;
  if (inInput && firstInInput < 0) firstInInput = symbols;
  const int32_t at = static_cast<int32_t>(symbols % powerRingLen);
  powerRing[at] = power;
  halfRing[2 * at] = lower;
  halfRing[2 * at + 1] = upper;
  ++symbols;
  if (halfBandStarts && rule == SquelchRule::kLockedNowOrThen) HalfBandStart();
}

void RxSquelch::HalfBandStart() {
  if (shownSinceLock || firstInInput < 0) return;
  const int64_t c = symbols - 1 - kStepSpan;
  if (c - 1 - kStepSpan < std::max(symbols - powerRingLen, firstInInput)) return;
  const double totalBefore = MeanPower(c - 1 - kStepSpan, c - 1);
  const double totalAfter = MeanPower(c + 1, c + 1 + kStepSpan);
  if (totalBefore <= 0.0 || totalAfter >= kClearStep * totalBefore) return;
  for (int h = 0; h < 2; ++h) {
    const double before = MeanPower(c - 1 - kStepSpan, c - 1, h);
    if (before <= 0.0 || MeanPower(c + 1, c + 1 + kStepSpan, h) < kLateStepRatio * before ||
        !FlatBefore(c - 1 - kStepSpan, c - 1, before, h)) {
      continue;
    }
    halfBandFillEnd = static_cast<double>(c) + 0.5 + FillSpan();
    fillEnd = std::max(fillEnd, halfBandFillEnd);
    startRise = std::max(startRise, kClearStep);
    return;
  }
}

double RxSquelch::MeanPower(int64_t from, int64_t to, int ring) const {
  double sum = 0.0;
  for (int64_t i = from; i < to; ++i) sum += ring < 0 ? PowerAt(i) : HalfAt(ring, i);
  return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

bool RxSquelch::PowerFell(int64_t from, int64_t to) const {
  from = std::max(from, std::max<int64_t>(symbols - powerRingLen, 0));
  if (copyLevel <= 0.0) return false;
  for (int64_t i = from; i + 2 <= to; ++i) {
    if (MeanPower(i, i + 2) < kEndLevel * copyLevel) return true;
  }
  return false;
}

bool RxSquelch::FlatBefore(int64_t from, int64_t to, double level, int ring) const {
  constexpr int kSpan = 4;
  for (int64_t i = from; i + kSpan <= to; ++i) {
    const double mean = MeanPower(i, i + kSpan, ring);
    if (mean > kFlatRatio * level || mean * kFlatRatio < level) return false;
  }
  return true;
}

int64_t RxSquelch::LatestRise(int64_t from) const {
  if (powerRingLen == 0 || firstInInput < 0) return -1;
  const int64_t newest = symbols - 1;
  const int64_t oldest = std::max(symbols - powerRingLen, firstInInput);
  for (int64_t c = newest - 2; c >= std::max(from, oldest + kGapSpan + 1); --c) {
    const double before = MeanPower(c - kGapSpan, c);
    const double after = MeanPower(c + 1, std::min(newest + 1, c + 1 + kStepSpan));
    if (before > 0.0 && after >= kStepRatio * before) return c;
  }
  return -1;
}

double RxSquelch::SignalStart(double* contrast) const {
  if (contrast != nullptr) *contrast = 0.0;
  if (powerRingLen == 0 || firstInInput < 0) return -1.0;
  const int64_t newest = symbols - 1;
  const int64_t oldest = std::max(symbols - powerRingLen, firstInInput);
  // A candidate start c is measured against the levels before and after it,
  // each over up to kStepSpan symbols, leaving out the window on either side
  // of c (at the start one of them may hold half the signal: the odd
  // carriers' window lies half a symbol after the even one's), so that the
  // few candidates around a sharp step all see the pure levels.
  constexpr int kMinBefore = 2, kMinAfter = 3;
  int64_t best = -1;
  double bestRatio = 0.0, bestBefore = 0.0;
  // The data windows lie N symbols behind the synchronizer, which locks
  // after about N symbols of a signal: a transmission's start lies before
  // the lock was gained + N (a rise later, such as the end of a fade, is not
  // it; N / 4 proved too tight).
  // A lock that has shown nothing may have been gained on the noise before
  // the signal: later candidates count too, with a clear rise.
  const int64_t latest = lockedAt >= 0 ? std::min(newest, lockedAt + integration_) : newest;
  const int64_t last = shownSinceLock ? latest : newest;
  for (int64_t c = std::max(oldest + kMinBefore + 1, searchFrom); c + 1 + kMinAfter <= newest + 1 && c <= last; ++c) {
    // After the end of a transmission the gap before the next may be a few
    // symbols only: its level is measured over those.
    const int64_t span = searchFrom >= 0 ? kGapSpan : kStepSpan;
    const double before = MeanPower(std::max(oldest, c - 1 - span), c - 1);
    const double after = MeanPower(c + 1, std::min(newest + 1, c + 1 + kStepSpan));
    // A silent stretch before the signal (a recording that starts with
    // digital silence) counts as the largest possible rise.
    const double ratio = before > 0.0 ? after / before : (after > 0.0 ? 1e30 : 0.0);
    if (c > latest && (ratio < kLateStepRatio || !FlatBefore(std::max(lockedAt, oldest), c - 1, before))) continue;
    // On equal ratios the later candidate.
    if (ratio >= bestRatio) {
      bestRatio = ratio;
      best = c;
      bestBefore = before;
    }
  }
  if (best < 0 || bestRatio < kStepRatio) {
    // No rise in reach: the signal (if any) was there from the receiver's
    // first full window on, when that is in reach.
    return firstInInput >= symbols - powerRingLen ? static_cast<double>(firstInInput) : -1.0;
  }
  // The start is where the power crosses half way from the level before to
  // the level just after the step (later windows can hold more of the signal
  // once the timing has settled), interpolated between windows; the half
  // symbol added is the offset of that crossing from the first window with
  // the whole signal (measured on clean signals: a window holding half the
  // signal, the even carriers' or the odd ones', lies at the crossing).
  const double early = MeanPower(best + 1, std::min(newest + 1, best + 5));
  const double mid = 0.5 * (bestBefore + early);
  if (contrast != nullptr) *contrast = bestBefore > 0.0 ? early / bestBefore : 1e30;
  double previous = PowerAt(best - 3);
  for (int64_t i = best - 2; i <= best + 3 && i <= newest; ++i) {
    const double now = PowerAt(i);
    if (now >= mid && previous < mid) {
      return static_cast<double>(i - 1) + (mid - previous) / (now - previous) + 0.5;
    }
    previous = now;
  }
  return static_cast<double>(best);
}

void RxSquelch::StartText() {
  lockAge = 0;
  fillPassed = false;
  shownSinceLock = false;
  textLevel = 0.0;
  textCount = 0;
}

double RxSquelch::AliasMoveEnd() const {
  return aliasMoveAt < 0 ? -1.0 : static_cast<double>(aliasMoveAt) + integration_ + depth_ * (1.0 - kAliasShare);
}

void RxSquelch::NewSignal() {
  if (shownThisLock) return;
  FreshLock();
  lockedAt = symbols - 1;
}

void RxSquelch::FreshLock() {
  StartText();
  shownThisLock = false;
  afterEnd = false;
  searchFrom = -1;
  afterZeros = false;
}

void RxSquelch::AliasMove() {
  if (shownSinceLock || startRise < kClearStep) return;
  aliasMoveAt = symbols;
  fillEnd = std::max(fillEnd, AliasMoveEnd());
}

double RxSquelch::FillEnd(double* doubt, double* rise) const {
  const double span = FillSpan();
  double end = -1.0, contrast = 0.0;
  const double start = SignalStart(&contrast);
  if (rise != nullptr) *rise = contrast;
  if (start >= 0.0) end = start + span;
  if (doubt != nullptr) *doubt = start >= 0.0 && contrast < kClearStep ? kFillDoubt : 0.0;
  if (frequencyStepAt >= 0) end = std::max(end, static_cast<double>(frequencyStepAt) + span);
  return std::max(end, AliasMoveEnd());
}

bool RxSquelch::Decide(int locked, float snr, float decidedSnr, bool heldByDecoder, int code, int alike) {
  // The output of this call belongs to the newest data symbol.
  const int64_t n = symbols - 1;
  // lockRing holds the lock flag of the last 2N - 1 data symbols; the oldest
  // entry is the flag from when the synchronizer looked at the symbols of the
  // character that comes out now.
  const uint8_t lockedThen = lockRing[lockRingPos];
  lockRing[lockRingPos] = static_cast<uint8_t>(locked);
  lockRingPos = (lockRingPos + 1) % lockRingLen;
  // A lock that starts with no lock in the last 2N - 1 symbols opens the
  // start window (see lockAge); a lock regained after a short drop keeps
  // the count of the lock before (a first lock on the noise just before the
  // signal, dropped and regained on it, is still at the start).
  if (locked && !lockedPrev) {
    int recent = 0;
    for (int i = 0; i < lockRingLen; ++i) recent += lockRing[i];
    if (recent <= 1) FreshLock();
    lockedAt = n;
  } else if (lockAge < kLockAgeLimit) {
    ++lockAge;
  }
  lockedPrev = locked;
  bool shown = locked == 1 && snr > 3.5f;
  if (rule == SquelchRule::kLockedNowOrThen && lockedThen && snr > 4.5f) shown = true;
  const bool byRule = shown;
  // Through fades: see keepThroughFades.
  if (!locked) copying = false;
  // The character's symbols are the data symbols [n - N - depth, n - N].
  const int64_t spanEnd = n - integration_ + 1;
  const bool spanInRing = spanEnd - depth_ >= std::max<int64_t>(symbols - powerRingLen, 0);
  const double newestQuarter = spanInRing ? MeanPower(spanEnd - std::max(1, depth_ / 4), spanEnd) : 0.0;
  const bool signalHolds = spanInRing && newestQuarter >= kFadeLevel * copyLevel;
  const bool fadeKeep =
      rule == SquelchRule::kLockedNowOrThen && keepThroughFades && copying && locked == 1 && signalHolds;
  if (fadeKeep) shown = true;
  const bool shownByLevel = shown;
  // The end of a transmission while the lock holds (see kEndZeros).
  if (locked && code == 0 && decidedSnr > kFillSnr) {
    ++zeroRun;
  } else {
    if (locked && zeroRun >= kEndZeros && decidedSnr <= kFillSnr && PowerFell(n - zeroRun - integration_ - kEndLookBack, spanEnd)) {
      searchFrom = n - zeroRun - integration_ - kEndLookBack;
      lockedAt = n;
      StartText();
      afterEnd = true;
      copying = false;
    }
    if (locked && zeroRun >= kEndZeros) {
      afterZeros = true;
      afterZerosAt = n;
      afterPassed = 0;
    }
    zeroRun = 0;
  }
  // The start of a transmission and the symbols after a frequency step:
  // nothing decided on symbols from before them. The start is looked for
  // while the lock is fresh, until the output has passed the end of the fill
  // of a start found; the end of the fill found last stands.
  if ((lockAge <= startWindow || !shownSinceLock) && !fillPassed) {
    double contrast = 0.0;
    fillEnd = FillEnd(&fillDoubt, &contrast);
    // A start found in one half of the band stands until the output passes
    // its fill (see halfBandStarts).
    if (halfBandFillEnd > static_cast<double>(n) && halfBandFillEnd > fillEnd) {
      fillEnd = halfBandFillEnd;
      fillDoubt = 0.0;
      contrast = std::max(contrast, kClearStep);
    }
    startRise = contrast;
    if (contrast > 0.0) afterEnd = false;
    if (contrast > 0.0 && static_cast<double>(n) >= fillEnd + fillDoubt) fillPassed = true;
  }
  // Near the end of the fill the estimate of the start may be a symbol off
  // (at a low S/N): there a character also needs its own decision to stand
  // above what the fill's decisions give.
  if (rule == SquelchRule::kLockedNowOrThen && shown && fillEnd >= 0.0) {
    const double at = static_cast<double>(n);
    const double after = fillDoubt > 0.0 ? 0.6 * fillDoubt : kClearAfter;
    if (at < fillEnd - fillDoubt) shown = false;
    else if (at < fillEnd + after && decidedSnr <= kFillSnr) shown = false;
  }
  // A lock kept by the decoder alone outlasts the signal by the decoder's
  // smoothing: the decisions on the noise after it are each weak.
  const bool weakWhileHeld = shown && heldByDecoder && decidedSnr <= (fadeKeep ? kFadeDecisionSnr : heldDecisionSnr);
  if (weakWhileHeld) shown = false;
  if (shown && afterEnd && lockAge <= startWindow && decidedSnr <= kFillSnr) shown = false;
  // The first text of a strong signal: see firstTextRule.
  const bool firstText = rule == SquelchRule::kLockedNowOrThen && firstTextRule;
  if (shown && firstText && !shownSinceLock && startRise >= kClearStep && decidedSnr <= kFillSnr) shown = false;
  // A steady pattern of a mode of twice the bandwidth: see alikeRule.
  if (shown && rule == SquelchRule::kLockedNowOrThen && alikeRule && SteadyPattern(code, alike, decidedSnr)) shown = false;
  // After idle characters: see tailRule.
  const bool tail = rule == SquelchRule::kLockedNowOrThen && tailRule;
  if (afterZeros && n - afterZerosAt > startWindow) afterZeros = false;
  if (shown && tail && afterZeros && code != 0 &&
      (!signalHolds || decidedSnr <= kFillSnr || decidedSnr < kTailShare * textLevel)) {
    shown = false;
  }
  if (afterZeros && code != 0) {
    afterPassed = shown ? afterPassed + 1 : 0;
    if (afterPassed >= kTailResume) afterZeros = false;
  }
  heldByRule = shownByLevel && !shown && !weakWhileHeld;
  // Code 0 shows nothing: under the first-text rule it arms nothing either.
  const bool text = !firstText || code != 0;
  if (shown && locked && text) shownSinceLock = shownThisLock = true;
  // The text shown by the rules alone (not through a fade) arms the rule
  // through fades and sets the level it compares with.
  const bool shownByRule = shown && byRule && (!heldByDecoder || decidedSnr > heldDecisionSnr);
  if (shownByRule && locked && text) {
    copying = true;
    if (code != 0) {
      // The text's level: a mean over the characters so far, then over about
      // the last eight.
      textCount = std::min(textCount + 1, 8);
      textLevel += (std::min<double>(decidedSnr, kLevelCap) - textLevel) / textCount;
    }
    if (spanInRing && signalHolds) copyLevel = MeanPower(spanEnd - depth_, spanEnd);
  }
  return shown;
}
