#include "mt63/mode_detector.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kPiece = 128;  // samples per receiver call, the station's block
// Room in `output` for the characters of one call before it must grow: a
// block of 2 s at 20 characters per second, plus the characters released at
// a detection.
constexpr int kOutputRoom = 128;
// The interleave evidence is taken about five times a second while a
// bandwidth's receiver is locked and nothing is named: every symbol at
// 500 Hz, every second at 1000 Hz, every fourth at 2000 Hz; and for the first
// kEvidenceSymbols symbols of the lock.
constexpr int kEvidenceEvery[3] = {1, 2, 4};
constexpr int kEvidenceSymbols = 2 * 64;

}  // namespace

int ModeDetector::Configure(uint32_t modeMask, int integration) {
  Release();
  modeMask &= kAllModes;
  if (modeMask == 0 || integration < 2) return -1;
  mask_ = modeMask;
  integration_ = integration;
  configured_ = meter_.Configure() == 0 && piece_.Reserve(kPiece) == 0 && output.Reserve(kOutputRoom) == 0;
  for (int b = 0; b < kModes / 2 && configured_; ++b) {
    if (Listens(2 * b)) configured_ = evidence_[b].Configure(Mode(2 * b).bandwidth, integration) == 0;
    evidence_[b].SetMethod(evidenceMethod_);
  }
  if (Restart() != 0) {
    Release();
    return -1;
  }
  return 0;
}

int ModeDetector::Restart() {
  if (mask_ == 0) return -1;
  bool ok = configured_;
  for (int m = 0; m < kModes && ok; ++m) {
    if (!Listens(m)) continue;
    // The detector's receivers bring at most one character per piece, each
    // with its own decision (see AfterPiece): none recovers held-back ones,
    // nor decodes its kept input again for alias trials (six of them would
    // at once).
    MT63rxOptions options = rx_[m].Options();
    options.recoverHeldBack = false;
    options.aliasTrials = false;
    rx_[m].SetOptions(options);
    ok = rx_[m].Configure(Mode(m).bandwidth, Mode(m).InterleaveFlag(), integration_, nullptr) == 0;
  }
  if (!ok) {
    configured_ = false;
    return -1;
  }
  meter_.Reset();
  for (Track& t : track_) t = Track{};
  followed_ = -1;
  named_ = -1;
  namedAt_ = -1;
  nameFromEvidence_ = false;
  earlyNames_ = correctedNames_ = 0;
  for (int32_t& pos : evidencePipePos_) pos = -1;
  for (int& n : lockedSymbols_) n = 0;
  detected_ = -1;
  detectedAt_ = -1;
  samples_ = 0;
  output.count = 0;
  return 0;
}

void ModeDetector::SetEvidenceMethod(InterleaveEvidence::Method method) {
  evidenceMethod_ = method;
  for (InterleaveEvidence& e : evidence_) e.SetMethod(method);
}

void ModeDetector::Release() {
  for (MT63rx& rx : rx_) rx.ReleaseAll();
  for (InterleaveEvidence& e : evidence_) e.Release();
  piece_.Release();
  output.Release();
  mask_ = 0;
  followed_ = -1;
  named_ = -1;
  configured_ = false;
}

bool ModeDetector::Append(char ch) {
  if (output.count >= output.capacity && output.Reserve(output.capacity * 2) < 0) return false;
  output.items[output.count++] = ch;
  return true;
}

void ModeDetector::AfterPiece(int mode) {
  MT63rx& rx = rx_[mode];
  Track& t = track_[mode];
  for (int i = 0; i < rx.output.count; ++i) {
    const char ch = rx.output.items[i];
    const bool shown = rx.CharacterShown(i);
    // A steady pattern of another mode (see RxSquelch::alikeRule) passes
    // nothing, nor does a character decided as weakly as noise decides (see
    // kRunDecisionSnr). (The detector's pieces bring at most one character
    // each, so the receiver's last decision is this character's.)
    const RxDecision& d = rx.Decision();
    const bool pass = rx.IsSynchronized() && rx.ReceivedSnr() > kSquelch && (ch == 0 || d.decidedSnr > kRunDecisionSnr) &&
                      !RxSquelch::SteadyPattern(static_cast<unsigned char>(ch), d.alike, d.decidedSnr);
    t.unlocked = rx.IsSynchronized() ? 0 : t.unlocked + 1;
    // The idle code 0 at the end of every transmission comes out of a
    // de-interleaver of either depth, and so does a character repeated: they
    // do not add to the run, and a followed receiver that brings nothing
    // else (its transmission over, the lock held on by the signal of a
    // station answering in another mode) fails the rule.
    if (!pass) {
      t.run = 0;
      ++t.failing;
      ++t.weak;
    } else if (ch != 0 && ch != t.last) {
      ++t.run;
      t.failing = t.weak = 0;
    } else {
      ++t.failing;
    }
    if (ch != 0) t.last = ch;
    // What the receiver showed since it last was out of lock for long is
    // what it would have shown on its own.
    if (t.unlocked >= ReleaseSymbols()) t.pendingCount = 0;
    if (followed_ == mode) {
      if (shown) Append(ch);
    } else if (shown) {
      // Keep the latest characters of the run.
      constexpr int kKeep = static_cast<int>(sizeof t.pending);
      if (t.pendingCount == kKeep) {
        std::memmove(t.pending, t.pending + 1, kKeep - 1);
        --t.pendingCount;
      }
      t.pending[t.pendingCount++] = ch;
    }
  }
}

void ModeDetector::Name(int mode) {
  // Its receiver is locked now: the name lasts until it has been out of lock
  // for long.
  track_[mode].unlocked = 0;
  named_ = mode;
  nameFromEvidence_ = true;
  detected_ = mode;
  namedAt_ = samples_;
  ++earlyNames_;
}

int ModeDetector::EarlyName(int b, float* strength) {
  const int longMode = 2 * b + 1, shortMode = 2 * b;
  // The long-interleave receiver's pipe holds more of the signal.
  if (!Listens(longMode) || evidenceMethod_ == InterleaveEvidence::Method::kOff) return -1;
  MT63rx& rx = rx_[longMode];
  // Once per symbol, while locked.
  if (rx.Decoder().pipePos == evidencePipePos_[b]) return -1;
  evidencePipePos_[b] = rx.Decoder().pipePos;
  if (!rx.IsSynchronized()) {
    lockedSymbols_[b] = 0;
    return -1;
  }
  // What came since the lock and the 2N symbols before it (a lock takes
  // about N), so that what the receiver heard before the signal costs
  // nothing; taken every few symbols, and for no longer than the text rule
  // needs to follow a signal its receiver copies.
  const int since = lockedSymbols_[b]++;
  if (since % kEvidenceEvery[b] != 0 || since > kEvidenceSymbols) return -1;
  if (!evidence_[b].Evaluate(rx, since + 2 * integration_)) return -1;
  const float shortEvidence = evidence_[b].Evidence(false);
  const float longEvidence = evidence_[b].Evidence(true);
  // Whether the evidence a of one depth names it against the other's, o.
  auto names = [this](float a, float o) {
    if (evidenceMethod_ == InterleaveEvidence::Method::kPeakScore) return a >= kNameEvidence && o < kNameEvidence;
    return a >= kNameLikelihood && a - o >= kLikelihoodMargin;
  };
  if (names(longEvidence, shortEvidence) && Runs(longMode) && rx_[longMode].IsSynchronized()) {
    *strength = longEvidence;
    return longMode;
  }
  if (names(shortEvidence, longEvidence) && Runs(shortMode) && rx_[shortMode].IsSynchronized()) {
    *strength = shortEvidence;
    return shortMode;
  }
  return -1;
}

void ModeDetector::Follow(int mode) {
  // A name from the evidence that the text rule does not bear out.
  if (nameFromEvidence_ && named_ >= 0 && named_ != mode) ++correctedNames_;
  if (named_ < 0) namedAt_ = samples_;
  named_ = mode;
  nameFromEvidence_ = false;
  followed_ = mode;
  detected_ = mode;
  detectedAt_ = samples_;
  Track& t = track_[mode];
  for (int i = 0; i < t.pendingCount; ++i) Append(t.pending[i]);
  t.pendingCount = 0;
}

int ModeDetector::ProcessAudio(const float_buff& input) {
  output.count = 0;
  if (!configured_) return -1;
  for (int pos = 0; pos < input.count; pos += kPiece) {
    const int n = input.count - pos < kPiece ? input.count - pos : kPiece;
    std::memcpy(piece_.items, input.items + pos, static_cast<size_t>(n) * sizeof(float));
    piece_.count = n;
    uint32_t locks = 0;
    for (int m = 0; m < kModes; ++m) {
      if (!Listens(m)) continue;
      rx_[m].ProcessAudio(piece_);
      AfterPiece(m);
      if (rx_[m].IsSynchronized()) locks |= 1u << m;
    }
    meter_.Feed(piece_.items, n, locks);
    samples_ += n;

    // Let go of a receiver whose transmission is over, and of its name.
    if (followed_ >= 0 && track_[followed_].unlocked >= ReleaseSymbols()) followed_ = named_ = -1;
    if (named_ >= 0 && followed_ < 0 && track_[named_].unlocked >= ReleaseSymbols()) named_ = -1;
    // Name the mode heard from the interleave evidence.
    if (followed_ < 0 && named_ < 0) {
      int best = -1;
      float strongest = 0.f;
      for (int b = 0; b < kModes / 2; ++b) {
        float strength = 0.f;
        const int m = EarlyName(b, &strength);
        if (m >= 0 && strength > strongest) {
          best = m;
          strongest = strength;
        }
      }
      if (best >= 0) Name(best);
    }
    // While searching, the first to qualify; while following a receiver whose
    // characters fail the rule, one that has passed it for twice as long.
    // A followed receiver that still passes the rule on idle code (an
    // operator's pause, the end of its transmission) gives way only to one
    // whose S/N shows a signal of its own (see kIdleChallengeSnr). A
    // challenger's newest character must have brought new text.
    const int need = followed_ < 0 ? kQualifyChars : 2 * kQualifyChars;
    if (followed_ >= 0 && track_[followed_].failing < kQualifyChars) continue;
    const float floor = followed_ >= 0 && track_[followed_].weak == 0 ? kIdleChallengeSnr : 0.f;
    int best = -1;
    for (int m = 0; m < kModes; ++m) {
      if (!Runs(m) || m == followed_ || track_[m].run < need) continue;
      if (followed_ >= 0 && (track_[m].failing > 0 || rx_[m].ReceivedSnr() < floor)) continue;
      // Of the two depths at one bandwidth (both lock on the same signal),
      // only the one whose characters stand out more.
      const int sibling = m ^ 1;
      if (rx_[sibling].ReceivedSnr() >= rx_[m].ReceivedSnr()) continue;
      if (best < 0 || rx_[m].ReceivedSnr() > rx_[best].ReceivedSnr()) best = m;
    }
    if (best >= 0) Follow(best);
  }
  return 0;
}

double ModeDetector::SnrDb3000(int mode) const {
  if (!Runs(mode)) return std::numeric_limits<double>::quiet_NaN();
  return meter_.SnrDb(mode, Mode(mode).bandwidth, rx_[mode].FrequencyOffsetHz());
}
