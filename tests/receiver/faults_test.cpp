// The two receiving faults of the original station, mended on the receiving
// side: the end of a transmission lost when the lock falls, and a lock kept
// on the wrong frequency alias.
#include <gtest/gtest.h>

#include "signal_helpers.h"

namespace {

// At -3 dB with noise after the signal the lock falls while the receiver
// still holds the last 2N - 1 symbols of characters; the station must still
// show everything up to and including the end marker.
TEST(ReceiverFaults, EndOfTransmissionIsShownAtMinus3dB) {
  struct Case {
    int bandwidth;
    int longInterleave;
    uint64_t seed;
  };
  for (const Case c : {Case{2000, 0, 11}, Case{2000, 1, 12}, Case{1000, 0, 13}, Case{1000, 1, 14}, Case{500, 0, 15}}) {
    SCOPED_TRACE(std::to_string(c.bandwidth) + (c.longInterleave ? "L" : "S") + " seed " + std::to_string(c.seed));
    const std::string body = rxtest::RandomText(20, c.seed) + "\r*EOT*\r";
    const std::string text = rxtest::RandomText(32, c.seed + 1) + body;
    std::vector<float> audio(4000, 0.f);
    const std::vector<float> tx = rxtest::Transmission(c.bandwidth, c.longInterleave, text, c.seed);
    audio.insert(audio.end(), tx.begin(), tx.end());
    audio.insert(audio.end(), 50 * 200 * 8000 / c.bandwidth * 2 / 4, 0.f);  // 50 symbols
    rxtest::AddNoise(audio, rxtest::Power(tx), -3.0, c.seed + 2);
    MT63rx rx;
    ASSERT_EQ(rx.Configure(c.bandwidth, c.longInterleave, 16, nullptr), 0);
    const rxtest::Reception r = rxtest::Receive(rx, audio);
    EXPECT_NE(r.shown.find(body), std::string::npos) << r.shown;
    // Little shown after the end (the idle symbols are code 0, which the
    // receive window drops): the delayed path closes too.
    const std::string after = r.shown.substr(r.shown.find(body) + body.size());
    EXPECT_LT(after.size() - std::count(after.begin(), after.end(), '\0'), 4u) << after;
  }
}

// A lock moved onto the wrong alias (1.28 bins off, where the decoder turns
// out the complementary codes with a good S/N) is moved back by the alias
// check; without the check it stays wrong for good.
TEST(ReceiverFaults, WrongFrequencyAliasIsLeft) {
  const std::string tail = rxtest::RandomText(40, 21) + "\r*EOT*\r";
  const std::string text = rxtest::RandomText(150, 22) + tail;
  std::vector<float> audio(4000, 0.f);
  const std::vector<float> tx = rxtest::Transmission(1000, 1, text, 23);
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.insert(audio.end(), 8000 * 5, 0.f);
  rxtest::AddNoise(audio, rxtest::Power(tx), 10.0, 24);
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "alias check" : "no alias check");
    MT63rx rx;
    ASSERT_EQ(rx.Configure(1000, 1, 16, nullptr), 0);
    rx.aliasCheck = check;
    std::string shown;
    float_buff in;
    in.Reserve(128);
    bool moved = false;
    for (std::size_t pos = 0; pos + 128 <= audio.size(); pos += 128) {
      std::copy(audio.begin() + pos, audio.begin() + pos + 128, in.items);
      in.count = 128;
      rx.ProcessAudio(in);
      for (int i = 0; i < rx.output.count; ++i)
        if (rx.CharacterShown(i)) shown.push_back(rx.output.items[i]);
      if (!moved && pos > 8000 * 3) {
        ASSERT_EQ(rx.IsSynchronized(), 1);
        for (int i = 0; i < rx.historyLen; ++i) rx.freqHistory[i] += 1.28f;
        rx.meanFreq += 1.28;
        rx.freqOffsetBins = static_cast<float>(rx.meanFreq);
        moved = true;
      }
    }
    if (check) {
      EXPECT_EQ(rx.aliasCorrections, 1);
      EXPECT_NE(shown.find(tail), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown.find(tail), std::string::npos);
      EXPECT_GT(shown.size(), 100u) << "garbage shown with a good S/N";
    }
  }
}

}  // namespace
