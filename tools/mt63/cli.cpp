/*
 * Turns a verb's command line into settings. ParseArguments copies the options out of the rules
 * and drives an ArgScanner over argv; the scanner reports one item per Next call, and an option's
 * index leads back to the rule at the same position, whose apply function checks the value and
 * stores it. The rule makers hold references to the caller's variables, so those must outlive the
 * rules. The first problem ends the walk with a one-line message and the usage status, leaving
 * earlier settings stored.
 */
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/decimal.h"
#include "mt63/modem_mode.h"

namespace cli {

int Fail(const char* verb, int status, const std::string& message) {
  std::fprintf(stderr, "mt63 %s: %s\n", verb, message.c_str());
  return status;
}

ArgScanner::ArgScanner(int argc, char** argv, std::vector<Option> options)
    : argc_(argc), argv_(argv), options_(std::move(options)) {}

std::string ArgScanner::Spelling(int index) const {
  const Option& o = options_[index];
  if (o.longName != nullptr) return std::string("--") + o.longName;
  return std::string("-") + o.shortName;
}

// Clears the last item's results first, so option, value and error describe the current item
// alone. After kEnd further calls give kEnd again.
ArgScanner::Kind ArgScanner::Next() {
  option = -1;
  value.clear();
  error.clear();
  if (next_ >= argc_) return kEnd;
  const std::string arg = argv_[next_++];
  // An empty argument counts as an operand, and testing it and a lone dash here is what lets the
  // code below read arg[1] as a real character.
  if (operandsOnly_ || arg == "-" || arg.empty() || arg[0] != '-') {
    value = arg;
    return kOperand;
  }
  if (arg == "--") {
    operandsOnly_ = true;
    return Next();
  }
  int found = -1;
  std::string inlineValue;
  bool hasInline = false;
  if (arg[1] == '-') {
    // In --rate=8000 the equals sign is at 6, so the name is the 4 characters from 2 and the value
    // is what follows; --rate= gives an empty inline value, which still counts as given.
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (eq != std::string::npos) {
      hasInline = true;
      inlineValue = arg.substr(eq + 1);
    }
    for (std::size_t i = 0; i < options_.size(); ++i) {
      if (options_[i].longName != nullptr && name == options_[i].longName) found = static_cast<int>(i);
    }
    if (found < 0) {
      error = "unknown option '" + arg.substr(0, eq) + "'; see --help for the options";
      return kError;
    }
    if (hasInline && options_[found].value == nullptr) {
      error = "option '" + Spelling(found) + "' takes no value";
      return kError;
    }
  } else {
    for (std::size_t i = 0; i < options_.size(); ++i) {
      if (options_[i].shortName != 0 && arg[1] == options_[i].shortName) found = static_cast<int>(i);
    }
    if (found < 0) {
      error = "unknown option '" + arg.substr(0, 2) + "'; see --help for the options";
      return kError;
    }
    // Flags cannot be bundled: -vq is refused as a whole when v takes no value, while -r8000 gives
    // r the value 8000.
    if (arg.size() > 2) {
      if (options_[found].value == nullptr) {
        error = "unknown option '" + arg + "'; see --help for the options";
        return kError;
      }
      hasInline = true;
      inlineValue = arg.substr(2);
    }
  }
  option = found;
  if (options_[found].value == nullptr) return kOption;
  if (hasInline) {
    value = inlineValue;
    return kOption;
  }
  if (next_ >= argc_) {
    error = "option '" + Spelling(found) + "' needs a value: " + options_[found].value;
    return kError;
  }
  // The next argument is taken as it stands, even if it begins with a dash, so -o -x makes -x the
  // value of -o.
  value = argv_[next_++];
  return kOption;
}

int ParseArguments(const char* verb, int argc, char** argv, const std::vector<OptionRule>& rules,
                   std::vector<std::string>& operands) {
  std::vector<Option> options;
  for (const OptionRule& r : rules) options.push_back(r.option);
  ArgScanner args(argc, argv, options);
  for (ArgScanner::Kind kind; (kind = args.Next()) != ArgScanner::kEnd;) {
    if (kind == ArgScanner::kError) return UsageError(verb, args.error);
    if (kind == ArgScanner::kOperand) {
      operands.push_back(args.value);
      continue;
    }
    const std::string problem = rules[static_cast<std::size_t>(args.option)].apply(args.value);
    if (!problem.empty()) return UsageError(verb, problem);
  }
  return kExitOk;
}

OptionRule FlagRule(char shortName, const char* longName, bool& flag) {
  return {{shortName, longName, nullptr}, [&flag](const std::string&) {
            flag = true;
            return std::string();
          }};
}

OptionRule ModeRule(ModemMode& mode) {
  return {{'m', "mode", "MODE"}, [&mode](const std::string& v) {
            const std::optional<ModemMode> m = ModemMode::Parse(v);
            if (!m) return "unknown mode '" + v + "'; expected " + ModemMode::Names() + " (or MT63-1000L, mt63-2kS)";
            mode = *m;
            return std::string();
          }};
}

OptionRule RateRule(long& rate, bool& given) {
  return {{'r', "rate", "RATE"}, [&rate, &given](const std::string& v) {
            if (!ParseInt(v, 1000, 384000, rate))
              return "bad sample rate '" + v + "'; expected a whole number of Hz from 1000 to 384000";
            given = true;
            return std::string();
          }};
}

OptionRule DeviceRule(std::string& device, bool& given) {
  return {{0, "device", "NAME"}, [&device, &given](const std::string& v) {
            device = v == "default" ? std::string() : v;
            given = true;
            return std::string();
          }};
}

bool ParseInt(const std::string& text, long min, long max, long& result) {
  const DecimalPrefix n = ReadDecimalPrefix(text);
  // The number has to end where the text ends, so 8000Hz is refused. On failure result keeps its
  // old value.
  if (n.digits == 0 || n.end != text.size() || !n.Within(min, max)) return false;
  result = static_cast<long>(n.Clamped64());
  return true;
}

bool ParseUint64(const std::string& text, uint64_t& result) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap unnoticed. At 1844674407370955161
    // a last digit 5 gives the limit 1844674407370955161 and passes, while a 6 lowers it to
    // 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  result = v;
  return true;
}

}  // namespace cli
