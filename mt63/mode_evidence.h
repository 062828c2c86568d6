// Early evidence of a signal's interleave depth, from the first symbols a
// locked receiver holds.
//
// The interleave delays the bit of carrier k by a constant number of symbols
// (depth - row[k]), so a character's 64 bits arrive over a whole depth. Well
// before every bit of a character is in, the carriers already received of it
// form part of its Walsh pattern under the right depth, and a mixture of
// several characters' bits under the other. For each depth, each alignment
// tried and each character, the partial Walsh decision over the bits
// already received (at least kMinCarriers of them) gives a peak-to-rms
// ratio; over noise (or bits that belong to different characters) that
// ratio has a known spread, so the sum of the characters' standard scores
// (weighted by the root of the carriers taken), newest first, grows like the
// square root of the characters only under the right depth. The evidence of
// a depth is the largest such normalised sum over the alignments and over
// how far back the sum reaches (the start of the signal is not known).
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
// receiver's data windows reach them.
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
  // interleave, in standard deviations of noise, and its alignment.
  float Evidence(bool longInterleave) const { return evidence_[longInterleave ? 1 : 0]; }
  int Alignment(bool longInterleave) const { return alignment_[longInterleave ? 1 : 0]; }
  // Symbols gathered by the last Evaluate.
  int Symbols() const { return rows_; }

 private:
  void Depth(int longInterleave, const int* alignments);
  // Demodulates the symbols between the receiver's last data window and the
  // newest input that are not yet kept.
  void Ahead(MT63rx& rx);

  int integration_ = 0;
  // Rows of kPositions soft values, oldest first: pointers into the pipe,
  // held_ and ahead_.
  const float* row_[160] = {};
  int rows_ = 0;
  float* held_ = nullptr;  // heldRows_ rows: the products the demodulator holds back
  int heldRows_ = 0;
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
