// The station squelch: which decoded characters the receive window shows.
#pragma once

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
  // character's own symbols, with ReceivedSnr() > 4.5. In the first
  // interleaveDepth + 2N symbols of a fresh lock on a strong signal,
  // nothing is shown until a decision's own S/N passes 8 (the decisions on
  // the transmitter's initial fill are hidden; the text follows).
  kLockedNowOrThen,
};

class RxSquelch {
 public:
  SquelchRule rule = SquelchRule::kLockedNowOrThen;
  StageArray<uint8_t> lockRing;  // lock flag at each of the last 2N - 1 data symbols
  int32_t lockRingLen = 0;       // 2N - 1
  int32_t lockRingPos = 0;
  // Data symbols since the lock was gained after at least 2N - 1 symbols
  // without it (kept counting after the lock falls, up to kLockAgeLimit).
  // For the first startWindow symbols on a strong signal characters are
  // shown only from the first whose own decision's S/N is above kTextSnr.
  static constexpr int32_t kLockAgeLimit = 1 << 20;
  int32_t lockAge = kLockAgeLimit;
  int32_t lockedPrev = 0;
  int32_t startWindow = 0;  // interleaveDepth + 2N
  static constexpr float kTextSnr = 8.f;

  // integration: N; depth: the interleave depth. Resets the history (the
  // rule stays). Returns 0, or -1 without storage.
  int Configure(int integration, int depth);
  void Release();

  // Once per data symbol, for the character that comes out of it: locked,
  // quality (SyncQuality before the 1.0 cap), snr (ReceivedSnr) as they stand
  // now, and decidedSnr the S/N of the character's own decision.
  // heldByDecoder: the lock stands only because the decoder's S/N holds it
  // (the synchronizer's quality would have dropped it); a character then
  // also needs its own decision's S/N above heldDecisionSnr.
  bool Decide(int locked, float quality, float snr, float decidedSnr, bool heldByDecoder = false);
  float heldDecisionSnr = 4.0f;
};
