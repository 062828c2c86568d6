#include "mt63/rx_squelch.h"

int RxSquelch::Configure(int integration, int depth) {
  lockRingLen = 2 * integration - 1;
  if (!lockRing.ResizeZeroed(lockRingLen)) {
    Release();
    return -1;
  }
  lockRingPos = 0;
  // From the start of the signal to the first character of the text: N
  // symbols of data lag, N/2 of the product delay, the interleave and the
  // decision delay; the lock comes after the start.
  startWindow = depth + 2 * integration;
  lockAge = kLockAgeLimit;
  lockedPrev = 0;
  return 0;
}

void RxSquelch::Release() {
  lockRing.Release();
  lockRingLen = 0;
}

bool RxSquelch::Decide(int locked, float quality, float snr, float decidedSnr, bool heldByDecoder) {
  // lockRing holds the lock flag of the last 2N - 1 data symbols; the oldest
  // entry is the flag from when the synchronizer looked at the symbols of the
  // character that comes out now.
  const uint8_t lockedThen = lockRing[lockRingPos];
  lockRing[lockRingPos] = static_cast<uint8_t>(locked);
  lockRingPos = (lockRingPos + 1) % lockRingLen;
  // A lock that starts with no lock in the last 2N - 1 symbols opens the
  // start window (see lockAge); a lock regained after a short drop does not.
  if (locked && !lockedPrev) {
    int recent = 0;
    for (int i = 0; i < lockRingLen; ++i) recent += lockRing[i];
    lockAge = recent > 1 ? kLockAgeLimit : 0;
  } else if (lockAge < kLockAgeLimit) {
    ++lockAge;
  }
  lockedPrev = locked;
  bool shown = locked == 1 && snr > 3.5f;
  if (rule == SquelchRule::kLockedNowOrThen && lockedThen && snr > 4.5f) shown = true;
  // Start of a transmission: until the first character of the text comes out,
  // the decoder decides on the transmitter's random initial fill, while the
  // S/N estimate (which runs decisionDepth - 1 symbols ahead of the decision)
  // already passes. On a strong signal (sync quality above 0.5) the real
  // characters' own decisions stand far above 8 and the fill's below 6;
  // near the sensitivity limit the quality stays well under 0.5, so nothing
  // changes there.
  //
  // Nothing is shown there until a decision stands clear of what the fill
  // gives (above kTextSnr): the text has begun, and the window closes.
  if (rule == SquelchRule::kLockedNowOrThen && shown && lockAge <= startWindow && quality > 0.5f) {
    if (decidedSnr > kTextSnr) {
      lockAge = kLockAgeLimit;
    } else {
      shown = false;
    }
  }
  // A lock kept by the decoder alone outlasts the signal by the decoder's
  // smoothing: the decisions on the noise after it are each weak.
  if (shown && heldByDecoder && decidedSnr <= heldDecisionSnr) shown = false;
  return shown;
}
