// An analyser of MT63 audio that knows only what the signal is said to be:
// 64 carriers at 500 + i x spacing Hz, phase-continuous for a bit 1 and
// reversed for a bit 0, one symbol every 200 internal samples, the odd
// carriers half a symbol after the even ones, each half-symbol block shaped by
// the symbol window and delayed by the band filter's centre tap. It measures
// each carrier by direct correlation of the 8000 Hz real audio with a windowed
// complex exponential at the carrier's frequency, centred on the block.
#pragma once

#include <array>
#include <complex>
#include <string>
#include <vector>

#include "reference.h"

namespace conformance {

using cdouble = std::complex<double>;

struct Analysis {
  int symbols = 0;
  // corr[s][i]: carrier i correlated at the centre of its block of symbol s.
  std::vector<std::array<cdouble, kCarriers>> corr;
  // bits[s][i]: the carrier's bit at symbol s (1 = phase kept).
  std::vector<std::array<uint8_t, kCarriers>> bits;
  // Largest deviation (radians) of a carrier's measured phase from the phase
  // the decided bits and the initial phases give.
  double maxPhaseError = 0.0;
  double rmsPhaseError = 0.0;
  // Per carrier: frequency error (Hz) from the mean drift of the
  // differential phase.
  std::array<double, kCarriers> freqErrorHz{};
  // Text after undoing the interleave and the Walsh code, one character per
  // symbol whose every carrier bit has been sent; and the largest Hamming
  // distance of a decision.
  std::string text;
  int maxDistance = 0;
};

class Analyser {
 public:
  Analyser(int bandwidth, bool longInterleave);

  const RefMode& mode() const { return m; }

  // Audio sample at the centre of half-symbol block k (k = 2 s + parity).
  long BlockCentre(int k) const;

  // Correlation of x with the window times e^(-j 2 pi hz u / 8000), centred
  // on audio sample `centre` (samples outside x count as 0).
  cdouble Correlate(const std::vector<float>& x, long centre, double hz) const;
  // The same with the carrier's precomputed kernel.
  cdouble CorrelateCarrier(const std::vector<float>& x, long centre, int carrier) const;

  // Measures `symbols` symbols from the start of x and decodes the first
  // `characters` of them.
  Analysis Analyse(const std::vector<float>& x, int symbols, int characters) const;

  // Mean |correlation|^2 of the carriers of one parity with their blocks
  // assumed to start `offset` internal samples after the even blocks' nominal
  // start, over symbols first .. last - 1 and every `carrierStep`-th carrier of
  // the parity. With random bits a block's energy is largest where the block
  // really is: elsewhere the window mixes neighbouring symbols, and a
  // reversal between them cancels.
  double SymbolEnergy(const std::vector<float>& x, int parity, int offset, int first, int last,
                      int carrierStep) const;

  // |response| of the band filter at hz, relative to its in-band gain R / sqrt 2.
  double BandGain(double hz) const;

  // Sum over u of window(u) window(u - lag R): overlap of two blocks lag
  // internal samples apart, in audio samples.
  double WindowOverlap(int lag) const;

 private:
  RefMode m;
  int half = 0;                 // 256 R: half the window in audio samples
  std::vector<double> window;   // 512 R samples, u = -half .. half - 1
  std::vector<std::vector<cdouble>> kernels;  // per carrier
};

// Symbol-window coefficients a0 .. a11.
extern const double kWindowCoefficients[12];

}  // namespace conformance
