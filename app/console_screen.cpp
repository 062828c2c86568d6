/*
 * Shares one terminal between received text, own text, messages and a status line, or writes them
 * as plain text when redirected. Detect settles the mode before construction; the constructor then
 * narrows the scrolling region if the status gets the bottom line, and the destructor widens it
 * again. Text and Message share a record of whether the cursor is at a line start and whether own
 * text is open, so a message can interrupt a half-written line.
 */
#include "app/console_screen.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const char kOwnOn[] = "\033[1;36m";  // bold cyan
const char kOwnOff[] = "\033[0m";

bool SameTerminal(int a, int b) {
  if (!isatty(a) || !isatty(b)) return false;
  struct stat sa {}, sb {};
  // st_rdev identifies the terminal device itself, so descriptors opened separately still match.
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

ConsoleScreen::Mode ConsoleScreen::Detect(int outFd, int errFd, bool quiet) {
  Mode mode;
  mode.quiet = quiet;
  mode.textTerminal = isatty(outFd) != 0;
  const char* term = std::getenv("TERM");
  const bool dumb = term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
  const char* noColour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset, whereas an empty TERM counts as dumb.
  mode.colour = mode.textTerminal && !dumb && (noColour == nullptr || *noColour == '\0');
  mode.statusAtBottom = mode.textTerminal && !dumb && !quiet && SameTerminal(outFd, errFd);
  return mode;
}

ConsoleScreen::ConsoleScreen(Mode mode, int outFd, int errFd) : mode_(mode), out_(outFd), err_(errFd) {
  if (mode_.statusAtBottom) SetUpRegion();
}

ConsoleScreen::~ConsoleScreen() {
  if (inOwn_) ChangeColour(false);
  if (!regionSet_) return;
  // The whole screen scrolls again; the cursor goes below the last status.
  Write(out_, "\0337\033[r\0338");
  Write(out_, "\033[" + std::to_string(rows_) + ";1H\n");
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // write may take only part of the text; the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ConsoleScreen::SetUpRegion() {
  winsize size {};
  // In a smaller terminal no line is reserved, and Status writes bracketed lines to err_ instead.
  if (ioctl(out_, TIOCGWINSZ, &size) != 0 || size.ws_row < 3 || size.ws_col < 10) {
    regionSet_ = false;
    return;
  }
  rows_ = size.ws_row;
  columns_ = size.ws_col;
  // A free line below the cursor, then everything above the bottom line
  // scrolls on its own and the bottom line is the status's.
  std::string setUp = regionSet_ ? "" : "\n\033[1A";
  // Setting the margins moves the cursor to the top left, hence the save and restore around it.
  // With 24 rows, 1 to 23 scroll and 24 holds the status.
  setUp += "\0337\033[1;" + std::to_string(rows_ - 1) + "r\0338";
  Write(out_, setUp);
  regionSet_ = true;
  DrawStatus();
}

void ConsoleScreen::DrawStatus() {
  if (!regionSet_) return;
  // Cut to the width, so that the line never wraps into the text.
  std::string line = status_.substr(0, static_cast<std::size_t>(columns_ - 1));
  Write(out_, "\0337\033[" + std::to_string(rows_) + ";1H\033[2K\033[7m" + line + "\033[0m\0338" +
                  (inOwn_ ? kOwnOn : ""));
}

void ConsoleScreen::ChangeColour(bool own) {
  inOwn_ = own;
  if (mode_.colour) {
    Write(out_, own ? kOwnOn : kOwnOff);
  } else if (mode_.textTerminal) {
    Write(out_, own ? "[" : "]");
  }
}

void ConsoleScreen::Text(std::string_view text, bool own) {
  if (text.empty()) return;
  // Marks are written only on a change, so consecutive pieces of own text share one pair.
  if (mode_.textTerminal && own != inOwn_) ChangeColour(own);
  Write(out_, text);
  atLineStart_ = text.back() == '\n';
}

void ConsoleScreen::Erase(std::size_t count) {
  std::string out;
  // A backspace only moves the cursor: the space blanks the character and the second backspace
  // steps back onto it.
  for (std::size_t i = 0; i < count; ++i) out += "\b \b";
  Write(out_, out);
}

void ConsoleScreen::Status(const std::string& line) {
  if (mode_.quiet) return;
  // Kept so that Resize can redraw it before the next status arrives.
  status_ = line;
  if (regionSet_) {
    DrawStatus();
  } else {
    Write(err_, "[" + line + "]\n");
  }
}

void ConsoleScreen::Message(const std::string& text) {
  if (!mode_.textTerminal || !SameTerminal(out_, err_)) {
    Write(err_, text + "\n");
    return;
  }
  // Messages in the terminal's own colour, even in the middle of own text.
  const bool recolour = inOwn_ && mode_.colour;
  // After "CQ" without a line end, the message first breaks the line.
  Write(err_, std::string(recolour ? kOwnOff : "") + (atLineStart_ ? "" : "\n") + text + "\n" +
                  (recolour ? kOwnOn : ""));
  atLineStart_ = true;
}

void ConsoleScreen::Resize() {
  if (regionSet_) SetUpRegion();
}
