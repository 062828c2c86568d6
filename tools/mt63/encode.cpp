// mt63 encode: text to one complete MT63 transmission, written as the text
// arrives: to an audio file, a WAV stream on standard output, or a sound card.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "mt63/mt63tx.h"
#include "sound_card.h"
#include "station/audiofile/audio_file.h"
#include "verbs.h"

namespace {

constexpr const char* kName = "encode";
constexpr const char* kUsage =
    "[-m MODE] [--cwid TEXT] [--call CALL] [--seed N] [-r RATE] [-f u8|s16|f32] [-o FILE|- | --device NAME] "
    "[TEXTFILE|-]";

void PrintHelp() {
  std::printf(
      "Usage: mt63 encode %s\n\n"
      "Turns text into one complete MT63 transmission, as the station puts it on\n"
      "the air: one symbol per character, then the end sequence (one interleave\n"
      "depth of idle symbols, a jam symbol and the window tail).\n\n"
      "The text is read as bytes from TEXTFILE, or from standard input when it is\n"
      "missing or '-', and turned into audio as it arrives: a pipe that stays open\n"
      "is sent as it is written. Every line end (LF, CR LF or CR) is sent as CR LF;\n"
      "bytes above 127 are sent as their low 7 bits.\n\n"
      "Options:\n"
      "  -m, --mode MODE     500S, 500L, 1000S, 1000L, 2000S or 2000L: bandwidth in Hz\n"
      "                      and short or long interleave, also written as MT63-1000L\n"
      "                      or mt63-2kS (default 1000L)\n"
      "      --cwid TEXT     key TEXT in Morse below the band, repeated for the whole\n"
      "                      transmission\n"
      "      --call CALL     frame the text as the station does: \"\\r*DE CALL*\\r\" in\n"
      "                      front, \"\\r*EOT*\\r\" behind\n"
      "      --seed N        reproducible output (random interleave fill and jam\n"
      "                      symbol); without it every run differs\n"
      "  -r, --rate RATE     sample rate of the file in Hz, 1000 to 384000 (default\n"
      "                      8000; other rates are converted with libsoxr)\n"
      "  -f, --format FMT    u8 (default: 8-bit unsigned, as the sound card gets it),\n"
      "                      s16 or f32\n"
      "  -o, --output FILE   the WAV file to write (RF64 beyond 4 GiB), '-' for\n"
      "                      standard output (default; refused when it is a\n"
      "                      terminal). A pipe gets a WAV stream whose header gives\n"
      "                      no length\n"
      "      --device NAME   play to the sound card NAME (as PortAudio lists it, or a\n"
      "                      part of the name; 'default' for the default device) at\n"
      "                      8000 Hz; while no text is waiting, idle symbols keep the\n"
      "                      signal going\n"
      "  -h, --help          this help\n\n"
      "Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.\n",
      kUsage);
}

struct EncodeOptions {
  ModemMode mode;
  std::string cwid;
  // The have flags keep an empty text apart from none: an empty --call still frames the text, with
  // nothing between DE and the closing star.
  bool haveCwid = false;
  std::string call;
  bool haveCall = false;
  uint64_t seed = 0;
  bool haveSeed = false;
  long rate = 8000;
  // Set even when the value equals the default, so that --device can refuse an explicit -r 8000;
  // formatGiven and outputGiven work the same way.
  bool rateGiven = false;
  AudioSampleFormat format = AudioSampleFormat::U8;
  bool formatGiven = false;
  std::string output = "-";
  bool outputGiven = false;
  std::string device;
  bool deviceGiven = false;
  bool help = false;
  std::vector<std::string> inputs;
};

int ParseOptions(int argc, char** argv, EncodeOptions& o) {
  // Makes the apply function for a plain text option. The inner lambda refers to the fields of o
  // themselves, not to this lambda's parameters, so it stays valid after the outer call has
  // returned.
  const auto text = [](std::string& target, bool& given) {
    return [&target, &given](const std::string& v) {
      // The Morse text is handed on as a C string, which a zero byte would cut short.
      if (v.find('\0') != std::string::npos) return std::string("a text option holds a zero byte");
      target = v;
      given = true;
      return std::string();
    };
  };
  const std::vector<cli::OptionRule> rules = {
      cli::ModeRule(o.mode),
      {{0, "cwid", "TEXT"}, text(o.cwid, o.haveCwid)},
      {{0, "call", "CALL"}, text(o.call, o.haveCall)},
      {{0, "seed", "N"},
       [&o](const std::string& v) {
         if (!cli::ParseUint64(v, o.seed))
           return "bad seed '" + v + "'; expected a whole number from 0 to 18446744073709551615";
         // Each 64-bit number is a valid seed, 0 included, so a flag has to tell whether one was
         // given.
         o.haveSeed = true;
         return std::string();
       }},
      cli::RateRule(o.rate, o.rateGiven),
      {{'f', "format", "u8|s16|f32"},
       [&o](const std::string& v) {
         if (!ParseAudioSampleFormat(v, o.format)) return "unknown sample format '" + v + "'; expected u8, s16 or f32";
         o.formatGiven = true;
         return std::string();
       }},
      {{'o', "output", "FILE|-"},
       [&o](const std::string& v) {
         if (v.empty()) return std::string("empty output name; expected a file name or '-'");
         o.output = v;
         o.outputGiven = true;
         return std::string();
       }},
      cli::DeviceRule(o.device, o.deviceGiven),
      cli::FlagRule('h', "help", o.help),
  };
  const int status = cli::ParseArguments(kName, argc, argv, rules, o.inputs);
  if (status != cli::kExitOk || o.help) return status;
  if (o.inputs.size() > 1) {
    return cli::UsageError(kName, "more than one text file given; expected at most one (or '-')");
  }
  if (o.deviceGiven && (o.outputGiven || o.rateGiven || o.formatGiven)) {
    return cli::UsageError(kName, "--device plays at 8000 Hz; it takes no -o, -r or -f");
  }
  // Tested on the final settings, so it covers both a missing -o and an explicit -o with a dash; a
  // sound card leaves standard output unused.
  if (!o.deviceGiven && o.output == "-" && ::isatty(STDOUT_FILENO)) {
    return cli::UsageError(kName, "will not write audio to a terminal; give -o FILE or redirect standard output");
  }
  return cli::kExitOk;
}

// The text, read as it arrives, as the bytes the station would send: line
// ends as CR LF, 7-bit codes, optionally framed by the identification header
// and the end marker.
class TextSource {
 public:
  // False with the reason in `error` when the text cannot be read.
  bool Open(const std::string& path, std::string& error) {
    shown_ = path == "-" ? std::string("standard input") : "'" + path + "'";
    if (path == "-") {
      fd_ = STDIN_FILENO;
    } else {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) {
        error = "cannot read " + shown_ + ": " + std::strerror(errno);
        return false;
      }
      // Standard input is not this object's to close, so just a descriptor opened here is marked
      // as owned. It is marked before the checks below, and a refused folder is therefore closed
      // by the destructor.
      own_ = true;
    }
    struct stat st{};
    // Opening a folder for reading succeeds and just the read fails, so it is caught here with a
    // clearer message.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      error = shown_ + " is a folder, not a text";
      return false;
    }
    // Goes by the kind of file alone: a character device that is not a terminal. /dev/null counts
    // as well, though it ends at once; pipes and regular files do not.
    endless_ = ::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode) && !::isatty(fd_);
    return true;
  }
  ~TextSource() {
    if (own_) ::close(fd_);
  }

  // Must be called before the first Next, as it replaces what is pending. For N0CALL the header is
  // CR, *DE N0CALL*, CR; header and trailer do not pass through Fill's line-end handling, so their
  // CRs go out without an LF.
  void Frame(const std::string* call) {
    if (call == nullptr) return;
    pending_ = "\r*DE " + *call + "*\r";
    trailer_ = "\r*EOT*\r";
  }

  // A device that may never end (/dev/zero, /dev/urandom).
  bool MayBeEndless() const { return endless_; }
  const std::string& Name() const { return shown_; }

  // True when a character is ready without waiting.
  bool Ready() {
    // After the end it answers true, so that the caller goes on to Next and learns that the text
    // is over instead of sending idle symbols for ever.
    if (at_ < pending_.size() || ended_) return true;
    pollfd p{fd_, POLLIN, 0};
    // A timeout of 0 makes poll return at once. A closed pipe also counts as ready, since the read
    // that finds the end does not wait.
    return ::poll(&p, 1, 0) == 1;
  }

  // The next character to send; false at the end of the text (error empty)
  // or when it cannot be read.
  bool Next(char& c, std::string& error) {
    // A loop, because Fill can succeed and add nothing: a chunk holding just the LF of a split CR
    // LF, or the end without a trailer.
    while (at_ >= pending_.size()) {
      if (ended_) return false;
      if (!Fill(error)) return false;
    }
    c = pending_[at_++];
    return true;
  }

 private:
  bool Fill(std::string& error) {
    pending_.clear();
    at_ = 0;
    char chunk[4096];
    ssize_t n;
    // A signal may interrupt the read before data arrives, which is no failure.
    do {
      n = ::read(fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = "cannot read " + shown_ + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) {
      // The trailer is queued as the last pending text; ended_ keeps Next from calling Fill again,
      // so it is sent once.
      ended_ = true;
      pending_ = trailer_;
      return true;
    }
    for (ssize_t i = 0; i < n; ++i) {
      const char b = chunk[i];
      if (b == '\r') {
        pending_ += "\r\n";
        // Remembered in a member, so that a CR at the end of one chunk and the LF at the start of
        // the next still make one line end. The text a CR LF b LF c becomes a CR LF b CR LF c.
        afterCr_ = true;
        continue;
      }
      if (b == '\n') {
        if (!afterCr_) pending_ += "\r\n";
      } else {
        // Clears the top bit: 0xE9 becomes 0x69, the letter i.
        pending_ += static_cast<char>(static_cast<unsigned char>(b) & 0x7F);
      }
      afterCr_ = false;
    }
    return true;
  }

  int fd_ = -1;
  bool own_ = false;
  bool endless_ = false;
  std::string shown_;
  std::string pending_;
  std::size_t at_ = 0;
  std::string trailer_;
  bool ended_ = false;
  bool afterCr_ = false;
};

// Where the audio goes: a file or stream (through the rate converter when
// one is needed), or a sound card.
class Output {
 public:
  virtual ~Output() = default;
  virtual bool Put(const float* samples, int count, std::string& error) = 0;
  virtual bool Finish(std::string& error) = 0;
  // Whether the output plays in real time (a sound card).
  virtual bool Live() const { return false; }
};

class FileOutput : public Output {
 public:
  bool Open(const EncodeOptions& o, std::string& error) {
    // The converter is set up before the file is opened, so a failure here does not touch the
    // output file.
    if (o.rate != 8000 && !resampler_.Configure(8000.0, static_cast<double>(o.rate), error)) return false;
    convert_ = o.rate != 8000;
    return writer_.Open(o.output, static_cast<int>(o.rate), o.format, error);
  }
  bool Put(const float* samples, int count, std::string& error) override {
    if (!convert_) return writer_.Write(samples, count, error);
    converted_.clear();
    return resampler_.Process(samples, count, converted_, error) &&
           writer_.Write(converted_.data(), static_cast<int64_t>(converted_.size()), error);
  }
  bool Finish(std::string& error) override {
    // The converter's remaining samples must be written before Close, which ends the file.
    if (convert_) {
      converted_.clear();
      if (!resampler_.Finish(converted_, error) ||
          !writer_.Write(converted_.data(), static_cast<int64_t>(converted_.size()), error))
        return false;
    }
    return writer_.Close(error);
  }

 private:
  AudioFileWriter writer_;
  Resampler resampler_;
  bool convert_ = false;
  std::vector<float> converted_;
};

class CardOutput : public Output {
 public:
  CardPlayer card;
  bool Put(const float* samples, int count, std::string& error) override { return card.Write(samples, count, error); }
  bool Finish(std::string& error) override { return card.Finish(error); }
  bool Live() const override { return true; }
};

int RunEncode(int argc, char** argv) {
  EncodeOptions o;
  const int parsed = ParseOptions(argc, argv, o);
  if (parsed != cli::kExitOk) return parsed;
  if (o.help) {
    PrintHelp();
    return cli::kExitOk;
  }
  std::string error;
  TextSource text;
  // The text is opened before the output, so a wrong text name does not touch an existing output
  // file.
  if (!text.Open(o.inputs.empty() ? std::string("-") : o.inputs[0], error)) return cli::IoError(kName, error);
  text.Frame(o.haveCall ? &o.call : nullptr);

  MT63tx tx;
  // Seeded before Configure, so that random choices made during the set-up follow the seed as
  // well.
  if (o.haveSeed) tx.Seed(o.seed);
  if (tx.Configure(o.mode.bandwidth, o.mode.InterleaveFlag(), o.haveCwid ? o.cwid.c_str() : nullptr) != 0) {
    return cli::IoError(kName, "cannot set up the transmitter: out of memory");
  }

  std::unique_ptr<Output> out;
  if (o.deviceGiven) {
    auto card = std::make_unique<CardOutput>();
    if (!card->card.Open(o.device, error)) return cli::IoError(kName, error);
    out = std::move(card);
  } else {
    auto file = std::make_unique<FileOutput>();
    if (!file->Open(o, error)) return cli::IoError(kName, error);
    out = std::move(file);
  }
  if (text.MayBeEndless()) {
    std::fprintf(stderr,
                 "mt63 encode: %s is a device that may never end: the audio is written as it is read, until it "
                 "ends or the command is stopped\n",
                 text.Name().c_str());
  }

  // Passes on the samples of the transmitter call whose status it is given, so it has to run after
  // each call and before the next one. SendTransmissionEnd gets it too, and so the end sequence
  // takes the same path to the output.
  const auto put = [&](int status) {
    if (status != 0) {
      error = "the transmitter failed: out of memory";
      return false;
    }
    return out->Put(tx.comb.out.items, tx.comb.out.count, error);
  };
  bool ok = true;
  for (char c; ok;) {
    // A sound card must not run dry while the text is late: idle symbols
    // (code 0, which no receive window shows) fill the wait.
    if (out->Live() && !text.Ready()) {
      ok = put(tx.SendCharacter(0));
      continue;
    }
    // False means the end of the text or a read error; the loop ends either way, and the error
    // text tells them apart below.
    if (!text.Next(c, error)) break;
    ok = put(tx.SendCharacter(static_cast<uint8_t>(c)));
  }
  // Evaluated left to right and stopped at the first failure: after a read error neither the end
  // sequence nor the output's Finish runs. The end sequence must come before Finish, which drains
  // the converter and closes the file, or finishes the card.
  ok = ok && error.empty() && SendTransmissionEnd(tx, put) && out->Finish(error);
  if (!ok) return cli::IoError(kName, error);
  return cli::kExitOk;
}

const VerbRegistration reg{{kName, kUsage, "text to MT63 audio: one complete transmission, to a WAV file or stream or a sound card", RunEncode}};

}  // namespace
