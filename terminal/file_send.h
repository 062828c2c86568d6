// Transmit > Send File...: a text file sent as if typed, each of its lines
// ending in CR LF. The window supplies the file dialog and the question;
// reading, re-ending and the size check live here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Files larger than this (64 KiB) are sent only after the operator has
// confirmed, being told how long they take on the air.
inline constexpr std::uintmax_t kLargeFileBytes = 64 * 1024;

// The file's lines, each followed by CR LF. A line ends at CR, LF or CR LF;
// a last line without an end still counts, and text that ends with a line
// end gives no extra empty line. Empty contents give an empty text.
std::string ReEndLines(std::string_view contents);

// Seconds that characters take on the air at bandwidth (500, 1000 or 2000
// Hz: 5, 10 or 20 characters a second).
double SendingSeconds(std::uintmax_t characters, int bandwidth);

// A duration for the operator: "45 s", "12 min 5 s", "3 h 25 min".
std::string DurationText(double seconds);

// The question asked before a large file: its name, its size, and how long
// it takes in the current bandwidth.
std::string LargeFileQuestion(const std::string& fileName, std::uintmax_t bytes, int bandwidth);

// The start folder and the proposed name of an open-file dialog, taken from
// a path (for Send File the SendFileFolder setting, the full path of the last
// file sent; for Browse the edit's text): the part before the last "/" and
// the part after it. A path without "/" is all name.
void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name);

// What the file dialog and the operator say; the window implements it with
// QFileDialog and QMessageBox, tests with a script.
class SendFileUi {
 public:
  virtual ~SendFileUi() = default;
  // The open-file dialog (no file-type filter). False when cancelled.
  virtual bool ChooseFile(const std::string& startFolder, const std::string& proposedName,
                          std::string& chosenPath) = 0;
  // Asks question with Yes and No; true for Yes.
  virtual bool Confirm(const std::string& caption, const std::string& question) = 0;
  // Shows why the file cannot be read.
  virtual void ShowError(const std::string& caption, const std::string& text) = 0;
};

// SendFile1Click without the final SendString: lets the operator choose a
// file (the dialog starting from sendFileFolder), asks before a file over
// kLargeFileBytes, reads it and re-ends its lines. Returns true with the
// text to send in text, and sendFileFolder set to the file's full path. On
// cancel, a declined question or a file that cannot be read (its error shown)
// returns false with sendFileFolder unchanged.
bool PrepareFileToSend(std::string& sendFileFolder, int bandwidth, SendFileUi& ui, std::string& text);
