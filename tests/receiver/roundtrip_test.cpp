#include <gtest/gtest.h>

#include "signal_helpers.h"

namespace {

TEST(Smoke, CleanSignal1000L) {
  const std::string text = "\r*DE TEST*\rthe quick brown fox jumps over the lazy dog 0123456789\r*EOT*\r";
  std::vector<float> audio(8000, 0.f);
  const std::vector<float> tx = rxtest::Transmission(1000, 1, text, 1);
  audio.insert(audio.end(), tx.begin(), tx.end());
  audio.insert(audio.end(), 8000 * 5, 0.f);
  MT63rx rx;
  ASSERT_EQ(rx.Configure(1000, 1, 16, nullptr), 0);
  const rxtest::Reception r = rxtest::Receive(rx, audio);
  printf("lock at %d, shown [%s]\nall len %zu\n", r.firstLockSample, r.shown.c_str(), r.all.size());
  EXPECT_NE(r.shown.find(text), std::string::npos);
}

}  // namespace
