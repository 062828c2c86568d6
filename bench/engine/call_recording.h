// The recording the CPU measurements receive: "CQ CQ CQ DE TESSARO TESSARO
// PSE K " over and over in 2000 Hz long interleave, after a lead of silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mt63/mt63tx.h"
#include "station/audiofile/audio_file.h"

// Writes at least `total` seconds of audio (lead seconds of silence among
// them) to path as an 8-bit WAV file; false with the reason in error.
inline bool WriteCallRecording(const std::string& path, double lead, double total, std::string& error) {
  MT63tx tx;
  tx.Configure(2000, 1, nullptr);
  std::vector<float> audio(static_cast<std::size_t>(lead * 8000), 0.0f);
  const char* text = "CQ CQ CQ DE TESSARO TESSARO PSE K ";
  for (int i = 0; audio.size() < static_cast<std::size_t>(total * 8000); ++i) {
    tx.SendCharacter(static_cast<uint8_t>(text[i % 34]));
    audio.insert(audio.end(), tx.comb.out.items, tx.comb.out.items + tx.comb.out.count);
  }
  return WriteAudioFile(path, audio, 8000, AudioSampleFormat::U8, error);
}
