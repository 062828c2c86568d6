// mt63-channel: passes an audio file through the simulated HF channel.
//
//   mt63-channel [options] IN -o OUT
//     --snr DB         white Gaussian noise, S/N in dB in 3000 Hz (default: none)
//     --power P        signal power the S/N refers to (default: measured on IN)
//     --offset HZ      frequency offset (analytic-signal shift)
//     --fading NAME    good, moderate, poor or flutter (two-path Watterson)
//     --delay MS       second path delay of a custom fading channel
//     --spread HZ      two-sided (2 sigma) Doppler spread of a custom channel
//     --lead SEC       silence (noise only) before the signal
//     --trail SEC      silence (noise only) after the signal
//     --clock PPM      receiver's sampling clock fast by PPM (the signal stretches)
//     --seed N         random seed (default 1)
//     --format F       output samples: f32 (default), s16 or u8
//   IN and OUT may be "-" (standard input / output, WAV).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "station/audiofile/audio_file.h"
#include "tools/channel/channel.h"

#ifndef TESSARO_VERSION
#define TESSARO_VERSION "unknown"
#endif

namespace {

void Usage(FILE* to) {
  std::fputs(
      "usage: mt63-channel [--snr DB] [--power P] [--offset HZ] [--fading good|moderate|poor|flutter]\n"
      "                    [--delay MS --spread HZ] [--lead SEC] [--trail SEC] [--clock PPM] [--seed N]\n"
      "                    [--format f32|s16|u8] IN -o OUT\n"
      "       mt63-channel --version\n"
      "  S/N is average signal power over noise power in 3000 Hz. IN and OUT may be \"-\".\n",
      to);
}

bool ParseNumber(const char* text, double& value) {
  // strtod reports no error for an empty string, so it is refused here.
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  // Refuses out-of-range values, trailing text such as "10dB", and "inf" or "nan". An S/N without
  // noise is therefore chosen by leaving --snr out, not by giving "inf".
  return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool ParseSeed(const char* text, uint64_t& value) {
  // strtoull would accept "-1" and wrap it round to a huge number, hence the test for a minus
  // sign.
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix decide: "0x10" is 16 and "010" is octal 8.
  value = std::strtoull(text, &end, 0);
  return errno == 0 && *end == '\0';
}

}  // namespace

// Exits with 0 on success, help or version, 2 for bad arguments or channel settings, and 1 when a
// file can't be read or written or the input doesn't suit the request.
int main(int argc, char** argv) {
  channel::ChannelSettings settings;
  std::string in, out;
  double lead = 0.0, trail = 0.0;
  // Negative means not given; zero is a valid delay or spread, so it can't serve as the mark.
  double delayMs = -1.0, spreadHz = -1.0;
  bool named = false;
  AudioSampleFormat format = AudioSampleFormat::F32;

  // Options are handled in order, so a repeated one overrides the earlier value, while a second
  // input name is an error.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i past the option's value so that the loop doesn't read it as an argument. Afterwards
    // argv[i] is that value, which the error messages below rely on. Ends the program if nothing
    // follows.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "mt63-channel: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](const char* what) {
      double v = 0.0;
      if (!ParseNumber(value(what), v)) {
        std::fprintf(stderr, "mt63-channel: %s needs a number, not \"%s\"\n", what, argv[i]);
        std::exit(2);
      }
      return v;
    };
    if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("mt63-channel (Tessaro) %s\n", TESSARO_VERSION);
      return 0;
    } else if (arg == "--snr") {
      settings.snrDb = number("--snr");
    } else if (arg == "--power") {
      settings.signalPower = number("--power");
      // Zero is refused because the settings use it to mean "measure the signal".
      if (!(settings.signalPower > 0.0)) {
        std::fprintf(stderr, "mt63-channel: --power must be positive\n");
        return 2;
      }
    } else if (arg == "--offset") {
      settings.offsetHz = number("--offset");
    } else if (arg == "--fading") {
      const char* name = value("--fading");
      // Fills in the profile directly; fading is switched on only once the name is known.
      if (!channel::FindProfile(name, &settings.profile)) {
        std::fprintf(stderr, "mt63-channel: unknown fading channel \"%s\" (good, moderate, poor, flutter)\n", name);
        return 2;
      }
      settings.fading = true;
      named = true;
    } else if (arg == "--delay") {
      delayMs = number("--delay");
    } else if (arg == "--spread") {
      spreadHz = number("--spread");
    } else if (arg == "--clock") {
      settings.clockPpm = number("--clock");
      // ApplyChannel would refuse this too, but only with an empty result; here the message can
      // name the option.
      if (std::fabs(settings.clockPpm) > 10000.0) {
        std::fprintf(stderr, "mt63-channel: --clock must lie within +-10000 ppm\n");
        return 2;
      }
    } else if (arg == "--lead") {
      lead = number("--lead");
    } else if (arg == "--trail") {
      trail = number("--trail");
    } else if (arg == "--seed") {
      if (!ParseSeed(value("--seed"), settings.seed)) {
        std::fprintf(stderr, "mt63-channel: --seed needs a non-negative integer, not \"%s\"\n", argv[i]);
        return 2;
      }
    } else if (arg == "--format") {
      const char* f = value("--format");
      if (!ParseAudioSampleFormat(f, format)) {
        std::fprintf(stderr, "mt63-channel: unknown sample format \"%s\" (f32, s16, u8)\n", f);
        return 2;
      }
    } else if (arg == "-o") {
      out = value("-o");
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has length 1 and doesn't get here; it is taken as the input name, standard
      // input.
      std::fprintf(stderr, "mt63-channel: unknown option \"%s\"\n", arg.c_str());
      Usage(stderr);
      return 2;
    } else if (in.empty()) {
      in = arg;
    } else {
      std::fprintf(stderr, "mt63-channel: more than one input file\n");
      return 2;
    }
  }
  if (in.empty() || out.empty()) {
    Usage(stderr);
    return 2;
  }
  // True when exactly one of the two was given.
  if ((delayMs >= 0.0) != (spreadHz >= 0.0)) {
    std::fprintf(stderr, "mt63-channel: a custom fading channel needs both --delay and --spread\n");
    return 2;
  }
  // Both are set or both unset by now, so testing the delay is enough.
  if (delayMs >= 0.0) {
    // Checked after the loop, so the conflict is found in whichever order the options came.
    if (named) {
      std::fprintf(stderr, "mt63-channel: --fading and --delay/--spread exclude each other\n");
      return 2;
    }
    settings.fading = true;
    settings.profile = {"custom", delayMs, spreadHz};
  }
  if (lead < 0.0 || trail < 0.0) {
    std::fprintf(stderr, "mt63-channel: --lead and --trail must not be negative\n");
    return 2;
  }

  std::string error;
  std::vector<float> signal;
  int rate = 0;
  if (!ReadAudioFile(in, signal, rate, error)) {
    std::fprintf(stderr, "mt63-channel: %s\n", error.c_str());
    return 1;
  }
  // Noise can only fill a 3000 Hz band if half the sample rate reaches that far.
  if (rate < 6000) {
    std::fprintf(stderr, "mt63-channel: %s: sample rate %d Hz is below the 6000 Hz a 3000 Hz noise band needs\n",
                 in.c_str(), rate);
    return 1;
  }
  settings.sampleRate = rate;
  // Power is measured only when noise is wanted and --power is missing. An empty file has mean
  // power 0 and is refused here as well.
  if (std::isfinite(settings.snrDb) && !(settings.signalPower > 0.0) &&
      !(channel::MeanPower(signal.data(), signal.size()) > 0.0)) {
    std::fprintf(stderr, "mt63-channel: %s: the signal is silent, so an S/N cannot be set (give --power)\n",
                 in.c_str());
    return 1;
  }
  // Has to wait until the file is read, since the limit depends on its rate: 4000 Hz at 8000 Hz.
  if (std::fabs(settings.offsetHz) >= rate / 2.0) {
    std::fprintf(stderr, "mt63-channel: offset %.1f Hz is beyond half the sample rate\n", settings.offsetHz);
    return 2;
  }
  const std::vector<float> result = channel::ApplyChannel(signal, settings, lead, trail);
  // An empty result normally means refused settings. The exception is an empty input without lead
  // or trail, which gives an empty output file.
  if (result.empty() && !(signal.empty() && lead == 0.0 && trail == 0.0)) {
    std::fprintf(stderr, "mt63-channel: invalid channel settings\n");
    return 2;
  }
  if (format != AudioSampleFormat::F32) {
    // Float output keeps values beyond full scale, so only the integer formats are counted.
    // Exactly 1.0 or -1.0 is not counted as clipped.
    int64_t clipped = 0;
    for (float v : result) clipped += (v > 1.0f || v < -1.0f) ? 1 : 0;
    if (clipped > 0) {
      std::fprintf(stderr, "mt63-channel: warning: %lld of %zu samples clipped at full scale (use --format f32)\n",
                   static_cast<long long>(clipped), result.size());
    }
  }
  if (!WriteAudioFile(out, result, rate, format, error)) {
    std::fprintf(stderr, "mt63-channel: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
