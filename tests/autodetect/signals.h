// Transmissions through the channel simulator for the detector's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mt63/modem_mode.h"
#include "mt63/mt63tx.h"
#include "tools/channel/channel.h"

namespace autotest {

// One transmission of `text` as the station sends it, with `lead` and
// `trail` seconds of noise around it, at snrDb in 3000 Hz (white noise from
// `seed`) and shifted by offsetHz.
inline std::vector<float> OnTheAir(const ModemMode& mode, const std::string& text, double snrDb, double offsetHz,
                                   uint64_t seed, double lead = 0.5, double trail = 3.0) {
  MT63tx tx;
  tx.Seed(seed);
  if (tx.Configure(mode.bandwidth, mode.InterleaveFlag(), nullptr) != 0) return {};
  const std::vector<float> audio = TransmissionAudio(tx, text);
  channel::ChannelSettings set;
  set.snrDb = snrDb;
  set.offsetHz = offsetHz;
  set.seed = seed + 1;
  return channel::ApplyChannel(audio, set, lead, trail);
}

// White noise alone, at the level that a signal of power 0.01 would have at
// 0 dB.
inline std::vector<float> NoiseOnly(double seconds, uint64_t seed) {
  channel::ChannelSettings set;
  set.snrDb = 0.0;
  set.signalPower = 0.01;
  set.seed = seed;
  return channel::ApplyChannel(std::vector<float>(static_cast<size_t>(seconds * 8000), 0.f), set);
}

}  // namespace autotest
