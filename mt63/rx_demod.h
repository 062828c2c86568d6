// The receiver's data demodulator: two FFTs per symbol (the even carriers'
// window and, half a symbol later, the odd carriers'), the frequency offset
// removed, the symbol-to-symbol product of every carrier position normalized
// by its smoothed power into a soft value for the decoder.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/cmpx.h"
#include "dsp/fft.h"
#include "mt63/stage_array.h"

class RxClassicDemodulator {
 public:
  static constexpr int32_t kMargin = 8;               // carrier positions beyond each side
  static constexpr int32_t kPositions = 64 + 2 * 8;   // 80 demodulated positions
  int32_t integration = 0;   // N
  int32_t dataFirstBin = 0;  // bin of position 0: firstCarrierBin - 32
  StageArray<fcmpx> prevSymbol;      // the FFT value of each position one symbol ago
  StageArray<fcmpx> symbolProduct;   // this symbol's product, then the delayed one
  int32_t productRows = 0;           // N / 2
  int32_t productRowPos = 0;
  StageArray<fcmpx> productHistory;  // productRows rows of kPositions values
  StageArray<double> carrierPowerStage1, carrierPowerStage2;
  float dataW1 = 0.f, dataW2 = 0.f, dataW5 = 0.f;
  StageArray<float> softValues;      // kPositions values in -1 .. 1 for the decoder
  // The soft value of each position's product: its real part over the
  // carrier's smoothed power, within -1 .. +1 (0 where the power is 0).
  static void SoftValues(const fcmpx* product, const double* power, float* out);
  // Half-symbol correlation of the data windows: the sum over all positions
  // of X_odd x conj(X_even), with the phase a tone at the position's bin (plus
  // the removed offset) gains over 100 samples taken out, normalized by the
  // power. Both windows see mostly the same symbol of each carrier, so the
  // data do not cancel it, and its angle turns with the residual frequency
  // error, with the error's sign and without the 1.28-bin ambiguity of the
  // symbol-to-symbol measures.
  fcmpx halfLagNow = {0.f, 0.f};
  // The power of this symbol's windows: the sum over the positions of the
  // squared FFT values (no smoothing), leaving out the kPowerTrim strongest.
  // It steps up where a signal begins.
  double symbolPower = 0.0;
  static constexpr int32_t kPowerTrim = 8;
  // The same for each half of the carrier band (positions 8 .. 39 and
  // 40 .. 71), leaving out the kPowerTrim / 2 strongest of each.
  double halfPower[2] = {0.0, 0.0};
  // The data windows' timing error from the values half a symbol between
  // two symbols of each position: the even window holds the odd carriers
  // between their symbols, the odd window the even ones. Where a carrier
  // changes phase, that value leans towards the later symbol when the
  // windows are late (Gardner's detector): the sum over the signal's 64
  // carriers of Re{mid x conj(next - previous)}, the three values turned to
  // one time, over their power. Positive: the windows late. timingErrorValid is false
  // for the first symbol and where the offset or the windows' distance
  // moved between the two symbols.
  float timingError = 0.f;
  bool timingErrorValid = false;
  // The decoder's alignment (carriers) the signal's carriers are taken at
  // for timingError; set before Demodulate.
  int timingShift = 0;

  // Complex output, for the decision-directed decoder (only when configured
  // with keepComplex): every position's FFT value with the phase a steady
  // tone at its bin gains from symbol to symbol taken out (so that
  // complexValues(t) x conj(complexValues(t - 1)) is this symbol's product),
  // delayed like the products by N/2 symbols and divided by the square root
  // of the smoothed power averaged over all positions. The scale is common to
  // every position, so a carrier keeps its own strength: a product of its
  // values weighs it by its power over the (white) noise, and one in a fade
  // counts less (the classic soft values, each divided by its own carrier's
  // power, lift a faded carrier's noise to the level of the others).
  bool keepComplex = false;
  StageArray<wide_cmpx> carrierPhase;   // per position: the steady tone's phase, a unit phasor
  StageArray<fcmpx> symbolHistory;      // productRows rows of kPositions values
  StageArray<fcmpx> complexValues;      // kPositions values
  // The residual rotation (cos, sin of the frequency correction between two
  // data windows) of the symbol complexValues come from: the product of two
  // neighbours of complexValues, times its conjugate, turns with the whole
  // frequency offset instead of the residual one.
  StageArray<wide_cmpx> rotationHistory;  // productRows entries
  wide_cmpx complexRotation = {1.0, 0.0};
  int32_t symbolsSinceRenormalize = 0;

  RxClassicDemodulator() = default;
  RxClassicDemodulator(const RxClassicDemodulator&) = delete;
  RxClassicDemodulator& operator=(const RxClassicDemodulator&) = delete;

  // firstCarrierBin: 256, 128 or 64; integration: N, at least 2;
  // keepComplex: also give complexValues. Resets all history. Returns 0, or
  // -1 (everything released).
  int Configure(int firstCarrierBin, int integration, bool keepComplex = false);
  void Release();

  // even, odd: 512 samples each; freqOfs: offset to remove in bins; timeDist:
  // complex samples since the previous data window; aliasStep: the
  // synchronizer may have moved the offset onto another 1.28-bin alias since
  // the previous call (see followSteps). Fills softValues and halfLagNow.
  void Demodulate(const fcmpx* even, const fcmpx* odd, float freqOfs, int timeDist, bool aliasStep = false);
  // The synchronizer's frequency moved by 4 x `positions` bins: what the
  // smoothed powers held at position j + positions is now at position j.
  // (The positions beyond the edge keep the edge's value.)
  void MovePositions(int positions);

  // A step of the removed offset between two data symbols (the alias check's
  // 1.28-bin move, the acquisition moving onto another alias): the values
  // already computed are re-expressed as if demodulated at the new offset, so
  // that the decoders need not wait a whole interleave for them to pass.
  // Every FFT value's phase moves by -pi x step (the symbol window is centred
  // at sample 256); a step of an odd number of 1.28 bins (half a turn per
  // symbol) also negates every product and turns the complex values of
  // every other symbol by half a turn, when the synchronizer says the step
  // may be a change of alias (its 1.28-bin steps while locked are otherwise
  // the decisions' frequency measure folded across the edge between two
  // aliases, not a move of the signal). Then aliasFlipped is true until the
  // next Demodulate, and the decoders must turn their pipes too
  // (MT63decoder::FlipSign, RxDeepDecoder::FlipAlias with complexParity).
  bool followSteps = true;
  bool aliasFlipped = false;
  int complexParity() const { return productRows & 1; }

  // Demodulating the symbols already taken again, at one offset and with
  // the data windows 200 samples apart (what the newest timing and frequency
  // say they were), so that the decoders' pipes can hold values of one
  // estimate after the estimate moved. BeginRefill(freqOfs, symbols), then
  // RefillSymbol for each of the `symbols` data windows, oldest first, the
  // last the newest window demodulated: each gives every position's product
  // with the symbol before (rotated as the delay rows hold it; meaningless
  // for the first) and its complex value (unscaled, as the delay rows hold
  // it; keepComplex only). Nothing of the demodulator's state changes until
  // CommitRefillRow puts one of the newest productRows symbols (back: 0 the
  // newest) into the delay rows. RefillPipeValues turns an older symbol's
  // values into what Demodulate gave the decoders when it left the delay
  // (soft values over today's powers, complex values at today's scale);
  // RefillRotation is the residual rotation all of them carry.
  void BeginRefill(float freqOfs, int symbols);
  void RefillSymbol(const fcmpx* even, const fcmpx* odd, fcmpx* product, fcmpx* complex);
  void CommitRefillRow(int back, const fcmpx* product, const fcmpx* complex);
  void RefillPipeValues(const fcmpx* product, const fcmpx* complex, float* soft, fcmpx* scaled) const;
  wide_cmpx RefillRotation() const { return refillRotation_; }
  // The delay row of the symbol `back` before the newest turned: its complex
  // values by `turn`, its products by turn x conj(turnBefore) (the symbol
  // before it turned by turnBefore), its residual rotation made `rotation`.
  void TurnDelayRow(int back, wide_cmpx turn, wide_cmpx turnBefore, wide_cmpx rotation);
  // The scale of the complex values given to the decoders now.
  double ComplexScale() const { return meanPower_ > 0.0 ? 1.0 / std::sqrt(meanPower_) : 0.0; }

 private:
  // The phase a steady tone at `bin` gains over timeDist samples.
  wide_cmpx ToneAdvance(int timeDist, int bin) const;
  // The phase the removed offset adds to a tone over `samples` samples.
  static wide_cmpx OffsetTurn(int samples, float freqOfs);
  // Offset steps (bins) and windows' distances (samples off 200) across
  // which timingError is still measured.
  static constexpr float kComparableStep = 0.05f;
  static constexpr int kTimingDistSlack = 50;
  void DelayComplex(const fcmpx* A, const fcmpx* B, int timeDist, double cRe, double cIm);

  void FollowStep(float step, int timeDist, bool aliasStep);
  // The two data windows mixed down by freqOfs, windowed and transformed into
  // spectrumA_ and spectrumB_ (only the positions' bins, dataFirstBin + 4j).
  void Transform(const fcmpx* even, const fcmpx* odd, float freqOfs);
  float refillFreq_ = 0.f;
  int refillLeft_ = 0;                     // symbols still to come
  bool refillStarted_ = false;
  StageArray<wide_cmpx> refillPhase_;      // the steady tone's phase of the symbol refilled last
  StageArray<fcmpx> refillPrev_;           // that symbol's FFT values
  wide_cmpx refillRotation_ = {1.0, 0.0};  // the residual rotation over 200 samples
  float lastFreqOfs_ = 0.f;
  bool haveLastFreq_ = false;
  double meanPower_ = 0.0;  // carrierPowerStage2 averaged over the positions (keepComplex)
  const float* windowShape_ = nullptr;
  r2FFT fft_;
  StageArray<fcmpx> spectrumA_, spectrumB_;  // the even and the odd window
  // The previous even and odd windows' values at every position, for
  // timingError.
  StageArray<fcmpx> prevA_, prevB_;
  // timingError from this symbol's windows and the previous symbol's.
  void TimingError(const fcmpx* A, const fcmpx* B, float freqOfs, int timeDist, bool comparable);
};
