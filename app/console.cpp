#include "app/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/station_core.h"
#include "station/options.h"
#include "station/program_launcher.h"
#include "station/ptt.h"
#include "station/ptt_signal.h"
#include "station/rig_link.h"
#include "station/serial_line.h"
#include "station/sound/file_device.h"
#include "station/sound/portaudio_device.h"
#include "station/station_files.h"
#include "app/station_options.h"

namespace {

const char kHelp[] =
    "Usage: tessaro --console [options]\n"
    "\n"
    "The MT63 station in a terminal. What you type is sent (a line end is Enter);\n"
    "the received text appears on standard output, the status bar on standard error.\n"
    "\n"
    "Commands, each alone on a line:\n"
    "  ~end         End transmission (F12): send the end marker, flush, back to receive\n"
    "  ~stop        Stop immediately: PTT released at once, unsent text kept\n"
    "  ~mode MODE   500S 500L 1000S 1000L 2000S 2000L (bandwidth, short/long interleave)\n"
    "  ~reset       restart the receiver's search and the transmitter\n"
    "  ~cq          the CQ button: CQ call with Morse identification, then the end\n"
    "  ~quit        end a running transmission normally, wait for it, then exit\n"
    "  ~~text       sends \"~text\"\n"
    "The end of standard input acts as ~quit; SIGINT and SIGTERM stop at once.\n"
    "\n"
    "Options:\n"
    "  --station-dir DIR        settings (quorva.ini) and log (mt63log.txt) folder\n"
    "  --capture-device NAME    sound card to receive from (default: the system's)\n"
    "  --playback-device NAME   sound card to transmit to (default: the system's)\n"
    "  --capture-file FILE      receive from a recording instead of a sound card\n"
    "  --playback-file FILE     transmit into a WAV file instead of a sound card\n"
    "  --fast                   run the file devices as fast as the station goes\n"
    "  --help                   this text\n";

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

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Message boxes become lines on standard error.
class ConsoleMessageBox : public MessageBox {
 public:
  void Show(const std::string& caption, const std::string& text, MessageIcon) override {
    WriteAll(2, "tessaro: " + (caption.empty() ? std::string() : caption + ": ") + text + "\n");
  }
};

// The status panels on standard error, whenever one of them changes (the
// clock panel alone does not count), at most four times a second.
class StatusPrinter {
 public:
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
    std::string line = "[";
    for (int i = 0; i < StationStatus::kPanels; ++i) line += latest_.panel[i] + " | ";
    line += latest_.snrLabel + " | Confidence " + std::to_string(latest_.confidence) + "%]\n";
    WriteAll(2, line);
    printed_ = latest_;
    pending_ = false;
    lastPrint_ = now;
    return -1;
  }

 private:
  static bool Same(const StationStatus& x, const StationStatus& y) {
    for (int i = 0; i < StationStatus::kPanels; ++i)
      if (i != 5 && x.panel[i] != y.panel[i]) return false;
    return x.snrLabel == y.snrLabel;
  }
  static constexpr int kMinIntervalMs = 250;
  bool pending_ = false;
  StationStatus latest_;
  StationStatus printed_;
  std::chrono::steady_clock::time_point lastPrint_{};
};

// The playback file's failures: a write that failed (a full disk) is
// reported once when it happens; Finish completes the file and tells whether
// every sample reached it.
class PlaybackFileWatch {
 public:
  PlaybackFileWatch(FilePlaybackDevice* file, MessageBox& messages) : file_(file), messages_(messages) {}
  void Check() {
    if (file_ == nullptr || reported_ || !file_->WriteFailed()) return;
    reported_ = true;
    messages_.Show("", "Transmitted audio is lost: " + file_->Error(), MessageIcon::Warning);
  }
  bool Finish() {
    if (file_ == nullptr) return true;
    Check();
    // An open failure was reported by the engine, a write failure above.
    const std::string known = file_->Error();
    if (file_->Finish()) return true;
    if (file_->Error() != known) messages_.Show("", file_->Error(), MessageIcon::Warning);
    return false;
  }

 private:
  FilePlaybackDevice* file_;
  MessageBox& messages_;
  bool reported_ = false;
};

}  // namespace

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
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

int RunConsoleStation(const ConsoleOptions& o) {
  const StationFiles files = ResolveStationFiles(ExecutableDir(), o.stationDir);

  StationSettings settings;
  settings.sendFileFolder = DefaultSendFileFolder();
  ConsoleMessageBox messages;
  PosixSerialLine serial;
  HamlibRigLink rig;
  PosixProgramLauncher launcher;
  PTTClass ptt(settings, serial, rig, launcher, messages);
  PttClassControl pttControl(ptt);
  Options options;
  options.fileName = files.SettingsFile();
  RegisterStationOptions(options, settings, ptt);
  try {
    options.Load();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tessaro: %s\n", e.what());
    return 1;
  }
  for (const std::string& problem : options.problems) messages.Show("", problem, MessageIcon::Warning);
  // Devices named on the command line hold for this run only.
  const std::string savedCapture = settings.captureDevice, savedPlayback = settings.playbackDevice;
  if (!o.captureDevice.empty()) settings.captureDevice = o.captureDevice;
  if (!o.playbackDevice.empty()) settings.playbackDevice = o.playbackDevice;

  const FilePacing pacing = o.fastFiles ? FilePacing::Fast : FilePacing::RealTime;
  std::unique_ptr<BufferedDevice> capture, playback;
  if (!o.captureFile.empty())
    capture = std::make_unique<FileCaptureDevice>(o.captureFile, pacing);
  else
    capture = std::make_unique<PortAudioDevice>(SoundDirection::Capture, settings.captureDevice);
  FilePlaybackDevice* playbackFile = nullptr;
  if (!o.playbackFile.empty()) {
    auto file = std::make_unique<FilePlaybackDevice>(o.playbackFile, pacing);
    playbackFile = file.get();
    playback = std::move(file);
  } else {
    playback = std::make_unique<PortAudioDevice>(SoundDirection::Playback, settings.playbackDevice);
  }

  SystemClock clock;
  StatusPrinter status;
  auto core = std::make_unique<StationCore>(settings, SoundDevices{*capture, *playback}, messages, pttControl,
                                            clock, files.LogFile());
  core->onStatus = [&status](const StationStatus& s) { status.Update(s); };
  core->onBeep = [] { WriteAll(2, "\a"); };
  // The receive window as it grows; its line breaks (CR LF) become LF.
  core->rxBox.onAppend = [](std::string_view text) {
    std::string out;
    for (char c : text)
      if (c != '\r') out.push_back(c);
    WriteAll(1, out);
  };
  core->rxBox.onRemove = [](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "\b \b";
    WriteAll(1, out);
  };

  InstallStopSignals();
  ptt.SetPort(settings.pttPort);
  ptt.LaunchDriver();
  ptt.Open();
  core->Start();

  SoundEngine& engine = core->engine;
  bool inputOpen = true, quitting = false, stopNow = false;
  // Neither direction can work: say so and end, rather than wait for input.
  if (!engine.rxOn && !playback->Missing().empty()) {
    messages.Show("", "The station can neither receive nor transmit; see tessaro --list-devices.",
                  MessageIcon::Warning);
    stopNow = true;
  }
  std::string line;
  auto quit = [&] {
    quitting = true;
    if ((engine.txOn || engine.txRequested) && !engine.endRequested) core->EndTransmission();
  };
  auto runLine = [&](const std::string& text) {
    if (text == "~end") {
      core->EndTransmission();
    } else if (text == "~stop") {
      core->StopImmediately();
    } else if (text.rfind("~mode ", 0) == 0) {
      if (!core->SelectMode(text.substr(6))) messages.Show("", "Unknown mode: " + text.substr(6), MessageIcon::Warning);
    } else if (text == "~reset") {
      core->ResetModem();
    } else if (text == "~cq") {
      core->SendCq();
    } else if (text == "~quit") {
      quit();
    } else if (text.rfind("~~", 0) == 0) {
      core->Type(text.substr(1) + "\r\n");
    } else {
      core->Type(text + "\r\n");
    }
  };

  // A transmission that could not start (no device, a playback file that
  // cannot be created) does not hold up the end.
  PlaybackFileWatch playbackWatch(playbackFile, messages);
  while (true) {
    if (quitting && !engine.TransmissionUnderway()) break;
    if (stopNow) break;
    const int wait = status.Flush();
    pollfd fds[4];
    int n = 0;
    fds[n++] = {core->notices.Fd(), POLLIN, 0};
    fds[n++] = {signalPipe[0], POLLIN, 0};
    const int pttFd = PttSignal::NoticeFd();
    if (pttFd >= 0) fds[n++] = {pttFd, POLLIN, 0};
    const int stdinSlot = n;
    if (inputOpen) fds[n++] = {0, POLLIN, 0};
    // Pending notices are handled before waiting.
    const int timeout = core->notices.Empty() ? (wait < 0 ? 1000 : wait) : 0;
    if (poll(fds, static_cast<nfds_t>(n), timeout) < 0 && errno != EINTR) break;

    core->HandleNotices();
    playbackWatch.Check();
    unsigned char sig;
    if (signalPipe[0] >= 0 && read(signalPipe[0], &sig, 1) == 1) {
      // Stop at once: PTT released, settings saved on the way out.
      core->StopImmediately();
      stopNow = true;
    }
    if (pttFd >= 0) ptt.ServiceSignal();
    if (inputOpen && stdinSlot < n && (fds[stdinSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buffer[4096];
      const ssize_t got = read(0, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        inputOpen = false;
        if (!line.empty()) core->Type(line);
        line.clear();
        if (!quitting) quit();
      } else {
        for (ssize_t i = 0; i < got; ++i) {
          if (buffer[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            runLine(line);
            line.clear();
          } else {
            line.push_back(buffer[i]);
          }
        }
      }
    }
  }

  core->Close();
  status.Flush(true);
  // Could not receive or transmit as asked: the exit status says so.
  const bool deviceFailed = engine.deviceFailures > 0;
  settings.captureDevice = savedCapture;
  settings.playbackDevice = savedPlayback;
  const OptionsSaveResult saved = options.Save();
  if (!saved.ok) messages.Show("", saved.message, MessageIcon::Warning);
  ptt.Close();
  ptt.CloseDriver();
  core.reset();
  const bool playbackOk = playbackWatch.Finish();
  WriteAll(1, "\n");
  return (deviceFailed || !playbackOk) ? 1 : 0;
}
