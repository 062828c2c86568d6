// The receiver fed by the reference transmitter instead of its own: every
// mode, through noise and a frequency offset, shows the text once locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "channel.h"
#include "mt63/mt63decoder.h"
#include "mt63/mt63rx.h"
#include "mt63/tables.h"
#include "reference.h"

namespace conformance {
namespace {

uint64_t TestSeed(uint64_t fallback) {
  const char* s = std::getenv("TESSARO_SEED");
  return s ? std::strtoull(s, nullptr, 10) : fallback;
}

struct Case {
  int bandwidth;
  bool longInterleave;
  double offsetBins;  // applied frequency offset in FFT bins (4 bins = one carrier spacing)
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.bandwidth << (c.longInterleave ? "L" : "S") << " offset " << c.offsetBins << " bins";
}

std::string Name(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  const long centi = std::lround(std::fabs(c.offsetBins) * 100);
  return std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + (c.offsetBins < 0 ? "_m" : "_p") +
         std::to_string(centi);
}

// One transmission from the reference, ended as the station ends one:
// interleave-depth symbols of code 0, a jam symbol, the window tail. The
// initial fill and the jam turns are drawn from `rng`.
std::vector<float> ReferenceTransmission(int bandwidth, bool longInterleave, const std::string& text,
                                         std::mt19937_64& rng) {
  ReferenceTx ref(bandwidth, longInterleave);
  const int depth = ref.mode().depth;
  std::vector<uint8_t> fill(static_cast<size_t>(depth) * kCarriers);
  for (uint8_t& b : fill) b = static_cast<uint8_t>(rng() & 1);
  ref.SetFill(fill);
  for (unsigned char ch : text) ref.SendCharacter(ch);
  for (int n = 0; n < depth; ++n) ref.SendCharacter(0);
  std::array<int, kCarriers> quarter{};
  for (int& q : quarter) q = (rng() & 1) ? 128 : 384;
  ref.SendJam(quarter);
  ref.FlushTail();
  return ref.Render();
}

std::string RandomText(std::mt19937_64& rng, int length) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,?/-";
  std::uniform_int_distribution<size_t> pick(0, chars.size() - 1);
  std::string s;
  for (int i = 0; i < length; ++i) s += chars[pick(rng)];
  return s;
}

class ReceiverReference : public ::testing::TestWithParam<Case> {};

TEST_P(ReceiverReference, ShowsTheReferenceTextOnceLocked) {
  const Case c = GetParam();
  const uint64_t seed = TestSeed(4000 + c.bandwidth + (c.longInterleave ? 1 : 0));
  SCOPED_TRACE("seed " + std::to_string(seed) + " (set TESSARO_SEED to repeat)");
  std::mt19937_64 rng(seed);
  const std::string text = "\r*DE T3ST*\r" + RandomText(rng, 24) + "\r*EOT*\r";
  const std::vector<float> signal = ReferenceTransmission(c.bandwidth, c.longInterleave, text, rng);
  const double power = MeanPower(signal);
  const RefMode mode = MakeMode(c.bandwidth, c.longInterleave);
  // A random leading silence up to a second, and 40 symbols of silence after
  // the signal for the receiver's pipeline to empty.
  std::vector<float> audio = WithSilence(signal, std::uniform_int_distribution<size_t>(0, 8000)(rng));
  audio.insert(audio.end(), static_cast<size_t>(40 * mode.AudioPerSymbol()), 0.0f);
  const double offsetHz = c.offsetBins * mode.BinHz();
  audio = ShiftFrequency(audio, offsetHz);
  AddNoise(audio, power, 10.0, seed + 1);

  MT63rx rx;
  ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave ? 1 : 0, 16, nullptr), 0);
  std::string shown;
  std::vector<float> shownOffsetHz;  // FrequencyOffsetHz when each shown character came out
  float_buff in;
  ASSERT_EQ(in.Reserve(128), 0);
  for (size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
    std::copy(audio.begin() + static_cast<long>(pos), audio.begin() + static_cast<long>(pos + 128), in.items);
    in.count = 128;
    rx.ProcessAudio(in);
    for (int k = 0; k < rx.output.count; ++k) {
      if (!rx.outputShown.items[k]) continue;
      shown += rx.output.items[k];
      shownOffsetHz.push_back(rx.FrequencyOffsetHz());
    }
  }
  const size_t at = shown.find(text);
  ASSERT_NE(at, std::string::npos) << "shown: " << shown;
  // While the text's characters come out, the decoder's alignment is the
  // text's, and the offset shown is the applied one. (During the idle code 0
  // of the end every alignment decodes alike.)
  double worstOffsetError = 0.0;
  for (size_t k = at; k < at + text.size(); ++k) {
    worstOffsetError = std::max(worstOffsetError, std::abs(static_cast<double>(shownOffsetHz[k]) - offsetHz));
  }
  EXPECT_LT(worstOffsetError, 0.5 * mode.BinHz()) << "applied " << offsetHz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(AllModes, ReceiverReference,
                         ::testing::Values(Case{500, false, 0.37}, Case{500, true, -9.3},
                                           Case{1000, false, 12.6}, Case{1000, true, -0.61},
                                           Case{2000, false, -4.2}, Case{2000, true, 23.0}),
                         Name);

// The decoder fed with ideal soft values (+1 for a bit 1, -1 for a bit 0) of
// the bits the reference sends: every code comes back, depth + 1 symbols for
// the interleave plus N/2 - 1 = 7 of the decision delay after it was sent, at
// the alignment where the data carriers lie.
TEST(DecoderReference, IdealSoftValuesOfEveryCodeComeBack) {
  for (bool longInterleave : {false, true}) {
    for (int shift : {0, 2, -2, 8, -8}) {
      SCOPED_TRACE(std::string(longInterleave ? "long" : "short") + " interleave, carrier shift " +
                   std::to_string(shift));
      std::mt19937_64 rng(17);
      std::vector<int> codes(128);
      for (int k = 0; k < 128; ++k) codes[k] = k;
      std::vector<int> order = codes;
      std::shuffle(order.begin(), order.end(), rng);
      codes.insert(codes.end(), order.begin(), order.end());
      ReferenceTx ref(1000, longInterleave);
      std::vector<uint8_t> fill(static_cast<size_t>(ref.mode().depth) * kCarriers);
      for (uint8_t& b : fill) b = static_cast<uint8_t>(rng() & 1);
      ref.SetFill(fill);
      for (int c : codes) ref.SendCharacter(static_cast<uint8_t>(c));
      for (int n = 0; n < ref.mode().depth + 8; ++n) ref.SendCharacter(0);

      MT63decoder dec;
      ASSERT_EQ(dec.Configure(kCarriers, ref.mode().depth, InterleaveSteps(longInterleave ? 1 : 0), 8, 16), 0);
      const int delay = ref.mode().depth + 1 + 7;
      std::vector<float> soft(80);
      for (int s = 0; s < ref.Symbols(); ++s) {
        std::fill(soft.begin(), soft.end(), 0.0f);
        for (int c = 0; c < kCarriers; ++c) soft[c + 8 + shift] = ref.SentBits()[s][c] ? 1.0f : -1.0f;
        dec.DecodeSymbol(soft.data());
        const int t = s - delay;
        // The first decisions after the start come from a partly empty pipe;
        // from the second pass over the codes on, all must be right.
        if (t >= 128 && t < static_cast<int>(codes.size())) {
          ASSERT_EQ(static_cast<int>(static_cast<unsigned char>(dec.decidedChar)), codes[t]) << "symbol " << s;
          ASSERT_EQ(dec.carrierShift, shift);
        }
      }
    }
  }
}

}  // namespace
}  // namespace conformance
