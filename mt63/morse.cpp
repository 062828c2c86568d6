/*
 * Turns text into a sequence of Morse key states, one per time unit. The dot-and-dash strings are
 * packed at compile time into one integer per character code, and the encoder shifts these out bit
 * by bit. SetText has to succeed before NextElement gives anything but -1; each call then advances
 * the shared pattern and position until the text ends.
 */
#include "mt63/morse.h"

#include <array>
#include <cstring>

#include "dsp/alloc.h"

namespace {

// The Morse string of each code, or null.
constexpr std::array<const char*, 128> MorseStrings() {
  std::array<const char*, 128> s{};
  const char* letters[26] = {".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
                             ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
                             "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
  for (int i = 0; i < 26; ++i) {
    s['A' + i] = letters[i];
    s['a' + i] = letters[i];
  }
  const char* digits[10] = {"-----", ".----", "..---", "...--", "....-",
                            ".....", "-....", "--...", "---..", "----."};
  for (int i = 0; i < 10; ++i) s['0' + i] = digits[i];
  s['$'] = "...-..-";
  s['\''] = ".----.";
  s['('] = "-.--.";
  s[')'] = "-.--.-";
  s['*'] = ".-..-.";
  s['+'] = ".-.-.";
  s[','] = "--..--";
  s['-'] = "-....-";
  s['.'] = ".-.-.-";
  s['/'] = "-..-.";
  s[':'] = "---...";
  s[';'] = "-.-.-.";
  s['='] = "-...-";
  s['?'] = "..--..";
  s['_'] = "..--.-";
  return s;
}

// For 'A' (".-") bit 0 is up, bit 1 the dot, bits 3 to 5 the dash, bits 6 and 7 up and bit 8 the
// marker: 0x13A. The longest strings in the table put the marker at bit 22, well inside an
// int32_t.
constexpr int32_t PatternOf(const char* morse) {
  if (morse == nullptr) return 4;  // two key-up units and the marker
  int32_t pattern = 0;
  int bit = 1;  // bit 0: the leading key-up unit
  for (const char* e = morse; *e != 0; ++e) {
    const int units = *e == '-' ? 3 : 1;
    for (int u = 0; u < units; ++u) pattern |= 1 << bit++;
    ++bit;  // key up after each element
  }
  ++bit;  // one more key-up unit
  return pattern | (1 << bit);
}

constexpr std::array<int32_t, 128> MakePatterns() {
  std::array<int32_t, 128> p{};
  const auto strings = MorseStrings();
  for (int c = 0; c < 128; ++c) p[c] = PatternOf(strings[c]);
  return p;
}

constexpr std::array<int32_t, 128> kPatterns = MakePatterns();
static_assert(kPatterns['A'] == 0x13A);
static_assert(kPatterns[' '] == 4);

}  // namespace

const int32_t MorsePatterns[128] = {
#define P(i) kPatterns[i]
#define P8(i) P(i), P(i + 1), P(i + 2), P(i + 3), P(i + 4), P(i + 5), P(i + 6), P(i + 7)
    P8(0), P8(8), P8(16), P8(24), P8(32), P8(40), P8(48), P8(56),
    P8(64), P8(72), P8(80), P8(88), P8(96), P8(104), P8(112), P8(120),
#undef P8
#undef P
};

int MorseEncoder::SetText(const char* newText) {
  // A fresh copy first: the text may be this encoder's own.
  const std::size_t length = newText != nullptr ? std::strlen(newText) : 0;
  char* copy = static_cast<char*>(DspRealloc(nullptr, length + 1));
  // The old text is dropped here too, so a failed call cannot leave the previous text being sent.
  if (copy == nullptr) {
    Release();
    return -1;
  }
  if (length > 0) std::memcpy(copy, newText, length);
  copy[length] = 0;
  DspFree(text);
  text = copy;
  pos = 0;
  pattern = 0;
  return 0;
}

int MorseEncoder::NextElement() {
  if (text == nullptr) return -1;
  // 0 means nothing is loaded yet and 1 that just the end marker is left; either way the next
  // character is due. Its leading key-up unit follows the two that closed the last one, giving
  // three units between letters.
  if (pattern <= 1) {
    const unsigned char ch = static_cast<unsigned char>(text[pos]);
    // pos stays on the terminator, so further calls keep returning -1.
    if (ch == 0) return -1;
    ++pos;
    // Bytes from 128 up lie outside the table and are sent as two key-up units, like a space.
    pattern = ch < 128 ? MorsePatterns[ch] : 4;
  }
  const int element = pattern & 1;
  pattern >>= 1;
  return element;
}

void MorseEncoder::Release() {
  DspFree(text);
  text = nullptr;
  pos = 0;
  pattern = 0;
}
