// The verbs of the `mt63` command. Each verb lives in a file of its own and
// registers itself:
//   static VerbRegistration reg{{"encode", "[-m MODE] ... [TEXTFILE|-]",
//                                "text to MT63 audio", RunEncode}};
#pragma once

#include <vector>

struct Verb {
  const char* name;     // the word after `mt63`
  const char* usage;    // arguments, shown after "mt63 NAME "
  const char* summary;  // one line for `mt63 --help`
  // argv[0] is the verb's name, argv[1..argc-1] its arguments. Returns the
  // exit status: 0 done, 1 input/output failure, 2 usage error.
  int (*run)(int argc, char** argv);
};

struct VerbRegistration {
  explicit VerbRegistration(const Verb& verb);
};

// Every registered verb, in order of name.
const std::vector<Verb>& RegisteredVerbs();
// The verb called `name`, or null.
const Verb* FindVerb(const char* name);
