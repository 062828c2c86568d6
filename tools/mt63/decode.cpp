// mt63 decode: MT63 audio to the text a receiving station would show.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/char_flags.h"
#include "base/snr_report.h"
#include "cli.h"
#include "mt63/mode_detector.h"
#include "mt63/mt63rx.h"
#include "mt63/snr_meter.h"
#include "sound_card.h"
#include "station/audiofile/audio_file.h"
#include "verbs.h"

namespace {

constexpr const char* kName = "decode";
constexpr const char* kUsage =
    "[-m MODE|auto] [-v] [-q] [--demodulator deep|classic] [--synchronizer holding|classic] "
    "[--channel left|right|mix] [-r RATE [-c CHANNELS] [--raw s16le|u8|f32le]] "
    "[--device NAME | FILE | -]";
constexpr int kRate = 8000;
constexpr int kBlock = 512;  // samples per receiver call
constexpr int64_t kFrames = 4096;  // frames per read

void PrintHelp() {
  // The help text is a printf format whose one argument is kUsage, so a literal percent sign added
  // to it has to be doubled.
  std::printf(
      "Usage: mt63 decode %s\n\n"
      "Decodes MT63 audio and writes what the station's receive window would show:\n"
      "the characters the receiver's squelch passes, as they are decoded. A\n"
      "carriage return ends a line; line feeds and other non-printing codes are\n"
      "dropped; a backspace removes the character before it on the current line.\n\n"
      "FILE is any audio file libsndfile reads (WAV, FLAC, AIFF, ...), at any sample\n"
      "rate from 1000 Hz and with any number of channels; '-' or no FILE reads a\n"
      "WAV stream from standard input as it arrives, so that\n"
      "  arecord -f U8 -r 8000 -c 1 | mt63 decode -\n"
      "decodes live. With -r the input is raw samples without a header:\n"
      "  sox in.flac -t raw -r 48000 -e signed -b 16 - | mt63 decode -r 48000 -\n\n"
      "Options:\n"
      "  -m, --mode MODE       500S, 500L, 1000S, 1000L, 2000S or 2000L, also written\n"
      "                        as MT63-1000L or mt63-2kS (default 1000L), or auto: the\n"
      "                        receivers of all six modes listen side by side and the\n"
      "                        first to copy a signal is followed\n"
      "  -v, --verbose         about once per second of audio, the receiver's state on\n"
      "                        standard error: audio time, lock, sync quality, S/N and\n"
      "                        signal report, S/N in 3000 Hz (once measurable),\n"
      "                        frequency offset, and \"Signal off the tuning range:\n"
      "                        300 Hz high\" while a signal lies beyond the offsets\n"
      "                        the decoder aligns; with -m auto the mode followed, and\n"
      "                        a line when a mode is detected (named from its\n"
      "                        interleave soon after the lock, before its text)\n"
      "  -q, --quiet           no diagnostics but errors (overrides -v)\n"
      "      --demodulator D   deep (default): decision-directed references beside the\n"
      "                        symbol-to-symbol products, copies about 1 dB deeper;\n"
      "                        classic: the symbol-to-symbol products alone\n"
      "      --synchronizer S  holding (default): steadier timing and frequency and a\n"
      "                        lock the decoder keeps while it copies; classic: the\n"
      "                        mean of the last estimates, a lock on sync quality alone\n"
      "      --channel CH      left, right or mix (default: the mean of all channels)\n"
      "  -r, --rate RATE       the input is raw samples at RATE Hz (1000 to 384000)\n"
      "  -c, --channels N      channels of the raw samples, interleaved (default 1)\n"
      "      --raw FORMAT      s16le (default), u8 or f32le: the raw samples' format\n"
      "      --device NAME     record from the sound card NAME (as PortAudio lists it,\n"
      "                        or a part of the name; 'default' for the default\n"
      "                        device) at 8000 Hz until interrupted\n"
      "  -h, --help            this help\n\n"
      "Exit status: 0 done, 1 the input could not be read (or was cut short), 2 wrong\n"
      "usage.\n",
      kUsage);
}

enum class ChannelChoice { kMix, kLeft, kRight };

// What the command line asks for.
struct DecodeOptions {
  ModemMode mode;
  bool automatic = false;  // -m auto: every mode's receiver listens
  bool verbose = false;
  bool quiet = false;
  bool help = false;
  ChannelChoice channel = ChannelChoice::kMix;
  long rate = 0;  // raw input
  // The given flags tell an option that was typed with its default value from one left out; the
  // checks across options in ParseOptions depend on that.
  bool rateGiven = false;
  long channels = 1;
  bool channelsGiven = false;
  RawSampleFormat raw = RawSampleFormat::S16;
  bool rawGiven = false;
  std::string device;
  bool deviceGiven = false;
  std::vector<std::string> inputs;
  MT63rxOptions rx;  // demodulator and synchronizer
};

int ParseOptions(int argc, char** argv, DecodeOptions& o) {
  // The rules write straight into o through references, in command-line order, so a repeated
  // option overwrites the earlier one.
  const std::vector<cli::OptionRule> rules = {
      {cli::ModeRule(o.mode).option,
       [&o, mode = cli::ModeRule(o.mode)](const std::string& v) {
         // Set on each -m, so in -m auto -m 500S the later mode switches automatic off again. Just
         // these three spellings mean auto; others go to the shared mode rule.
         o.automatic = v == "auto" || v == "AUTO" || v == "Auto";
         if (o.automatic) return std::string();
         const std::string problem = mode.apply(v);
         return problem.empty() ? problem : problem + " or auto";
       }},
      cli::FlagRule('v', "verbose", o.verbose),
      {{0, "demodulator", "deep|classic"},
       [&o](const std::string& v) {
         if (!ParseRxDemodulator(v.c_str(), o.rx.demodulator))
           return "unknown demodulator '" + v + "'; expected deep or classic";
         return std::string();
       }},
      {{0, "synchronizer", "holding|classic"},
       [&o](const std::string& v) {
         if (!ParseRxSynchronizer(v.c_str(), o.rx.synchronizer))
           return "unknown synchronizer '" + v + "'; expected holding or classic";
         return std::string();
       }},
      cli::FlagRule('q', "quiet", o.quiet),
      {{0, "channel", "left|right|mix"},
       [&o](const std::string& v) {
         if (v == "left") {
           o.channel = ChannelChoice::kLeft;
         } else if (v == "right") {
           o.channel = ChannelChoice::kRight;
         } else if (v == "mix") {
           o.channel = ChannelChoice::kMix;
         } else {
           return "unknown channel '" + v + "'; expected left, right or mix";
         }
         return std::string();
       }},
      cli::RateRule(o.rate, o.rateGiven),
      {{'c', "channels", "CHANNELS"},
       [&o](const std::string& v) {
         if (!cli::ParseInt(v, 1, 64, o.channels)) return "bad channel count '" + v + "'; expected 1 to 64";
         o.channelsGiven = true;
         return std::string();
       }},
      {{0, "raw", "s16le|u8|f32le"},
       [&o](const std::string& v) {
         if (!ParseRawSampleFormat(v, o.raw)) return "unknown raw format '" + v + "'; expected s16le, u8 or f32le";
         o.rawGiven = true;
         return std::string();
       }},
      cli::DeviceRule(o.device, o.deviceGiven),
      cli::FlagRule('h', "help", o.help),
  };
  const int status = cli::ParseArguments(kName, argc, argv, rules, o.inputs);
  // Help skips the checks below, so -h works beside options that would conflict; an option that
  // cannot be parsed still fails.
  if (status != cli::kExitOk || o.help) return status;
  if (o.inputs.size() > 1) return cli::UsageError(kName, "more than one input given; expected one FILE or '-'");
  if ((o.rawGiven || o.channelsGiven) && !o.rateGiven) {
    return cli::UsageError(kName, std::string(o.rawGiven ? "--raw" : "-c") + " is for raw samples and needs -r RATE");
  }
  // Naming -r is enough here: --raw and -c without -r were refused above, so they cannot reach
  // this point with --device alone.
  if (o.deviceGiven && (o.rateGiven || !o.inputs.empty())) {
    return cli::UsageError(kName, "--device records from a sound card; it takes no FILE and no -r");
  }
  // Done after the walk, so -q wins whether it stands before or after -v.
  if (o.quiet) o.verbose = false;
  return cli::kExitOk;
}

// Where the samples come from: frames of Channels() interleaved samples at
// Rate() Hz.
class Input {
 public:
  virtual ~Input() = default;
  virtual int Rate() const = 0;
  virtual int Channels() const = 0;
  // The next frames; false at the end (error empty) or on a failure.
  virtual bool Read(std::vector<float>& frames, std::string& error) = 0;
};

class FileInput : public Input {
 public:
  AudioFileReader reader;
  int Rate() const override { return reader.SampleRate(); }
  int Channels() const override { return reader.Channels(); }
  bool Read(std::vector<float>& frames, std::string& error) override {
    // The buffer is opened to a full read and then cut to what arrived: 1000 stereo frames leave
    // 2000 samples. Zero or a negative count leaves it empty and ends the reading, with error
    // telling an end from a failure.
    frames.resize(static_cast<std::size_t>(kFrames * reader.Channels()));
    const int64_t got = reader.ReadFrames(frames.data(), kFrames, error);
    frames.resize(static_cast<std::size_t>(got > 0 ? got * reader.Channels() : 0));
    return got > 0;
  }
};

class CardInput : public Input {
 public:
  CardRecorder card;
  // Fixed at the receiver's own rate, so Frontend passes a card's samples on without conversion.
  int Rate() const override { return kRate; }
  int Channels() const override { return 1; }
  bool Read(std::vector<float>& frames, std::string& error) override { return card.Read(frames, error); }
};

// Writes the characters the squelch passed, flushing each so a pipe sees
// them at once.
class TextOut {
 public:
  // column_ counts the characters on the current line that can still be rubbed out. A backspace
  // lowers it, a line break resets it, and hidden codes neither change it nor flush.
  void Put(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (ClassifyReceivedCode(c)) {
      case ReceivedCode::LineBreak:
        std::fputc('\n', stdout);
        column_ = 0;
        break;
      case ReceivedCode::Backspace:
        // A line already written cannot be taken back; within the line the
        // character is rubbed out.
        if (column_ == 0) return;
        // Steps back, overwrites the character with a space and steps back again, since a
        // backspace alone just moves a terminal's cursor. A file or pipe receives these three
        // bytes as they are.
        std::fputs("\b \b", stdout);
        --column_;
        break;
      case ReceivedCode::Character:
        std::fputc(c, stdout);
        ++column_;
        break;
      case ReceivedCode::Hidden:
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
  // SnrReport also fills dB, so it has to run before the line is formatted.
  const std::string report = SnrReport(snr, dB);
  // The placeholder is 8 characters wide, the same as a figure like +12.3 dB, so the columns after
  // it stay aligned.
  char wide[32] = "   --   ";
  if (std::isfinite(snr3000)) std::snprintf(wide, sizeof wide, "%+5.1f dB", snr3000);
  char prefix[24] = "";
  if (mode != nullptr) std::snprintf(prefix, sizeof prefix, "  %-6s", mode);
  std::snprintf(buf, sizeof buf,
                "%8.1f s%s  %-8s  sync %3d %%  S/N %6.1f (%4.1f dB, report %s)  S/N in 3 kHz %s  offset %+7.1f Hz",
                seconds, prefix, rx.IsSynchronized() ? "locked" : "unlocked", static_cast<int>(rx.SyncQuality() * 100),
                snr, dB, report.c_str(), wide, rx.FrequencyOffsetHz());
  std::string line = buf;
  char hint[80];
  if (FormatTuningHint(rx, hint, sizeof hint) > 0) line += std::string("  ") + hint;
  return line;
}

// Feeds 8000 Hz samples to the receiver (or with -m auto to the detector) in
// blocks, writes the text and the status lines.
class Decoder {
 public:
  // Fixes one of two ways of working: with a receiver and its meter, detector_ stays null, and
  // with a detector, rx_ and meter_ stay null. Feed and Status choose by detector_. The objects
  // are borrowed and must outlive the decoder.
  Decoder(MT63rx& rx, int bandwidth, SnrMeter& meter, bool verbose)
      : rx_(&rx), bandwidth_(bandwidth), meter_(&meter), verbose_(verbose) {}
  Decoder(ModeDetector& detector, bool verbose) : detector_(&detector), verbose_(verbose) {}

  // Cuts any length into blocks of at most 512: 1300 samples become 512, 512 and 276. Blocks are
  // not joined across calls, so a short last block is processed at once.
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
        // The meter gets the block after the receiver has processed it, so the lock state passed
        // along already includes this block.
        meter_->Feed(block_.items, block_.count, rx_->IsSynchronized() ? 1u : 0u);
        for (int i = 0; i < rx_->output.count; ++i) {
          if (rx_->CharacterShown(i)) text_.Put(rx_->output.items[i]);
        }
      }
      samples_ += take;
      // The next mark moves by 8000 from the last mark and not from the current count, so rounding
      // to blocks does not add up. With full blocks the lines come at 8192, 16384 and 24064
      // samples. A block is shorter than a second, so one line per block is enough.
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
    const int followed = detector_->Named();
    if (verbose_ && followed >= 0 && followed != announced_) {
      // samples_ is raised only after this call, so the block just processed is added to give the
      // time at its end.
      std::fprintf(stderr, "%8.1f s  MT63 %s detected\n", static_cast<double>(samples_ + block_.count) / kRate,
                   ModeDetector::Mode(followed).Name().c_str());
    }
    // Kept when no mode is named any more, so losing a signal and finding the same mode again
    // prints no second line; a different mode does.
    if (followed >= 0) announced_ = followed;
    for (int i = 0; i < detector_->output.count; ++i) text_.Put(detector_->output.items[i]);
  }

  std::string Status() const {
    const double t = static_cast<double>(samples_) / kRate;
    if (detector_ == nullptr) {
      return StatusLine(*rx_, t, meter_->SnrDb(0, bandwidth_, rx_->FrequencyOffsetHz()), nullptr);
    }
    // A negative index stands for no mode, so it must not reach Receiver or Mode below.
    const int m = detector_->Detected();
    if (m < 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%8.1f s  searching", t);
      return buf;
    }
    // The name is a temporary string; it lives until StatusLine has returned, which is long enough
    // because StatusLine copies it into its own buffer.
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

// Frames of the input to one channel at 8000 Hz for the decoder: the chosen
// channel or the mean, samples that are not numbers or beyond the
// receiver's limit taken as silence before the rate conversion (which would
// spread them over their neighbours), counted.
class Frontend {
 public:
  // Rate and channel count are read once here, so the input must be open already and keep both. At
  // 8000 Hz convert_ is false and the resampler is never touched.
  Frontend(const Input& input, ChannelChoice channel, float limit, Decoder& decoder)
      : channels_(input.Channels()), channel_(channel), limit_(limit), decoder_(decoder),
        convert_(input.Rate() != kRate) {}

  bool Configure(double rate, std::string& error) { return !convert_ || resampler_.Configure(rate, kRate, error); }

  bool Feed(const std::vector<float>& frames, std::string& error) {
    const std::size_t count = frames.size() / static_cast<std::size_t>(channels_);
    mono_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const float* f = frames.data() + i * static_cast<std::size_t>(channels_);
      double x;
      if (channel_ == ChannelChoice::kLeft) {
        x = f[0];
      } else if (channel_ == ChannelChoice::kRight) {
        // Needs a second channel in each frame; RunDecode refuses a one-channel input with this
        // choice before a Frontend exists.
        x = f[1];
      } else {
        double sum = 0.0;
        // A single bad channel turns the whole mean into NaN, so the frame becomes one silent
        // sample and is counted once. Channels of 0.5 and 0.1 give 0.3; 0.5 and infinity give 0.
        for (int c = 0; c < channels_; ++c) sum += std::isfinite(f[c]) ? f[c] : NAN;
        x = sum / channels_;
      }
      if (!std::isfinite(x)) {
        x = 0.0;
        ++nonFinite;
      } else if (std::fabs(x) > limit_) {
        x = 0.0;
        ++beyondLimit;
      }
      mono_[i] = static_cast<float>(x);
    }
    // Counts frames at the input's rate; RunDecode uses it to tell whether there was anything to
    // decode.
    total += static_cast<long long>(count);
    if (!convert_) {
      decoder_.Feed(mono_.data(), count);
      return true;
    }
    converted_.clear();
    if (!resampler_.Process(mono_.data(), static_cast<int64_t>(count), converted_, error)) return false;
    decoder_.Feed(converted_.data(), converted_.size());
    return true;
  }

  // To be called once after the last Feed: brings out the samples the resampler still holds, which
  // would otherwise be missing from the end of the audio.
  bool Finish(std::string& error) {
    if (!convert_) return true;
    converted_.clear();
    if (!resampler_.Finish(converted_, error)) return false;
    decoder_.Feed(converted_.data(), converted_.size());
    return true;
  }

  long long nonFinite = 0;
  long long beyondLimit = 0;
  long long total = 0;

 private:
  const int channels_;
  const ChannelChoice channel_;
  const float limit_;
  Decoder& decoder_;
  const bool convert_;
  Resampler resampler_;
  std::vector<float> mono_;
  std::vector<float> converted_;
};

void Warn(const DecodeOptions& o, const std::string& message) {
  if (!o.quiet) std::fprintf(stderr, "mt63 decode: warning: %s\n", message.c_str());
}

// Opens what the options name. kExitOk, or the failure's exit status (the
// message written); `empty` set for an input without a single byte.
int OpenInput(const DecodeOptions& o, std::unique_ptr<Input>& input, bool& empty) {
  std::string error;
  if (o.deviceGiven) {
    auto card = std::make_unique<CardInput>();
    if (!card->card.Open(o.device, error)) return cli::IoError(kName, error);
    input = std::move(card);
    return cli::kExitOk;
  }
  auto file = std::make_unique<FileInput>();
  const std::string path = o.inputs.empty() ? std::string("-") : o.inputs[0];
  const bool opened = o.rateGiven ? file->reader.OpenRaw(path, o.raw, static_cast<int>(o.rate),
                                                         static_cast<int>(o.channels), error)
                                  : file->reader.Open(path, error);
  if (!opened) {
    // No bytes at all: nothing to decode, and nothing wrong.
    empty = file->reader.Empty();
    return empty ? cli::kExitOk : cli::IoError(kName, error);
  }
  // Raw input cannot fail here, as the rate rule has a minimum of 1000; this catches rates from a
  // file's header.
  if (file->Rate() < 1000) {
    return cli::IoError(kName, file->reader.Name() + " has a sample rate of " + std::to_string(file->Rate()) +
                                   " Hz; decode reads rates from 1000 Hz");
  }
  if (!file->reader.Note().empty()) Warn(o, file->reader.Note());
  input = std::move(file);
  return cli::kExitOk;
}

}  // namespace

int RunDecode(int argc, char** argv) {
  DecodeOptions o;
  const int parsed = ParseOptions(argc, argv, o);
  if (parsed != cli::kExitOk) return parsed;
  if (o.help) {
    PrintHelp();
    return cli::kExitOk;
  }
  std::unique_ptr<Input> input;
  bool empty = false;
  const int opened = OpenInput(o, input, empty);
  // An empty input ends here with status 0, before a receiver is set up; input is still null in
  // that case.
  if (opened != cli::kExitOk || empty) return opened;
  if (o.channel == ChannelChoice::kRight && input->Channels() < 2) {
    return cli::IoError(kName, "the input has one channel; --channel right needs two");
  }

  MT63rx rx;
  rx.SetOptions(o.rx);
  SnrMeter meter;
  ModeDetector detector;
  // The station's integrations: its receiver's default, and its mode
  // detector's (which follows a signal sooner).
  const int integration = o.automatic ? MT63rx::kClassicIntegration : MT63rx::kDefaultIntegration;
  // Configure gives 0 for success. Just the side that will be used is configured, and the meter is
  // skipped when the receiver fails.
  const bool ready = o.automatic ? detector.Configure(ModeDetector::kAllModes, integration) == 0
                                 : rx.Configure(o.mode.bandwidth, o.mode.InterleaveFlag(), integration, nullptr) == 0 &&
                                       meter.Configure() == 0;
  if (!ready) return cli::IoError(kName, "cannot set up the receiver: out of memory");
  // The decoder keeps pointers to rx, meter and detector, and the frontend a reference to the
  // decoder, so these locals must keep their order of declaration: later ones are destroyed first.
  Decoder decoder = o.automatic ? Decoder(detector, o.verbose) : Decoder(rx, o.mode.bandwidth, meter, o.verbose);
  Frontend frontend(*input, o.channel, rx.InputLimit(), decoder);
  std::string error;
  if (!frontend.Configure(input->Rate(), error)) return cli::IoError(kName, error);
  std::vector<float> frames;
  while (input->Read(frames, error)) {
    if (!frontend.Feed(frames, error)) return cli::IoError(kName, error);
  }
  // Read gives false both at the end and on a failure, so the error text decides.
  if (!error.empty()) return cli::IoError(kName, error);
  if (frontend.total > 0) {
    // The resampler's tail has to come before the silence, or the last stretch of the signal would
    // reach the receiver with a gap in it.
    if (!frontend.Finish(error)) return cli::IoError(kName, error);
    // Bring out what the receiver still holds: its pipeline is 2N - 1
    // symbols deep behind the synchronizer, plus the analysis window.
    const int decimation = o.automatic ? 8 : rx.Decimation();  // the slowest mode with -m auto
    // One symbol takes 200 times the decimation in samples: with 8 that is 1600, or 0.2 s at 8000
    // Hz, so the 8 symbols beyond twice the integration add 1.6 s. The silence goes straight to
    // the decoder because it is already at 8000 Hz, and it does not raise the frontend's total.
    const std::vector<float> silence(static_cast<std::size_t>(2 * integration + 8) * 200 * decimation, 0.f);
    decoder.Feed(silence.data(), silence.size());
  }
  if (frontend.nonFinite > 0) {
    Warn(o, std::to_string(frontend.nonFinite) + " samples that were not finite numbers were replaced by 0");
  }
  // Samples can be silenced in two places: by the frontend before the rate conversion, and by the
  // receiver in what it is fed.
  const long long beyond = frontend.beyondLimit + rx.LimitedSamples();
  if (beyond > 0) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", static_cast<double>(rx.InputLimit()));
    Warn(o, std::to_string(beyond) + " samples beyond +-" + limit + " were taken as silence");
  }
  const auto* file = dynamic_cast<const FileInput*>(input.get());
  // Checked last, so the text of a truncated file is written before the command reports status 1.
  // A sound card gives a null pointer here and skips the check.
  if (file != nullptr && file->reader.CutShort(error)) return cli::IoError(kName, error);
  return cli::kExitOk;
}

namespace {
// Constructed during static initialisation. kName and kUsage are compile-time constants, so they
// are ready whatever the order in which the program's files are initialised.
VerbRegistration registration{{kName, kUsage, "MT63 audio to the text a station shows", RunDecode}};
}  // namespace
