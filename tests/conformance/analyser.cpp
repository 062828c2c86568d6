#include "analyser.h"

#include <cmath>
#include <numbers>

namespace conformance {

const double kWindowCoefficients[12] = {0.248782749,   0.416434388,    0.210798979,   0.0459663119,
                                        0.0344826591,  0.0436773665,   0.0109545823,  -0.00458114978,
                                        -0.00512450384, -0.00109469461, 0.000100534166, -0.000407222506};

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kAudioRate = 8000.0;
}  // namespace

Analyser::Analyser(int bandwidth, bool longInterleave) : m(MakeMode(bandwidth, longInterleave)) {
  half = 256 * m.rate;
  window.resize(2 * half);
  for (int u = -half; u < half; ++u) {
    double w = 0.0;
    for (int k = 0; k < 12; ++k) w += kWindowCoefficients[k] * std::cos(2.0 * kPi * k * u / (2.0 * half));
    window[u + half] = w;
  }
  kernels.resize(kCarriers);
  for (int i = 0; i < kCarriers; ++i) {
    const double hz = m.CarrierHz(i);
    kernels[i].resize(2 * half);
    for (int u = -half; u < half; ++u) {
      kernels[i][u + half] = window[u + half] * std::polar(1.0, -2.0 * kPi * hz * u / kAudioRate);
    }
  }
}

long Analyser::BlockCentre(int k) const {
  return static_cast<long>(kHalf * k + kBlockLen / 2) * m.rate + m.taps / 2;
}

cdouble Analyser::Correlate(const std::vector<float>& x, long centre, double hz) const {
  cdouble acc = 0.0;
  for (int u = -half; u < half; ++u) {
    const long t = centre + u;
    if (t < 0 || t >= static_cast<long>(x.size())) continue;
    acc += static_cast<double>(x[t]) * window[u + half] * std::polar(1.0, -2.0 * kPi * hz * u / kAudioRate);
  }
  return acc;
}

cdouble Analyser::CorrelateCarrier(const std::vector<float>& x, long centre, int carrier) const {
  const std::vector<cdouble>& k = kernels[carrier];
  double re = 0.0, im = 0.0;
  for (int u = -half; u < half; ++u) {
    const long t = centre + u;
    if (t < 0 || t >= static_cast<long>(x.size())) continue;
    re += x[t] * k[u + half].real();
    im += x[t] * k[u + half].imag();
  }
  return {re, im};
}

Analysis Analyser::Analyse(const std::vector<float>& x, int symbols, int characters) const {
  Analysis a;
  a.symbols = symbols;
  a.corr.resize(symbols);
  a.bits.resize(symbols);
  for (int s = 0; s < symbols; ++s) {
    for (int i = 0; i < kCarriers; ++i) a.corr[s][i] = CorrelateCarrier(x, BlockCentre(2 * s + (i & 1)), i);
  }
  // A steady tone at bin b, correlated at the centre of a block, shows the
  // block's start phase plus b x 256 / 512 turns; carrier i starts from the
  // phase index i (i + 1) / 2 and each symbol adds the tone's advance over 200
  // samples, plus half a turn for a bit 0.
  double sumSq = 0.0;
  int count = 0;
  std::array<double, kCarriers> drift{};
  for (int i = 0; i < kCarriers; ++i) {
    const int bin = m.firstCarrierBin + 4 * i;
    const double centreTurn = kPi * bin;  // 2 pi b 256 / 512
    const double advance = 2.0 * kPi * bin * kSymbol / kBlockLen;
    double phase = 2.0 * kPi * (i * (i + 1) / 2 % 512) / 512.0;  // before symbol 0
    for (int s = 0; s < symbols; ++s) {
      // Decide the bit against the previous measurement (symbol 0: the
      // initial phase), then compare the measurement with the phase it implies.
      const cdouble expectKept = std::polar(1.0, phase + advance + centreTurn);
      const cdouble ref = s == 0 ? expectKept : a.corr[s - 1][i] * std::polar(1.0, advance);
      const double step = std::real(a.corr[s][i] * std::conj(ref));
      const int bit = step > 0 ? 1 : 0;
      a.bits[s][i] = static_cast<uint8_t>(bit);
      phase += advance + (bit ? 0.0 : kPi);
      const double err = std::arg(a.corr[s][i] * std::polar(1.0, -(phase + centreTurn)));
      a.maxPhaseError = std::max(a.maxPhaseError, std::abs(err));
      sumSq += err * err;
      ++count;
      if (s > 0) {
        const cdouble d = a.corr[s][i] * std::conj(ref) * (bit ? 1.0 : -1.0);
        drift[i] += std::arg(d);
      }
    }
  }
  a.rmsPhaseError = count > 0 ? std::sqrt(sumSq / count) : 0.0;
  const double symbolSeconds = m.AudioPerSymbol() / kAudioRate;
  for (int i = 0; i < kCarriers; ++i) {
    a.freqErrorHz[i] = symbols > 1 ? drift[i] / (symbols - 1) / (2.0 * kPi * symbolSeconds) : 0.0;
  }
  // Interleave: carrier i sends the bit of the character of symbol t at
  // symbol t + (depth - h[i]) mod depth.
  for (int t = 0; t < characters; ++t) {
    uint64_t word = 0;
    bool complete = true;
    for (int i = 0; i < kCarriers; ++i) {
      const int late = m.rows[i] == 0 ? 0 : m.depth - m.rows[i];
      if (t + late >= symbols) {
        complete = false;
        break;
      }
      if (a.bits[t + late][i]) word |= uint64_t{1} << i;
    }
    if (!complete) break;
    const CodeMatch c = NearestCode(word);
    a.maxDistance = std::max(a.maxDistance, c.distance);
    a.text += static_cast<char>(c.code);
  }
  return a;
}

double Analyser::SymbolEnergy(const std::vector<float>& x, int parity, int offset, int first, int last,
                              int carrierStep) const {
  double sum = 0.0;
  int n = 0;
  for (int i = parity; i < kCarriers; i += 2 * carrierStep) {
    for (int s = first; s < last; ++s) {
      sum += std::norm(CorrelateCarrier(x, BlockCentre(2 * s) + static_cast<long>(offset) * m.rate, i));
      ++n;
    }
  }
  return n > 0 ? sum / n : 0.0;
}

double Analyser::BandGain(double hz) const {
  // g[k] = I[k] - j Q[k]; G(f) = sum over k of g[k] e^(-j 2 pi f k / 8000).
  cdouble g = 0.0;
  for (int k = 0; k < m.taps; ++k) {
    g += cdouble(m.shapeI[k], -m.shapeQ[k]) * std::polar(1.0, -2.0 * kPi * hz * k / kAudioRate);
  }
  return std::abs(g) / (m.rate / std::sqrt(2.0));
}

double Analyser::WindowOverlap(int lag) const {
  const int shift = lag * m.rate;
  double sum = 0.0;
  for (int u = -half; u < half; ++u) {
    const int v = u - shift;
    if (v < -half || v >= half) continue;
    sum += window[u + half] * window[v + half];
  }
  return sum;
}

}  // namespace conformance
