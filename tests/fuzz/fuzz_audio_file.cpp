// The audio-file reader on arbitrary bytes, through libsndfile's virtual I/O
// (the reader's own source of bytes): an anonymous in-memory file holds the
// input, read as the station's capture file and the mt63 command read theirs.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "station/audiofile/audio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz-audio", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  AudioFileReader reader;
  std::string error;
  if (reader.Open(path, error)) {
    if (reader.SampleRate() <= 0 || reader.Channels() <= 0) std::abort();
    std::vector<float> mono(4096);
    int64_t total = 0;
    for (;;) {
      const int64_t n = reader.Read(mono.data(), static_cast<int64_t>(mono.size()), error);
      if (n <= 0) break;
      total += n;
      // No more frames than the bytes could hold (one byte per frame at
      // least, or a compressed format's ratio), and a bounded read.
      if (total > (int64_t{1} << 26)) break;
    }
    std::string cut;
    reader.CutShort(cut);
    reader.Close();
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  close(fd);
  return 0;
}
