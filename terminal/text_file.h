// Text files and 8-bit text for the terminal (files to send, the callbook
// page, callsigns): bytes, lines ending at CR, LF or CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The whole file at path into contents. False, with the reason in error
// ("Cannot open file "PATH". No such file or directory"), when it cannot be
// opened or read.
bool ReadTextFile(const std::string& path, std::string& contents, std::string& error);

// The text of an open failure for path and an errno value.
std::string OpenFileError(const std::string& path, int error);

// contents as lines: a line ends at CR, LF or CR LF; a last line without an
// end counts, and a text that ends with a line end gives no extra empty line.
std::vector<std::string> SplitTextLines(std::string_view contents);

// ASCII upper case; other bytes unchanged.
std::string UpperCase(std::string_view text);
// text without its trailing white space (every byte up to the blank).
std::string TrimRight(std::string_view text);
