// The decision-directed decoder: the de-interleave pipe kept as complex
// values, and per alignment and carrier a phase reference built from the
// symbols of characters already decided, against which the current symbol is
// measured instead of against the previous symbol alone.
//
// The interleave delays each carrier by a constant number of symbols, so when
// a character is decided, the earlier symbols of every carrier hold
// characters that are already decided. With b the decided bit of a carrier
// (from the decided code, re-encoded) and y its complex value, the reference
// follows Ref <- y + beta x b x Ref, beta = 1 - 1/M for a memory of M
// symbols, and the soft value is (1 - beta) x Re(y x conj(Ref)), which is the
// plain differential for M = 1. Memories 2, 4 and 8 run side by side, each
// with its own decisions over every alignment; the classic decoder (memory 1)
// runs beside them, and per character the (memory, alignment) with the best
// smoothed Walsh S/N gives the character (the decoder's own rule for
// alignments), so a fast-fading channel that spoils the long memories falls
// back on the short ones. Carriers whose interleave row is 0 read, at a
// decision, a bit of another character; they keep the plain metric.
//
// The character is decided again when it leaves the decision ring, N/2 - 1
// symbols later: by then the characters after it have been decided too, so
// every carrier's bit of it can be measured against both sides (see
// Redecide). The demodulator's complex values share one scale over all
// carriers, so the products weigh each carrier by its own strength.
//
// A decided bit enters the references as its expectation (softFeedback):
// the Walsh correlations of the decision give each code a probability (its
// correlation times the peak over the noise power, the log-likelihood for
// Gaussian noise), and a carrier's bit is the sum over the likeliest codes
// of probability times that code's bit. A clear decision gives +-1 as
// before; an unsure one, whose runner-up disagrees on half the carriers,
// gives those carriers a small weight, so that a wrong decision does not
// turn its neighbours' references round (the neighbours' decisions then
// rest on the symbols next to their own). Expected bits enter the memory-2
// path's reference and, in the decision again at both sides, the bits of
// the later characters (decided once); the final decisions' bits stay hard.
#pragma once

#include <cstdint>

#include "dsp/cmpx.h"
#include "mt63/stage_array.h"

class MT63decoder;

class RxDeepDecoder {
 public:
  static constexpr int kCarriers = 64;
  static constexpr int kMargin = 8;
  static constexpr int kShifts = 2 * kMargin + 1;        // 17 alignments
  static constexpr int kWidth = kCarriers + 2 * kMargin;  // 80 positions
  static constexpr int kMemories = 3;                     // memories 2, 4, 8
  static constexpr int kMemory[kMemories] = {2, 4, 8};

  // The chosen character and its figures after Choose (as MT63decoder's).
  char decidedChar = 0;
  float snrEstimate = 0.f;
  int32_t carrierShift = 0;
  float decidedSnr = 0.f;
  int32_t chosenMemory = 1;  // 1 (the classic decoder), 2, 4 or 8
  // The span of the decision again at both sides that gave the character
  // (1, 2, 4 or 8 symbols each side; 0: the path's first decision stood).
  int32_t chosenSpan = 1;

  RxDeepDecoder() = default;
  RxDeepDecoder(const RxDeepDecoder&) = delete;
  RxDeepDecoder& operator=(const RxDeepDecoder&) = delete;

  // depth: interleave depth (32 or 64); steps: 64 interleave steps;
  // integration: N, at least 2. Resets all history. Returns 0, or -1
  // (everything released).
  int Configure(int depth, const int* steps, int integration);
  void Release();
  bool Configured() const { return !pipe_.empty(); }

  // The frequency the decisions show, in bins on the scale of the
  // demodulator's offset, modulo 2.56 bins (the frequency that turns a
  // carrier by a whole turn per symbol), and blind to 1.28-bin aliases (a
  // wrong alias decides the complementary codes, whose bits turn it back).
  // From the products of every carrier's two neighbouring values with the
  // decided bits of the chosen alignment taken out and the demodulator's
  // correction put back, smoothed over 2N symbols.
  double frequencyBins = 0.0;
  wide_cmpx frequencyStage1 = {0.0, 0.0}, frequencyStage2 = {0.0, 0.0};
  int32_t frequencySymbols = 0;  // symbols measured since the last ResetFrequency
  // Whether frequencyBins has settled: 2N symbols measured.
  bool FrequencySettled() const { return frequencySymbols >= kFrequencyPeriods * integration_; }
  // Starts the frequency measure afresh (after the demodulator's frequency
  // moved by a step, which turns every product).
  void ResetFrequency() {
    frequencyStage1 = frequencyStage2 = {0.0, 0.0};
    frequencySymbols = 0;
  }

  // One symbol: y the demodulator's 80 complex values, plain its 80 soft
  // values (for the carriers of row 0), rotation the demodulator's
  // complexRotation. Call after the classic decoder's DecodeSymbol of the
  // same symbol, then Choose.
  //
  // The decision-directed paths run only at the alignments the signal can be
  // at: the kActiveShifts best of the classic decoder's (by its smoothed
  // S/N) and the one chosen last; a path that stops runs afresh when it
  // returns (its S/N and references from zero).
  void DecodeSymbol(const fcmpx* y, const float* plain, wide_cmpx rotation, const MT63decoder& classic);
  static constexpr int kActiveShifts = 3;
  // Picks, for the character that comes out now, the best of the classic
  // decoder's alignments and this decoder's (memory, alignment) pairs, and
  // decides it again at both sides (Redecide).
  void Choose(const MT63decoder& classic);

  // The decision again at both sides. On every carrier the symbols next to
  // the character's own carry the characters next to it (the interleave
  // delays a carrier by a constant), the earlier ones decided for good, the
  // N/2 - 1 later ones decided once by the chosen path. With b the decided
  // (expected) bits, the carrier's value before the character's bit is estimated from
  // the L symbols before it (turned onto each other by their bits) and the
  // value after the bit from its own symbol and the L - 1 after it; the soft
  // value is the real part of the one times the conjugate of the other over
  // L x L (the plain differential for L = 1). Both sides of a symbol see
  // the channel as it is then, where the references of the paths lag behind
  // it on a fading channel. Spans L = 1, 2, 4 and 8 run side by side; the one
  // with the best smoothed Walsh S/N gives the character, unless the path's
  // first decision of it has the higher S/N of its own.
  // The demodulator's offset moved by an odd number of 1.28-bin aliases
  // (RxClassicDemodulator::FollowStep): the complex values of the block b
  // back from the newest are negated when b + parity is odd (parity: the
  // demodulator's complexParity(), its delay's share of the count), the
  // plain soft values and the blocks' rotations negated, every reference
  // turned with the block it last took, every pending and past decision
  // made its complementary code.
  void FlipAlias(int parity);

  // The blocks of the pipe, and one of them replaced by values demodulated
  // again (back: blocks before the newest, 0 the newest): y and plain as for
  // DecodeSymbol, rotation the residual rotation they carry.
  int PipeBlocks() const { return pipeLength_ / kWidth; }
  void ReplaceBlock(int back, const fcmpx* y, const float* plain, wide_cmpx rotation);
  // A block's complex values turned by `turn`, its residual rotation made
  // `rotation`.
  void TurnBlock(int back, wide_cmpx turn, wide_cmpx rotation);
  const fcmpx* Block(int back) const {
    const int blocks = pipeLength_ / kWidth;
    const int newest = (pipePos_ + pipeLength_ - kWidth) % pipeLength_;
    return pipe_.data() + (newest - back * kWidth + blocks * kWidth) % pipeLength_;
  }
  // After blocks were replaced: every running path's references built again
  // from the pipe as it now stands, with the decisions the path made over
  // the last N/2 symbols (the values a reference took before carry another
  // timing's phases).
  void RebuildReferences();

  static constexpr int kSpans = 4;
  static constexpr int kSpan[kSpans] = {1, 2, 4, 8};
  static constexpr int kMaxSpan = 8;

  // How a decided character's bits turn the references: hard (+-1, the bits
  // of the decided code) or soft (each bit's expectation over the codes the
  // Walsh correlations leave likely, so an unsure decision turns the
  // references of its neighbours less). Takes effect at once.
  bool softFeedback = true;
  // The likeliest codes of one decision and their probabilities (over all
  // 128 codes).
  static constexpr int kSoftCodes = 3;
  // The paths whose references take expected bits: memory 2. With expected
  // bits the memories 4 and 8 lost in slow fading (Watterson good, 0.1 Hz:
  // a fade outlasts the interleave, decisions in it are unsure but mostly
  // right, and the expected bits cut the long references short).
  static constexpr int kSoftReferenceMemory = 2;
  struct SoftCode {
    uint8_t code[kSoftCodes];
    float p[kSoftCodes];
  };

 private:
  static constexpr int kFrequencyPeriods = 2;  // smoothing of the frequency measure, x N
  int32_t integration_ = 0;
  int32_t depth_ = 0;
  int32_t pipeLength_ = 0;  // (depth + 2 + N/2 + kMaxSpan) x kWidth
  int32_t pipePos_ = 0;
  int32_t decisionDepth_ = 0;  // N / 2
  int32_t decisionPos_ = 0;    // start of the ring row written next (x kShifts)
  float w1_ = 0.f, w2_ = 0.f, w5_ = 0.f;
  int32_t carrierDelay_[kCarriers] = {};  // de-interleave delay, in values
  bool plainCarrier_[kCarriers] = {};     // interleave row 0
  // Index in pipe_ of carrier k of alignment s for the block stored at
  // `stored` (the newest block).
  int Index(int stored, int s, int k) const;
  // The frequency measure of the decision just made at alignment s by
  // `code`.
  void MeasureFrequency(int s, int code);
  // The decision again of the character output now at alignment s, whose
  // later characters come from `memory` (-1: the classic decoder); replaces
  // decidedChar and decidedSnr (the S/N estimate stays the paths').
  void Redecide(int s, int memory, const MT63decoder& classic);

  // The posterior of a decision from its Walsh correlations (before
  // DecideWalsh clears the peak), and the expected bits it gives.
  SoftCode Posterior(const float* corr) const;
  void SoftBits(const SoftCode& sc, float* bits) const;
  void HardBits(int code, float* bits) const;

  StageArray<fcmpx> pipe_;                // complex values
  StageArray<wide_cmpx> unrotate_;        // per pipe block: the conjugate of its rotation
  StageArray<float> plainPipe_;           // plain soft values
  StageArray<fcmpx> reference_;           // kMemories x kShifts x kCarriers
  StageArray<double> snrStage1_, snrStage2_;  // kMemories x kShifts
  StageArray<char> decisionRing_;             // kMemories x decisionDepth x kShifts
  StageArray<SoftCode> softRing_;             // the posterior of each decision, ring as decisionRing_
  StageArray<float> decisionSnr_;
  StageArray<int8_t> codeBits_;               // 128 x kCarriers: the bits of each code, +-1
  // Each path's smoothed S/N when it made each decision (ring as
  // decisionRing_), and the classic decoder's, for the choice of memory.
  StageArray<float> decisionSmoothed_;
  StageArray<float> classicSmoothed_;
  float work_[kCarriers] = {};
  float pastBits_[kMaxSpan][kCarriers] = {};   // the bits of the characters output last, newest first
  float laterBits_[kMaxSpan][kCarriers] = {};  // work: the later characters' bits
  double spanStage1_[kSpans] = {}, spanStage2_[kSpans] = {};
  float spanWork_[kSpans][kCarriers] = {};
  bool active_[kShifts] = {};
  fcmpx current_[kCarriers] = {};
};
