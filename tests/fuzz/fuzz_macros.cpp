// Macro expansion at send time on arbitrary transmit buffers: the input is
// the buffer, then (after each byte 1) the texts of send buttons 1, 2, ...,
// then the QSO partner's callsign. The buffer is sent to its end, as the
// transmit driver takes it; the expansion must end, and the buffer must not
// outgrow what its macros can add.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/macros.h"
#include "tests/terminal/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One station for every input; destroyed at exit so its folder goes too.
  static SimStation s("XY1ABC");
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 1 && parts.size() < 14) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  for (int n = 1; n <= 12; ++n) s.settings.ButtonText[n] = n < static_cast<int>(parts.size()) ? parts[n] : "";
  s.state().otherCall = parts.size() > 13 ? parts[13] : "";
  s.tx().MenuClearTXbufferClick();
  s.state().txBuffer = parts[0];
  s.endRequested = false;
  s.cwIdentifications.clear();
  s.volumeLevels.clear();

  std::size_t longestButton = 0;
  for (int n = 1; n <= 12; ++n) longestButton = std::max(longestButton, s.settings.ButtonText[n].size() + 1);
  std::size_t longestFixed = std::max<std::size_t>({std::strlen(kCqText), std::strlen(kTuneText),
                                                   s.settings.callSign.size(), s.state().otherCall.size(), 64});
  // Each step sends one character or expands one token. Expansions that
  // bring in further tokens are bounded (kMaxChainedExpansions in a chain);
  // each of their characters may still be a token with a text of its own
  // (CQ, TUNE, the callsigns), so the whole buffer goes out in a bounded
  // number of steps.
  const std::size_t chainText =
      parts[0].size() + (TransmitBuffer::kMaxChainedExpansions + 1) * longestButton + 64;
  const std::size_t limit = chainText * (longestFixed + 2) + 4096;
  std::size_t steps = 0;
  while (!s.state().txBuffer.empty()) {
    const std::string before = s.state().txBuffer;
    const uint8_t ch = s.tx().NextTxChar();
    // A token not complete yet at the end of the buffer waits for the rest
    // (idle symbols meanwhile): nothing more to send.
    if (ch == 0 && s.state().txBuffer == before) break;
    if (++steps > limit) std::abort();
    if (s.state().txBuffer.size() > (1u << 24)) std::abort();
  }
  return 0;
}
