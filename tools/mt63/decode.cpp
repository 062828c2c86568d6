// mt63 decode: MT63 audio to the text a receiving station would show.
#include <poll.h>
#include <sndfile.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/snr_report.h"
#include "cli.h"
#include "mt63/mode_detector.h"
#include "mt63/mt63rx.h"
#include "mt63/snr_meter.h"
#include "station/audiofile/audio_file.h"
#include "verbs.h"
#ifdef TESSARO_HAVE_SNR_REPORT
#include "base/snr_report.h"
#endif

namespace {

constexpr const char* kName = "decode";
constexpr const char* kUsage = "[-m MODE|auto] [-v] [-q] [--channel left|right|mix] [FILE|-]";
constexpr int kRate = 8000;
constexpr int kBlock = 512;  // samples per receiver call

void PrintHelp() {
  std::printf(
      "Usage: mt63 decode %s\n\n"
      "Decodes MT63 audio and writes what the station's receive window would show:\n"
      "the characters the receiver's squelch passes, as they are decoded. A\n"
      "carriage return ends a line; line feeds and other non-printing codes are\n"
      "dropped; a backspace removes the character before it on the current line.\n\n"
      "FILE is any audio file libsndfile reads (WAV, FLAC, AIFF, ...), at any sample\n"
      "rate and with any number of channels; '-' or no FILE reads a WAV stream from\n"
      "standard input as it arrives, so that\n"
      "  arecord -f U8 -r 8000 -c 1 | mt63 decode -\n"
      "decodes live.\n\n"
      "Options:\n"
      "  -m, --mode MODE       500S, 500L, 1000S, 1000L, 2000S or 2000L (default 1000L),\n"
      "                        or auto: the receivers of all six modes listen side by\n"
      "                        side and the first to copy a signal is followed\n"
      "  -v, --verbose         about once per second of audio, the receiver's state on\n"
      "                        standard error: audio time, lock, sync quality, S/N and\n"
      "                        signal report, S/N in 3000 Hz (once measurable),\n"
      "                        frequency offset; with -m auto the mode followed, and\n"
      "                        a line when a mode is detected\n"
      "  -q, --quiet           no diagnostics but errors (overrides -v)\n"
      "      --channel CH      left, right or mix (default: the mean of all channels)\n"
      "  -h, --help            this help\n\n"
      "Exit status: 0 done, 1 the input could not be read, 2 wrong usage.\n",
      kUsage);
}

enum class ChannelChoice { kMix, kLeft, kRight };

// Writes the characters the squelch passed, flushing each so a pipe sees
// them at once.
class TextOut {
 public:
  void Put(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == 13) {
      std::fputc('\n', stdout);
      column_ = 0;
    } else if (c == 8) {
      // A line already written cannot be taken back; within the line the
      // character is rubbed out.
      if (column_ == 0) return;
      std::fputs("\b \b", stdout);
      --column_;
    } else if (c >= 32 && c < 127) {
      std::fputc(c, stdout);
      ++column_;
    } else {
      return;
    }
    std::fflush(stdout);
  }

 private:
  long column_ = 0;
};

// snr3000: S/N in 3000 Hz in dB, NaN while not measurable; mode: the mode
// followed with -m auto, or null.
std::string StatusLine(const MT63rx& rx, double seconds, double snr3000, const char* mode) {
  const float snr = rx.ReceivedSnr();
  char buf[240];
  double dB = 0.0;
  const std::string report = SnrReport(snr, dB);
  char wide[32] = "   --   ";
  if (std::isfinite(snr3000)) std::snprintf(wide, sizeof wide, "%+5.1f dB", snr3000);
  char prefix[24] = "";
  if (mode != nullptr) std::snprintf(prefix, sizeof prefix, "  %-6s", mode);
  std::snprintf(buf, sizeof buf,
                "%8.1f s%s  %-8s  sync %3d %%  S/N %6.1f (%4.1f dB, report %s)  S/N in 3 kHz %s  offset %+7.1f Hz",
                seconds, prefix, rx.IsSynchronized() ? "locked" : "unlocked", static_cast<int>(rx.SyncQuality() * 100),
                snr, dB, report.c_str(), wide, rx.FrequencyOffsetHz());
  return buf;
}

// Feeds 8000 Hz samples to the receiver (or with -m auto to the detector) in
// blocks, writes the text and the status lines.
class Decoder {
 public:
  Decoder(MT63rx& rx, int bandwidth, SnrMeter& meter, bool verbose)
      : rx_(&rx), bandwidth_(bandwidth), meter_(&meter), verbose_(verbose) {}
  Decoder(ModeDetector& detector, bool verbose) : detector_(&detector), verbose_(verbose) {}

  void Feed(const float* x, std::size_t n) {
    while (n > 0) {
      const int take = static_cast<int>(n < static_cast<std::size_t>(kBlock) ? n : kBlock);
      block_.Reserve(kBlock);
      for (int i = 0; i < take; ++i) block_.items[i] = x[i];
      block_.count = take;
      if (detector_ != nullptr) {
        FeedDetector();
      } else {
        rx_->ProcessAudio(block_);
        meter_->Feed(block_.items, block_.count, rx_->IsSynchronized() ? 1u : 0u);
        for (int i = 0; i < rx_->output.count; ++i) {
          if (rx_->CharacterShown(i)) text_.Put(rx_->output.items[i]);
        }
      }
      samples_ += take;
      if (verbose_ && samples_ >= nextStatus_) {
        std::fprintf(stderr, "%s\n", Status().c_str());
        nextStatus_ += kRate;
      }
      x += take;
      n -= static_cast<std::size_t>(take);
    }
  }

 private:
  void FeedDetector() {
    detector_->ProcessAudio(block_);
    const int followed = detector_->Followed();
    if (verbose_ && followed >= 0 && followed != announced_) {
      std::fprintf(stderr, "%8.1f s  MT63 %s detected\n", static_cast<double>(samples_ + block_.count) / kRate,
                   ModeDetector::Mode(followed).Name().c_str());
    }
    if (followed >= 0) announced_ = followed;
    for (int i = 0; i < detector_->output.count; ++i) text_.Put(detector_->output.items[i]);
  }

  std::string Status() const {
    const double t = static_cast<double>(samples_) / kRate;
    if (detector_ == nullptr) {
      return StatusLine(*rx_, t, meter_->SnrDb(0, bandwidth_, rx_->FrequencyOffsetHz()), nullptr);
    }
    const int m = detector_->Detected();
    if (m < 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%8.1f s  searching", t);
      return buf;
    }
    return StatusLine(detector_->Receiver(m), t, detector_->SnrDb3000(m), ModeDetector::Mode(m).Name().c_str());
  }

  MT63rx* rx_ = nullptr;
  int bandwidth_ = 1000;
  SnrMeter* meter_ = nullptr;
  ModeDetector* detector_ = nullptr;
  int announced_ = -1;
  bool verbose_;
  float_buff block_;
  TextOut text_;
  long long samples_ = 0;
  long long nextStatus_ = kRate;
};

// True when the input holds no bytes at all (an empty file, or a stream that
// ends before its first byte), found without consuming anything.
bool InputIsEmpty(const std::string& path) {
  struct stat st{};
  if (path != "-") return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  if (::fstat(STDIN_FILENO, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return st.st_size == 0;
  if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, -1) != 1) return false;
  int available = 0;
  // Readable with nothing to read: the writer has gone without writing.
  return ::ioctl(STDIN_FILENO, FIONREAD, &available) == 0 && available == 0;
}

}  // namespace

int RunDecode(int argc, char** argv) {
  enum { kMode, kVerbose, kQuiet, kChannel, kHelp };
  cli::ArgScanner args(argc, argv,
                       {{'m', "mode", "MODE"},
                        {'v', "verbose", nullptr},
                        {'q', "quiet", nullptr},
                        {0, "channel", "left|right|mix"},
                        {'h', "help", nullptr}});
  int bandwidth = 1000;
  int longInterleave = 1;
  bool automatic = false;
  bool verbose = false;
  bool quiet = false;
  ChannelChoice channel = ChannelChoice::kMix;
  std::vector<std::string> inputs;
  for (cli::ArgScanner::Kind kind; (kind = args.Next()) != cli::ArgScanner::kEnd;) {
    if (kind == cli::ArgScanner::kError) return cli::UsageError(kName, args.error);
    if (kind == cli::ArgScanner::kOperand) {
      inputs.push_back(args.value);
      continue;
    }
    const std::string& v = args.value;
    switch (args.option) {
      case kMode:
        automatic = v == "auto" || v == "AUTO" || v == "Auto";
        if (!automatic && !cli::ParseMode(v, bandwidth, longInterleave)) {
          return cli::UsageError(kName, "unknown mode '" + v + "'; expected " + cli::ModeNames() + " or auto");
        }
        break;
      case kVerbose:
        verbose = true;
        break;
      case kQuiet:
        quiet = true;
        break;
      case kChannel:
        if (v == "left") {
          channel = ChannelChoice::kLeft;
        } else if (v == "right") {
          channel = ChannelChoice::kRight;
        } else if (v == "mix") {
          channel = ChannelChoice::kMix;
        } else {
          return cli::UsageError(kName, "unknown channel '" + v + "'; expected left, right or mix");
        }
        break;
      case kHelp:
        PrintHelp();
        return cli::kExitOk;
    }
  }
  if (inputs.size() > 1) return cli::UsageError(kName, "more than one input given; expected one FILE or '-'");
  if (quiet) verbose = false;
  const std::string path = inputs.empty() ? std::string("-") : inputs[0];
  const std::string shownName = path == "-" ? std::string("standard input") : "'" + path + "'";

  if (InputIsEmpty(path)) return cli::kExitOk;
  SF_INFO info{};
  SNDFILE* file = path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                              : sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return cli::IoError(kName, "cannot read " + shownName + ": " + sf_strerror(nullptr));
  }
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{file};
  const int channels = info.channels;
  if (channels < 1 || info.samplerate < 1) return cli::IoError(kName, shownName + " has no audio channels");
  if (channel == ChannelChoice::kRight && channels < 2) {
    return cli::IoError(kName, shownName + " has one channel; --channel right needs two");
  }

  MT63rx rx;
  SnrMeter meter;
  ModeDetector detector;
  const bool ready = automatic ? detector.Configure(ModeDetector::kAllModes, 16) == 0
                               : rx.Configure(bandwidth, longInterleave, 16, nullptr) == 0 && meter.Configure() == 0;
  if (!ready) return cli::IoError(kName, "cannot set up the receiver: out of memory");
  std::string error;
  Resampler resampler;
  const bool convert = info.samplerate != kRate;
  if (convert && !resampler.Configure(info.samplerate, kRate, error)) return cli::IoError(kName, error);

  Decoder decoder = automatic ? Decoder(detector, verbose) : Decoder(rx, bandwidth, meter, verbose);
  constexpr sf_count_t kFrames = 4096;
  std::vector<float> frames(static_cast<std::size_t>(kFrames) * channels);
  std::vector<float> mono(kFrames);
  std::vector<float> converted;
  long long nonFinite = 0;
  long long beyondLimit = 0;
  long long total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file, frames.data(), kFrames);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      const float* f = frames.data() + i * channels;
      double x;
      if (channel == ChannelChoice::kLeft) {
        x = f[0];
      } else if (channel == ChannelChoice::kRight) {
        x = f[1];
      } else {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) sum += std::isfinite(f[c]) ? f[c] : NAN;
        x = sum / channels;
      }
      // Samples that are not numbers, or far beyond any audio level, must
      // never reach the receiver's state (nor the rate converter, which would
      // spread them over its neighbours): the receiver's own limit, applied
      // before the conversion.
      if (!std::isfinite(x)) {
        x = 0.0;
        ++nonFinite;
      } else if (std::fabs(x) > rx.InputLimit()) {
        x = 0.0;
        ++beyondLimit;
      }
      mono[static_cast<std::size_t>(i)] = static_cast<float>(x);
    }
    total += got;
    if (convert) {
      converted.clear();
      if (!resampler.Process(mono.data(), got, converted, error)) return cli::IoError(kName, error);
      decoder.Feed(converted.data(), converted.size());
    } else {
      decoder.Feed(mono.data(), static_cast<std::size_t>(got));
    }
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    return cli::IoError(kName, "cannot read " + shownName + ": " + sf_strerror(file));
  }
  if (total > 0) {
    if (convert) {
      converted.clear();
      if (!resampler.Finish(converted, error)) return cli::IoError(kName, error);
      decoder.Feed(converted.data(), converted.size());
    }
    // Bring out what the receiver still holds: its pipeline is 2N - 1 = 31
    // symbols deep behind the synchronizer, plus the analysis window.
    const int decimation = automatic ? 8 : rx.Decimation();  // the slowest mode with -m auto
    const std::vector<float> silence(static_cast<std::size_t>(40) * 200 * decimation, 0.f);
    decoder.Feed(silence.data(), silence.size());
  }
  if (nonFinite > 0 && !quiet) {
    std::fprintf(stderr, "mt63 decode: warning: %lld samples that were not finite numbers were replaced by 0\n",
                 nonFinite);
  }
  beyondLimit += rx.LimitedSamples();
  if (beyondLimit > 0 && !quiet) {
    std::fprintf(stderr, "mt63 decode: warning: %lld samples beyond +-%g were taken as silence\n", beyondLimit,
                 static_cast<double>(rx.InputLimit()));
  }
  return cli::kExitOk;
}

namespace {
VerbRegistration registration{{kName, kUsage, "MT63 audio to the text a station shows", RunDecode}};
}  // namespace
