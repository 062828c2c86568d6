// The console's command line and its "~" commands on arbitrary input: the
// arguments are the input split at NUL bytes, the command lines the input
// split at line feeds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t next = text.find('\0', start);
    args.push_back(text.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) break;
    start = next + 1;
  }
  ConsoleOptions options;
  std::string error;
  if (!ParseConsoleOptions(args, options, error) && error.empty()) std::abort();

  start = 0;
  while (start < text.size()) {
    std::size_t next = text.find('\n', start);
    if (next == std::string::npos) next = text.size();
    const std::string line = text.substr(start, next - start);
    const ConsoleCommand c = ParseConsoleCommand(line);
    if (c.kind == ConsoleCommandKind::Text && !line.empty() && line[0] == '~' && line.rfind("~~", 0) != 0)
      std::abort();
    if (c.kind == ConsoleCommandKind::Text && c.argument.size() > line.size()) std::abort();
    start = next + 1;
  }
  return 0;
}
