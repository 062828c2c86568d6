#include "app/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/console_screen.h"
#include "app/memory_text_box.h"
#include "app/station_core.h"
#include "station/program_launcher.h"

namespace {

const char kHelp[] =
    "Usage: tessaro --console [options]\n"
    "\n"
    "The MT63 station in a terminal. What you type is sent (a line end is Enter);\n"
    "the received text appears on standard output, the status bar on standard error.\n"
    "On a terminal your own transmitted text is shown in colour and the status is\n"
    "kept on the bottom line; piped or redirected, the output is plain text.\n"
    "Until an own callsign is set (--call), the station receives but does not send.\n"
    "\n"
    "Commands, each alone on a line:\n"
    "  ~end         End transmission (F12): send the end marker, flush, back to receive\n"
    "  ~stop        Stop immediately: PTT released at once, unsent text kept\n"
    "  ~mode MODE   500S 500L 1000S 1000L 2000S 2000L (bandwidth, short/long interleave),\n"
    "               or auto: receive in every mode, answer in the mode heard\n"
    "  ~reset       restart the receiver's search and the transmitter\n"
    "  ~cq          the CQ button: CQ call with Morse identification, then the end\n"
    "  ~ptt         Test PTT: key the transmitter for a second, then release it\n"
    "  ~quit        end a running transmission normally, wait for it, then exit\n"
    "  ~~text       sends \"~text\"; any other line beginning with ~ is refused\n"
    "The end of standard input acts as ~quit; SIGINT and SIGTERM stop at once.\n"
    "\n"
    "Options:\n"
    "  --station-dir DIR        settings (quorva.ini) and log (mt63log.txt) folder\n"
    "  --capture-device NAME    sound card to receive from (default: the system's)\n"
    "  --playback-device NAME   sound card to transmit to (default: the system's)\n"
    "  --capture-file FILE      receive from a recording instead of a sound card\n"
    "  --playback-file FILE     transmit into a WAV file instead of a sound card\n"
    "  --fast                   run the file devices as fast as the station goes\n"
    "  --call CALL              set (and save) your own callsign\n"
    "  --mode MODE              start in MODE (as ~mode), not in 1000L\n"
    "  --quiet                  no status, only the text and the messages\n"
    "  --quit-at-end            with --capture-file: quit once the recording is received\n"
    "                           (not at the end of standard input)\n"
    "  --help                   this text\n";

// A changed terminal size, noted for the loop.
volatile sig_atomic_t windowResized = 0;

void OnWindowChange(int) { windowResized = 1; }

void InstallWindowChange() {
  struct sigaction action {};
  action.sa_handler = OnWindowChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

// Self-pipe for SIGINT and SIGTERM. A second signal before the first was
// handled goes to the handlers installed before ours (they release a serial
// PTT line and end the process).
int signalPipe[2] = {-1, -1};
struct sigaction previousInt, previousTerm;
volatile sig_atomic_t signalsSeen = 0;

void OnStopSignal(int signal) {
  const sig_atomic_t seen = signalsSeen;
  signalsSeen = seen + 1;
  if (seen > 0) {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    raise(signal);
    return;
  }
  const unsigned char s = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &s, 1);
}

void InstallStopSignals() {
  if (pipe(signalPipe) != 0) return;
  fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
}

// Message boxes become lines on standard error.
class ConsoleMessageBox : public MessageBox {
 public:
  explicit ConsoleMessageBox(ConsoleScreen& screen) : screen_(screen) {}
  void Show(const std::string& caption, const std::string& text, MessageIcon) override {
    screen_.Message("tessaro: " + (caption.empty() ? std::string() : caption + ": ") + text);
  }

 private:
  ConsoleScreen& screen_;
};

// The rest of the console's front end: no clipboard but its own memory, no
// dialogs (each answers as if cancelled, a question with No), pages and programs through the
// desktop's launcher, the beep as a bell on standard error.
class ConsoleClipboard : public Clipboard {
 public:
  std::string Text() const override { return text_; }
  void SetText(const std::string& text) override { text_ = text; }

 private:
  std::string text_;
};

class ConsoleInputBox : public InputBox {
 public:
  std::string Ask(const std::string&, const std::string&, const std::string& defaultText) override {
    return defaultText;
  }
};

class ConsoleQuestionBox : public QuestionBox {
 public:
  bool Confirm(const std::string&, const std::string&) override { return false; }
};

class ConsoleOpenFileDialog : public OpenFileDialog {
 public:
  bool Choose(const std::string&, const std::string&, std::string&) override { return false; }
};

class ConsolePageViewer : public PageViewer {
 public:
  explicit ConsolePageViewer(ProgramLauncher& launcher) : launcher_(launcher) {}
  void Open(const std::string& page) override {
    std::string error;
    launcher_.Start({"xdg-open", page}, error);
  }

 private:
  ProgramLauncher& launcher_;
};

class ConsoleBeeper : public Beeper {
 public:
  void Beep() override { WriteAll(2, "\a"); }
};

// The status panels, whenever one of them changes (the clock panel alone
// does not count), at most four times a second; the receive window's text
// as it grows, its line breaks (CR LF) as LF, own transmitted text told
// apart: all through the screen.
class StatusPrinter : public StationObserver {
 public:
  StatusPrinter(ConsoleScreen& screen, std::function<bool()> transmitting)
      : screen_(screen), transmitting_(std::move(transmitting)) {}
  void StatusRefreshed(const StationStatus& s) override { Update(s); }
  void StationClosing() override { Flush(true); }
  void ReceivedTextAppended(std::string_view text) override {
    std::string out;
    for (char c : text)
      if (c != '\r') out.push_back(c);
    // Half-duplex: what the receive box gains while transmitting is the
    // echo of what goes on the air.
    screen_.Text(out, transmitting_ && transmitting_());
  }
  void ReceivedTextRemoved(std::size_t count) override { screen_.Erase(count); }

  void Update(const StationStatus& s) {
    if (Same(s, printed_)) {
      pending_ = false;
      return;
    }
    pending_ = true;
    latest_ = s;
  }
  // Prints when due; returns the milliseconds until the next print is due,
  // or -1 when nothing waits.
  int Flush(bool force = false) {
    if (!pending_) return -1;
    const auto now = std::chrono::steady_clock::now();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastPrint_).count();
    if (!force && since < kMinIntervalMs) return static_cast<int>(kMinIntervalMs - since);
    std::string line;
    for (int i = 0; i < StationStatus::kPanels; ++i) line += latest_.panel[i] + " | ";
    line += latest_.snrLabel + " | Confidence " + std::to_string(latest_.confidence) + "%";
    if (latest_.automaticMode) line += " | Automatic (receive)";
    if (!StatusHint(latest_).empty()) line += " | " + StatusHint(latest_);
    if (!latest_.pttState.empty()) line += " | " + latest_.pttState;
    screen_.Status(line);
    printed_ = latest_;
    pending_ = false;
    lastPrint_ = now;
    return -1;
  }

 private:
  static bool Same(const StationStatus& x, const StationStatus& y) {
    for (int i = 0; i < StationStatus::kPanels; ++i)
      if (i != 5 && x.panel[i] != y.panel[i]) return false;
    return x.snrLabel == y.snrLabel && x.heard == y.heard && x.tuning == y.tuning && x.pttState == y.pttState &&
           x.automaticMode == y.automaticMode;
  }
  static constexpr int kMinIntervalMs = 250;
  ConsoleScreen& screen_;
  std::function<bool()> transmitting_;
  bool pending_ = false;
  StationStatus latest_;
  StationStatus printed_;
  std::chrono::steady_clock::time_point lastPrint_{};
};

// Bounds on standard input: the text typed but not yet sent is at most
// kMaxPending characters (a long paste waits in the pipe, not in memory),
// and a line longer than any command is typed as it arrives.
class ConsoleInput {
 public:
  static constexpr std::size_t kMaxPending = 64 * 1024;
  static constexpr std::size_t kMaxCommandLength = 256;

  // How many more characters may be read now, given those pending. Says so
  // once when there is no room, again after the buffer has half emptied.
  std::size_t Room(std::size_t pending, MessageBox& messages) {
    if (pending < kMaxPending / 2) told_ = false;
    if (pending < kMaxPending) return kMaxPending - pending;
    if (!told_) {
      told_ = true;
      messages.Show("",
                    "The transmit buffer holds " + std::to_string(pending) +
                        " characters not yet sent: more input is read as they go out",
                    MessageIcon::Warning);
    }
    return 0;
  }
  // The text of a long line so far ("~~" at its start stands for "~").
  std::string LongLineText(const std::string& line) {
    const bool first = !inLongLine_;
    inLongLine_ = true;
    return first && line.rfind("~~", 0) == 0 ? line.substr(1) : line;
  }
  bool InLongLine() const { return inLongLine_; }
  void EndLongLine() { inLongLine_ = false; }

 private:
  bool told_ = false;
  bool inLongLine_ = false;
};

// The console's commands, for the hint after an unknown one.
const char kCommandList[] = "~end ~stop ~mode MODE ~reset ~cq ~ptt ~quit; ~~ sends a \"~\"";

}  // namespace

ConsoleCommand ParseConsoleCommand(const std::string& line) {
  using K = ConsoleCommandKind;
  if (line == "~end") return {K::End, {}};
  if (line == "~stop") return {K::Stop, {}};
  if (line.rfind("~mode ", 0) == 0) return {K::Mode, line.substr(6)};
  if (line == "~reset") return {K::Reset, {}};
  if (line == "~cq") return {K::Cq, {}};
  if (line == "~ptt") return {K::Ptt, {}};
  if (line == "~quit") return {K::Quit, {}};
  if (line.rfind("~~", 0) == 0) return {K::Text, line.substr(1)};
  if (line.rfind("~", 0) == 0) return {K::Unknown, {}};
  return {K::Text, line};
}

const char* ConsoleHelp() { return kHelp; }

bool ParseConsoleOptions(const std::vector<std::string>& args, ConsoleOptions& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "--console") continue;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--fast") {
      o.fastFiles = true;
    } else if (a == "--station-dir") {
      if (!value(o.stationDir)) return false;
    } else if (a == "--capture-device") {
      if (!value(o.captureDevice)) return false;
    } else if (a == "--playback-device") {
      if (!value(o.playbackDevice)) return false;
    } else if (a == "--capture-file") {
      if (!value(o.captureFile)) return false;
    } else if (a == "--playback-file") {
      if (!value(o.playbackFile)) return false;
    } else if (a == "--call") {
      if (!value(o.call)) return false;
    } else if (a == "--mode") {
      if (!value(o.mode)) return false;
      if (!ModemMode::Parse(o.mode) && o.mode != "auto" && o.mode != "AUTO") {
        error = "unknown mode " + o.mode + " (500S 500L 1000S 1000L 2000S 2000L or auto)";
        return false;
      }
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--quit-at-end") {
      o.quitAtEnd = true;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

int RunConsoleStation(const ConsoleOptions& o) {
  ConsoleScreen screen(ConsoleScreen::Detect(1, 2, o.quiet), 1, 2);
  ConsoleMessageBox messages(screen);
  MemoryTextBox rxBox, txBox;
  FixedFontDialog rxFontDialog, txFontDialog;
  ConsoleClipboard clipboard;
  ConsoleQuestionBox questions;
  ConsoleInputBox inputBox;
  ConsoleOpenFileDialog openFile;
  PosixProgramLauncher launcher;
  ConsolePageViewer pages(launcher);
  ConsoleBeeper beeper;

  std::unique_ptr<StationCore> core;
  try {
    core = std::make_unique<StationCore>(FrontEnd{rxBox, txBox, rxFontDialog, txFontDialog, messages, questions, clipboard,
                                                  inputBox, openFile, launcher, pages, beeper},
                                         o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessaro: %s\n", e.what());
    return 1;
  }
  StatusPrinter status(screen, [&core] { return core->Transmitting(); });
  core->SetObserver(&status);
  if (!o.call.empty()) {
    std::string why;
    if (!core->SetCallsign(o.call, why)) {
      messages.Show("", "--call " + o.call + ": " + why, MessageIcon::Warning);
      core->Exit();
      return 2;
    }
  }
  if (!o.mode.empty()) core->SelectMode(o.mode);

  InstallStopSignals();
  InstallWindowChange();
  core->Start();
  if (core->CallsignNeeded())
    messages.Show("", "No own callsign yet: the station receives but sends nothing; start it with --call YOURCALL.",
                  MessageIcon::Warning);

  bool inputOpen = true, quitting = false, stopNow = false;
  // Neither direction can work: say so and end, rather than wait for input.
  if (core->CanNeitherReceiveNorTransmit()) {
    messages.Show("", "The station can neither receive nor transmit; see tessaro --list-devices.",
                  MessageIcon::Warning);
    stopNow = true;
  }
  ConsoleInput input;
  std::string line;
  auto quit = [&] {
    quitting = true;
    core->FinishTransmission();
  };
  // Text and the CQ call go on the air only with an own callsign.
  auto mayTransmit = [&] {
    if (!core->CallsignNeeded()) return true;
    messages.Show("", "Not sent: no own callsign yet; start the station with --call YOURCALL.",
                  MessageIcon::Warning);
    return false;
  };
  auto runLine = [&](const std::string& text) {
    const ConsoleCommand command = ParseConsoleCommand(text);
    switch (command.kind) {
      case ConsoleCommandKind::End: core->EndTransmission(); break;
      case ConsoleCommandKind::Stop: core->StopImmediately(); break;
      case ConsoleCommandKind::Mode:
        if (!core->SelectMode(command.argument))
          messages.Show("", "Unknown mode: " + command.argument, MessageIcon::Warning);
        break;
      case ConsoleCommandKind::Reset: core->ResetModem(); break;
      case ConsoleCommandKind::Cq:
        if (mayTransmit()) core->SendCq();
        break;
      case ConsoleCommandKind::Ptt: messages.Show("", core->TestPtt(), MessageIcon::Information); break;
      case ConsoleCommandKind::Quit: quit(); break;
      case ConsoleCommandKind::Unknown:
        messages.Show("", "Unknown command " + text + " (not sent). Commands: " + kCommandList + ".",
                      MessageIcon::Warning);
        break;
      case ConsoleCommandKind::Text:
        if (mayTransmit()) core->Type(command.argument + "\r\n");
        break;
    }
  };

  while (true) {
    if (quitting) {
      // Text typed while the last transmission was ending goes out first.
      core->FinishTransmission();
      if (core->MayExit()) break;
    }
    if (stopNow) break;
    const int wait = status.Flush();
    std::vector<pollfd> fds;
    for (int fd : core->WatchedDescriptors()) fds.push_back({fd, POLLIN, 0});
    fds.push_back({signalPipe[0], POLLIN, 0});
    const std::size_t stdinSlot = fds.size();
    // While the transmit buffer is full, standard input waits (a writer to
    // a pipe blocks); it is read again as the text goes out.
    const std::size_t room = input.Room(core->TxBuffer().size() + line.size(), messages);
    if (inputOpen && room > 0) fds.push_back({0, POLLIN, 0});
    // Pending notices are handled before waiting; the station's own timer
    // (the transmit watchdog) bounds the wait.
    int timeout = core->NoticesPending() ? 0 : (wait < 0 ? 1000 : wait);
    const long long due = core->TimerDueInMs();
    if (due >= 0 && due < timeout) timeout = static_cast<int>(due);
    if (poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout) < 0 && errno != EINTR) break;
    if (windowResized) {
      windowResized = 0;
      screen.Resize();
    }

    core->HandleReady();
    if (o.quitAtEnd && !quitting && core->RecordingReceived()) quit();
    unsigned char sig;
    if (signalPipe[0] >= 0 && read(signalPipe[0], &sig, 1) == 1) {
      // Stop at once: PTT released, settings saved on the way out.
      core->StopImmediately();
      stopNow = true;
    }
    if (inputOpen && stdinSlot < fds.size() && (fds[stdinSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[4096];
      const ssize_t got = read(0, buffer, std::min(sizeof buffer, room));
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        inputOpen = false;
        if (!line.empty()) core->Type(line);
        line.clear();
        // With --quit-at-end the recording decides when to stop.
        if (!quitting && !o.quitAtEnd) quit();
      } else {
        for (ssize_t i = 0; i < got; ++i) {
          if (buffer[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (input.InLongLine()) {
              core->Type(line + "\r\n");
              input.EndLongLine();
            } else {
              runLine(line);
            }
            line.clear();
          } else {
            line.push_back(buffer[i]);
            // No command is this long: the line is text, typed as it comes.
            if (line.size() >= ConsoleInput::kMaxCommandLength) {
              core->Type(input.LongLineText(line));
              line.clear();
            }
          }
        }
      }
    }
  }

  // Could not receive or transmit as asked: the exit status says so.
  const StationExit result = core->Exit();
  core.reset();
  screen.Text("\n", false);
  return (result.deviceFailures > 0 || !result.playbackFileComplete) ? 1 : 0;
}
