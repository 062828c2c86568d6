/*
 * Builds MT63 audio straight from the definition of the signal, with whole-number phases in 512ths
 * of a turn. SendCharacter and SendJam turn each carrier's phase and queue two half-symbol blocks;
 * no samples exist until Render sums the blocks at the internal rate and interpolates them through
 * the band filter. The fill has to be set before the first character, and FlushTail comes after
 * the last symbol. MakeMode and the code functions also serve the analyser.
 */
#include "reference.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "mt63/tables.h"

namespace conformance {

// The first bin halves with the rate so that the lowest carrier stays at 500 Hz: 256 x 8000 / (8 x
// 512) = 128 x 8000 / (4 x 512) = 500.
RefMode MakeMode(int bandwidth, bool longInterleave) {
  RefMode m;
  m.bandwidth = bandwidth;
  switch (bandwidth) {
    case 500:
      m.rate = 8;
      m.firstCarrierBin = 256;
      m.taps = 128;
      m.shapeI = BandShape500I();
      m.shapeQ = BandShape500Q();
      break;
    case 1000:
      m.rate = 4;
      m.firstCarrierBin = 128;
      m.taps = 64;
      m.shapeI = BandShape1000I();
      m.shapeQ = BandShape1000Q();
      break;
    case 2000:
      m.rate = 2;
      m.firstCarrierBin = 64;
      m.taps = 64;
      m.shapeI = BandShape2000I();
      m.shapeQ = BandShape2000Q();
      break;
    default:
      throw std::invalid_argument("bandwidth");
  }
  m.depth = longInterleave ? 64 : 32;
  // Step tables by their closed forms; rows by the running sum modulo depth.
  int h = 0;
  for (int i = 0; i < kCarriers; ++i) {
    m.steps[i] = longInterleave ? (i + 1) % 64 : 4 + i % 4;
    // Stored before the step is added, so carrier 0 has row 0 and no delay; the short rows run 0,
    // 4, 9, 15, 22, 26 and wrap at 32.
    m.rows[i] = h;
    h = (h + m.steps[i]) % m.depth;
  }
  m.cwBin = (m.firstCarrierBin - 8) & 511;
  return m;
}

int CodeBit(int code, int i) {
  const int k = code & 63;
  const int negative = code >= 64 ? 1 : 0;
  // The parity of the bits set in k but clear in i gives a Walsh function, and codes from 64 up
  // are its complement. Code 0 is all zeros, code 64 all ones, and code 1 has ones at even i.
  return negative ^ (std::popcount(static_cast<unsigned>(k & ~i & 63)) & 1);
}

uint64_t CodePattern(int code) {
  uint64_t p = 0;
  for (int i = 0; i < kCarriers; ++i) {
    if (CodeBit(code, i)) p |= uint64_t{1} << i;
  }
  return p;
}

// Tries every code. The starting distance 65 exceeds the possible 64, so some code is always
// taken, and a tie keeps the lowest. Distinct patterns differ in at least 32 bits, so up to 15
// wrong bits still give the right code.
CodeMatch NearestCode(uint64_t bits) {
  CodeMatch best{0, 65};
  for (int c = 0; c < 128; ++c) {
    const int d = std::popcount(bits ^ CodePattern(c));
    if (d < best.distance) best = {c, d};
  }
  return best;
}

namespace {

const char* MorseOf(int c) {
  if (c < 0 || c > 127) return nullptr;  // codes 128 .. 255: two key-up units
  static const char* const letters[26] = {
      ".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",   ".---", "-.-",  ".-..", "--",
      "-.",   "---",  ".--.", "--.-", ".-.", "...",  "-",    "..-",  "...-", ".--",  "-..-", "-.--", "--.."};
  static const char* const digits[10] = {"-----", ".----", "..---", "...--", "....-",
                                         ".....", "-....", "--...", "---..", "----."};
  if (c >= 'a' && c <= 'z') c -= 32;
  if (c >= 'A' && c <= 'Z') return letters[c - 'A'];
  if (c >= '0' && c <= '9') return digits[c - '0'];
  switch (c) {
    case '$': return "...-..-";
    case '\'': return ".----.";
    case '(': return "-.--.";
    case ')': return "-.--.-";
    case '*': return ".-..-.";
    case '+': return ".-.-.";
    case ',': return "--..--";
    case '-': return "-....-";
    case '.': return ".-.-.-";
    case '/': return "-..-.";
    case ':': return "---...";
    case ';': return "-.-.-.";
    case '=': return "-...-";
    case '?': return "..--..";
    case '_': return "..--.-";
    default: return nullptr;
  }
}

}  // namespace

// One unit lasts one symbol. A letter is framed by key-up units, so E becomes 0, 1, 0, 0 and two
// letters are three key-up units apart. Empty text gives no units, which turns keying off.
std::vector<int> MorseUnits(const std::string& text) {
  std::vector<int> u;
  for (unsigned char ch : text) {
    const char* s = MorseOf(ch);
    if (s == nullptr) {
      u.insert(u.end(), {0, 0});
      continue;
    }
    u.push_back(0);
    for (; *s; ++s) {
      const int down = *s == '.' ? 1 : 3;
      for (int k = 0; k < down; ++k) u.push_back(1);
      u.push_back(0);
    }
    u.push_back(0);
  }
  return u;
}

ReferenceTx::ReferenceTx(int bandwidth, bool longInterleave, const std::string& cwText)
    : m(MakeMode(bandwidth, longInterleave)), cwUnits(MorseUnits(cwText)) {
  fill.assign(static_cast<size_t>(m.depth) * kCarriers, 0);
  for (int i = 0; i < kCarriers; ++i) phase[i] = (i * (i + 1) / 2) % 512;
}

void ReferenceTx::SetFill(const std::vector<uint8_t>& f) {
  if (f.size() != fill.size()) throw std::invalid_argument("fill size");
  fill = f;
}

int ReferenceTx::NextBit(int code, int i) const {
  // Carrier i sends the bit of the character encoded (depth - h) mod depth
  // symbols before the current one; before that character exists, the bit of
  // the initial fill of the row it reads.
  const int h = m.rows[i];
  // The current character is not in codeHistory until NextBit has run for all carriers, so an
  // undelayed bit comes from the code itself.
  if (h == 0) return CodeBit(code, i);
  const int age = m.depth - h;
  if (symbols - age >= 0) return codeHistory[symbols - age][i];
  // In the short interleave carrier 1 has h = 4 and age 28: symbols 0 to 27 read fill rows 4 to
  // 31, and symbol 28 reads the first character.
  const int row = (symbols + h) % m.depth;
  return fill[static_cast<size_t>(row) * kCarriers + i] & 1;
}

void ReferenceTx::SendCharacter(uint8_t ch) {
  const int code = ch & 127;
  std::array<uint8_t, kCarriers> bits{};
  std::array<uint8_t, kCarriers> codeBits{};
  for (int i = 0; i < kCarriers; ++i) {
    bits[i] = static_cast<uint8_t>(NextBit(code, i));
    codeBits[i] = static_cast<uint8_t>(CodeBit(code, i));
  }
  codeHistory.push_back(codeBits);
  sent.push_back(bits);
  for (int i = 0; i < kCarriers; ++i) {
    const int advance = ((m.firstCarrierBin + 4 * i) * kSymbol) % 512;
    // At 1000 Hz carrier 1 is bin 132 and advances 26400 mod 512 = 288; from phase 1 it goes to
    // 289 for a bit 1 and to 33 for a bit 0.
    phase[i] = (phase[i] + advance + (bits[i] ? 0 : 256)) % 512;
  }
  EmitSymbol();
}

// Advances symbols without adding to codeHistory, which NextBit indexes by symbol, so no character
// may follow a jam symbol.
void ReferenceTx::SendJam(const std::array<int, kCarriers>& quarter) {
  for (int i = 0; i < kCarriers; ++i) {
    const int advance = ((m.firstCarrierBin + 4 * i) * kSymbol) % 512;
    phase[i] = (phase[i] + advance + quarter[i]) % 512;
  }
  EmitSymbol();
}

void ReferenceTx::EmitSymbol() {
  bool key = false;
  if (!cwUnits.empty()) {
    if (cwNext >= cwUnits.size()) cwNext = 0;  // the text repeats
    key = cwUnits[cwNext++] == 1;
  }
  const int cwStep = (m.cwBin * kHalf) % 512;  // a steady tone's gain over 100 samples
  for (int parity = 0; parity < 2; ++parity) {
    Block b;
    b.start = symbols * kSymbol + parity * kHalf;
    b.parity = parity;
    for (int n = 0; n < kCarriers / 2; ++n) b.phase[n] = phase[2 * n + parity];
    b.cw = key;
    b.cwPhase = cwPhase;
    blocks.push_back(b);
    // The tone's phase advances even while the key is up, so each keyed symbol resumes the same
    // continuous tone.
    cwPhase = (cwPhase + cwStep) % 512;
  }
  ++symbols;
  emitted += kSymbol;
}

// Lengthens the output without a new block: the last even block then has 400 of its 512 samples
// and the odd one 300, and Internal cuts the rest.
void ReferenceTx::FlushTail() { emitted += kSymbol; }

std::vector<wide_cmpx> ReferenceTx::Internal() const {
  static std::array<double, 512> cosTab, sinTab;
  for (int k = 0; k < 512; ++k) {
    cosTab[k] = std::cos(2.0 * std::numbers::pi * k / 512.0);
    sinTab[k] = std::sin(2.0 * std::numbers::pi * k / 512.0);
  }
  const float* w = SymbolWindow();
  const double amp = 4.0 / kCarriers;
  const double cwAmp = 4.0 * amp;
  std::vector<wide_cmpx> z(static_cast<size_t>(emitted), wide_cmpx{0.0, 0.0});
  for (const Block& b : blocks) {
    for (int n = 0; n < kBlockLen && b.start + n < emitted; ++n) {
      // sample n of the block: sum over its bins of A e^(j 2 pi (bin n + p) / 512)
      double re = 0.0, im = 0.0;
      for (int c = 0; c < kCarriers / 2; ++c) {
        const int bin = m.firstCarrierBin + 4 * (2 * c + b.parity);
        const int idx = (bin * n + b.phase[c]) & 511;
        re += amp * cosTab[idx];
        im += amp * sinTab[idx];
      }
      if (b.cw) {
        const int idx = (m.cwBin * n + b.cwPhase) & 511;
        re += cwAmp * cosTab[idx];
        im += cwAmp * sinTab[idx];
      }
      // Blocks start 100 samples apart but last 512, so they overlap and have to be added.
      z[b.start + n].re += w[n] * re;
      z[b.start + n].im += w[n] * im;
    }
  }
  return z;
}

std::vector<float> ReferenceTx::Render() const {
  const std::vector<wide_cmpx> z = Internal();
  const int R = m.rate;
  const int L = m.taps;
  const long total = static_cast<long>(emitted) * R;
  std::vector<float> audio(static_cast<size_t>(total));
  // Output m: the sum over taps k with (m - k) a multiple of R of
  // I[k] re + Q[k] im of internal sample (m - k) / R.
  for (long t = 0; t < total; ++t) {
    double acc = 0.0;
    // Starting at t % R keeps t - k a multiple of R, so the division is exact. With R = 4 and t =
    // 10, taps 2, 6 and 10 meet internal samples 2, 1 and 0, and tap 14 ends the loop.
    for (int k = static_cast<int>(t % R); k < L; k += R) {
      const long j = (t - k) / R;
      if (j < 0) break;
      acc += m.shapeI[k] * z[j].re + m.shapeQ[k] * z[j].im;
    }
    audio[t] = static_cast<float>(acc);
  }
  return audio;
}

}  // namespace conformance
