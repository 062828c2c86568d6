// What the console station writes, and how, for where its output goes.
//
// Piped or redirected, it is plain text: received and own text on standard
// output, the status as lines on standard error. When standard output is a
// terminal, own transmitted text is shown in a colour of its own (or, with
// NO_COLOR set or a dumb terminal, between "[" and "]"), and when standard
// error is that same terminal the status is one line kept at the bottom of
// the screen, rewritten in place, with the text scrolling above it.
#pragma once

#include <string>
#include <string_view>

// Writes all of text to fd, going on after interruptions; gives up on an
// error.
void WriteAll(int fd, std::string_view text);

class ConsoleScreen {
 public:
  struct Mode {
    bool textTerminal = false;    // standard output is a terminal
    bool statusAtBottom = false;  // ... and standard error is the same terminal
    bool colour = false;          // own text in colour (else marked with brackets)
    bool quiet = false;           // no status at all
  };
  // From the descriptors and the environment (NO_COLOR, TERM).
  static Mode Detect(int outFd, int errFd, bool quiet);

  // Takes over the bottom line when the mode says so.
  ConsoleScreen(Mode mode, int outFd, int errFd);
  // Gives the bottom line back, the last status left on it.
  ~ConsoleScreen();
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // Text of the receive window as it grows ("\n" ends a line); own is true
  // for the station's own transmitted text.
  void Text(std::string_view text, bool own);
  // Removes the last count characters of the current line (backspace).
  void Erase(std::size_t count);
  // The status, once it changed.
  void Status(const std::string& line);
  // A message for the operator, on a line of its own.
  void Message(const std::string& text);
  // The terminal changed its size (SIGWINCH).
  void Resize();

  const Mode& mode() const { return mode_; }

 private:
  void Write(int fd, std::string_view text) { WriteAll(fd, text); }
  void SetUpRegion();
  void DrawStatus();
  void ChangeColour(bool own);

  Mode mode_;
  int out_, err_;
  int rows_ = 0, columns_ = 0;
  bool regionSet_ = false;
  bool atLineStart_ = true;
  bool inOwn_ = false;
  std::string status_;
};
