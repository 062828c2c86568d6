// Where the console station's output goes decides how it looks: plain text
// into pipes and files, colour and a status line at the bottom only on a
// terminal that has both outputs. (The screen itself is checked through a
// real terminal, tmux, in console_terminal_test.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/console_screen.h"
#include "tests/env_scope.h"

namespace {

// The loop ends on the first read that gives no bytes. The test keeps the write ends open, so an
// empty pipe never reports end of file: the descriptor must be non-blocking, or the last read
// would hang.
std::string Drain(int fd) {
  std::string got;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

TEST(ConsoleScreen, PipedOutputStaysPlain) {
  // Both pipes outlive the two passes of the loop, so each pass must drain them fully or its
  // leftovers would spoil the next comparison.
  int out[2], err[2];
  ASSERT_EQ(::pipe2(out, O_NONBLOCK), 0);
  ASSERT_EQ(::pipe2(err, O_NONBLOCK), 0);
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    {
      const ConsoleScreen::Mode mode = ConsoleScreen::Detect(out[1], err[1], quiet);
      EXPECT_FALSE(mode.textTerminal);
      EXPECT_FALSE(mode.statusAtBottom);
      EXPECT_FALSE(mode.colour);
      // The inner block destroys the screen before the pipes are drained, so anything written on
      // destruction is compared too.
      ConsoleScreen screen(mode, out[1], err[1]);
      screen.Text("CQ de XY1ABC\n", false);
      screen.Status("RX is ON | TX is OFF");
      screen.Text("hello", true);
      screen.Message("tessaro: a message");
      screen.Text(" there\n", false);
    }
    // The message comes between "hello" and " there" but goes to the other pipe, so the line stays
    // whole.
    EXPECT_EQ(Drain(out[0]), "CQ de XY1ABC\nhello there\n");
    EXPECT_EQ(Drain(err[0]), quiet ? "tessaro: a message\n" : "[RX is ON | TX is OFF]\ntessaro: a message\n");
  }
}

TEST(ConsoleScreen, ModeFollowsTheTerminalAndTheEnvironment) {
  int master = -1, slave = -1;
  winsize size{24, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  struct Case {
    const char* what;
    const char* term;
    const char* noColour;
    int errFd;
    bool quiet;
    bool statusAtBottom, colour;
  };
  // Each row after the first changes one input of the first row. Redirecting standard error costs
  // the status line but not the colour; a dumb terminal costs both.
  const Case cases[] = {
      {"both on the terminal", "xterm-256color", nullptr, slave, false, true, true},
      {"standard error redirected", "xterm-256color", nullptr, pipeFds[1], false, false, true},
      {"--quiet", "xterm-256color", nullptr, slave, true, false, true},
      {"NO_COLOR", "xterm-256color", "1", slave, false, true, false},
      {"a dumb terminal", "dumb", nullptr, slave, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvScope term("TERM", c.term);
    EnvScope noColour("NO_COLOR", c.noColour);
    const ConsoleScreen::Mode mode = ConsoleScreen::Detect(slave, c.errFd, c.quiet);
    // Output goes to the slave side in every row, so this holds even for the dumb terminal.
    EXPECT_TRUE(mode.textTerminal);
    EXPECT_EQ(mode.statusAtBottom, c.statusAtBottom);
    EXPECT_EQ(mode.colour, c.colour);
  }
  ::close(master);
  ::close(slave);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
