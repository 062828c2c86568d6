// A fixed recording per mode (seeded transmitter and noise, near the S/N where
// errors begin, off frequency) decodes, with the classic demodulator and
// synchronizer, to exactly the characters and squelch verdicts it always gave: a change meant to keep the receiver's output (a
// restructuring, a faster loop) must not change one decision. (The digests
// were renewed when the squelch stopped showing the decisions on the
// transmitter's initial fill; the characters decoded did not change.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "signal_helpers.h"

namespace {

// FNV-1a over every decoded character and its squelch verdict.
uint64_t Digest(MT63rx& rx, const std::vector<float>& audio, int* shownCount) {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](uint8_t b) {
    h ^= b;
    h *= 1099511628211ull;
  };
  float_buff in;
  in.Reserve(128);
  *shownCount = 0;
  for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
    std::copy(audio.begin() + static_cast<std::ptrdiff_t>(pos),
              audio.begin() + static_cast<std::ptrdiff_t>(pos + 128), in.items);
    in.count = 128;
    rx.ProcessAudio(in);
    for (int i = 0; i < rx.output.count; ++i) {
      add(static_cast<uint8_t>(rx.output.items[i]));
      add(rx.CharacterShown(i) ? 1 : 0);
      *shownCount += rx.CharacterShown(i) ? 1 : 0;
    }
  }
  return h;
}

TEST(FixedRecording, DecodesToTheSameCharactersInEveryMode) {
  struct Case {
    int bandwidth;
    int longInterleave;
    double snrDb;
    uint64_t digest;
  };
  const Case cases[] = {
      {500, 0, -10.0, 0x8cc9c9e77a450499ull},  {500, 1, -10.0, 0x77316ab7ab3db697ull},
      {1000, 0, -7.0, 0x53d97f9873aefa5full},  {1000, 1, -7.0, 0x236a9891e51995f6ull},
      {2000, 0, -4.0, 0x1a8e63752035e62full},  {2000, 1, -4.0, 0xe6c4a3c46a48fed3ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S"));
    const uint64_t seed = 900 + static_cast<uint64_t>(c.bandwidth) + static_cast<uint64_t>(c.longInterleave);
    const std::string text = "\r*DE T3ST*\r" + rxtest::RandomText(100, seed) + "\r*EOT*\r";
    const std::vector<float> tx = rxtest::Transmission(c.bandwidth, c.longInterleave, text, seed + 1);
    std::vector<float> audio(3000, 0.f);
    audio.insert(audio.end(), tx.begin(), tx.end());
    audio.insert(audio.end(), 40 * 200 * 8000 / c.bandwidth * 2 / 4, 0.f);  // 40 symbols
    // 1.3 carrier spacings high: the decoder's alignment and the fine
    // frequency both take part.
    audio = rxtest::Shift(audio, 1.3 * c.bandwidth / 64.0);
    rxtest::AddNoise(audio, rxtest::Power(tx), c.snrDb, seed + 2);
    MT63rx rx;
    MT63rxOptions options;
    options.demodulator = RxDemodulator::kClassic;
    options.synchronizer = RxSynchronizerKind::kClassic;
    rx.SetOptions(options);
    ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 16, nullptr), 0);
    int shown = 0;
    const uint64_t digest = Digest(rx, audio, &shown);
    EXPECT_GT(shown, 60);
    EXPECT_EQ(digest, c.digest) << "digest 0x" << std::hex << digest;
  }
}

}  // namespace
