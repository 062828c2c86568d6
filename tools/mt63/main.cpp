// mt63: MT63 audio from the command line. The verbs register themselves.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "verbs.h"

#ifndef TESSARO_VERSION
#define TESSARO_VERSION "unknown"
#endif

// The codec libraries behind libsndfile keep what they allocated for a file
// they then refuse (a cut Ogg file leaves libvorbis's stream info behind);
// the sanitizer build's leak check passes over those libraries only.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis.so\nleak:libvorbisenc.so\nleak:libogg.so\nleak:libFLAC.so\nleak:libopus.so\n"
         "leak:libmpg123.so\nleak:libmp3lame.so\n";
}

extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

// The static inside the function is built on the first call. Registrations run during static
// initialization, whose order across source files is unspecified, so a namespace-scope vector
// might not exist yet when the first verb arrives.
std::vector<Verb>& Registry() {
  static std::vector<Verb> verbs;
  return verbs;
}

void PrintHelp(std::FILE* to) {
  std::fprintf(to,
               "Usage: mt63 COMMAND [OPTIONS] [ARGUMENTS]\n"
               "       mt63 COMMAND --help\n"
               "       mt63 --version\n\n"
               "MT63 audio for amateur-radio text: 64 carriers from 500 Hz, 500, 1000 or\n"
               "2000 Hz wide, short or long interleave.\n\nCommands:\n");
  for (const Verb& v : RegisteredVerbs()) std::fprintf(to, "  %-8s %s\n", v.name, v.summary);
  std::fprintf(to, "\nExit status: 0 done, 1 a file could not be read or written, 2 wrong usage.\n");
}

std::string VerbList() {
  std::string names;
  for (const Verb& v : RegisteredVerbs()) {
    if (!names.empty()) names += ", ";
    names += v.name;
  }
  return names;
}

}  // namespace

VerbRegistration::VerbRegistration(const Verb& verb) {
  std::vector<Verb>& verbs = Registry();
  verbs.push_back(verb);
  // Sorting after each insertion keeps the list ordered no matter which file registers first. An
  // insertion can move the elements, so a pointer from FindVerb holds only until the next
  // registration.
  std::sort(verbs.begin(), verbs.end(), [](const Verb& a, const Verb& b) { return std::strcmp(a.name, b.name) < 0; });
}

const std::vector<Verb>& RegisteredVerbs() { return Registry(); }

const Verb* FindVerb(const char* name) {
  for (const Verb& v : Registry()) {
    if (std::strcmp(v.name, name) == 0) return &v;
  }
  return nullptr;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return cli::kExitUsage;
  }
  const std::string first = argv[1];
  if (first == "--help" || first == "-h" || first == "help") {
    // `mt63 help encode` runs the verb as if called with {"encode", "--help"}, argc 2. A name that
    // matches no verb falls through to the general help and still exits with kExitOk.
    if (first == "help" && argc > 2) {
      if (const Verb* v = FindVerb(argv[2])) {
        // Verbs take a mutable char**, so the flag is copied into a local array, as a string
        // literal cannot be passed as char*.
        char helpFlag[] = "--help";
        char* helpArgv[] = {argv[2], helpFlag, nullptr};
        return v->run(2, helpArgv);
      }
    }
    PrintHelp(stdout);
    return cli::kExitOk;
  }
  if (first == "--version" || first == "-V") {
    std::printf("mt63 (Tessaro) %s\n", TESSARO_VERSION);
    return cli::kExitOk;
  }
  const Verb* verb = FindVerb(first.c_str());
  if (verb == nullptr) {
    // An empty first argument is reported as an unknown command, since first[0] is then the
    // terminating null.
    const char* what = first[0] == '-' ? "unknown option" : "unknown command";
    std::fprintf(stderr, "mt63: %s '%s'; expected one of: %s (or --help, --version)\n", what, first.c_str(),
                 VerbList().c_str());
    return cli::kExitUsage;
  }
  // Dropping the program name makes argv[0] the verb: `mt63 encode -m X` has argc 4 and reaches
  // run with argc 3.
  return verb->run(argc - 1, argv + 1);
}
