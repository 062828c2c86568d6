// The callbook page on arbitrary text: every line parsed as a record, a
// callsign looked up, and the found box's message made.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/callbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first line is the key asked for; the rest is the page.
  const std::size_t end = text.find('\n');
  const std::string key = WhoIsKey(text.substr(0, end));
  std::vector<std::string> lines;
  if (end != std::string::npos) {
    std::size_t start = end + 1;
    while (start <= text.size()) {
      const std::size_t next = text.find('\n', start);
      lines.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
      if (next == std::string::npos) break;
      start = next + 1;
    }
  }
  for (const std::string& line : lines) {
    const CallbookRecord r = ParseCallbookRecord(line);
    if (r.callsign.size() > 9 || r.name.size() > 23 || r.qth.size() > 24 || r.locator.size() > 6 ||
        r.email.size() > 100)
      std::abort();
    WhoIsMessage(r);
  }
  const int at = FindCallbookLine(lines, key);
  if (at >= static_cast<int>(lines.size())) std::abort();
  LookUpCallsign(lines, key);
  return 0;
}
