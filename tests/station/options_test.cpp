/*
 * Checks how the station's settings are read from and written to their text file. A test registers
 * the fields of a Bound with an Options store, which then fills them in Load and takes their
 * values in Save, so fields can be changed directly between the two. The parsing helpers are
 * tested on plain strings, the file rules on real files in a temporary folder, and failing disks
 * through FailingOps, which the store calls in place of the system. Registration, limits and the
 * file name have to be set before Load.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <string>
#include <vector>

#include "station/options.h"
#include "tests/station/temp_dir.h"

namespace {

// A few entries of each kind, like the station's own.
struct Bound {
  std::string callSign;
  std::string buttonText;
  std::string logProgram;
  std::int32_t windowTop = 0;
  std::int32_t pttPort = 0;
  // Starts as the opposite of its registered default, as does beep, so that a test sees whether
  // Load really assigned them.
  bool maximized = false;
  bool beep = true;
  double level = 0;

  // The store works through these addresses, so the Bound must stay alive and in place while Load
  // and Save are used. The order of the calls matters too: settings that have no line in the file
  // yet are added by Save in this order.
  void Register(Options& o, bool withReal = false) {
    o.Add("CallSign", OptionType::Text, "QUORVA", &callSign);
    o.Add("WindowTop", OptionType::Integer, "0", &windowTop);
    o.Add("WindowMaximized", OptionType::OnOff, "on", &maximized);
    o.Add("Button1Text", OptionType::Text, "", &buttonText);
    o.Add("LogProgram", OptionType::Text, "", &logProgram);
    o.Add("PTTPort", OptionType::Integer, "0", &pttPort);
    o.Add("BeepPTT", OptionType::OnOff, "off", &beep);
    if (withReal) o.Add("Level", OptionType::Real, "0.5", &level);
  }
};

struct IntegerCase {
  const char* text;
  std::int32_t value;
};

// Blanks and tabs in front are skipped, then one sign and the digits up to the first other
// character count. Without digits the result is 0, and a blank after the sign ends the number, so
// "- 3" is 0. 4294967297 is 2^32 + 1 and therefore reads as 1.
TEST(OptionsInteger, ReadingRule) {
  const IntegerCase cases[] = {
      {"12", 12},         {" 12abc", 12},  {"abc", 0},          {"-5", -5},
      {"+7", 7},          {"", 0},         {"\t 3", 3},         {"- 3", 0},
      {"007", 7},         {"1.9", 1},      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"4294967297", 1},  // no range check: digits wrap modulo 2^32
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Options::ParseInteger(c.text), c.value) << "text '" << c.text << "'";
  }
  EXPECT_EQ(Options::FormatInteger(-5), "-5");
  // The smallest value has no positive counterpart in 32 bits, so it cannot be written by negating
  // it first.
  EXPECT_EQ(Options::FormatInteger(INT32_MIN), "-2147483648");
}

struct SplitCase {
  std::string contents;
  std::vector<std::string> lines;
};

// CR, LF and CR LF each end one line, while LF CR counts as two ends with an empty line between.
// An end after the last line adds no empty line, and a NUL ends the contents. The strings with a
// NUL need their length given, since a literal alone would stop there.
TEST(OptionsFile, LineEndsAndNul) {
  const SplitCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\n\r\n", {"a", ""}},
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
      {std::string("\0a", 2), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Options::SplitLines(c.contents), c.lines) << "contents size " << c.contents.size();
  }
}

// A line break is stored as four visible characters, and a lone CR or LF is stored the same way.
// Text is therefore not always returned as it was: "a\nb" comes back with CR LF in the middle.
TEST(OptionsText, Escapes) {
  EXPECT_EQ(Options::EscapeText("CQ\r\nDE X"), "CQ\\r\\nDE X");
  EXPECT_EQ(Options::UnescapeText("CQ\\r\\nDE X"), "CQ\r\nDE X");
  // Lone CR or LF are escaped too, so the value stays on its line.
  EXPECT_EQ(Options::EscapeText("a\nb\rc"), "a\\r\\nb\\r\\nc");
  // Only the full sequence of four characters is turned back; half of it is ordinary text.
  EXPECT_EQ(Options::UnescapeText("a\\rb\\n"), "a\\rb\\n");
}

class OptionsFileTest : public ::testing::Test {
 protected:
  // Only names the file and registers the settings. Nothing is read yet, so each test can first
  // write the contents it wants and then call Load.
  void SetUp() override {
    file = dir.File("quorva.ini");
    store.fileName = file;
    bound.Register(store);
  }
  TempDir dir;
  std::string file;
  Options store;
  Bound bound;
};

TEST_F(OptionsFileTest, MissingFileGivesDefaultsAndSaveWritesRegisteredOrder) {
  store.Load();
  EXPECT_EQ(bound.callSign, "QUORVA");
  EXPECT_EQ(bound.windowTop, 0);
  EXPECT_TRUE(bound.maximized);
  EXPECT_FALSE(bound.beep);
  EXPECT_EQ(bound.buttonText, "");

  ASSERT_TRUE(store.Save().ok);
  // Empty Text values have no line; every line ends in CR LF, the last too.
  EXPECT_EQ(TempDir::Read(file),
            "CallSign=QUORVA\r\nWindowTop=0\r\nWindowMaximized=on\r\nPTTPort=0\r\nBeepPTT=off\r\n");
  // Save goes through a temporary file; the count shows that only the settings file is left.
  EXPECT_EQ(dir.EntryCount(), 1u);
}

// Key names match in any letter case and the first line of a key wins. Save keeps the order of the
// file, comments and unknown keys included, and rewrites the winning line with the registered
// spelling: callsign becomes CallSign, while the later CALLSIGN line stays as it is. The mixed
// line ends all become CR LF.
TEST_F(OptionsFileTest, KeysCaseUnknownLinesAndDuplicates) {
  TempDir::Write(file,
                 "; station settings\n"
                 "callsign=XY1ABC\n"
                 "Foo=1\n"
                 "CALLSIGN=SECOND\r"
                 "WindowMaximized=On\r\n"
                 "WindowTop= 12abc\n"
                 "PTTPort=abc\n"
                 "BeepPTT=on\n"
                 "LogProgram=logger --qso=1\n");
  store.Load();
  EXPECT_EQ(bound.callSign, "XY1ABC");
  EXPECT_FALSE(bound.maximized);  // letter case matters for on/off
  EXPECT_EQ(bound.windowTop, 12);
  EXPECT_EQ(bound.pttPort, 0);
  EXPECT_TRUE(bound.beep);
  EXPECT_EQ(bound.logProgram, "logger --qso=1");  // the value is everything after the first '='

  bound.windowTop = -5;
  ASSERT_TRUE(store.Save().ok);
  EXPECT_EQ(TempDir::Read(file),
            "; station settings\r\n"
            "CallSign=XY1ABC\r\n"
            "Foo=1\r\n"
            "CALLSIGN=SECOND\r\n"
            "WindowMaximized=off\r\n"
            "WindowTop=-5\r\n"
            "PTTPort=0\r\n"
            "BeepPTT=on\r\n"
            "LogProgram=logger --qso=1\r\n");

  // A second store with its own fields, so that -5 can only come from the file.
  Bound again;
  Options reread;
  again.Register(reread);
  reread.fileName = file;
  reread.Load();
  EXPECT_EQ(again.windowTop, -5);
}

// An empty Text value counts as not set: the default is read, and Save drops the line. Foo keeps
// its place, and the settings that had no line follow it in registered order.
TEST_F(OptionsFileTest, EmptyTextValueReadsDefaultAndEmptyTextRemovesLine) {
  TempDir::Write(file, "CallSign=\r\nLogProgram=log\r\nFoo=bar\r\n");
  store.Load();
  EXPECT_EQ(bound.callSign, "QUORVA");
  bound.callSign.clear();
  bound.logProgram.clear();
  ASSERT_TRUE(store.Save().ok);
  EXPECT_EQ(TempDir::Read(file),
            "Foo=bar\r\nWindowTop=0\r\nWindowMaximized=on\r\nPTTPort=0\r\nBeepPTT=off\r\n");
  store.Load();
  EXPECT_EQ(bound.callSign, "QUORVA");  // a Text with a default cannot stay empty
}

TEST_F(OptionsFileTest, MultiLineTextOnOneLine) {
  store.Load();
  bound.buttonText = "CQ\r\nDE X";
  ASSERT_TRUE(store.Save().ok);
  EXPECT_NE(TempDir::Read(file).find("\r\nButton1Text=CQ\\r\\nDE X\r\n"), std::string::npos);

  bound.buttonText.clear();
  // Value and remembered lines are both emptied, so the text below has to come from the file.
  store.lines.clear();
  store.Load();
  EXPECT_EQ(bound.buttonText, "CQ\r\nDE X");

  // The four characters typed literally come back as a line break.
  TempDir::Write(file, "Button1Text=a\\r\\nb\r\n");
  store.Load();
  EXPECT_EQ(bound.buttonText, "a\r\nb");
}

// With the mends off, WindowTop after the NUL is not seen and keeps its default. The nul_byte case
// below has the same start with the mends on and reads 9.
TEST_F(OptionsFileTest, PlainRulesNulEndsTheFile) {
  store.mendHandEdits = false;
  TempDir::Write(file, std::string("CallSign=AB1C\r\n\0WindowTop=9\r\n", 30));
  store.Load();
  EXPECT_EQ(bound.callSign, "AB1C");
  EXPECT_EQ(bound.windowTop, 0);
}

// Files edited by hand or by other programs. Each case: the file, then what
// is read with the mends and with the plain rules alone, how many things the
// operator is told, and the file after Save (nothing changed in memory).
struct HandEditCase {
  // Becomes part of the test's name, which GoogleTest limits to letters, digits and underscores.
  const char* name;
  std::string file;
  // Only the call sign is compared under the plain rules; the other expected values apply to the
  // round with the mends.
  std::string callSign, plainCallSign;
  std::int32_t windowTop, pttPort;
  std::size_t problems;
  std::string saved;
};

// Works for ASCII only, since each character is simply paired with a zero byte: 'C' becomes 43 00
// in little endian and 00 43 in big endian. The mark is the pair FF FE or FE FF.
std::string Utf16(const std::string& ascii, bool little, bool mark) {
  std::string out;
  if (mark) out += little ? "\xFF\xFE" : "\xFE\xFF";
  // The braces make a string of these two characters; parentheses would be read as a count and a
  // fill character.
  for (char c : ascii) out += little ? std::string{c, '\0'} : std::string{'\0', c};
  return out;
}

class OptionsHandEdited : public ::testing::TestWithParam<HandEditCase> {};

TEST_P(OptionsHandEdited, ReadAsMeantAndKeptAtSave) {
  const HandEditCase& c = GetParam();
  // Each round has its own folder, store and fields, because Save rewrites the file and Load
  // leaves its values behind.
  for (bool mend : {true, false}) {
    TempDir dir;
    Options store;
    Bound bound;
    bound.Register(store);
    store.LimitRange("PTTPort", 0, 5);
    store.LimitLength("CallSign", 8);
    store.fileName = dir.File("quorva.ini");
    store.mendHandEdits = mend;
    TempDir::Write(store.fileName, c.file);
    store.Load();
    // The plain round ends here, without a Save. It also shows that the length limit belongs to
    // the mends: the call sign of 100000 characters is taken whole.
    if (!mend) {
      EXPECT_EQ(bound.callSign, c.plainCallSign) << "plain rules";
      continue;
    }
    EXPECT_EQ(bound.callSign, c.callSign);
    EXPECT_EQ(bound.windowTop, c.windowTop);
    EXPECT_EQ(bound.pttPort, c.pttPort);
    EXPECT_EQ(store.problems.size(), c.problems) << ::testing::PrintToString(store.problems);
    // The operator sees these messages, so each has to say which file it is about.
    for (const std::string& p : store.problems) EXPECT_NE(p.find(store.fileName), std::string::npos) << p;
    ASSERT_TRUE(store.Save().ok);
    EXPECT_EQ(TempDir::Read(store.fileName), c.saved);
  }
}

// Marks and stray blanks are mended silently, while a NUL, UTF-16 or a refused value is reported.
// A blank after the equals sign alone belongs to a Text value, but with blanks around the key as
// well it is dropped. An accepted number is rewritten, so " 5x" is saved as 5, whereas a refused
// one stays as typed. WindowTop has no limit of its own here, yet -99999999999, far outside 32
// bits, is refused too.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionsHandEdited,
    ::testing::Values(
        HandEditCase{"utf8_mark", "\xEF\xBB\xBF" "CallSign=XY1ABC\r\nFoo=1\r\n", "XY1ABC", "QUORVA", 0, 0, 0,
                     "CallSign=XY1ABC\r\nFoo=1\r\nWindowTop=0\r\nWindowMaximized=on\r\nPTTPort=0\r\nBeepPTT=off\r\n"},
        HandEditCase{"blanks_around_key_and_equals", " CallSign = XY1ABC\r\nWindowTop\t=\t12\r\n", "XY1ABC",
                     "QUORVA", 12, 0, 0,
                     "CallSign=XY1ABC\r\nWindowTop=12\r\nWindowMaximized=on\r\nPTTPort=0\r\nBeepPTT=off\r\n"},
        HandEditCase{"blank_after_equals_alone_is_the_value", "CallSign= AB\r\n", " AB", " AB", 0, 0, 0,
                     "CallSign= AB\r\nWindowTop=0\r\nWindowMaximized=on\r\nPTTPort=0\r\nBeepPTT=off\r\n"},
        HandEditCase{"nul_byte", std::string("CallSign=AB1C\r\n\0WindowTop=9\r\nFoo=1\r\n", 36), "AB1C", "AB1C", 9,
                     0, 1, "CallSign=AB1C\r\nWindowTop=9\r\nFoo=1\r\nWindowMaximized=on\r\nPTTPort=0\r\nBeepPTT=off\r\n"},
        HandEditCase{"utf16_little_endian_with_mark", Utf16("CallSign=XY1ABC\r\nWindowTop=7\r\n", true, true),
                     "XY1ABC", "QUORVA", 7, 0, 1,
                     "CallSign=XY1ABC\r\nWindowTop=7\r\nWindowMaximized=on\r\nPTTPort=0\r\nBeepPTT=off\r\n"},
        HandEditCase{"utf16_big_endian_without_mark", Utf16("callsign=XY1ABC\r\nPTTPort=3\r\n", false, false),
                     "XY1ABC", "QUORVA", 0, 3, 1,
                     "CallSign=XY1ABC\r\nPTTPort=3\r\nWindowTop=0\r\nWindowMaximized=on\r\nBeepPTT=off\r\n"},
        // Outside the limits: the default is used, the line stays as written.
        HandEditCase{"port_that_wraps_to_1", "PTTPort=4294967297\r\n", "QUORVA", "QUORVA", 0, 0, 1,
                     "PTTPort=4294967297\r\nCallSign=QUORVA\r\nWindowTop=0\r\nWindowMaximized=on\r\nBeepPTT=off\r\n"},
        HandEditCase{"port_6_and_huge_top", "PTTPort=6\r\nWindowTop=-99999999999\r\n", "QUORVA", "QUORVA", 0, 0, 2,
                     "PTTPort=6\r\nWindowTop=-99999999999\r\nCallSign=QUORVA\r\nWindowMaximized=on\r\nBeepPTT=off\r\n"},
        HandEditCase{"port_5_within", "PTTPort= 5x\r\n", "QUORVA", "QUORVA", 0, 5, 0,
                     "PTTPort=5\r\nCallSign=QUORVA\r\nWindowTop=0\r\nWindowMaximized=on\r\nBeepPTT=off\r\n"},
        HandEditCase{"long_callsign", "CallSign=" + std::string(100000, 'W') + "\r\n", "QUORVA",
                     std::string(100000, 'W'), 0, 0, 1,
                     "CallSign=" + std::string(100000, 'W') +
                         "\r\nWindowTop=0\r\nWindowMaximized=on\r\nPTTPort=0\r\nBeepPTT=off\r\n"}),
    [](const ::testing::TestParamInfo<HandEditCase>& info) { return std::string(info.param.name); });

// Found by fuzzing: NUL bytes in front of a UTF-8 mark and then an FF FE
// pair. Mended once, the text must read the same at the next start; read
// in steps, the third start took the saved file for UTF-16 and lost it.
TEST(OptionsHandEdits, MendedFileReadsTheSameNextTime) {
  // The length has to be given because the literal begins with NUL bytes: 8 bytes of NULs and
  // marks, 7 for the Foo line and 16 for the call sign make 31.
  const std::string file = std::string("\0\0\0\xEF\xBB\xBF\xFF\xFE" "Foo=1\r\nCallSign=AB1CD\r\n", 31);
  std::string text = file;
  std::vector<std::string> saved;
  // Each pass stands for one start of the station: a new store reads what the one before would
  // have saved, and text is all that carries over. The work is done on strings, so no file is
  // needed.
  for (int start = 0; start < 3; ++start) {
    Options store;
    Bound bound;
    bound.Register(store);
    store.fileName = "/nonexistent/quorva.ini";
    store.ReadContents(text);
    EXPECT_EQ(bound.callSign, "AB1CD") << "start " << start;
    text = store.SavedContents();
    saved.push_back(text);
  }
  // The first save may differ from the damaged input, but from then on the contents must not
  // change any more.
  EXPECT_EQ(saved[1], saved[0]);
  EXPECT_EQ(saved[2], saved[0]);
}

// Found by fuzzing: an empty value saved removes its line, and by the plain
// rules a later line of the same key is then read at the next start.
TEST(OptionsHandEdits, EmptyValueSavedLeavesNoDuplicateToTakeItsPlace) {
  for (bool mend : {true, false}) {
    Options store;
    Bound bound;
    bound.Register(store);
    store.mendHandEdits = mend;
    store.ReadContents("Button1Text=\r\nFoo=1\r\nbutton1text=OLD\r\n");
    // The first line wins even when its value is empty, so OLD is not read at this start.
    EXPECT_EQ(bound.buttonText, "");
    const std::string saved = store.SavedContents();
    EXPECT_NE(saved.find("Foo=1\r\n"), std::string::npos);
    Options next;
    Bound again;
    again.Register(next);
    next.mendHandEdits = mend;
    next.ReadContents(saved);
    // With the mends, the later line must be gone from the saved text or must no longer count. The
    // plain rules keep it, and once the empty first line has been removed it becomes the first one
    // and is read.
    EXPECT_EQ(again.buttonText, mend ? "" : "OLD") << saved;
  }
}

// A refused line is kept only while its setting is unchanged. Once the setting gets a new value,
// Save writes that value in the place of the old line, here still the first in the file.
TEST(OptionsLimits, ChangedSettingReplacesRefusedLine) {
  TempDir dir;
  Options store;
  Bound bound;
  bound.Register(store);
  store.LimitRange("PTTPort", 0, 5);
  store.fileName = dir.File("quorva.ini");
  TempDir::Write(store.fileName, "PTTPort=9\r\n");
  store.Load();
  ASSERT_EQ(store.problems.size(), 1u);
  EXPECT_NE(store.problems[0].find("PTTPort=9"), std::string::npos) << store.problems[0];
  EXPECT_NE(store.problems[0].find("0 to 5"), std::string::npos) << store.problems[0];
  bound.pttPort = 2;
  ASSERT_TRUE(store.Save().ok);
  EXPECT_EQ(TempDir::Read(store.fileName).rfind("PTTPort=2\r\n", 0), 0u);
  // Limits need a registered key of the matching type: a range on a Text setting or a length on an
  // unknown key is a programming error and throws.
  EXPECT_THROW(store.LimitRange("CallSign", 0, 1), std::invalid_argument);
  EXPECT_THROW(store.LimitLength("NoSuchKey", 1), std::invalid_argument);
}

// Unlike ParseInteger, this reading stops at the ends of 64 bits instead of wrapping. 4294967297
// thus stays distinct from 1, which a check against a range depends on. The return value tells
// whether there were digits.
TEST(OptionsInteger, WideReadingHoldsAtTheLimits) {
  const struct {
    const char* text;
    bool digits;
    std::int64_t value;
  } cases[] = {{"4294967297", true, 4294967297LL}, {" -12x", true, -12}, {"abc", false, 0},
               {"99999999999999999999999", true, INT64_MAX}, {"-99999999999999999999999", true, INT64_MIN},
               {"9223372036854775807", true, INT64_MAX}, {"-9223372036854775808", true, INT64_MIN}};
  for (const auto& c : cases) {
    // Starts at 7 to show that the result is set to 0 even when no digits are found.
    std::int64_t v = 7;
    EXPECT_EQ(Options::ParseWideInteger(c.text, v), c.digits) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// The settings file as a symbolic link (to a file kept elsewhere): Save
// writes the target and the link stays.
TEST(OptionsSave, WritesThroughSymbolicLink) {
  // When the target is missing the link points nowhere: Load then finds no file, and Save has to
  // create the target through the link.
  for (bool targetExists : {true, false}) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    const std::string target = dir.File("real/station.ini");
    if (targetExists) TempDir::Write(target, "Foo=1\r\n");
    // A relative link is resolved from the folder it stands in, not from the working directory of
    // the test.
    ASSERT_EQ(symlink("real/station.ini", dir.File("quorva.ini").c_str()), 0);
    Options store;
    Bound bound;
    bound.Register(store);
    store.fileName = dir.File("quorva.ini");
    store.Load();
    bound.callSign = "LINK1";
    const OptionsSaveResult saved = store.Save();
    ASSERT_TRUE(saved.ok) << saved.message;
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report the target.
    ASSERT_EQ(lstat(store.fileName.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "target exists: " << targetExists;
    const std::string written = TempDir::Read(target);
    EXPECT_NE(written.find("CallSign=LINK1\r\n"), std::string::npos) << written;
    // Foo=1 was only ever in an existing target, so finding it shows that the old contents were
    // read through the link and kept.
    EXPECT_EQ(written.find("Foo=1") != std::string::npos, targetExists) << written;
    EXPECT_EQ(dir.EntryCount(), 2u);  // the link and the folder
  }
}

TEST(OptionsReal, WrittenAndReadAndInvalidRaises) {
  TempDir dir;
  Options store;
  Bound bound;
  bound.Register(store, true);
  store.fileName = dir.File("quorva.ini");
  store.Load();
  EXPECT_DOUBLE_EQ(bound.level, 0.5);
  bound.level = 1.0 / 3.0;
  ASSERT_TRUE(store.Save().ok);
  // Reals are written with 15 significant digits, so 1/3 does not come back bit for bit.
  EXPECT_NE(TempDir::Read(store.fileName).find("Level=0.333333333333333\r\n"), std::string::npos);

  TempDir::Write(store.fileName, "Level= -2.5e3\r\n");
  store.Load();
  EXPECT_DOUBLE_EQ(bound.level, -2500.0);

  // A Real must be a number to its end, whereas an Integer such as 12abc is read up to the first
  // letter.
  TempDir::Write(store.fileName, "Level=1.5x\r\n");
  try {
    store.Load();
    FAIL() << "an invalid Real value must raise an error";
  } catch (const OptionsError& e) {
    EXPECT_NE(std::string(e.what()).find("Level"), std::string::npos);
  }
}

TEST(OptionsAdd, RefusesMismatchedTargetAndFullTable) {
  Options store;
  std::int32_t number = 0;
  std::string text;
  // The type given and the type of the pointer must agree, and the pointer must not be null. A
  // refused Add leaves no entry behind, which the count of 0 confirms.
  EXPECT_THROW(store.Add("A", OptionType::Text, "", &number), std::invalid_argument);
  EXPECT_THROW(store.Add("A", OptionType::Integer, "", static_cast<std::int32_t*>(nullptr)),
               std::invalid_argument);
  EXPECT_EQ(store.entryCount, 0);
  // Many keys may share one target, so a single string is enough to fill the table.
  for (int i = 0; i < Options::kTableSize; ++i) store.Add("K" + std::to_string(i), OptionType::Text, "", &text);
  EXPECT_EQ(store.entryCount, Options::kTableSize);
  EXPECT_THROW(store.Add("One more", OptionType::Text, "", &text), std::length_error);
  EXPECT_EQ(store.entryCount, Options::kTableSize);
}

// File operations that fail at one chosen step.
class FailingOps : public OptionsFileOps {
 public:
  // Every step but the chosen one goes to the real system, so the tests work on real files up to
  // the failure.
  enum class Step { None, OpenForWrite, Write, PartialWrite, Fsync, Close, Rename, Read };
  Step step = Step::None;
  int error = EIO;

  int Open(const char* path, int flags, mode_t mode) override {
    // Only opening for writing fails. Reading the old settings still works, so a test can load
    // first.
    if (step == Step::OpenForWrite && (flags & O_WRONLY)) return Fail();
    return OptionsFileOps::Open(path, flags, mode);
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    if (step == Step::Read) return Fail();
    return OptionsFileOps::Read(fd, buffer, size);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (step == Step::Write) return Fail();
    // The first call really writes half of the data and reports that count, so the caller has to
    // come back for the rest, and that second call fails. This leaves a half-written file to clean
    // up.
    if (step == Step::PartialWrite) {
      if (wroteOnce) return Fail();
      wroteOnce = true;
      return OptionsFileOps::Write(fd, data, size / 2);
    }
    return OptionsFileOps::Write(fd, data, size);
  }
  int Fsync(int fd) override { return step == Step::Fsync ? Fail() : OptionsFileOps::Fsync(fd); }
  int Close(int fd) override {
    int result = OptionsFileOps::Close(fd);  // the descriptor is released either way
    return step == Step::Close ? Fail() : result;
  }
  int Rename(const char* from, const char* to) override {
    return step == Step::Rename ? Fail() : OptionsFileOps::Rename(from, to);
  }

 private:
  int Fail() {
    // Fails as a system call does, with -1 and errno set; the reason in the store's message is
    // made from this errno.
    errno = error;
    return -1;
  }
  bool wroteOnce = false;
};

struct SaveFailureCase {
  FailingOps::Step step;
  int error;
  const char* reason;
};

// Runs through the steps of a save in their order. The new contents go to a temporary file that
// replaces the old one by a rename at the end, so a failure at any step must leave the old bytes
// untouched and no second file in the folder.
TEST(OptionsSave, FailureLeavesOldFileIntactAndIsReported) {
  const SaveFailureCase cases[] = {
      {FailingOps::Step::OpenForWrite, EACCES, "Permission denied"},
      {FailingOps::Step::Write, ENOSPC, "No space left on device"},
      {FailingOps::Step::PartialWrite, ENOSPC, "No space left on device"},
      {FailingOps::Step::Fsync, EIO, "Input/output error"},
      {FailingOps::Step::Close, EIO, "Input/output error"},
      {FailingOps::Step::Rename, EXDEV, "Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    const std::string file = dir.File("quorva.ini");
    const std::string old = "CallSign=OLD1\r\nFoo=keep\r\n";
    TempDir::Write(file, old);

    FailingOps ops;
    Options store(&ops);
    Bound bound;
    bound.Register(store);
    store.fileName = file;
    store.Load();
    bound.callSign = "NEW1";

    // Set only after Load, whose own calls, such as Close, would otherwise fail as well.
    ops.step = c.step;
    ops.error = c.error;
    OptionsSaveResult result = store.Save();
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find(file), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
    EXPECT_EQ(TempDir::Read(file), old);
    EXPECT_EQ(dir.EntryCount(), 1u) << "the temporary file must not stay behind";

    // The next save, when the disk is well again, writes the new values.
    ops.step = FailingOps::Step::None;
    EXPECT_TRUE(store.Save().ok);
    EXPECT_NE(TempDir::Read(file).find("CallSign=NEW1\r\n"), std::string::npos);
  }
}

// With no old file to protect, a failed save must leave the folder as empty as it was.
TEST(OptionsSave, FailureWithoutOldFileCreatesNothing) {
  TempDir dir;
  FailingOps ops;
  ops.step = FailingOps::Step::Write;
  Options store(&ops);
  Bound bound;
  bound.Register(store);
  store.fileName = dir.File("quorva.ini");
  store.Load();
  EXPECT_FALSE(store.Save().ok);
  EXPECT_EQ(dir.EntryCount(), 0u);
}

TEST(OptionsSave, MissingFolderIsReported) {
  TempDir dir;
  Options store;
  Bound bound;
  bound.Register(store);
  store.fileName = dir.File("gone/quorva.ini");
  store.Load();  // a missing file (and folder) is not an error when reading
  // Save does not create the missing folder but reports the system's reason.
  OptionsSaveResult result = store.Save();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("No such file or directory"), std::string::npos) << result.message;
}

// Differs from a missing file, which just gives the defaults: something exists here but cannot be
// read, and Load throws. On Linux a folder can be opened for reading, and it is the read that
// fails.
TEST(OptionsLoad, UnreadableFileRaisesNamingFileAndReason) {
  TempDir dir;
  {
    // A folder where the file should be: it exists, but cannot be read as text.
    Options store;
    Bound bound;
    bound.Register(store);
    store.fileName = dir.File("quorva.ini");
    std::filesystem::create_directory(store.fileName);
    try {
      store.Load();
      FAIL() << "Load must raise";
    } catch (const OptionsError& e) {
      EXPECT_NE(std::string(e.what()).find(store.fileName), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos) << e.what();
    }
  }
  {
    FailingOps ops;
    // The file below exists and opens normally; only reading it fails.
    ops.step = FailingOps::Step::Read;
    ops.error = EIO;
    Options store(&ops);
    Bound bound;
    bound.Register(store);
    store.fileName = dir.File("other.ini");
    TempDir::Write(store.fileName, "CallSign=X\r\n");
    try {
      store.Load();
      FAIL() << "Load must raise";
    } catch (const OptionsError& e) {
      EXPECT_NE(std::string(e.what()).find(store.fileName), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    }
  }
}

// Something in the settings file's place that is not a settings file: the
// start goes on with the defaults, says why, and Save leaves it alone.
enum class NotAFile { NamedPipe, LinkToZeroDevice, HugeFile };

class OptionsRefused : public ::testing::TestWithParam<NotAFile> {};

TEST_P(OptionsRefused, StartGoesOnWithDefaultsAndFileIsKept) {
  TempDir dir;
  Options store;
  Bound bound;
  bound.Register(store);
  store.fileName = dir.File("quorva.ini");
  const char* expected = "";
  switch (GetParam()) {
    case NotAFile::NamedPipe:
      ASSERT_EQ(mkfifo(store.fileName.c_str(), 0600), 0);
      expected = "named pipe";
      break;
    case NotAFile::LinkToZeroDevice:
      ASSERT_EQ(symlink("/dev/zero", store.fileName.c_str()), 0);
      expected = "character device";
      break;
    case NotAFile::HugeFile:
      // The first line is 16 bytes, so the file has 2097152 + 16 bytes, the size checked at the
      // end. It holds a valid call sign, and the default read below shows that no part of a file
      // that is too long is used.
      TempDir::Write(store.fileName, "CallSign=HUGE1\r\n" + std::string(2 << 20, 'x'));
      expected = "longer than";
      break;
  }
  // Runs on its own thread because a Load that opened the pipe would wait for a writer, and one
  // that read the zero device would never reach an end. The time limit turns either into a failed
  // test.
  auto loading = std::async(std::launch::async, [&] { store.Load(); });
  const bool returned = loading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // The future's destructor waits for the thread, so without a writer to end the wait even a
  // failed test would hang here.
  if (!returned && GetParam() == NotAFile::NamedPipe) {
    // Let the blocked open and read finish, so that the test can end.
    ::close(::open(store.fileName.c_str(), O_WRONLY));
  }
  ASSERT_TRUE(returned) << "Load did not return";
  // Passes on an exception thrown by Load, which would otherwise go unnoticed.
  loading.get();
  EXPECT_EQ(bound.callSign, "QUORVA");
  ASSERT_EQ(store.problems.size(), 1u);
  EXPECT_NE(store.problems[0].find(store.fileName), std::string::npos) << store.problems[0];
  EXPECT_NE(store.problems[0].find(expected), std::string::npos) << store.problems[0];

  // Save has to refuse as well: replacing the pipe, the link or the long file would destroy
  // something that is not the station's.
  const OptionsSaveResult saved = store.Save();
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.message.find(store.fileName), std::string::npos) << saved.message;
  struct stat info {};
  ASSERT_EQ(lstat(store.fileName.c_str(), &info), 0);
  switch (GetParam()) {
    case NotAFile::NamedPipe: EXPECT_TRUE(S_ISFIFO(info.st_mode)); break;
    case NotAFile::LinkToZeroDevice: EXPECT_TRUE(S_ISLNK(info.st_mode)); break;
    case NotAFile::HugeFile: EXPECT_EQ(info.st_size, (2 << 20) + 16); break;
  }
  EXPECT_EQ(dir.EntryCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsRefused,
                         ::testing::Values(NotAFile::NamedPipe, NotAFile::LinkToZeroDevice, NotAFile::HugeFile),
                         [](const ::testing::TestParamInfo<NotAFile>& info) {
                           return std::string(info.param == NotAFile::NamedPipe          ? "named_pipe"
                                              : info.param == NotAFile::LinkToZeroDevice ? "link_to_dev_zero"
                                                                                         : "huge_file");
                         });

}  // namespace
