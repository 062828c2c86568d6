// Morse encoder of the station identification: one key state per time unit.
#pragma once

#include <cstdint>

// Key states of the 128 character codes, lowest bit first (1 = key down),
// with a single 1 above the last state as end marker. Each entry is: one
// key-up unit, the elements (dot = 1 unit down, dash = 3 units down, each
// followed by one unit up), one more unit up. Characters without Morse: 4.
extern const int32_t MorsePatterns[128];

class MorseEncoder {
 public:
  char* text = nullptr;  // own zero-terminated copy; none when empty
  int32_t pos = 0;       // index of the next character to start
  int32_t pattern = 0;   // states of the current character not yet given out, end-marked

  MorseEncoder() = default;
  MorseEncoder(const MorseEncoder&) = delete;
  MorseEncoder& operator=(const MorseEncoder&) = delete;
  ~MorseEncoder() { Release(); }

  // Copies text (zero-terminated) and starts from its first character.
  // Returns 0, or -1 when storage cannot be obtained (the encoder is then empty).
  int SetText(const char* newText);

  // 1 key down, 0 key up, -1 when there is no text or it has been given out.
  int NextElement();

  void Release();
};
