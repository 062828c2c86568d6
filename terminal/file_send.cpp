/*
 * Prepares a text file for transmission, from the operator's choice to text with uniform line
 * ends. PrepareFileToSend runs the steps in order: choose, check the file, confirm a large one,
 * read, re-end. Each failure or refusal returns before the two output strings are touched.
 */
#include "terminal/file_send.h"

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

#include "terminal/text_file.h"

namespace {

constexpr const char* kCaption = "Send File";

}  // namespace

std::string ReEndLines(std::string_view contents) {
  std::string out;
  out.reserve(contents.size() + contents.size() / 16 + 2);
  for (const std::string& line : SplitTextLines(contents)) {
    out += line;
    out += "\r\n";
  }
  return out;
}

double SendingSeconds(std::uintmax_t characters, int bandwidth) {
  const double perSecond = bandwidth / 100.0;
  // At 2000 Hz the rate is 20 characters a second. A zero or negative bandwidth gives 0 seconds
  // instead of a division by zero.
  return perSecond > 0 ? static_cast<double>(characters) / perSecond : 0.0;
}

std::string DurationText(double seconds) {
  // Rounding comes before the split, so 59.6 seconds reads "1 min 0 s" and not "60 s". From an
  // hour up, the seconds are dropped: 7000 gives "1 h 56 min".
  const long long s = std::llround(seconds < 0 ? 0 : seconds);
  const long long h = s / 3600, m = (s / 60) % 60, r = s % 60;
  if (h > 0) return std::to_string(h) + " h " + std::to_string(m) + " min";
  if (m > 0) return std::to_string(m) + " min " + std::to_string(r) + " s";
  return std::to_string(r) + " s";
}

std::string LargeFileQuestion(const std::string& fileName, std::uintmax_t bytes, int bandwidth) {
  // Rounds up to whole KiB: 65537 bytes show as 65.
  const std::string kib = std::to_string((bytes + 1023) / 1024);
  return fileName + " holds " + std::to_string(bytes) + " bytes (" + kib + " KiB).\n" +
         "Sending it in MT63 " + std::to_string(bandwidth) + " Hz takes about " +
         DurationText(SendingSeconds(bytes, bandwidth)) + ".\n\nSend it?";
}

void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
    return;
  }
  folder = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
}

bool PrepareFileToSend(std::string& sendFileFolder, int bandwidth, SendFileUi& ui, std::string& text) {
  std::string folder, name, chosen;
  SplitFolderAndName(sendFileFolder, folder, name);
  if (!ui.ChooseFile(folder, name, chosen) || chosen.empty()) return false;

  struct stat info {};
  if (::stat(chosen.c_str(), &info) != 0) {
    ui.ShowError(kCaption, OpenFileError(chosen, errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    // stat succeeds on a folder and sets no errno, so the error code is supplied here.
    ui.ShowError(kCaption, OpenFileError(chosen, EISDIR));
    return false;
  }
  const auto bytes = static_cast<std::uintmax_t>(info.st_size);
  // Asked before reading, so a declined file is never loaded. Exactly 65536 bytes pass without a
  // question.
  if (bytes > kLargeFileBytes) {
    std::string shortName, ignored;
    SplitFolderAndName(chosen, ignored, shortName);
    if (!ui.Confirm(kCaption, LargeFileQuestion(shortName, bytes, bandwidth))) return false;
  }

  std::string contents, error;
  if (!ReadTextFile(chosen, contents, error)) {
    ui.ShowError(kCaption, error);
    return false;
  }
  text = ReEndLines(contents);
  sendFileFolder = chosen;
  return true;
}
