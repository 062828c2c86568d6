// Automatic mode detection: the six MT63 receivers (500, 1000 and 2000 Hz,
// short and long interleave) side by side on the same audio.
//
// A receiver qualifies when it produces kQualifyChars characters in a row
// while locked with the decoder's S/N above the station's squelch (3.5), each
// decided more strongly than noise decides (kRunDecisionSnr); a
// character equal to the one before does not count (the idle code 0 that
// ends every transmission comes out of a de-interleaver of either depth),
// and the receiver of the other depth at the same bandwidth must show a
// lower S/N at that moment. The
// first to qualify is followed: its characters, as its own squelch shows
// them, become the detector's output, starting with the (up to 32) it showed
// before, so the text is what that receiver alone would have shown. Noise alone qualifies nothing
// (the lock and the decoder's S/N must agree over several characters), and a
// signal in one mode does not qualify the others: the receivers of the other
// interleave depth lock on it too, but their de-interleaved bits do not form
// characters, and those of the other bandwidths see another symbol rate.
//
// The followed receiver is let go when it has been out of lock for 2N + 8
// symbols (by then its squelch can show nothing more of the transmission),
// or at once when another receiver has passed the rule for 2 x kQualifyChars
// characters, the newest of them new text, while the followed one's last
// kQualifyChars failed it or brought nothing but the idle code and repeats
// (the other station changed its mode, or a station answered at once in
// another mode: its signal holds the followed receiver's lock); over idle
// code and repeats that pass the rule only a receiver with an S/N of
// kIdleChallengeSnr takes over. The mode last followed stays as the
// detected mode until another one is.
//
// The mode is named before that, soon after the synchronizer's lock: while a
// bandwidth's receivers are locked and nothing is named, the interleave
// evidence (see InterleaveEvidence) of both depths is taken about five times
// a second, and a depth is named (Named()) whose log-likelihood evidence
// reaches kNameLikelihood and exceeds the other depth's by kLikelihoodMargin
// (with the peak-score evidence, SetEvidenceMethod: the depth whose evidence
// reaches kNameEvidence while the other's stays below it). A name says which mode is heard; it shows no
// text (the text still comes from the followed receiver alone). The name
// goes when its receiver has been out of lock for 2N + 8 symbols, and gives
// way at once to the mode the text rule follows, if that is another one.
//
// The S/N in 3000 Hz of the followed signal comes from one SnrMeter fed with
// the locks of all six receivers.
#pragma once

#include <cstdint>

#include "dsp/buffers.h"
#include "mt63/mode_evidence.h"
#include "mt63/modem_mode.h"
#include "mt63/mt63rx.h"
#include "mt63/snr_meter.h"

class ModeDetector {
 public:
  // Modes are numbered as in ModemMode::All(): 500S, 500L, 1000S, 1000L,
  // 2000S, 2000L.
  static constexpr int kModes = 6;
  static constexpr int kQualifyChars = 4;
  static constexpr float kSquelch = 3.5f;
  // While the followed receiver brings idle code (or repeats) passing the
  // rule, a receiver that would take over needs this S/N. An operator's
  // pause in a narrow mode is a steady tone on every carrier, and the
  // receiver of twice the bandwidth, half of whose carriers coincide with
  // them, decides junk from it that passes the rule with an S/N of 4 - 5
  // (the decisions alike in their low bits, the other half's noise deciding
  // the rest); a station answering in another mode reaches 10 within a
  // tenth of a second of its first text at +10 dB. Once the followed
  // receiver fails the rule itself, kSquelch is enough.
  static constexpr float kIdleChallengeSnr = 8.0f;
  // A character other than code 0 passes the rule only with its own decision
  // S/N above this: a decision on noise or on the transmitter's random fill
  // gives 1 - 3.4. After a 2000S answer to a 1000L transmission had ended,
  // a 500S receiver, its lock held and its smoothed S/N at 3.5 - 3.7 on what
  // remained of both, passed the rule on "{j>" (2.6 - 4.9) and was followed:
  // the station would have answered in 500S. Costs the text rule 0.15 - 0.6 s
  // (median) at 2 dB above the 1 % point; names are unchanged.
  static constexpr float kRunDecisionSnr = 3.0f;
  // Interleave evidence (standard deviations of noise) that names a mode:
  // noise alone stayed below 5.2 (140 minutes through all six receivers), another
  // mode's evidence below 7.1 on every signal measured before the name.
  static constexpr float kNameEvidence = 9.0f;
  // Log-likelihood evidence that names a mode, and by how much it must
  // exceed the other depth's: noise alone stayed below 6 (30 minutes through
  // all six receivers), another mode's evidence below 7 on every signal
  // measured before the name (960 transmissions).
  static constexpr float kNameLikelihood = 9.0f;
  static constexpr float kLikelihoodMargin = 9.0f;
  static constexpr uint32_t kAllModes = (1u << kModes) - 1;
  static ModemMode Mode(int m) { return ModemMode::All()[static_cast<size_t>(m)]; }
  static int IndexOf(const ModemMode& mode) { return 2 * mode.Index() + mode.InterleaveFlag(); }

  // Characters of the followed receiver shown in the last ProcessAudio, in
  // order (the squelch applied; codes 0 .. 127).
  char_buff output;

  ModeDetector() = default;
  ModeDetector(const ModeDetector&) = delete;
  ModeDetector& operator=(const ModeDetector&) = delete;

  // modeMask: bit m set for every mode m that runs, that is may be named and
  // followed (kAllModes for automatic reception and for the station's hint);
  // integration: the receivers' N (16). Resets everything. Returns 0,
  // or -1 for an empty mask, a bad integration or missing storage.
  int Configure(uint32_t modeMask, int integration);
  // Every receiver starts its search afresh and everything detected is
  // forgotten, as after Configure, keeping the storage (the station does
  // this at every start of reception). Returns 0, or -1 when not
  // configured or a receiver cannot be set up (the detector is then
  // unusable until the next Configure).
  int Restart();
  // How the interleave evidence is scored (InterleaveEvidence::Method; the
  // log-likelihood by default; kOff: the text rule alone names the mode, as
  // it follows it). Kept over Configure and Restart.
  void SetEvidenceMethod(InterleaveEvidence::Method method);
  InterleaveEvidence::Method EvidenceMethod() const { return evidenceMethod_; }

  // input: samples at 8000 Hz, any scale, any length (walked through in
  // pieces of 128 samples, the station's block). Allocates nothing unless
  // the block is long enough to decode more characters than `output` holds.
  // Returns 0, or -1 when not configured.
  int ProcessAudio(const float_buff& input);

  // The mode followed now, or -1 while searching.
  int Followed() const { return followed_; }
  // The mode heard now: the followed one, else the one named from the
  // interleave evidence; -1 while searching.
  int Named() const { return followed_ >= 0 ? followed_ : named_; }
  // The mode named or followed last (it stays after the signal ends), or -1.
  int Detected() const { return detected_; }
  // Audio samples fed when the followed mode was chosen (-1 before any).
  int64_t DetectedAtSample() const { return detectedAt_; }
  // Audio samples fed when the mode heard was first named since it was
  // searching (-1 before any).
  int64_t NamedAtSample() const { return namedAt_; }
  // Names given from the evidence since Configure or Restart, and how many
  // of them the text rule later replaced by another mode.
  int EarlyNames() const { return earlyNames_; }
  int CorrectedNames() const { return correctedNames_; }
  // The evidence of bandwidth index b (0: 500, 1: 1000, 2: 2000) as last
  // taken.
  const InterleaveEvidence& Evidence(int b) const { return evidence_[b]; }
  int64_t SamplesFed() const { return samples_; }
  // Whether mode m runs.
  bool Runs(int mode) const { return mode >= 0 && mode < kModes && ((mask_ >> mode) & 1u); }
  // Whether the receiver of mode m hears the audio: those of the modes that
  // run and of the other depth at their bandwidths (a signal's own depth is
  // told from the other by comparing the two).
  bool Listens(int mode) const { return Runs(mode) || Runs(mode ^ 1); }
  // The receiver of mode m (configured only when it listens).
  const MT63rx& Receiver(int mode) const { return rx_[mode]; }
  MT63rx& Receiver(int mode) { return rx_[mode]; }
  // S/N in 3000 Hz (dB) of the signal of mode m while it has been locked;
  // NaN when not yet measurable (see SnrMeter::SnrDb).
  double SnrDb3000(int mode) const;

  void Release();

 private:
  void AfterPiece(int mode);
  // Takes the evidence of bandwidth b after a new symbol; returns the mode
  // it names (or -1) and its evidence in *strength.
  int EarlyName(int b, float* strength);
  void Name(int mode);
  int ReleaseSymbols() const { return 2 * integration_ + 8; }
  void Follow(int mode);
  bool Append(char ch);

  struct Track {
    int run = 0;              // different characters in a row that pass the rule
    int failing = 0;          // characters in a row that fail it or bring no new text
    int weak = 0;             // of those, the ones that fail it
    char last = 0;            // the last character decoded
    int unlocked = 0;         // characters in a row out of lock
    char pending[32] = {};    // the latest characters shown while not followed
    int pendingCount = 0;
  };

  MT63rx rx_[kModes];
  Track track_[kModes];
  SnrMeter meter_;
  float_buff piece_;
  uint32_t mask_ = 0;
  int integration_ = 16;
  InterleaveEvidence::Method evidenceMethod_ = InterleaveEvidence::Method::kLikelihood;
  InterleaveEvidence evidence_[kModes / 2];
  int32_t evidencePipePos_[kModes / 2] = {-1, -1, -1};
  int lockedSymbols_[kModes / 2] = {};  // symbols the evidence's receiver has been locked
  int followed_ = -1;
  int named_ = -1;
  bool nameFromEvidence_ = false;  // named_ came from the evidence, not yet followed
  int64_t namedAt_ = -1;
  int earlyNames_ = 0;
  int correctedNames_ = 0;
  int detected_ = -1;
  int64_t detectedAt_ = -1;
  int64_t samples_ = 0;
  bool configured_ = false;
};
