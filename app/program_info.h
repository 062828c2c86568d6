// The options of `tessaro` that answer a question and exit, before any
// station starts: --version, --show-files, --list-devices.
#pragma once

#include <string>
#include <vector>

// The program's version, from the build.
const char* TessaroVersion();

// When args (after the program name) hold one of those options, prints the
// answer on standard output, sets status to the exit status and returns
// true; otherwise returns false and leaves status alone.
bool RunInformationOption(const std::vector<std::string>& args, int& status);

// The lines of the usage text that describe those options.
const char* InformationOptionsHelp();
