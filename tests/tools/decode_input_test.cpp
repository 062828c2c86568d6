// What `mt63 decode` reads and how it says what is wrong with an input: a
// transmission from `mt63 encode`, then the file damaged or re-laid the ways
// files and pipes come damaged, checked on the decoded text and the message.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/sample_convert.h"
#include "run_mt63.h"
#include "station/audiofile/audio_file.h"

namespace {

const std::string kText = "\r*DE T3ST*\rthe quick brown fox\r*EOT*\r";
const std::string kShown = "\n*DE T3ST*\nthe quick brown fox\n*EOT*\n";

void Put32(std::string& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 2000S transmission of kText as an 8-bit 8000 Hz WAV with the classic
// 44-byte header most tools write: rate at 24, data size at 40.
std::string Transmission(const Scratch& s) {
  const Result r = RunMt63(s, {"encode", "-m", "2000S", "--seed", "7", "-f", "u8", "-o", s.Path("enc.wav")}, kText);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<float> x;
  int rate = 0;
  std::string error;
  EXPECT_TRUE(ReadAudioFile(s.Path("enc.wav"), x, rate, error)) << error;
  std::string wav = std::string("RIFF") + std::string(4, '\0') + "WAVEfmt " + std::string(20, '\0') + "data" +
                    std::string(4, '\0');
  Put32(wav, 16, 16);
  Put32(wav, 20, 1 | 1 << 16);  // PCM, one channel
  Put32(wav, 24, 8000);
  Put32(wav, 28, 8000);
  Put32(wav, 32, 1 | 8 << 16);  // one byte per frame, 8 bits
  for (float v : x) wav.push_back(static_cast<char>(FloatToU8(v)));
  Put32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
  Put32(wav, 40, static_cast<uint32_t>(x.size()));
  WriteFile(s.Path("good.wav"), wav);
  return wav;
}

struct InputCase {
  const char* name;
  std::string bytes;   // the file; empty: a folder
  int status;
  std::string message;  // on standard error after "mt63 decode: ", with the file's name; "" none
  bool decoded;         // the whole text comes out
};

TEST(DecodeInput, DamagedFilesAreDecodedOrRefusedInOurWords) {
  Scratch s;
  const std::string good = Transmission(s);
  const auto withRate = [&](uint32_t rate) {
    std::string b = good;
    Put32(b, 24, rate);
    Put32(b, 28, rate);
    return b;
  };
  std::string zeroSize = good;
  Put32(zeroSize, 40, 0);
  std::string streamSize = good;  // as a streaming writer leaves it
  Put32(streamSize, 4, 0xFFFFFFFFu);
  Put32(streamSize, 40, 0xFFFFFFFFu);
  std::string unsupported = good;
  unsupported[20] = 0x55;  // an encoding libsndfile does not read from WAV
  std::string mpeg = "ID3\x03";
  mpeg += std::string(6, '\0') + std::string(3000, '\0');
  const InputCase cases[] = {
      {"the whole file", good, 0, "", true},
      {"data size 0, samples after it", zeroSize, 0, "the WAV header gives a data size of 0", true},
      {"sizes of a stream", streamSize, 0, "", true},
      {"cut to 40 bytes", good.substr(0, 40), 1, "ends inside its WAV header, after 40 bytes", false},
      {"cut to 42 bytes", good.substr(0, 42), 1, "ends inside its WAV header, after 42 bytes", false},
      {"cut to 43 bytes", good.substr(0, 43), 1, "ends inside its WAV header, after 43 bytes", false},
      {"cut to 44 bytes", good.substr(0, 44), 1, "ends " + std::to_string(good.size() - 44) +
                                                     " bytes before the samples its header gives", false},
      {"cut after the text", good.substr(0, good.size() - 3000), 1, "ends 3000 bytes before the samples", true},
      {"rate 1 Hz", withRate(1), 1, "has a sample rate of 1 Hz; decode reads rates from 1000 Hz", false},
      {"rate 999 Hz", withRate(999), 1, "has a sample rate of 999 Hz", false},
      {"rate 0 Hz", withRate(0), 1, "its WAV header gives a sample rate of 0 Hz", false},
      {"text", std::string(200, 'x'), 1, "is not a sound file", false},
      {"encoding 0x55", unsupported, 1, "has a damaged or unsupported WAV header", false},
      {"MPEG tag and nothing", mpeg, 1, "has a damaged or unsupported MPEG header", false},
      {"folder", "", 1, "is a folder, not a sound file", false},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = s.Path(std::string("in-") + std::to_string(&c - cases));
    if (c.bytes.empty()) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else {
      WriteFile(path, c.bytes);
    }
    const Result r = RunMt63(s, {"decode", "-m", "2000S", path});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.find(kShown) != std::string::npos, c.decoded) << r.out;
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    // One line of ours, naming the file: nothing from the libraries.
    EXPECT_EQ(r.err.rfind("mt63 decode: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("'" + path + "'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

// Other formats cut short: a FLAC file cut in its samples is decoded as far
// as it goes and said to be cut; an Ogg file cut in its header is refused;
// in one line each, with nothing from the codec libraries (not even what
// they leave allocated, in the sanitizer build).
TEST(DecodeInput, OtherFormatsCutShort) {
  Scratch s;
  Transmission(s);
  std::vector<float> x;
  int rate = 0;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(s.Path("good.wav"), x, rate, error)) << error;
  const auto write = [&](const std::string& path, int format) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
  };
  write(s.Path("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  write(s.Path("whole.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  const std::string flac = ReadFile(s.Path("whole.flac"));
  WriteFile(s.Path("cut.flac"), flac.substr(0, flac.size() / 2));
  WriteFile(s.Path("cut.ogg"), ReadFile(s.Path("whole.ogg")).substr(0, 100));
  Result r = RunMt63(s, {"decode", "-m", "2000S", s.Path("whole.flac")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(kShown), std::string::npos) << r.out;
  r = RunMt63(s, {"decode", "-m", "2000S", s.Path("cut.flac")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mt63 decode: cannot read '" + s.Path("cut.flac") + "' after ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  r = RunMt63(s, {"decode", "-m", "2000S", s.Path("cut.ogg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mt63 decode: '" + s.Path("cut.ogg") + "' has a damaged or unsupported Ogg header\n");
}

// The same through a pipe, where nothing can be read twice: the header with a
// data size of 0 is read to the end of the stream, a cut one is reported.
TEST(DecodeInput, DamagedStreamsFromAPipe) {
  Scratch s;
  std::string zeroSize = Transmission(s);
  WriteFile(s.Path("cut.wav"), zeroSize.substr(0, 42));
  Put32(zeroSize, 40, 0);
  WriteFile(s.Path("zero.wav"), zeroSize);
  Result r = RunPiped(s, "cat '" + s.Path("zero.wav") + "'", "decode -m 2000S -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(kShown), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("standard input: the WAV header gives a data size of 0"), std::string::npos) << r.err;
  r = RunPiped(s, "cat '" + s.Path("cut.wav") + "'", "decode -m 2000S -");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mt63 decode: standard input ends inside its WAV header, after 42 bytes: it is cut short\n");
  r = RunPiped(s, "printf ''", "decode -");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

// Raw samples from a pipe, as `sox ... -t raw -` or `arecord -t raw` give
// them: the rate, channels and format from the command line.
TEST(DecodeInput, RawSamplesFromAPipe) {
  Scratch s;
  Transmission(s);
  std::vector<float> mono;
  int rate = 0;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(s.Path("good.wav"), mono, rate, error)) << error;
  std::vector<float> fast;
  ASSERT_TRUE(Resample(mono, 8000, 48000, fast, error)) << error;
  struct RawCase {
    const char* args;
    const std::vector<float>* samples;
    int channels;
    const char* format;
  };
  for (const RawCase& c : {RawCase{"-r 8000 --raw s16le", &mono, 1, "s16le"}, RawCase{"-r 48000", &fast, 1, "s16le"},
                           RawCase{"-r 8000 --raw u8", &mono, 1, "u8"},
                           RawCase{"-r 48000 -c 2 --raw=f32le --channel right", &fast, 2, "f32le"}}) {
    SCOPED_TRACE(c.args);
    std::string bytes;
    for (float v : *c.samples) {
      for (int ch = 0; ch < c.channels; ++ch) {
        const float x = ch + 1 == c.channels ? v : 0.f;  // the last channel carries it
        if (std::string(c.format) == "u8") {
          bytes.push_back(static_cast<char>(FloatToU8(x)));
        } else if (std::string(c.format) == "s16le") {
          const uint16_t w = static_cast<uint16_t>(FloatToS16(x));
          bytes.push_back(static_cast<char>(w & 0xFF));
          bytes.push_back(static_cast<char>(w >> 8));
        } else {
          bytes.append(reinterpret_cast<const char*>(&x), 4);
        }
      }
    }
    WriteFile(s.Path("raw"), bytes);
    const Result r = RunPiped(s, "cat '" + s.Path("raw") + "'", std::string("decode -m 2000S ") + c.args + " -");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(kShown), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // Without -r the same bytes are no sound file; the raw options need -r.
  Result r = RunPiped(s, "cat '" + s.Path("raw") + "'", "decode -");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mt63 decode: standard input is not a sound file\n");
  for (const char* bad : {"--raw u8 -", "-c 2 -", "-r 999 -", "-r 8000 --raw s24le -", "-r 8000 -c 0 -"}) {
    r = RunMt63(s, {"decode"});
    const Result u = RunPiped(s, "true", std::string("decode ") + bad);
    EXPECT_EQ(u.status, 2) << bad;
    EXPECT_EQ(u.err.rfind("mt63 decode: ", 0), 0u) << u.err;
  }
}

// The names operators know from other programs, in both verbs.
TEST(DecodeInput, ModeNamesAsOperatorsWriteThem) {
  Scratch s;
  for (const auto& [encodeName, decodeName] : std::vector<std::pair<const char*, const char*>>{
           {"MT63-2000S", "mt63-2kS"}, {"mt63-1KL", "MT63-1000L"}, {"MT63_500s", "500S"}}) {
    SCOPED_TRACE(std::string(encodeName) + " / " + decodeName);
    const Result e = RunMt63(s, {"encode", "-m", encodeName, "--seed", "3", "-o", s.Path("m.wav")}, kText);
    ASSERT_EQ(e.status, 0) << e.err;
    const Result d = RunMt63(s, {"decode", "--mode", decodeName, s.Path("m.wav")});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_NE(d.out.find(kShown), std::string::npos) << d.out;
  }
  const Result bad = RunMt63(s, {"decode", "-m", "MT63-1500L", s.Path("m.wav")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown mode 'MT63-1500L'"), std::string::npos) << bad.err;
}

}  // namespace
