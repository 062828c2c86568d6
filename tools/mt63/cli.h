// Argument parsing and error reporting shared by the verbs of `mt63`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mt63/modem_mode.h"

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

// One option of a verb and what it does: `apply` gets the option's value ("" for
// a flag) and returns empty when it took it, or a message saying what is wrong
// with it and what is expected.
struct OptionRule {
  Option option;
  std::function<std::string(const std::string& value)> apply;
};

// Walks a verb's arguments through its rules, in order; operands go to
// `operands`. Returns kExitOk, or writes the usage error and returns
// kExitUsage.
int ParseArguments(const char* verb, int argc, char** argv, const std::vector<OptionRule>& rules,
                   std::vector<std::string>& operands);

// The options the verbs share.
OptionRule FlagRule(char shortName, const char* longName, bool& flag);
// -m, --mode: a mode's name, as ModemMode reads it.
OptionRule ModeRule(ModemMode& mode);
// -r, --rate: a sample rate, 1000 .. 384000 Hz; `given` is set when it is.
OptionRule RateRule(long& rate, bool& given);
// --device NAME: a sound card by its name (see `mt63 devices`); "default" or
// "" is the system's default device.
OptionRule DeviceRule(std::string& device, bool& given);

// Whole decimal numbers, nothing else on the line; false when out of range.
bool ParseInt(const std::string& text, long min, long max, long& result);
bool ParseUint64(const std::string& text, uint64_t& result);


}  // namespace cli
