// The receive window: display, log, backspace, and the in-band tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"

using namespace std::string_literals;

namespace {

// Feeds characters to a simulated station and checks where they end up: the receive box, the log,
// the line being collected and the station state. The parameterised suites give each case a fresh
// SimStation and pass its pieces in order, each under a single flag. A good carriage return ends
// the collected line, and only then can a tag set otherCall or append to txBuffer. Echoes are
// shown and logged but stay out of the line, while noisy characters go nowhere. The last two tests
// follow fonts from settings and dialogs to the boxes.
struct Piece {
  std::string text;
  std::int32_t flag = FlagGood;
};

// The time stamp the fixed clock puts into the log after a "*DE " tag.
const std::string kStamp = "\r\n00:30:05\r\n";

struct TagCase {
  const char* name;
  std::vector<Piece> received;
  std::string otherCall;  // expected; every case starts with "OLD"
  bool stamped;
};

class TagLines : public testing::TestWithParam<TagCase> {};

TEST_P(TagLines, SetPartnerOnlyForACleanCompleteTag) {
  const TagCase& c = GetParam();
  SimStation s;
  // Starting from "OLD" tells an ignored tag, which leaves it, from an empty call, which replaces
  // it with "" and still stamps the log.
  s.state().otherCall = "OLD";
  std::string shown;
  for (const Piece& p : c.received) {
    s.Receive(p.text, p.flag);
    if (p.flag != FlagNoisy) shown += p.text;
  }
  EXPECT_EQ(s.state().otherCall, c.otherCall);
  // The leading carriage return of each case ends an empty line, which must not update the status,
  // so an acting tag gives exactly one call.
  EXPECT_EQ(s.updateStatusCalls, c.stamped ? 1 : 0);
  const std::string log = s.log();
  EXPECT_EQ(log.find(kStamp) != std::string::npos, c.stamped) << log;
  // The stamp goes to the log only; the box shows exactly what was received.
  EXPECT_EQ(s.rxBox.text.find("00:30:05"), std::string::npos);
  EXPECT_TRUE(s.state().txBuffer.empty());
}

// The call runs from the blank after "*DE" to the next star, so "A*B*" gives "A" and text behind
// that star is ignored. Noisy and echoed characters leave no gap: "*DE AB", a noisy "X" and "1CD*"
// join to "*DE AB1CD*". Dollar signs are taken out of the call but the words stay, so "$OFF $P0"
// becomes "OFF P0".
INSTANTIATE_TEST_SUITE_P(
    ReceiveWindow, TagLines,
    testing::Values(
        TagCase{"Plain", {{"\r*DE AB1CD*\r"}}, "AB1CD", true},
        TagCase{"LowerCaseCallKept", {{"\r*DE ab1cd*\r"}}, "ab1cd", true},
        TagCase{"EmptyCall", {{"\r*DE *\r"}}, "", true},
        TagCase{"NoClosingStar", {{"\r*DE AB1CD\r"}}, "OLD", false},
        TagCase{"LeadingBlank", {{"\r *DE AB1CD*\r"}}, "OLD", false},
        TagCase{"TextAfterClosingStar", {{"\r*DE AB1CD* 73\r"}}, "AB1CD", true},
        TagCase{"TagIsCaseSensitive", {{"\r*de AB1CD*\r"}}, "OLD", false},
        TagCase{"NoBlankAfterDE", {{"\r*DEAB1CD*\r"}}, "OLD", false},
        TagCase{"NotExaminedBeforeCarriageReturn", {{"\r*DE AB1CD*"}}, "OLD", false},
        TagCase{"LineFeedIsNotALineEnd", {{"\r*DE AB1CD*\n"}}, "OLD", false},
        TagCase{"Echoed", {{"\r*DE AB1CD*\r", FlagEcho}}, "OLD", false},
        TagCase{"NoisyDropped", {{"\r*DE AB1CD*\r", FlagNoisy}}, "OLD", false},
        TagCase{"NoisyCharacterLeftOut", {{"\r*DE AB"}, {"X", FlagNoisy}, {"1CD*\r"}}, "AB1CD", true},
        TagCase{"NoisyReturnContinuesLine",
                {{"\r*DE AB"}, {"\r", FlagNoisy}, {"1CD*\r"}}, "AB1CD", true},
        TagCase{"EchoDoesNotEnterLine", {{"\r*DE AB"}, {"Z", FlagEcho}, {"1CD*\r"}}, "AB1CD", true},
        TagCase{"SecondStarEndsNothing", {{"\r*DE A*B*\r"}}, "A", true},
        TagCase{"MacroTokensInCallAreDropped", {{"\r*DE $OFF $P0*\r"}}, "OFF P0", true}),
    [](const testing::TestParamInfo<TagCase>& i) { return std::string(i.param.name); });

TEST(ReceiveWindow, TagLineIsShownAndLoggedThenStamped) {
  SimStation s;
  s.Receive("\r*DE AB1CD*\r");
  EXPECT_EQ(s.state().otherCall, "AB1CD");
  EXPECT_EQ(s.rxBox.text, "\r\n*DE AB1CD*\r\n");
  // The carriage return is logged before the tag acts.
  EXPECT_EQ(s.log(), "\r\n*DE AB1CD*\r\n" + kStamp);
  s.Receive("HI\r");
  EXPECT_EQ(s.log(), "\r\n*DE AB1CD*\r\n" + kStamp + "HI\r\n");
}

struct MetaCase {
  const char* name;
  std::string before;     // txBuffer before
  std::vector<Piece> received;
  std::string after;      // txBuffer after
};

class MetaLines : public testing::TestWithParam<MetaCase> {};

TEST_P(MetaLines, QueueAMacroWithoutTransmitting) {
  const MetaCase& c = GetParam();
  SimStation s;
  s.state().txBuffer = c.before;
  for (const Piece& p : c.received) s.Receive(p.text, p.flag);
  EXPECT_EQ(s.state().txBuffer, c.after);
  // A received macro may wait in the buffer, but it must not switch the station to sending by
  // itself.
  EXPECT_FALSE(s.txRequested);
  EXPECT_EQ(s.stopRxCalls + s.startTxCalls, 0);
  EXPECT_EQ(s.state().otherCall, "");
}

// The tag "META " is cut off, a dollar sign goes in front of the rest and a blank behind it, so
// "META CQ" queues "$CQ ". The blank matters because NextTxChar holds back a token until a
// delimiter follows it. "META" without its blank is no tag and queues nothing.
INSTANTIATE_TEST_SUITE_P(
    ReceiveWindow, MetaLines,
    testing::Values(MetaCase{"Cq", "", {{"META CQ\r"}}, "$CQ "},
                    MetaCase{"AppendsBehindWaitingText", "AB", {{"META QRZ\r"}}, "AB$QRZ "},
                    MetaCase{"Alone", "", {{"META \r"}}, "$ "},
                    MetaCase{"RestKeptAsReceived", "", {{"META cq now\r"}}, "$cq now "},
                    MetaCase{"NoBlank", "", {{"META\r"}}, ""},
                    MetaCase{"LowerCaseTag", "", {{"meta CQ\r"}}, ""},
                    MetaCase{"LeadingBlank", "", {{" META CQ\r"}}, ""},
                    MetaCase{"NotBeforeCarriageReturn", "", {{"META CQ"}}, ""},
                    MetaCase{"Echoed", "", {{"META CQ\r", FlagEcho}}, ""},
                    MetaCase{"Noisy", "", {{"META CQ\r", FlagNoisy}}, ""},
                    MetaCase{"TwoLines", "", {{"META CQ\rMETA OFF\r"}}, "$CQ $OFF "}),
    [](const testing::TestParamInfo<MetaCase>& i) { return std::string(i.param.name); });

struct DisplayCase {
  const char* name;
  std::string boxBefore;
  std::string received;   // all with FlagGood
  std::string box;
  std::string log;
};

class Display : public testing::TestWithParam<DisplayCase> {};

TEST_P(Display, ShowsAndLogsByTheRules) {
  const DisplayCase& c = GetParam();
  SimStation s;
  // Preset text is in the box but was never logged, so a backspace can shorten "XY" to "X" with
  // the log still empty.
  s.rxBox.text = c.boxBefore;
  s.Receive(c.received);
  EXPECT_EQ(s.rxBox.text, c.box);
  EXPECT_EQ(s.log(), c.log);
}

// Backspace edits the box only, and a line break counts as one step. After "AB\r", four backspaces
// remove the break, "B" and "A", and the fourth finds nothing; "C" then stands alone while the log
// has "AB\r\nC". Literals are split after hex escapes because "\xc8B" would take the B as another
// hex digit, and the s suffix keeps the text behind the NUL.
INSTANTIATE_TEST_SUITE_P(
    ReceiveWindow, Display,
    testing::Values(
        DisplayCase{"Printable", "", "Hi there~", "Hi there~", "Hi there~"},
        DisplayCase{"CarriageReturnIsOneLineBreak", "", "A\rB", "A\r\nB", "A\r\nB"},
        DisplayCase{"LineFeedIgnored", "", "A\nB\r\nC", "AB\r\nC", "AB\r\nC"},
        DisplayCase{"BackspaceRemovesCharacterNotLogged", "", "AB\bC", "AC", "ABC"},
        DisplayCase{"BackspaceRemovesWholeLineBreak", "", "A\r\b", "A", "A\r\n"},
        DisplayCase{"BackspaceOnEmptyBox", "", "\b\bA", "A", "A"},
        DisplayCase{"BackspacesEatBackwards", "", "AB\r\b\b\b\bC", "C", "AB\r\nC"},
        DisplayCase{"BackspaceIntoEarlierText", "XY", "\b", "X", ""},
        DisplayCase{"Code127ShownAndLogged", "", "\x7f", "\x7f", "\x7f"},
        DisplayCase{"Code200Ignored", "", "A\xc8" "B", "AB", "AB"},
        DisplayCase{"OtherControlCodesIgnored", "", "A\t\x01\x1b\x0c" "B", "AB", "AB"},
        DisplayCase{"NulIgnored", "", "A\0B"s, "AB", "AB"}),
    [](const testing::TestParamInfo<DisplayCase>& i) { return std::string(i.param.name); });

TEST(ReceiveWindow, HighCodesNeverEnterTheLine) {
  SimStation s;
  // Code 200 and the tab are dropped before the line is collected, so the tag is read from "*DE
  // AB*".
  s.Receive("*DE A\xc8" "B\t*\r");
  EXPECT_EQ(s.state().otherCall, "AB");
}

TEST(ReceiveWindow, EchoesAndNoisyCharacters) {
  SimStation s;
  s.Receive("AB", FlagEcho);
  s.Receive("CD", FlagNoisy);
  s.rx().ShowChar(0, FlagEcho);  // idle symbol
  EXPECT_EQ(s.rxBox.text, "AB");
  EXPECT_EQ(s.log(), "AB");
  EXPECT_EQ(s.rx().RxLine(), "");
}

TEST(ReceiveWindow, LineSurvivesUntilACleanCarriageReturn) {
  SimStation s;
  s.Receive("*DE K1");
  EXPECT_EQ(s.rx().RxLine(), "*DE K1");
  s.Receive("\r", FlagEcho);  // a transmission in between: its echo does not end the line
  // The line now reads "*DE K1ABC*", since the echoed return between the two pieces neither ended
  // nor entered it.
  s.Receive("ABC*\r");
  EXPECT_EQ(s.state().otherCall, "K1ABC");
  EXPECT_EQ(s.rx().RxLine(), "");
}

TEST(TerminalFonts, ChangeFontAppliesSettingsKeepingDialogStyle) {
  SimStation s;
  s.rxFontDialog.font.bold = true;
  s.txFontDialog.font.color = 0x0000ff;
  s.settings.rxFontName = "DejaVu Sans Mono";
  s.settings.rxFontSize = 14;
  s.settings.txFontName = "Courier";
  s.settings.txFontSize = 8;
  // Name and size come from the settings, bold and colour from each dialog's own font, so the
  // receive box turns bold and the transmit box does not.
  s.terminal->fonts.ChangeFont();
  EXPECT_EQ(s.rxBox.font.name, "DejaVu Sans Mono");
  EXPECT_EQ(s.rxBox.font.size, 14);
  EXPECT_TRUE(s.rxBox.font.bold);
  EXPECT_EQ(s.txBox.font.name, "Courier");
  EXPECT_EQ(s.txBox.font.size, 8);
  EXPECT_EQ(s.txBox.font.color, 0x0000ffu);
  EXPECT_FALSE(s.txBox.font.bold);
}

TEST(TerminalFonts, DialogsStoreNameAndSizeOnOkOnly) {
  SimStation s;
  FontSpec chosen;
  chosen.name = "Liberation Serif";
  chosen.size = 12;
  chosen.italic = true;
  s.rxFontDialog.choice = chosen;
  // A cancelled dialog must leave settings and box alone even though it has a choice ready.
  s.rxFontDialog.accept = false;
  s.terminal->fonts.ChooseRXfont1Click();
  EXPECT_EQ(s.settings.rxFontName, "Arial");
  EXPECT_EQ(s.rxBox.font, FontSpec{});  // untouched

  s.rxFontDialog.accept = true;
  s.terminal->fonts.ChooseRXfont1Click();
  EXPECT_EQ(s.settings.rxFontName, "Liberation Serif");
  EXPECT_EQ(s.settings.rxFontSize, 12);
  EXPECT_EQ(s.rxBox.font, chosen);  // style applies until exit
  EXPECT_EQ(s.settings.txFontName, "Arial");

  chosen.name = "Courier";
  chosen.size = 9;
  s.txFontDialog.choice = chosen;
  s.txFontDialog.accept = true;
  s.terminal->fonts.OpenTXfont1Click();
  EXPECT_EQ(s.settings.txFontName, "Courier");
  EXPECT_EQ(s.settings.txFontSize, 9);
  EXPECT_EQ(s.txBox.font, chosen);
  EXPECT_EQ(s.rxBox.font.name, "Liberation Serif");
}

}  // namespace
