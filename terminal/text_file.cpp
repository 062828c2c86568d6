/*
 * Reads whole files through POSIX calls and splits or normalises 8-bit text byte by byte; the
 * functions share no state.
 */
#include "terminal/text_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string OpenFileError(const std::string& path, int error) {
  return "Cannot open file \"" + path + "\". " + std::strerror(error);
}

bool ReadTextFile(const std::string& path, std::string& contents, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = OpenFileError(path, errno);
    return false;
  }
  // A failed open leaves the caller's contents untouched; a later read error leaves the part read
  // so far.
  contents.clear();
  char block[16384];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // The message is built before close, which may overwrite errno.
      error = "Cannot read file \"" + path + "\". " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    contents.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::vector<std::string> SplitTextLines(std::string_view contents) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < contents.size()) {
    const std::size_t end = contents.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      lines.emplace_back(contents.substr(i));
      break;
    }
    lines.emplace_back(contents.substr(i, end - i));
    i = end + 1;
    // CR LF is one end: "a\r\nb" gives "a", "b", but "a\n\rb" gives "a", "", "b".
    if (contents[end] == '\r' && i < contents.size() && contents[i] == '\n') ++i;
  }
  return lines;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string TrimRight(std::string_view text) {
  // Bytes are compared as unsigned: where char is signed, those from 0x80 up would be negative and
  // be trimmed as blanks.
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(0, end));
}
