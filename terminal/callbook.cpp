/*
 * Finds a station in the callbook page and composes the message for the operator.
 * LookUpCallsignInFile reads and splits the page, then hands it to LookUpCallsign, which searches
 * line by line and parses only the line that matched. Both the search and the parser cut their
 * columns with CallbookField, so they agree on where a callsign lies. Each outcome, a read error
 * included, comes back as a filled WhoIsResult.
 */
#include "terminal/callbook.h"

#include "terminal/text_file.h"

namespace {

struct Remark {
  char code;
  const char* sentence;
};

constexpr Remark kRemarks[] = {
    {'H', "He uses a wartime Hellschreiber machine"},
    {'E', "He uses a DSP56002 EVM unit"},
    {'L', "He uses a fellow amateur's DOS program and a terminal program of his own choosing"},
    {'I', "He uses QUORVA software too"},
    {'O', "He uses homemade hardware for Hellschreiber"},
};

constexpr const char* kAuthorCallsign = "QUORVA";
constexpr const char* kAuthorRemark = "He is the author of this software";

}  // namespace

std::string CallbookField(std::string_view line, int firstColumn, int width) {
  const auto first = static_cast<std::size_t>(firstColumn - 1);
  // The length test must precede substr, which throws when the start lies past the end. A width
  // running past the end is simply cut: columns 3 to 11 of a five-character line give its last
  // three characters.
  if (firstColumn < 1 || width <= 0 || line.size() <= first) return {};
  return TrimRight(line.substr(first, static_cast<std::size_t>(width)));
}

CallbookRecord ParseCallbookRecord(std::string_view line) {
  CallbookRecord r;
  r.callsign = CallbookField(line, 3, 9);
  // Column 12 is index 11, so the line needs at least 12 bytes.
  r.remarkCode = line.size() >= 12 ? line[11] : ' ';
  r.name = CallbookField(line, 14, 23);
  r.qth = CallbookField(line, 38, 24);
  r.locator = CallbookField(line, 63, 6);
  r.email = CallbookField(line, 71, 100);
  return r;
}

std::string WhoIsKey(std::string_view answer) { return TrimRight(UpperCase(answer)); }

int FindCallbookLine(const std::vector<std::string>& lines, const std::string& key) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only the record's side is put in upper case here, so key must already have the form WhoIsKey
    // gives. With duplicate callsigns the earliest line wins.
    if (UpperCase(CallbookField(lines[i], 3, 9)) == key) return static_cast<int>(i);
  }
  return -1;
}

std::string CallbookRemark(const CallbookRecord& record) {
  if (UpperCase(record.callsign) == kAuthorCallsign) return kAuthorRemark;
  if (record.remarkCode == ' ') return {};
  for (const Remark& r : kRemarks) {
    if (r.code == record.remarkCode) return r.sentence;
  }
  return std::string(1, record.remarkCode);
}

std::string WhoIsMessage(const CallbookRecord& record) {
  std::string m = "Callsign: " + record.callsign + "\r\n";
  if (!record.name.empty()) m += "Name: " + record.name + "\r\n";
  if (!record.qth.empty()) m += "QTH: " + record.qth + "\r\n";
  if (!record.locator.empty()) m += "Locator: " + record.locator + "\r\n";
  // The line before already ended in CR LF, so the leading CR LF produces the blank line.
  if (!record.email.empty()) m += "\r\ne-mail: " + record.email + "\r\n";
  const std::string remark = CallbookRemark(record);
  if (!remark.empty()) m += "\r\n" + remark + "\r\n";
  return m;
}

WhoIsResult LookUpCallsign(const std::vector<std::string>& lines, const std::string& key) {
  WhoIsResult result;
  result.caption = "Who is " + key;
  const int found = FindCallbookLine(lines, key);
  if (found < 0) {
    result.outcome = WhoIsOutcome::NotFound;
    result.text = key + " not found in the database";
    return result;
  }
  result.outcome = WhoIsOutcome::Found;
  result.text = WhoIsMessage(ParseCallbookRecord(lines[static_cast<std::size_t>(found)]));
  return result;
}

WhoIsResult LookUpCallsignInFile(const std::string& path, const std::string& key) {
  std::string contents, error;
  // A read failure stays distinct from NotFound, so the operator is not told that a station is
  // missing from a page that was never searched.
  if (!ReadTextFile(path, contents, error)) {
    WhoIsResult result;
    result.outcome = WhoIsOutcome::FileError;
    result.caption = "Who is " + key;
    result.text = error;
    return result;
  }
  return LookUpCallsign(SplitTextLines(contents), key);
}
