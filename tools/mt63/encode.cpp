// mt63 encode: text to one complete MT63 transmission in an audio file.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "mt63/mt63tx.h"
#include "station/audiofile/audio_file.h"
#include "verbs.h"

namespace {

constexpr const char* kName = "encode";
constexpr const char* kUsage =
    "[-m MODE] [--cwid TEXT] [--call CALL] [--seed N] [-r RATE] [-f u8|s16|f32] [-o FILE|-] [TEXTFILE|-]";

void PrintHelp() {
  std::printf(
      "Usage: mt63 encode %s\n\n"
      "Turns text into one complete MT63 transmission, as the station puts it on\n"
      "the air: one symbol per character, then the end sequence (one interleave\n"
      "depth of idle symbols, a jam symbol and the window tail).\n\n"
      "The text is read as bytes from TEXTFILE, or from standard input when it is\n"
      "missing or '-'. Every line end (LF, CR LF or CR) is sent as CR LF; bytes\n"
      "above 127 are sent as their low 7 bits.\n\n"
      "Options:\n"
      "  -m, --mode MODE     500S, 500L, 1000S, 1000L, 2000S or 2000L: bandwidth in Hz\n"
      "                      and short or long interleave (default 1000L)\n"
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
      "  -o, --output FILE   the WAV file to write, '-' for standard output (default;\n"
      "                      refused when standard output is a terminal)\n"
      "  -h, --help          this help\n\n"
      "Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.\n",
      kUsage);
}

// The bytes the station would send for `text`: line ends as CR LF, 7-bit codes,
// optionally framed by the identification header and the end marker.
std::string TextToSend(const std::string& text, const std::string* call) {
  std::string out;
  out.reserve(text.size() + 32);
  if (call != nullptr) out += "\r*DE " + *call + "*\r";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    }
  }
  if (call != nullptr) out += "\r*EOT*\r";
  return out;
}

// Passes each symbol's audio on, through the rate converter when one is needed.
class Sink {
 public:
  Sink(AudioFileWriter& writer, Resampler* resampler) : writer_(writer), resampler_(resampler) {}

  bool Put(const float* samples, int count, std::string& error) {
    if (resampler_ == nullptr) return writer_.Write(samples, count, error);
    converted_.clear();
    return resampler_->Process(samples, count, converted_, error) &&
           writer_.Write(converted_.data(), static_cast<int64_t>(converted_.size()), error);
  }

  bool Finish(std::string& error) {
    if (resampler_ == nullptr) return true;
    converted_.clear();
    return resampler_->Finish(converted_, error) &&
           writer_.Write(converted_.data(), static_cast<int64_t>(converted_.size()), error);
  }

 private:
  AudioFileWriter& writer_;
  Resampler* resampler_;
  std::vector<float> converted_;
};

int RunEncode(int argc, char** argv) {
  enum { kMode, kCwid, kCall, kSeed, kRate, kFormat, kOutput, kHelp };
  cli::ArgScanner args(argc, argv,
                       {{'m', "mode", "MODE"},
                        {0, "cwid", "TEXT"},
                        {0, "call", "CALL"},
                        {0, "seed", "N"},
                        {'r', "rate", "RATE"},
                        {'f', "format", "u8|s16|f32"},
                        {'o', "output", "FILE|-"},
                        {'h', "help", nullptr}});
  int bandwidth = 1000;
  int longInterleave = 1;
  bool haveCwid = false;
  std::string cwid;
  bool haveCall = false;
  std::string call;
  bool haveSeed = false;
  uint64_t seed = 0;
  long rate = 8000;
  AudioSampleFormat format = AudioSampleFormat::U8;
  std::string output = "-";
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
        if (!cli::ParseMode(v, bandwidth, longInterleave)) {
          return cli::UsageError(kName, "unknown mode '" + v + "'; expected " + cli::ModeNames());
        }
        break;
      case kCwid:
        haveCwid = true;
        cwid = v;
        break;
      case kCall:
        haveCall = true;
        call = v;
        break;
      case kSeed:
        if (!cli::ParseUint64(v, seed)) {
          return cli::UsageError(kName, "bad seed '" + v + "'; expected a whole number from 0 to 18446744073709551615");
        }
        haveSeed = true;
        break;
      case kRate:
        if (!cli::ParseInt(v, 1000, 384000, rate)) {
          return cli::UsageError(kName, "bad sample rate '" + v + "'; expected a whole number of Hz from 1000 to 384000");
        }
        break;
      case kFormat:
        if (!ParseAudioSampleFormat(v, format)) {
          return cli::UsageError(kName, "unknown sample format '" + v + "'; expected u8, s16 or f32");
        }
        break;
      case kOutput:
        if (v.empty()) return cli::UsageError(kName, "empty output name; expected a file name or '-'");
        output = v;
        break;
      case kHelp:
        PrintHelp();
        return cli::kExitOk;
    }
  }
  if (inputs.size() > 1) {
    return cli::UsageError(kName, "more than one text file given; expected at most one (or '-')");
  }
  for (const std::string* t : {&cwid, &call}) {
    if (t->find('\0') != std::string::npos) return cli::UsageError(kName, "a text option holds a zero byte");
  }
  if (output == "-" && ::isatty(STDOUT_FILENO)) {
    return cli::UsageError(kName, "will not write audio to a terminal; give -o FILE or redirect standard output");
  }

  std::string text;
  std::string error;
  if (!cli::ReadAllBytes(inputs.empty() ? std::string("-") : inputs[0], text, error)) {
    return cli::IoError(kName, error);
  }
  const std::string toSend = TextToSend(text, haveCall ? &call : nullptr);

  MT63tx tx;
  if (haveSeed) tx.Seed(seed);
  if (tx.Configure(bandwidth, longInterleave, haveCwid ? cwid.c_str() : nullptr) != 0) {
    return cli::IoError(kName, "cannot set up the transmitter: out of memory");
  }

  Resampler resampler;
  if (rate != 8000 && !resampler.Configure(8000.0, static_cast<double>(rate), error)) {
    return cli::IoError(kName, error);
  }
  AudioFileWriter writer;
  if (!writer.Open(output, static_cast<int>(rate), format, error)) return cli::IoError(kName, error);
  Sink sink(writer, rate != 8000 ? &resampler : nullptr);

  auto put = [&](int status) {
    if (status != 0) {
      error = "the transmitter failed: out of memory";
      return false;
    }
    return sink.Put(tx.comb.out.items, tx.comb.out.count, error);
  };
  bool ok = true;
  for (std::size_t i = 0; ok && i < toSend.size(); ++i) ok = put(tx.SendCharacter(static_cast<uint8_t>(toSend[i])));
  ok = ok && SendTransmissionEnd(tx, put);
  ok = ok && sink.Finish(error);
  if (!ok) {
    writer.Abandon();
    return cli::IoError(kName, error);
  }
  if (!writer.Close(error)) return cli::IoError(kName, error);
  return cli::kExitOk;
}

const VerbRegistration reg{{kName, kUsage, "text to MT63 audio: one complete transmission in a WAV file", RunEncode}};

}  // namespace
