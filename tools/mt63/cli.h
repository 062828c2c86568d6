// Argument parsing and error reporting shared by the verbs of `mt63`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitIo = 1;     // a file could not be read or written
constexpr int kExitUsage = 2;  // the command line is wrong

// Writes "mt63 VERB: message" (one line) to standard error and returns status.
int Fail(const char* verb, int status, const std::string& message);
inline int UsageError(const char* verb, const std::string& message) { return Fail(verb, kExitUsage, message); }
inline int IoError(const char* verb, const std::string& message) { return Fail(verb, kExitIo, message); }

// One option of a verb: a short letter (0 for none) and/or a long name without
// the dashes; `value` names its argument in messages (null for a flag).
struct Option {
  char shortName;
  const char* longName;
  const char* value;
};

// Walks a verb's arguments. Accepts "-x VALUE", "-xVALUE", "--name VALUE",
// "--name=VALUE", flags, "--" (the rest are operands) and "-" as an operand.
class ArgScanner {
 public:
  enum Kind { kEnd, kOption, kOperand, kError };

  // argv[0] is the verb's name and is skipped.
  ArgScanner(int argc, char** argv, std::vector<Option> options);

  // The next item. kOption: `option` is its index in the list and `value` its
  // argument; kOperand: `value` is the operand; kError: `error` says what is
  // wrong and what is expected.
  Kind Next();

  int option = -1;
  std::string value;
  std::string error;

 private:
  std::string Spelling(int index) const;
  int argc_;
  char** argv_;
  std::vector<Option> options_;
  int next_ = 1;
  bool operandsOnly_ = false;
};

// "500S" ... "2000L" (either case) into a bandwidth in Hz and an interleave
// flag (1 long, 0 short). False for anything else.
bool ParseMode(const std::string& text, int& bandwidth, int& longInterleave);
// The six mode names, for messages: "500S, 500L, 1000S, 1000L, 2000S, 2000L".
const char* ModeNames();

// Whole decimal numbers, nothing else on the line; false when out of range.
bool ParseInt(const std::string& text, long min, long max, long& result);
bool ParseUint64(const std::string& text, uint64_t& result);

// Reads a whole file as bytes ("-" is standard input). On failure returns
// false with a one-line description in `error`.
bool ReadAllBytes(const std::string& path, std::string& bytes, std::string& error);

}  // namespace cli
