// Early evidence of a signal's interleave depth, from the first symbols a
// locked receiver holds.
//
// The interleave delays the bit of carrier k by a constant number of symbols
// (depth - row[k]), so a character's 64 bits arrive over a whole depth. Well
// before every bit of a character is in, the carriers already received of it
// form part of its Walsh pattern under the right depth, and a mixture of
// several characters' bits under the other. Both depths are scored on the
// same soft values, each character from the bits already received of it, in
// one of two ways (Method):
//
// - kLikelihood (the default): the log-likelihood ratio of those bits being
//   part of one of the 128 codes against being random bits, with the soft
//   values modelled as a bit of amplitude A in Gaussian noise (the rows
//   rescaled to unit power per carrier position; an assumed S/N per bit,
//   kBitSnr = A^2 over the noise variance, sets the scale of the
//   log-likelihoods). Characters of as few as
//   kMinLikelihoodCarriers bits count. The evidence of a depth is the
//   largest sum of the characters' log-likelihood ratios, newest first, over
//   how far back the sum reaches (the start of the signal is not known) and
//   over the alignments tried: in natural units, so that noise and the other
//   depth stay below a few units while the right depth climbs by several a
//   symbol once characters hold about 16 of their bits.
// - kPeakScore: the partial Walsh decision over the bits already received
//   (at least kMinCarriers of them) gives a peak-to-rms ratio; over noise
//   (or bits that belong to different characters) that ratio has a known
//   spread, so the sum of the characters' standard scores (weighted by the
//   root of the carriers taken), newest first, grows like the square root of
//   the characters only under the right depth. The evidence is the largest
//   normalised sum, in standard deviations of noise.
//
// Decisions of the idle code 0 and a character equal to the one before are
// left out: a run of one code forms its pattern through any de-interleave.
//
// The symbols come from three places, oldest first: the receiver's
// de-interleave pipe (depth + 1 symbols), the symbol products its
// demodulator still holds back, and the symbols between its data windows and
// the newest input (its data windows lie N symbols behind the synchronizer),
// demodulated here with the receiver's timing, frequency and carrier powers.
// So the evidence covers the signal up to the newest complete symbol, about
// 1.5 N symbols more than the receiver's decoder has seen. The symbols
// demodulated here are kept from one taking to the next until the
// receiver's data windows reach them. For the likelihood the products held
// back and ahead are taken as they are (not divided by carrier powers that
// have not yet caught up with a signal just begun, and not clipped).
//
// Only two alignments are tried (kAlignmentsTried): where the carriers'
// smoothed powers (smoothed on over the symbols demodulated here, which see
// the signal first) put the 64 carriers, and the better of its neighbours.
#pragma once

#include <cstdint>

#include "mt63/mt63rx.h"
#include "mt63/rx_demod.h"

class InterleaveEvidence {
 public:
  static constexpr int kCarriers = 64;
  static constexpr int kAlignments = 17;
  static constexpr int kMinCarriers = 12;
  static constexpr int kAlignmentsTried = 2;
  static constexpr int kPositions = RxClassicDemodulator::kPositions;
  static constexpr int kMinLikelihoodCarriers = 8;
  static constexpr int kMaxRowsHeld = 160;
  // The S/N per bit (A^2 over the noise variance) the likelihood assumes:
  // about what the soft values of a signal 2 dB above the 1 % point show.
  static constexpr double kBitSnr = 1.0;

  // kOff: no evidence is computed (Evaluate gives 0 for both depths).
  enum class Method { kLikelihood, kPeakScore, kOff };
  // Takes effect from the next Evaluate (the tables a method needs are made
  // here or in Configure, outside the receive path).
  void SetMethod(Method method);
  Method GetMethod() const { return method_; }

  InterleaveEvidence() = default;
  InterleaveEvidence(const InterleaveEvidence&) = delete;
  InterleaveEvidence& operator=(const InterleaveEvidence&) = delete;
  ~InterleaveEvidence() { Release(); }

  // bandwidth: 500, 1000 or 2000; integration: the receivers' N. Returns 0,
  // or -1 for a bad parameter or missing storage.
  int Configure(int bandwidth, int integration);
  void Release();

  // Gathers the symbols held by rx (a receiver of the bandwidth configured
  // with this integration; the long-interleave one holds more), the newest
  // `span` of them, and computes the evidence of both depths. Allocates
  // nothing. False when rx does not fit.
  bool Evaluate(MT63rx& rx, int span = 1 << 30);

  // Of the last Evaluate: the evidence of the short (false) or long (true)
  // interleave (natural log-likelihood units, or standard deviations of
  // noise with kPeakScore), and its alignment.
  float Evidence(bool longInterleave) const { return evidence_[longInterleave ? 1 : 0]; }
  int Alignment(bool longInterleave) const { return alignment_[longInterleave ? 1 : 0]; }
  // Symbols gathered by the last Evaluate.
  int Symbols() const { return rows_; }

 private:
  void Depth(int longInterleave, const int* alignments);
  void PeakScore(int longInterleave, const int* alignments);
  void Likelihood(int longInterleave, const int* alignments);
  // Gathers into work (64 values, zero where nothing is held) the bits of
  // the character `lag` symbols behind the newest at alignment s; returns
  // how many.
  int Gather(int longInterleave, int s, int lag, float* work) const;
  // The rows for the likelihood: each group (the pipe's soft values, the
  // held and ahead products) rescaled to unit power per position.
  void Rescale();
  // Demodulates the symbols between the receiver's last data window and the
  // newest input that are not yet kept.
  void Ahead(MT63rx& rx);

  int integration_ = 0;
  // Rows of kPositions soft values, oldest first: pointers into the pipe,
  // held_ and ahead_.
  const float* row_[kMaxRowsHeld] = {};
  int rows_ = 0;
  float* held_ = nullptr;  // heldRows_ rows: the products the demodulator holds back
  int heldRows_ = 0;
  fcmpx* heldProducts_ = nullptr;   // heldRows_ rows: those products themselves
  fcmpx* aheadProducts_ = nullptr;  // aheadRows_ rows: the products ahead, as ahead_
  float* scaled_ = nullptr;         // kMaxRows rows: the rows rescaled
  int pipeTaken_ = 0, heldTaken_ = 0;  // rows of the last Evaluate from the pipe, from the held products
  Method method_ = Method::kLikelihood;
  // The symbols ahead of the data windows: a ring of aheadRows_ rows of
  // soft values with the stream position of each symbol's window.
  RxClassicDemodulator demod_;
  float* ahead_ = nullptr;
  int64_t* aheadPos_ = nullptr;
  int aheadRows_ = 0;
  int aheadFirst_ = 0;
  int aheadCount_ = 0;
  int64_t aheadNext_ = 0;  // stream position of the next window to demodulate
  int carrierRow_[2][kCarriers] = {};
  int byRow_[2][kCarriers] = {};            // carriers in the order of their rows
  int rowStart_[2][kCarriers + 1] = {};     // per row: its first entry in byRow_
  float evidence_[2] = {0.f, 0.f};
  int alignment_[2] = {0, 0};
  bool configured_ = false;
};
