// The callbook look-up: fixed-column records, the key, the remark table and
// the message built from a record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "terminal/callbook.h"

namespace {

// A record line from its fields, each padded to its columns.
std::string Record(const std::string& call, char code, const std::string& name, const std::string& qth,
                   const std::string& locator, const std::string& email) {
  auto pad = [](std::string s, std::size_t w) {
    s.resize(w, ' ');
    return s;
  };
  return "  " + pad(call, 9) + code + " " + pad(name, 23) + " " + pad(qth, 24) + " " + pad(locator, 6) + "  " +
         email;
}

TEST(Callbook, FieldsByColumn) {
  const std::string line = Record("AB1CD", 'H', "Alice Example", "Exampleton", "FN42aa", "ab1cd@example.org");
  const CallbookRecord r = ParseCallbookRecord(line);
  EXPECT_EQ(r.callsign, "AB1CD");
  EXPECT_EQ(r.remarkCode, 'H');
  EXPECT_EQ(r.name, "Alice Example");
  EXPECT_EQ(r.qth, "Exampleton");
  EXPECT_EQ(r.locator, "FN42aa");
  EXPECT_EQ(r.email, "ab1cd@example.org");

  // Short lines: fields past the end are empty, a cut field keeps what is there.
  EXPECT_EQ(ParseCallbookRecord("").callsign, "");
  EXPECT_EQ(ParseCallbookRecord("").remarkCode, ' ');
  EXPECT_EQ(ParseCallbookRecord("  N0CA").callsign, "N0CA");
  EXPECT_EQ(ParseCallbookRecord("  N0CALL   I Bob").name, "Bob");
  EXPECT_EQ(ParseCallbookRecord("  N0CALL   I Bob").remarkCode, 'I');
  // Trailing tabs and blanks go; the e-mail field stops at column 170.
  EXPECT_EQ(CallbookField("  AB1CD \t ", 3, 9), "AB1CD");
  EXPECT_EQ(CallbookField(std::string(70, ' ') + std::string(150, 'm'), 71, 100), std::string(100, 'm'));
}

TEST(Callbook, Key) {
  EXPECT_EQ(WhoIsKey("ab1cd"), "AB1CD");
  EXPECT_EQ(WhoIsKey("ab1cd  \t"), "AB1CD");
  EXPECT_EQ(WhoIsKey("  ab1cd"), "  AB1CD");
  EXPECT_EQ(WhoIsKey("   "), "");
}

TEST(Callbook, Matching) {
  const std::vector<std::string> lines = {
      "<html><pre>",
      Record("ab1cd", 'E', "Lower Case", "", "", ""),
      Record("N0CALL", 'I', "Nora", "", "", ""),
      "",
      Record("N0CALL", 'H', "Second copy", "", "", ""),
      "  ABCDEFGHIJK",
  };
  struct Case {
    std::string key;
    int line;
  };
  const Case cases[] = {
      {"AB1CD", 1},        // the record's callsign in lower case still matches
      {"N0CALL", 2},       // the first of two copies
      {"", 3},             // an empty key finds the first line blank in columns 3..11
      {"ABCDEFGHI", 5},    // only columns 3 to 11 are compared
      {"ABCDEFGHIJK", -1}, // a key over nine characters never matches
      {"  AB1CD", -1},     // leading blanks count
      {"W1XYZ", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindCallbookLine(lines, c.key), c.line) << "'" << c.key << "'";
}

TEST(Callbook, Remarks) {
  struct Case {
    std::string call;
    char code;
    std::string remark;
  };
  const Case cases[] = {
      {"AB1CD", 'H', "He uses a wartime Hellschreiber machine"},
      {"AB1CD", 'E', "He uses a DSP56002 EVM unit"},
      {"AB1CD", 'I', "He uses QUORVA software too"},
      {"AB1CD", 'O', "He uses homemade hardware for Hellschreiber"},
      {"AB1CD", 'X', "X"},  // a code not in the table is shown as it is
      {"AB1CD", 'h', "h"},  // lower case is no code
      {"AB1CD", ' ', ""},
      {"QUORVA", 'H', "He is the author of this software"},
      {"QUORVA", ' ', "He is the author of this software"},
  };
  for (const Case& c : cases) {
    CallbookRecord r;
    r.callsign = c.call;
    r.remarkCode = c.code;
    EXPECT_EQ(CallbookRemark(r), c.remark) << c.call << " '" << c.code << "'";
  }
  CallbookRecord l;
  l.remarkCode = 'L';
  const std::string remarkL = CallbookRemark(l);
  EXPECT_FALSE(remarkL.empty());
  EXPECT_NE(remarkL, "L");
}

TEST(Callbook, Messages) {
  struct Case {
    const char* name;
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"All", Record("AB1CD", 'H', "Alice", "Exampleton", "FN42aa", "ab1cd@example.org"),
       "Callsign: AB1CD\r\nName: Alice\r\nQTH: Exampleton\r\nLocator: FN42aa\r\n"
       "\r\ne-mail: ab1cd@example.org\r\n\r\nHe uses a wartime Hellschreiber machine\r\n"},
      {"NoQthNoEmail", Record("N0CALL", ' ', "Nora", "", "JO00aa", ""),
       "Callsign: N0CALL\r\nName: Nora\r\nLocator: JO00aa\r\n"},
      {"CallOnly", "  K0XYZ", "Callsign: K0XYZ\r\n"},
      {"OtherCode", Record("K0XYZ", 'Z', "", "", "", ""), "Callsign: K0XYZ\r\n\r\nZ\r\n"},
      {"Author", Record("QUORVA", 'I', "", "", "", ""),
       "Callsign: QUORVA\r\n\r\nHe is the author of this software\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(WhoIsMessage(ParseCallbookRecord(c.line)), c.message) << c.name;
}

TEST(Callbook, LookUpInFile) {
  TempDir dir;
  const std::string page = (dir.path / "callbook.htm").string();
  std::ofstream(page, std::ios::binary) << "<pre>\r\n"
                                        << Record("AB1CD", ' ', "Alice", "", "", "") << "    \r\n"
                                        << Record("N0CALL", 'O', "Nora", "", "", "") << "\n";
  WhoIsResult found = LookUpCallsignInFile(page, WhoIsKey("ab1cd"));
  EXPECT_EQ(found.outcome, WhoIsOutcome::Found);
  EXPECT_EQ(found.caption, "Who is AB1CD");
  EXPECT_EQ(found.text, "Callsign: AB1CD\r\nName: Alice\r\n");

  WhoIsResult missing = LookUpCallsignInFile(page, "W1XYZ");
  EXPECT_EQ(missing.outcome, WhoIsOutcome::NotFound);
  EXPECT_EQ(missing.caption, "Who is W1XYZ");
  EXPECT_EQ(missing.text, "W1XYZ not found in the database");

  const std::string absent = (dir.path / "none.htm").string();
  WhoIsResult error = LookUpCallsignInFile(absent, "AB1CD");
  EXPECT_EQ(error.outcome, WhoIsOutcome::FileError);
  EXPECT_EQ(error.text, "Cannot open file \"" + absent + "\". No such file or directory");
}

// The page shipped with the program answers out of the box.
TEST(Callbook, SamplePage) {
  const WhoIsResult nora = LookUpCallsignInFile(TESSARO_SAMPLE_CALLBOOK, WhoIsKey("n0call"));
  ASSERT_EQ(nora.outcome, WhoIsOutcome::Found) << nora.text;
  EXPECT_EQ(nora.text,
            "Callsign: N0CALL\r\nName: Nora Sample\r\nQTH: Sampleville\r\nLocator: EM17hq\r\n"
            "\r\ne-mail: n0call@example.net\r\n\r\nHe uses QUORVA software too\r\n");
  EXPECT_EQ(LookUpCallsignInFile(TESSARO_SAMPLE_CALLBOOK, "AB1CD/M").text,
            "Callsign: AB1CD/M\r\nName: Alice Example (mobile)\r\nLocator: FN31\r\n\r\nHe uses homemade hardware for Hellschreiber\r\n");
  EXPECT_EQ(LookUpCallsignInFile(TESSARO_SAMPLE_CALLBOOK, "QUORVA").text,
            "Callsign: QUORVA\r\n\r\nHe is the author of this software\r\n");
  // Nine characters fill the callsign columns; the code follows at once.
  const WhoIsResult ned = LookUpCallsignInFile(TESSARO_SAMPLE_CALLBOOK, "N0CALL/MM");
  EXPECT_EQ(ned.outcome, WhoIsOutcome::Found);
  EXPECT_NE(ned.text.find("Name: Ned Mock\r\n"), std::string::npos) << ned.text;
  EXPECT_EQ(LookUpCallsignInFile(TESSARO_SAMPLE_CALLBOOK, "N0CALL/MMX").outcome, WhoIsOutcome::NotFound);
}

}  // namespace
