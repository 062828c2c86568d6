// The callbook look-up (Tools > Who is...): fixed-column records in a page of
// plain 8-bit text lines, and the message shown for the record found.
//
// A record is one line; columns count from 1 and every field loses its
// trailing white space:
//   3..11 callsign (9)   12 remark code   14..36 name (23)
//   38..61 QTH (24)      63..68 locator (6)   71..170 e-mail address (100)
// A line shorter than a field's first column gives that field empty. Markup
// and headings are read like any other line and simply fail to match.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/text_file.h"

struct CallbookRecord {
  std::string callsign;  // as stored in the page
  char remarkCode = ' '; // column 12; a blank when the line is shorter
  std::string name;
  std::string qth;
  std::string locator;
  std::string email;
};

// The field of line that starts at firstColumn (1-based) and is width wide,
// without its trailing white space (every byte up to the blank).
std::string CallbookField(std::string_view line, int firstColumn, int width);

CallbookRecord ParseCallbookRecord(std::string_view line);

// The key a Who is answer gives: upper case, trailing white space removed;
// leading blanks stay and count.
std::string WhoIsKey(std::string_view answer);

// The first line whose columns 3 to 11, in upper case and without trailing
// white space, equal key exactly; -1 when none does. A key longer than nine
// characters never matches; an empty key matches the first line whose
// columns 3 to 11 are blank or missing.
int FindCallbookLine(const std::vector<std::string>& lines, const std::string& key);

// The sentence for a remark code (upper-case letters only, compared
// exactly): H, E, L, I and O have sentences of their own; any other code is
// shown as the letter itself, and a blank gives no remark. The station whose
// callsign is QUORVA gets the author's sentence whatever its code.
std::string CallbookRemark(const CallbookRecord& record);

// The message of the found box: "Callsign: " and the callsign, then the
// name, QTH and locator lines that are not empty, then (each after a blank
// line) the e-mail address and the remark when not empty; every line ends
// in CR LF.
std::string WhoIsMessage(const CallbookRecord& record);

enum class WhoIsOutcome { Found, NotFound, FileError };

struct WhoIsResult {
  WhoIsOutcome outcome = WhoIsOutcome::NotFound;
  std::string caption;  // "Who is " + key
  std::string text;     // the message, "KEY not found in the database", or the file's error
};

// Looks key up in lines (the whole page).
WhoIsResult LookUpCallsign(const std::vector<std::string>& lines, const std::string& key);

// Reads the page at path afresh and looks key up; a page that cannot be read
// gives FileError with the reason.
WhoIsResult LookUpCallsignInFile(const std::string& path, const std::string& key);
