// The settings store: key=value lines in a small text file, each registered
// key bound to a variable that lives elsewhere.
//
// Load reads the file once and sets every bound variable; Save writes every
// bound variable back once. The file's lines stay in memory in between, so
// lines the store does not know (comments, other programs' keys, second
// copies of a key) survive the rewrite unchanged and in place.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

enum class OptionType : int { Integer = 0, OnOff = 1, Text = 2, Real = 3 };

// The bound variable of an entry; its alternative must match the entry's type.
using OptionTarget = std::variant<std::monostate, std::int32_t*, bool*, std::string*, double*>;

struct Option {
  std::string name;           // the key; looked up without regard to letter case
  OptionType type = OptionType::Integer;
  OptionTarget target;        // borrowed, never freed by the store
  std::string defaultValue;   // used when the file has no value for the key
  // Values the file may give (see Options::Limit); outside them the default holds.
  std::int64_t minimum = INT32_MIN, maximum = INT32_MAX;  // Integer
  std::size_t maxLength = SIZE_MAX;                       // Text, after unescaping
};

// A settings file that exists but cannot be read, or a Real value that is not
// a number. what() names the file and the reason.
class OptionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file operations the store uses, one virtual per system call so that a
// test can make any step fail. The defaults call the system; each returns what
// the system call returns and leaves errno set on failure.
class OptionsFileOps {
 public:
  virtual ~OptionsFileOps() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* buffer, std::size_t size);
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  virtual int Fsync(int fd);
  virtual int Close(int fd);
  virtual int Rename(const char* from, const char* to);
  virtual int Unlink(const char* path);
};

// Outcome of Save. On failure the settings file is as it was before the call.
struct OptionsSaveResult {
  bool ok = true;
  std::string message;  // empty when ok; otherwise names the file and the reason
};

class Options {
 public:
  static constexpr int kTableSize = 100;

  Options();
  // fileOps is borrowed and must outlive the store; nullptr means the system.
  explicit Options(OptionsFileOps* fileOps);
  ~Options();
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // The largest settings file read; 44 settings take a few kilobytes.
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  std::vector<std::string> lines;    // the file's lines, in file order
  std::string fileName;              // full path of the settings file
  std::array<Option, kTableSize> table;
  int entryCount = 0;
  // What the last Load refused or mended, one message each, for the operator.
  std::vector<std::string> problems;
  // Hand-edited files are mended when read: a UTF-8 byte-order mark is
  // skipped, a UTF-16 file is read as such, NUL bytes are dropped instead of
  // ending the text, blanks around a key (and after its "=" when there are
  // blanks before it) are ignored, and a value outside its entry's limits
  // keeps the default (told in `problems`; the line is left as it is at Save
  // unless the setting is changed). With false the file is read by the plain
  // rules alone.
  bool mendHandEdits = true;

  // Appends an entry. Throws std::invalid_argument when the target does not
  // match the type, std::length_error when the table is full.
  void Add(const std::string& name, OptionType type, const std::string& defaultValue,
           OptionTarget target);

  // Limits of an entry already added (by name, exact): an Integer between
  // minimum and maximum, a Text of at most maxLength characters. Throws
  // std::invalid_argument for a name not registered or of another type.
  void LimitRange(const std::string& name, std::int64_t minimum, std::int64_t maximum);
  void LimitLength(const std::string& name, std::size_t maxLength);

  // Reads fileName when it exists (a missing file leaves `lines` as they are)
  // and sets every bound variable from its line or its default. Throws
  // OptionsError when the file exists but cannot be read. Something that is
  // not a regular file (a named pipe, a device) or a file longer than
  // kMaxFileBytes is not read: the defaults hold, `problems` says why, and
  // Save leaves it alone.
  void Load();

  // What Load does with the text of a file once read (problems cleared by
  // the caller): mends, splits into lines, sets every bound variable.
  void ReadContents(std::string contents);
  // Writes every bound variable into `lines` and returns the file's text.
  std::string SavedContents();

  // Writes every bound variable into `lines` and replaces the file with them:
  // the text goes to a temporary file in the same folder, is flushed to disk
  // and then renamed over the old file. Never throws for file trouble.
  OptionsSaveResult Save();

  // Value-text conversions, as the file holds them.
  static std::int32_t ParseInteger(const std::string& text);
  // The same reading rule without wrapping: the value the digits form,
  // held at the int64 limits; false when there are no digits.
  static bool ParseWideInteger(const std::string& text, std::int64_t& value);
  // UTF-16 text (with a byte-order mark, or plain ASCII in UTF-16 without
  // one) as UTF-8; false, leaving contents alone, when it is not UTF-16.
  static bool DecodeUtf16(std::string& contents);
  static std::string FormatInteger(std::int32_t value);
  static std::string EscapeText(const std::string& text);
  static std::string UnescapeText(const std::string& text);
  // Splits file contents into lines at CR LF, lone CR or lone LF; a NUL ends the text.
  static std::vector<std::string> SplitLines(const std::string& contents);

 private:
  void LoadValues();  // sets every bound variable from `lines` or its default
  int FindLine(const std::string& key) const;  // index of the first line with the key, or -1
  std::string ValueOf(const std::string& line) const;  // the value text of a setting line
  void MendContents(std::string& contents);
  // False, with the reason in `why`, when the file's text is outside the entry's limits.
  bool WithinLimits(const Option& entry, const std::string& text, std::string& why) const;
  void SetFromText(const Option& entry, const std::string& text);
  std::string ToText(const Option& entry) const;
  OptionsSaveResult WriteFile(const std::string& contents);
  bool ReadRegularFile(int fd, std::string& contents);  // false when refused

  bool refused_ = false;  // the last Load refused the file
  // Per entry: the value text it took instead of a refused file value, or
  // empty. While the setting keeps that value, Save leaves the line alone.
  std::array<std::string, kTableSize> keptDefault_;

  OptionsFileOps* ops_;
};
