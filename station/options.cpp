/*
 * Keeps a table of named settings, each bound to a variable of the program, and moves their values
 * between those variables and a text file of "name=value" lines. Add and the two Limit calls fill
 * the table first. Load then reads the file, mends it if mendHandEdits is set, splits it into
 * `lines` and sets the variables. Save puts the current values back into those same lines, so that
 * lines of no known setting survive, and replaces the file by way of a temporary one. What Load
 * finds wrong goes to `problems` or is thrown as OptionsError, while Save reports failure in its
 * result.
 */
#include "station/options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

#include "base/decimal.h"

namespace {

// Built on first use, so an Options object that is itself a global can rely on it. Every Options
// without file operations of its own shares this one.
OptionsFileOps& SystemFileOps() {
  static OptionsFileOps ops;
  return ops;
}

// Folds A to Z only and ignores the locale, so a key matches the same way on every system.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Counts line breaks as blank too, unlike IsSpaceOrTab below, which is for the layout inside a
// single line.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Takes the error number as an argument because a Close or Unlink done on the way out may
// overwrite errno. Callers save it before they clean up.
std::string Reason(int err) { return std::strerror(err); }

// "a.ini" gives ".", "/a.ini" gives "/" and "/etc/a.ini" gives "/etc", so the result can be opened
// as a folder in each case.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Four characters, a backslash and r, then a backslash and n, not a real line break. EscapeText
// and UnescapeText must agree on it.
const std::string kEscape = "\\r\\n";

// The file a path names once every symbolic link on the way is followed (a
// link whose target does not exist yet gives that target); the path itself
// when it is no link.
std::string LinkTarget(std::string path) {
  // The bound ends a circle of links (a to b, b to a), which would otherwise be followed for ever.
  for (int hops = 0; hops < 40; ++hops) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    // A negative result is the usual way out: the path is no link, or nothing exists there yet. A
    // completely filled buffer may hold a truncated target, so it is not used.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return path;
    // readlink writes no terminating NUL, so the length has to come from n.
    std::string next(buffer, static_cast<std::size_t>(n));
    if (next.empty()) return path;
    // A relative target counts from the folder of the link, not from the working directory:
    // "/home/a.ini" pointing to "b.ini" gives "/home/b.ini".
    path = next[0] == '/' ? next : FolderOf(path) + "/" + next;
  }
  return path;
}

}  // namespace

// These calls keep the system's convention, a negative result with the reason in errno. Load and
// WriteFile read errno right after a failure, so a replacement for them has to set it as well.
int OptionsFileOps::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t OptionsFileOps::Read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }
ssize_t OptionsFileOps::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int OptionsFileOps::Fsync(int fd) { return ::fsync(fd); }
int OptionsFileOps::Close(int fd) { return ::close(fd); }
int OptionsFileOps::Rename(const char* from, const char* to) { return ::rename(from, to); }
int OptionsFileOps::Unlink(const char* path) { return ::unlink(path); }

Options::Options() : Options(nullptr) {}

// A given fileOps is borrowed: it is not deleted here and must outlive this object.
Options::Options(OptionsFileOps* fileOps) : ops_(fileOps ? fileOps : &SystemFileOps()) {}

// Nothing is written to the file here; changed values last only if Save was called before.
Options::~Options() {
  entryCount = 0;
  lines.clear();
}

// Binds a variable that the caller owns and that must stay alive for as long as Load or Save may
// run. The variable keeps its value until Load. The checks made here let SetFromText and ToText
// use std::get and dereference the pointer without testing again.
void Options::Add(const std::string& name, OptionType type, const std::string& defaultValue,
                  OptionTarget target) {
  bool matches = false;
  switch (type) {
    case OptionType::Integer: matches = std::holds_alternative<std::int32_t*>(target); break;
    case OptionType::OnOff: matches = std::holds_alternative<bool*>(target); break;
    case OptionType::Text: matches = std::holds_alternative<std::string*>(target); break;
    case OptionType::Real: matches = std::holds_alternative<double*>(target); break;
  }
  if (matches) {
    // The right alternative can still hold a null pointer. The monostate branch is needed for
    // compilation, since that type cannot be compared with nullptr.
    matches = std::visit(
        [](auto p) {
          if constexpr (std::is_same_v<decltype(p), std::monostate>) {
            return false;
          } else {
            return p != nullptr;
          }
        },
        target);
  }
  if (!matches) throw std::invalid_argument("setting " + name + ": bound variable does not match its type");
  if (entryCount >= kTableSize) throw std::length_error("setting " + name + ": the settings table is full");
  // The order of the Add calls is also the order in which SavedContents appends settings that the
  // file does not have yet.
  table[entryCount] = Option{name, type, target, defaultValue};
  ++entryCount;
}

// 4294967297 (2^32 + 1) comes out as 1. A range check therefore cannot use this result and goes
// through ParseWideInteger instead.
std::int32_t Options::ParseInteger(const std::string& text) {
  // No range check: the digits accumulate modulo 2^32, without overflow.
  const std::string_view t = text;
  return ReadDecimalPrefix(t.substr(LeadingWhiteSpace(t))).Wrapped32();
}

// Without any digits the value is 0 and the result false. WithinLimits ignores the result, so such
// text is judged as the number 0, in line with what it would be read as.
bool Options::ParseWideInteger(const std::string& text, std::int64_t& value) {
  const std::string_view t = text;
  const DecimalPrefix n = ReadDecimalPrefix(t.substr(LeadingWhiteSpace(t)));
  value = n.digits > 0 ? n.Clamped64() : 0;
  return n.digits > 0;
}

std::string Options::FormatInteger(std::int32_t value) { return std::to_string(value); }

namespace {

// The lead byte tells the length and each further byte carries six bits: 0x20AC becomes E2 82 AC.
// Halves of surrogate pairs must be replaced before the call, as DecodeUtf16 does.
void AppendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The result points into the caller's characters and is valid only as long as they are.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Turns UTF-16 of either byte order into UTF-8 in place. On false, contents is untouched, so the
// caller can go on treating it as 8-bit text.
bool Options::DecodeUtf16(std::string& contents) {
  // Plain char may be signed: 0xFF would then compare as -1 and spoil both the mark tests and the
  // shifts below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(contents[i]); };
  if (contents.size() < 2) return false;
  bool little;
  std::size_t start = 0;
  if (byte(0) == 0xFF && byte(1) == 0xFE) {
    little = true;
    start = 2;
  } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
    little = false;
    start = 2;
  } else if (byte(0) != 0 && byte(1) == 0 && contents.size() % 2 == 0) {
    little = true;  // "C\0a\0..." without a mark
  } else if (byte(0) == 0 && byte(1) != 0 && contents.size() % 2 == 0) {
    little = false;
  } else {
    return false;
  }
  // Settings are mostly ASCII: in UTF-16 most units have a zero high byte.
  // 8-bit text that merely starts like a mark has none.
  std::size_t units = 0, zeroHigh = 0;
  for (std::size_t i = start; i + 1 < contents.size(); i += 2, ++units)
    if ((little ? byte(i + 1) : byte(i)) == 0) ++zeroHigh;
  // With 10 units, at least 5 need a zero high byte. A file of nothing but the mark has 0 units,
  // passes, and becomes empty text.
  if (zeroHigh * 2 < units) return false;
  std::string out;
  out.reserve(contents.size() / 2);
  // An odd last byte is half a unit and is dropped: 7 bytes with a mark give end = 6, which is two
  // units after the mark.
  const std::size_t end = contents.size() - (contents.size() - start) % 2;
  for (std::size_t i = start; i < end; i += 2) {
    std::uint32_t unit = little ? (byte(i) | byte(i + 1) << 8) : (byte(i) << 8 | byte(i + 1));
    // The test against end makes sure that both bytes of the second half are there before they are
    // read.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < end) {
      const std::uint32_t low = little ? (byte(i + 2) | byte(i + 3) << 8) : (byte(i + 2) << 8 | byte(i + 3));
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step over the second
        // half adds to the loop's own.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // Only the first half is replaced; the unit after it is decoded by itself in the next
        // round.
        unit = '?';
      }
    } else if (unit >= 0xD800 && unit < 0xE000) {
      unit = '?';  // a lone half of a pair
    }
    AppendUtf8(out, unit);
  }
  contents.swap(out);
  return true;
}

// Cleans the raw bytes before they are split into lines, and reports each kind of repair once,
// however many passes it took.
void Options::MendContents(std::string& contents) {
  // Until nothing more changes: a mark can surface once the NUL bytes in
  // front of it are gone, and what is saved must read the same next time.
  bool utf16 = false;
  std::size_t nuls = 0;
  for (bool changed = true; changed;) {
    changed = false;
    if (DecodeUtf16(contents)) {
      utf16 = changed = true;
    } else if (contents.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      contents.erase(0, 3);  // a UTF-8 byte-order mark, as some editors write
      changed = true;
    }
    // Counted after the decoding, so the zero high bytes of UTF-16 text are not reported as NUL
    // bytes.
    const std::size_t found = static_cast<std::size_t>(std::count(contents.begin(), contents.end(), '\0'));
    if (found > 0) {
      contents.erase(std::remove(contents.begin(), contents.end(), '\0'), contents.end());
      nuls += found;
      changed = true;
    }
  }
  if (utf16) {
    problems.push_back("The settings file " + fileName +
                       " is UTF-16 text: it is read as such and saved as 8-bit text at exit");
  }
  if (nuls > 0) {
    problems.push_back("The settings file " + fileName + " holds " + std::to_string(nuls) +
                       (nuls == 1 ? " NUL byte" : " NUL bytes") + ": ignored, the lines after it are read");
  }
}

// Needs an earlier Add of the same name as an Integer, spelled in the same case, unlike the keys
// in the file. Both ends are allowed values. The limits are applied by LoadValues, and only with
// mendHandEdits; a value the program sets itself is not checked.
void Options::LimitRange(const std::string& name, std::int64_t minimum, std::int64_t maximum) {
  for (int i = 0; i < entryCount; ++i) {
    if (table[i].name == name && table[i].type == OptionType::Integer) {
      table[i].minimum = minimum;
      table[i].maximum = maximum;
      return;
    }
  }
  throw std::invalid_argument("setting " + name + ": no Integer entry to limit");
}

// Counts bytes of the text as the variable holds it, not as the file spells it: a line break takes
// 4 characters in the file but counts as 2.
void Options::LimitLength(const std::string& name, std::size_t maxLength) {
  for (int i = 0; i < entryCount; ++i) {
    if (table[i].name == name && table[i].type == OptionType::Text) {
      table[i].maxLength = maxLength;
      return;
    }
  }
  throw std::invalid_argument("setting " + name + ": no Text entry to limit");
}

// `why` is written only on false and is worded to follow the setting's name in a message. On/off
// and real settings have no limits and pass.
bool Options::WithinLimits(const Option& entry, const std::string& text, std::string& why) const {
  if (entry.type == OptionType::Integer) {
    std::int64_t value = 0;
    ParseWideInteger(text, value);
    if (value >= entry.minimum && value <= entry.maximum) return true;
    why = "is outside " + std::to_string(entry.minimum) + " to " + std::to_string(entry.maximum);
    return false;
  }
  if (entry.type == OptionType::Text && entry.maxLength != SIZE_MAX) {
    const std::size_t length = UnescapeText(text).size();
    if (length <= entry.maxLength) return true;
    why = "is " + std::to_string(length) + " characters long, more than " + std::to_string(entry.maxLength);
    return false;
  }
  return true;
}

std::string Options::EscapeText(const std::string& text) {
  // A CR LF pair becomes the four characters \r\n. A lone CR or LF would split
  // the line on the next Load, so it is written the same way (it then comes
  // back as CR LF).
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out += kEscape;
      // Takes the pair as one break: CR LF gives one escape, while CR CR LF gives two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Options::UnescapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, kEscape.size(), kEscape) == 0) {
      out += "\r\n";
      i += kEscape.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Ends a line at CR, LF or CR LF. Empty lines are kept, so the layout survives a Save: "a", CR LF,
// CR LF, "b" gives "a", "" and "b". A break at the very end adds no empty line, so the file does
// not grow each time it is saved.
std::vector<std::string> Options::SplitLines(const std::string& contents) {
  std::string_view text(contents);
  std::size_t nul = text.find('\0');
  // Text after a NUL is dropped. With mendHandEdits no NUL is left by now, as MendContents has
  // removed them.
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      result.emplace_back(text.substr(start));
      break;
    }
    result.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // Only CR followed by LF is one break; LF followed by CR counts as two and leaves an empty
    // line between.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return result;
}

// The first matching line wins, whatever its case. Lines without "=" never match, so they stay as
// they are. The index holds only until `lines` is changed.
int Options::FindLine(const std::string& key) const {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    std::string_view name = std::string_view(lines[i]).substr(0, eq);
    if (mendHandEdits) name = TrimBlanks(name);
    if (EqualsIgnoreCase(name, key)) return static_cast<int>(i);
  }
  return -1;
}

// Expects a line that FindLine returned, which therefore has a "=". "Key = value" gives "value",
// but "Key= value" keeps its leading blank: Save writes no blank before the "=", so a blank after
// it there is part of the value.
std::string Options::ValueOf(const std::string& line) const {
  const std::size_t eq = line.find('=');
  std::string_view value = std::string_view(line).substr(eq + 1);
  // "Key = value": the blanks on both sides of the "=" belong to the layout.
  if (mendHandEdits && eq > 0 && IsSpaceOrTab(line[eq - 1])) {
    while (!value.empty() && IsSpaceOrTab(value.front())) value.remove_prefix(1);
  }
  return std::string(value);
}

// Only the exact text "on" switches a setting on; "On" or "1" gives false. A real number that
// cannot be read throws before the variable is changed. LoadValues then stops there, with the
// settings before it already set and those after it not.
void Options::SetFromText(const Option& entry, const std::string& text) {
  switch (entry.type) {
    case OptionType::Integer:
      *std::get<std::int32_t*>(entry.target) = ParseInteger(text);
      break;
    case OptionType::OnOff:
      *std::get<bool*>(entry.target) = text == "on";
      break;
    case OptionType::Text:
      *std::get<std::string*>(entry.target) = UnescapeText(text);
      break;
    case OptionType::Real: {
      std::size_t i = 0;
      while (i < text.size() && IsBlank(text[i])) ++i;
      // from_chars takes no leading plus sign, so it is skipped here.
      if (i < text.size() && text[i] == '+') ++i;
      double value = 0;
      const char* first = text.data() + i;
      const char* last = text.data() + text.size();
      auto [end, ec] = std::from_chars(first, last, value);
      // The whole text must be used up: "1.5x" or a blank after the number is refused, not read as
      // 1.5.
      if (ec != std::errc() || end != last || first == last) {
        throw OptionsError(fileName + ": setting " + entry.name + ": '" + text + "' is not a valid number");
      }
      *std::get<double*>(entry.target) = value;
      break;
    }
  }
}

// Gives the form that SetFromText reads back. Fifteen significant digits keep real numbers tidy:
// 0.1 + 0.2 is written as 0.3.
std::string Options::ToText(const Option& entry) const {
  switch (entry.type) {
    case OptionType::Integer:
      return FormatInteger(*std::get<std::int32_t*>(entry.target));
    case OptionType::OnOff:
      return *std::get<bool*>(entry.target) ? "on" : "off";
    case OptionType::Text:
      return EscapeText(*std::get<std::string*>(entry.target));
    case OptionType::Real: {
      char buffer[64];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *std::get<double*>(entry.target),
                                     std::chars_format::general, 15);
      return ec == std::errc() ? std::string(buffer, end) : std::string("0");
    }
  }
  return {};
}

void Options::Load() {
  problems.clear();
  // A refusal belongs to one Load; after a later one that succeeds, Save may write again.
  refused_ = false;
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0) {
    int err = errno;
    // A missing file, or a path through something that is no folder, is a normal first start and
    // gives the defaults. Other errors are thrown, so that an existing file which cannot be
    // reached is not taken for a missing one.
    if (err != ENOENT && err != ENOTDIR) {
      throw OptionsError("Cannot read the settings file " + fileName + ": " + Reason(err));
    }
  } else {
    // O_NONBLOCK: a named pipe in the file's place must not hold up the start.
    int fd = ops_->Open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0 && errno == ENOENT) return LoadValues();  // removed in between: as if missing
    if (fd < 0) {
      int err = errno;
      throw OptionsError("Cannot read the settings file " + fileName + ": " + Reason(err));
    }
    std::string contents;
    // On false or true the descriptor is still open and is closed here. When ReadRegularFile
    // throws, it has closed it already.
    if (!ReadRegularFile(fd, contents)) {
      ops_->Close(fd);
      return LoadValues();
    }
    ops_->Close(fd);
    return ReadContents(std::move(contents));
  }
  LoadValues();
}

void Options::ReadContents(std::string contents) {
  // Has to come before SplitLines, which stops at the first NUL: UTF-16 text would otherwise end
  // after its first character.
  if (mendHandEdits) MendContents(contents);
  lines = SplitLines(contents);
  LoadValues();
}

bool Options::ReadRegularFile(int fd, std::string& contents) {
  // Only a regular file of a sensible size is read: a pipe, a device (a link
  // to /dev/zero) or a huge file is refused, the defaults are used, and the
  // file is left as it is at Save.
  auto refuse = [&](const std::string& what) {
    problems.push_back("The settings file " + fileName + " " + what +
                       ": it is not read, the defaults are used, and it is not overwritten at exit");
    refused_ = true;
    return false;
  };
  // Asks about the open descriptor, not the path, so the answer holds for the very file that is
  // read below, even if the name has been given to another since.
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int err = errno;
    ops_->Close(fd);
    throw OptionsError("Cannot read the settings file " + fileName + ": " + Reason(err));
  }
  if (S_ISDIR(info.st_mode)) {
    ops_->Close(fd);
    throw OptionsError("Cannot read the settings file " + fileName + ": " + Reason(EISDIR));
  }
  if (!S_ISREG(info.st_mode)) {
    const char* kind = S_ISFIFO(info.st_mode)  ? "a named pipe"
                       : S_ISCHR(info.st_mode) ? "a character device"
                       : S_ISBLK(info.st_mode) ? "a block device"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "not a regular file";
    return refuse(std::string("is ") + kind + ", not a regular file");
  }
  const std::string tooLong = "is longer than " + std::to_string(kMaxFileBytes) + " bytes";
  if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes) return refuse(tooLong);
  char buffer[8192];
  for (;;) {
    ssize_t n = ops_->Read(fd, buffer, sizeof buffer);
    if (n > 0) {
      contents.append(buffer, static_cast<std::size_t>(n));
      if (contents.size() > kMaxFileBytes) return refuse(tooLong);  // it grew while being read
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      // An interrupted read (EINTR) is simply tried again; other errors end up here.
      int err = errno;
      ops_->Close(fd);
      throw OptionsError("Cannot read the settings file " + fileName + ": " + Reason(err));
    }
  }
}

// Sets every bound variable from its line, or from its default when the line is missing or its
// value is empty. With mendHandEdits, a value outside its limits is reported and the default used.
void Options::LoadValues() {
  for (int i = 0; i < entryCount; ++i) {
    const Option& entry = table[i];
    keptDefault_[i].clear();
    std::string text;
    int at = FindLine(entry.name);
    if (at >= 0) text = ValueOf(lines[at]);
    std::string why;
    if (!text.empty() && mendHandEdits && !WithinLimits(entry, text, why)) {
      const std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
      problems.push_back("The setting " + entry.name + "=" + shown + " in " + fileName + " " + why +
                         ": the default " + (entry.defaultValue.empty() ? "(empty)" : entry.defaultValue) +
                         " is used");
      SetFromText(entry, entry.defaultValue);
      // Stored as ToText writes it, since SavedContents compares it with that form: a default of
      // "007" is kept as "7".
      keptDefault_[i] = ToText(entry);
      continue;
    }
    if (text.empty()) text = entry.defaultValue;
    SetFromText(entry, text);
  }
}

// The lines in memory take the current values even when the file is refused and nothing gets
// written.
OptionsSaveResult Options::Save() {
  std::string contents = SavedContents();
  if (refused_) {
    return OptionsSaveResult{false, "The settings are not saved: " + fileName +
                                        " is not a settings file that can be replaced (see the message at start)"};
  }
  return WriteFile(contents);
}

// Updates `lines` from the variables and joins them. With limits 1 to 10, a default of 5 and 99 in
// the file, the line keeps its 99 while the variable is 5, and is rewritten once the variable
// becomes, say, 7.
std::string Options::SavedContents() {
  for (int i = 0; i < entryCount; ++i) {
    const Option& entry = table[i];
    std::string value = ToText(entry);
    int at = FindLine(entry.name);
    // A refused file value stays in the file until the setting is changed.
    if (at >= 0 && !keptDefault_[i].empty() && value == keptDefault_[i]) continue;
    if (!value.empty()) {
      // A rewritten line takes the table's spelling of the name and loses any blanks around the
      // "=".
      std::string line = entry.name + "=" + value;
      if (at >= 0) {
        lines[at] = line;
      } else {
        lines.push_back(line);
      }
    } else if (at >= 0) {
      // Only a Text setting can be empty. Its line goes, so the next Load gives it the default.
      lines.erase(lines.begin() + at);
      // A later line of the same key would be read in its place at the next
      // start: with the mends, it goes too (found by fuzzing).
      if (mendHandEdits)
        for (int later = FindLine(entry.name); later >= 0; later = FindLine(entry.name))
          lines.erase(lines.begin() + later);
    }
  }
  std::string contents;
  for (const std::string& line : lines) {
    contents += line;
    contents += "\r\n";
  }
  return contents;
}

// Writes a complete new file beside the old one and renames it into place, so a failure before the
// rename leaves the old settings as they were.
OptionsSaveResult Options::WriteFile(const std::string& contents) {
  auto failure = [&](const std::string& what, int err) {
    return OptionsSaveResult{false, "Cannot save the settings file " + fileName + ": " + what + ": " + Reason(err)};
  };
  if (fileName.empty()) return OptionsSaveResult{false, "Cannot save the settings: no file name"};

  // A symbolic link is written through: its target is replaced, the link stays.
  const std::string target = LinkTarget(fileName);
  if (target != fileName) {
    struct stat info {};
    // A target that does not exist yet is accepted and gets created.
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return OptionsSaveResult{false, "Cannot save the settings file " + fileName + ": its link target " +
                                          target + " is not a regular file"};
    }
  }

  // Keep the permissions of the file being replaced.
  mode_t mode = 0666;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;

  // In the target's own folder because rename cannot cross file systems. The process number keeps
  // two running programs from writing to the same temporary file.
  const std::string temporary = target + ".tmp." + std::to_string(::getpid());
  int fd = ops_->Open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return failure("creating " + temporary, errno);

  // Only for use while fd is open. Once Close has been called, the later steps just remove the
  // temporary file, as closing twice could hit a descriptor that has since been reused.
  auto abandon = [&](const std::string& what, int err) {
    ops_->Close(fd);
    ops_->Unlink(temporary.c_str());
    return failure(what, err);
  };

  std::size_t written = 0;
  while (written < contents.size()) {
    ssize_t n = ops_->Write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("writing", errno);
    }
    // A write that takes nothing would repeat this loop for ever, so it is reported as a full
    // disk.
    if (n == 0) return abandon("writing", ENOSPC);
    written += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a power failure could leave the
  // settings' name on an empty or partial file.
  if (ops_->Fsync(fd) != 0) return abandon("flushing to disk", errno);
  // Some file systems report a failed write only at close, so the old file is not replaced until
  // this has succeeded.
  if (ops_->Close(fd) != 0) {
    int err = errno;
    ops_->Unlink(temporary.c_str());
    return failure("closing", err);
  }
  if (ops_->Rename(temporary.c_str(), target.c_str()) != 0) {
    int err = errno;
    ops_->Unlink(temporary.c_str());
    return failure("replacing", err);
  }

  // Make the rename itself durable; the new file is already complete, so a
  // failure here is not reported.
  int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return OptionsSaveResult{};
}
