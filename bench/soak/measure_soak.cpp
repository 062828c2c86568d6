// A day on the air, made as it goes (never a file): white noise at a steady
// level with a transmission every few minutes, in every mode in turn and at
// S/N from below to well above the mode's 1 % CER point, through
//   - the receiver: one receiver per mode, all six hearing the same audio;
//   - the station: two station cores on the in-memory loopback link moved
//     on by its simulated clock as fast as they go (as the console station
//     runs with --fast), the one transmitting what is typed into it, the
//     other receiving in the same mode.
// Each part runs in a process of its own, so that its memory is its own.
// Per part: peak memory (VmHWM) after the first hour of audio and at the end,
// CPU seconds per hour of audio (median and worst hour), transmissions
// decoded per S/N class, and stuck locks (a receiver locked for more than
// 30 s with nothing but noise on the air).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/station_core.h"
#include "bench/engine/stand_ins.h"
#include "bench/modem/measure_common.h"
#include "mt63/mt63rx.h"
#include "mt63/mt63tx.h"
#include "station/sound/loopback.h"
#include "tests/app/front_end_fakes.h"
#include "tools/channel/channel.h"

namespace {

const char kUsage[] =
    "usage: measure_soak [--hours H] [--part receiver|station|both] [--gap MIN,MAX] [--seed N]\n"
    "  Defaults: 24 hours of audio, both parts side by side, a transmission after every\n"
    "  60 to 240 s of noise. Progress once per hour of audio on standard error.\n";

constexpr int kBlock = 128;           // the station's capture block
constexpr double kNoiseSigma = 0.02;  // the noise floor, full scale 1
constexpr double kLockAllowance = 20.0;  // s after a transmission's end a lock may still hold
constexpr double kStuckAfter = 30.0;     // s locked beyond that: a stuck lock

// S/N classes, dB over the mode's 1 % CER point; the first is below it.
const double kSnrAbove[] = {-3.0, 2.0, 4.0, 6.0, 10.0, 20.0};
constexpr int kClasses = 6;

struct SoakOptions {
  double hours = 24.0;
  std::string part = "both";
  double gapMin = 60.0, gapMax = 240.0;
  uint64_t seed = 1;
};

// One transmission of the day's schedule.
struct Planned {
  double start = 0.0;  // s of audio
  measure::Mode mode;
  int snrClass = 0;
  double snrDb = 0.0;
  std::string body;
  uint64_t seed = 0;
};

// The day's transmissions, drawn from the seed: both parts hear the same.
class Schedule {
 public:
  Schedule(const SoakOptions& o) : o_(o), random_(o.seed) { Draw(o_.gapMin + random_.Uniform() * (o_.gapMax - o_.gapMin)); }
  const Planned& Next() const { return next_; }
  // The one after the current, starting `gap` seconds of noise after `end`.
  void Advance(double end) { Draw(end + o_.gapMin + random_.Uniform() * (o_.gapMax - o_.gapMin)); }

 private:
  void Draw(double start) {
    const std::vector<measure::Mode>& modes = measure::AllModes();
    // Every mode meets every class: the mode turns each time, the class
    // each round of modes.
    next_.start = start;
    next_.mode = modes[count_ % modes.size()];
    next_.snrClass = static_cast<int>((count_ / modes.size() + count_) % kClasses);
    next_.snrDb = measure::OnePercentCerSnr(next_.mode.name) + kSnrAbove[next_.snrClass];
    const double seconds = 15.0 + random_.Uniform() * 30.0;
    next_.body = measure::RandomText(static_cast<size_t>(seconds * next_.mode.SymbolRate()), random_.Next64());
    next_.seed = random_.Next64();
    ++count_;
  }
  SoakOptions o_;
  channel::Random random_;
  Planned next_;
  size_t count_ = 0;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

// A field of /proc/self/status in MB: "VmHWM:" the peak resident memory so
// far, "VmRSS:" the resident memory now.
double StatusMb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
  }
  return NAN;
}
double PeakMb() { return StatusMb("VmHWM:"); }
double ResidentMb() { return StatusMb("VmRSS:"); }

// The measurement's own largest buffers (a transmission's audio, the
// alignment of its text), taken once at the start so that the peak after
// the first hour holds them and growth is the code's under test.
void TouchLargestBuffers() {
  const double longest = 45.0;  // s, the longest transmission drawn
  std::vector<float> audio(static_cast<size_t>((longest + 20.0) * 8000.0), 0.5f);
  const std::string text = measure::RandomText(static_cast<size_t>(longest * 20.0) + 30, 1);
  measure::Align(text, 0, static_cast<int>(text.size()), text + text);
  volatile float sink = audio[audio.size() / 2];
  (void)sink;
}

// What a part measured.
struct Tally {
  int sent[kClasses] = {};
  int decoded[kClasses] = {};  // CER at most 1 %
  int exact[kClasses] = {};
  double cerSum[kClasses] = {};
  int stuckLocks = 0;
  double lockedWithoutSignal = 0.0;  // s, all receivers
  long junk = 0;                     // characters shown with no signal of the mode
  double peakAtHour = NAN, peakAtEnd = NAN;
  double rssAtHour = NAN, rssAtEnd = NAN;
  std::vector<double> cpuPerHour;
  double audioHours = 0.0, wall = 0.0;
  std::string failures;  // transmissions above the 1 % point not decoded, one a line
};

// Scores what was shown for one transmission.
void Score(const Planned& p, const std::string& full, int bodyFrom, const std::string& shown, Tally& t) {
  const measure::Alignment a =
      measure::Align(full, bodyFrom, bodyFrom + static_cast<int>(p.body.size()), shown);
  const double cer = a.counted > 0 ? static_cast<double>(a.errors) / a.counted : 1.0;
  const int c = p.snrClass;
  ++t.sent[c];
  t.cerSum[c] += cer;
  if (cer <= 0.01) ++t.decoded[c];
  if (a.errors == 0) ++t.exact[c];
  if (cer > 0.01 && kSnrAbove[c] > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "  at %.0f s: %s at %+.1f dB, CER %.1f %% (%d of %d)\n", p.start,
                  p.mode.name.c_str(), p.snrDb, 100.0 * cer, a.errors, a.counted);
    t.failures += line;
  }
}

// Watches one receiver's lock for stuck locks.
struct LockWatch {
  double quietSince = 0.0;  // s: no signal of the mode after this
  double lockedFor = 0.0;   // s locked while quiet
  bool counted = false;
  void Block(bool locked, bool signal, double now, double dt, Tally& t) {
    if (signal || now < quietSince) {
      lockedFor = 0.0;
      counted = false;
      return;
    }
    if (!locked) {
      lockedFor = 0.0;
      counted = false;
      return;
    }
    lockedFor += dt;
    t.lockedWithoutSignal += dt;
    if (lockedFor > kStuckAfter && !counted) {
      ++t.stuckLocks;
      counted = true;
    }
  }
};

// Hour marks: CPU per hour, the peak after the first hour, progress.
class Hours {
 public:
  Hours(const char* part, Tally& t) : part_(part), t_(t), cpu_(CpuSeconds()) {}
  void At(double seconds) {
    if (seconds < 3600.0 * (hour_ + 1)) return;
    ++hour_;
    const double cpu = CpuSeconds();
    t_.cpuPerHour.push_back(cpu - cpu_);
    cpu_ = cpu;
    if (hour_ == 1) {
      t_.peakAtHour = PeakMb();
      t_.rssAtHour = ResidentMb();
    }
    std::fprintf(stderr, "measure_soak: %s: %d h of audio, %.1f s CPU in the last hour, peak %.1f MB, resident %.1f MB\n",
                 part_, hour_, t_.cpuPerHour.back(), PeakMb(), ResidentMb());
  }

 private:
  const char* part_;
  Tally& t_;
  double cpu_;
  int hour_ = 0;
};

// ---------------------------------------------------------------- receiver

Tally RunReceivers(const SoakOptions& o) {
  TouchLargestBuffers();
  Tally t;
  const auto wallStart = std::chrono::steady_clock::now();
  const std::vector<measure::Mode>& modes = measure::AllModes();
  std::vector<std::unique_ptr<MT63rx>> rx;
  for (const measure::Mode& m : modes) {
    rx.push_back(std::make_unique<MT63rx>());
    if (rx.back()->Configure(m.bandwidth, m.longInterleave, 16, nullptr) != 0) std::exit(1);
  }
  std::vector<LockWatch> watch(modes.size());
  Schedule schedule(o);
  channel::Random noise(measure::RunSeed(o.seed, 1));
  Hours hours("receiver", t);
  const int64_t total = static_cast<int64_t>(o.hours * 3600.0 * 8000.0);
  float_buff in;
  in.Reserve(kBlock);

  // The transmission on the air and the one being scored.
  Planned current = schedule.Next();
  std::string full;
  std::vector<float> audio;
  int64_t txStart = -1;  // sample of the current transmission's start; -1 none yet
  double gain = 0.0;
  std::string shown;     // shown by the current transmission's receiver since its start
  int currentMode = -1;
  double txEnd = -1.0;
  const std::string header = "\r*DE SOAK*\r";

  for (int64_t pos = 0; pos < total; pos += kBlock) {
    const double now = measure::Seconds(static_cast<size_t>(pos));
    if (now >= schedule.Next().start) {
      if (txStart >= 0) Score(current, full, static_cast<int>(header.size()), shown, t);
      current = schedule.Next();
      full = header + current.body + "\r*EOT*\r";
      audio = measure::Transmission(current.mode, full, current.seed);
      double power = 0.0;
      for (float v : audio) power += static_cast<double>(v) * v;
      power /= static_cast<double>(audio.size());
      gain = std::sqrt(std::pow(10.0, current.snrDb / 10.0) * 0.75 * kNoiseSigma * kNoiseSigma / power);
      txStart = pos;
      txEnd = now + measure::Seconds(audio.size());
      shown.clear();
      currentMode = 0;
      while (modes[static_cast<size_t>(currentMode)].name != current.mode.name) ++currentMode;
      for (LockWatch& w : watch) w.quietSince = txEnd + kLockAllowance;
      schedule.Advance(txEnd);
    }
    for (int i = 0; i < kBlock; ++i) {
      const int64_t k = pos + i - txStart;
      const float s = txStart >= 0 && k >= 0 && k < static_cast<int64_t>(audio.size()) ? audio[static_cast<size_t>(k)]
                                                                                        : 0.f;
      in.items[i] = static_cast<float>(gain * s + kNoiseSigma * noise.Gaussian());
    }
    in.count = kBlock;
    for (size_t m = 0; m < rx.size(); ++m) {
      MT63rx& r = *rx[m];
      r.ProcessAudio(in);
      // A receiver may lock on a signal of another mode (1000S on 1000L: the
      // same carriers); only noise alone counts.
      const bool signal = now < watch[m].quietSince;
      for (int i = 0; i < r.output.count; ++i) {
        if (!r.CharacterShown(i)) continue;
        const unsigned char c = static_cast<unsigned char>(r.output.items[i]);
        const bool printable = c == '\r' || (c >= 32 && c < 127);
        if (static_cast<int>(m) == currentMode) {
          if (c == 8 && !shown.empty()) shown.pop_back();
          if (printable) shown.push_back(static_cast<char>(c));
        }
        if (!signal && printable) ++t.junk;
      }
      watch[m].Block(r.IsSynchronized() == 1, signal, now, kBlock / 8000.0, t);
    }
    hours.At(measure::Seconds(static_cast<size_t>(pos + kBlock)));
  }
  if (txStart >= 0 && measure::Seconds(static_cast<size_t>(total)) > txEnd + kLockAllowance) {
    Score(current, full, static_cast<int>(header.size()), shown, t);
  }
  t.peakAtEnd = PeakMb();
  t.rssAtEnd = ResidentMb();
  t.audioHours = o.hours;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  return t;
}

// ----------------------------------------------------------------- station

// One station core over the link's devices, in a folder of its own.
struct SoakStation {
  SoakStation(SoundDevices devices, const std::string& call, const std::string& folder)
      : dir(MakeFolder(folder, call)),
        devices(devices),
        core(front.Parts(), [&] {
          StationRunOptions run;
          run.stationDir = dir;
          return run;
        }(), StationHardware{&this->devices, &ptt, nullptr, nullptr, &clock}) {}
  static std::string MakeFolder(const std::string& folder, const std::string& call) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/quorva.ini", std::ios::binary) << "CallSign=" << call << "\r\n";
    return folder;
  }
  std::string dir;
  RecordingFrontEnd front;
  NullPtt ptt;
  FixedClock clock;
  SoundDevices devices;
  StationCore core;
};

Tally RunStations(const SoakOptions& o) {
  TouchLargestBuffers();
  Tally t;
  const auto wallStart = std::chrono::steady_clock::now();
  char pattern[] = "/tmp/measure-soak-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::exit(1);
  const std::string dir = pattern;
  {
    LoopbackLink link;
    SoakStation a(link.A(), "SOAK1", dir + "/a");
    SoakStation b(link.B(), "SOAK2", dir + "/b");
    channel::Random noise(measure::RunSeed(o.seed, 2));
    double gain = 0.0;
    link.SetChannelAtoB([&](float* x, int n) {
      for (int i = 0; i < n; ++i) x[i] = static_cast<float>(gain * x[i] + kNoiseSigma * noise.Gaussian());
    });
    a.core.Start();
    b.core.Start();
    Schedule schedule(o);
    Hours hours("station", t);
    LockWatch watch;
    const int64_t total = static_cast<int64_t>(o.hours * 3600.0 * 8000.0);
    const double signalPower = 0.0277;  // the transmitter's mean power, every mode
    Planned current;
    bool scored = true;
    bool ending = false;
    double txEnd = 1e300;
    const std::string header = "\r*DE SOAK1*\r";
    const auto step = [&] {
      link.Advance(kBlock);
      while (a.core.HandleReady() + b.core.HandleReady() > 0) {
      }
    };
    std::size_t quietLength = 0;  // what B showed when the last transmission's allowance ran out
    bool quiet = false;
    const auto score = [&] {
      if (quiet) t.junk += static_cast<long>(b.front.rxBox.Contents().size() - quietLength);
      Score(current, header + current.body + "\r*EOT*\r", static_cast<int>(header.size()), b.front.rxBox.Contents(),
            t);
      // The operators clear their windows: what the day shows does not pile up.
      b.front.rxBox.Clear();
      a.front.rxBox.Clear();
      scored = true;
    };
    for (int64_t pos = 0; pos < total; pos += kBlock) {
      const double now = measure::Seconds(static_cast<size_t>(pos));
      if (!ending && now >= schedule.Next().start && !a.core.Transmitting()) {
        if (!scored) score();
        current = schedule.Next();
        a.core.SelectMode(current.mode.name);
        b.core.SelectMode(current.mode.name);
        gain = std::sqrt(std::pow(10.0, current.snrDb / 10.0) * 0.75 * kNoiseSigma * kNoiseSigma / signalPower);
        a.core.Type(current.body);
        a.core.EndTransmission();
        ending = true;
        scored = false;
        quiet = false;
        txEnd = 1e300;
        watch.quietSince = 1e300;
      }
      if (ending && !a.core.Transmitting() && !a.core.TransmissionRequested() && a.core.Receiving()) {
        ending = false;
        txEnd = now;
        watch.quietSince = txEnd + kLockAllowance;
        schedule.Advance(txEnd);
      }
      step();
      if (!quiet && now >= watch.quietSince) {
        quiet = true;
        quietLength = b.front.rxBox.Contents().size();
      }
      const bool locked = b.core.Status().panel[4] != "Out of synch";
      watch.Block(locked, now < watch.quietSince, now, kBlock / 8000.0, t);
      hours.At(measure::Seconds(static_cast<size_t>(pos + kBlock)));
    }
    if (!scored && measure::Seconds(static_cast<size_t>(total)) > txEnd + kLockAllowance) score();
    t.peakAtEnd = PeakMb();
    t.rssAtEnd = ResidentMb();
    a.core.Exit();
    b.core.Exit();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  t.audioHours = o.hours;
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  return t;
}

// ------------------------------------------------------------------ report

std::string Report(const char* part, const Tally& t) {
  std::string r;
  char line[240];
  std::vector<double> cpu = t.cpuPerHour;
  const double median = cpu.empty() ? NAN : measure::Median(cpu);
  const double worst = cpu.empty() ? NAN : *std::max_element(cpu.begin(), cpu.end());
  const double growth = 100.0 * (t.peakAtEnd - t.peakAtHour) / t.peakAtHour;
  std::snprintf(line, sizeof line, "%-9s %7.1f %8.0f %9.2f %9.2f %8.1f %8.1f %+8.1f %8.1f %8.1f %6d %7.0f %6ld\n",
                part, t.audioHours, t.wall, median, worst, t.peakAtHour, t.peakAtEnd, growth, t.rssAtHour,
                t.rssAtEnd, t.stuckLocks, t.lockedWithoutSignal, t.junk);
  r += line;
  return r;
}

std::string Classes(const char* part, const Tally& t) {
  std::string r;
  char line[200];
  for (int c = 0; c < kClasses; ++c) {
    std::snprintf(line, sizeof line, "%-9s %+7.0f %6d %8d %7d %10.2f\n", part, kSnrAbove[c], t.sent[c], t.decoded[c],
                  t.exact[c], t.sent[c] > 0 ? 100.0 * t.cerSum[c] / t.sent[c] : 0.0);
    r += line;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  SoakOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const std::string v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--hours" && !v.empty()) {
      o.hours = measure::ParseDouble(a, v);
      ++i;
    } else if (a == "--part" && (v == "receiver" || v == "station" || v == "both")) {
      o.part = v;
      ++i;
    } else if (a == "--gap" && !v.empty()) {
      const std::vector<double> g = measure::ParseDoubleList(a, v);
      if (g.size() != 2 || g[0] < 1 || g[1] < g[0]) measure::Fail(kUsage, "--gap takes MIN,MAX seconds");
      o.gapMin = g[0];
      o.gapMax = g[1];
      ++i;
    } else if (a == "--seed" && !v.empty()) {
      o.seed = static_cast<uint64_t>(measure::ParseInt(a, v));
      ++i;
    } else {
      measure::Fail(kUsage, "unknown or incomplete option '" + a + "'");
    }
  }
  if (!(o.hours > 0.0)) measure::Fail(kUsage, "--hours must be positive");
  // Blocks of 128 KiB and more straight from the system and back to it when
  // freed (no growing threshold), so that the resident figure is the memory
  // in use, not the allocator's keeping of the measurement's own buffers.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);

  // Each part in a process of its own; its report comes back as text: the
  // row, the classes, the failures, separated by a record separator.
  struct Part {
    const char* name;
    Tally (*run)(const SoakOptions&);
    pid_t pid = -1;
    int fd = -1;
    std::string text[3];
  };
  std::vector<Part> parts;
  if (o.part != "station") parts.push_back(Part{"receiver", RunReceivers, -1, -1, {}});
  if (o.part != "receiver") parts.push_back(Part{"station", RunStations, -1, -1, {}});
  for (Part& p : parts) {
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    p.pid = ::fork();
    if (p.pid == 0) {
      ::close(fds[0]);
      const Tally t = p.run(o);
      const std::string out = Report(p.name, t) + "\x1e" + Classes(p.name, t) + "\x1e" + t.failures;
      for (std::size_t done = 0; done < out.size();) {
        const ssize_t w = ::write(fds[1], out.data() + done, out.size() - done);
        if (w <= 0) ::_exit(1);
        done += static_cast<std::size_t>(w);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    p.fd = fds[0];
  }
  bool ok = true;
  for (Part& p : parts) {
    std::string in;
    char buf[65536];
    for (ssize_t n; (n = ::read(p.fd, buf, sizeof buf)) > 0;) in.append(buf, static_cast<std::size_t>(n));
    ::close(p.fd);
    for (int k = 0, at = 0; k < 3; ++k) {
      const std::size_t end = k < 2 ? in.find('\x1e', static_cast<std::size_t>(at)) : in.size();
      if (end == std::string::npos) break;
      p.text[k] = in.substr(static_cast<std::size_t>(at), end - static_cast<std::size_t>(at));
      at = static_cast<int>(end) + 1;
    }
    int status = 0;
    ::waitpid(p.pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !p.text[0].empty();
  }
  std::printf("measure_soak: %.1f h of audio, a transmission after every %.0f to %.0f s of noise, seed %llu\n",
              o.hours, o.gapMin, o.gapMax, static_cast<unsigned long long>(o.seed));
  std::printf("%-9s %7s %8s %9s %9s %8s %8s %8s %8s %8s %6s %7s %6s\n", "part", "audio h", "wall s", "cpu s/h",
              "worst h", "peak 1h", "peak end", "growth%", "rss 1h", "rss end", "stuck", "lock-s", "junk");
  for (const Part& p : parts) std::printf("%s", p.text[0].c_str());
  std::printf("\n%-9s %7s %6s %8s %7s %10s\n", "part", "dB/1%", "sent", "CER<=1%", "exact", "mean CER %");
  for (const Part& p : parts) std::printf("%s", p.text[1].c_str());
  for (const Part& p : parts) {
    if (!p.text[2].empty()) {
      std::printf("\n%s: transmissions above the 1 %% point not decoded to 1 %%:\n%s", p.name, p.text[2].c_str());
    }
  }
  std::printf(
      "\ncpu s/h: CPU seconds per hour of audio (median hour; worst h: the worst hour); peak: the\n"
      "process's peak resident memory (MB) after the first hour and at the end, growth%% between them;\n"
      "rss: its resident memory then; stuck: locks held over %.0f s\n"
      "with nothing but noise on the air (from %.0f s after a transmission's end); lock-s: seconds\n"
      "locked on noise; junk: characters shown then. Six receivers in the receiver part, one in the\n"
      "station's.\n",
      kStuckAfter, kLockAllowance);
  return ok ? 0 : 1;
}
