// Macro expansion: every row of the table, the integer reading of the C and P
// families, the effects, and the bound on chains of expansions.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fakes.h"
#include "station/sound/sound_device.h"

using namespace std::string_literals;

namespace {

// Drives the macro code in two ways: Expand asks for the expansion of one token, Drain sends a
// whole buffer through NextTxChar, where expansions can bring in further tokens.
class Macros : public testing::Test {
 protected:
  // Transmission is on because the P family and $CWID act only then; tests of the other case
  // switch txOn off themselves. Button 12 holds a token of its own, to show that button texts are
  // expanded again.
  Macros() : s("AB1CD") {
    s.settings.ButtonText[1] = "";
    s.settings.ButtonText[3] = "RRR";
    s.settings.ButtonText[12] = "73 $OTHER";
    s.state().otherCall = "W1AW";
    s.bestSnr = 34;
    s.txOn = true;
    s.rxOn = false;
    s.txRequested = true;
  }
  // Takes the token without its "$" and bypasses the buffer, so neither the bound on chains nor
  // the NUL symbol of an expansion plays a part here.
  std::string Expand(const std::string& token) { return s.tx().Macros().ExpandMacro(token); }

  // Plays a buffer through NextTxChar until it is empty (or maxSymbols).
  std::string Drain(const std::string& buffer, int maxSymbols = 10000) {
    // Replaces whatever an earlier call left in the buffer.
    s.state().txBuffer = buffer;
    std::string out;
    // The symbol limit keeps a chain that does not end from hanging the test.
    for (int i = 0; i < maxSymbols && !s.state().txBuffer.empty(); ++i)
      out.push_back(static_cast<char>(s.tx().NextTxChar()));
    return out;
  }

  SimStation s;
};

struct RowCase {
  const char* token;
  std::string expansion;
};

class MacroRows : public Macros, public testing::WithParamInterface<RowCase> {};

// These tokens are pure text: whatever they expand to, they must not touch the volume, request the
// end of the transmission or drop the partner. An unknown name comes back unchanged.
TEST_P(MacroRows, Expansion) {
  EXPECT_EQ(Expand(GetParam().token), GetParam().expansion) << GetParam().token;
  EXPECT_TRUE(s.volumeLevels.empty());
  EXPECT_FALSE(s.endRequested);
  EXPECT_EQ(s.state().otherCall, "W1AW");
}

// The fixed clock reads 23/12/2026 00:30:05 local, 22/12/2026 23:30:05 UTC.
INSTANTIATE_TEST_SUITE_P(
    ExpandMacro, MacroRows,
    testing::Values(
        RowCase{"CQ", "CQ CQ CQ de $QRZ $QRZ $QRZ\r\nCQ CQ CQ de $QRZ $QRZ $QRZ\r\n"
                      "CQ CQ CQ de $QRZ $QRZ $QRZ\r\nPSE KKK\r\n"},
        RowCase{"QRZ", "AB1CD"},
        RowCase{"TIME", "00:30:05"},
        RowCase{"UTC", "23:30:05"},
        RowCase{"DATEUTC", "22/12/2026"},
        RowCase{"DATE", "23/12/2026"},
        RowCase{"TUNE", "||||||||||||||||"},
        RowCase{"BUTTON1", " "},
        RowCase{"BUTTON3", " RRR"},
        RowCase{"BUTTON12", " 73 $OTHER"},
        RowCase{"BUTTON13", "BUTTON13"},
        RowCase{"BUTTON0", "BUTTON0"},
        RowCase{"BUTTON03", "BUTTON03"},
        RowCase{"BUTTON", "BUTTON"},
        RowCase{"OTHER", "W1AW"},
        RowCase{"LASTRST", "9+3 dB"},
        RowCase{"C65", "A"},
        RowCase{"C0", " "},
        RowCase{"C300", " "},
        RowCase{"C256", " "},
        RowCase{"C255", "\xff"},
        RowCase{"C1", "\x01"},
        RowCase{"C-65", " "},
        RowCase{"C+66", "B"},
        RowCase{"C\t67", "C"},
        RowCase{"C7X", "\x07"},
        RowCase{"CALL", " "},
        RowCase{"C", " "},
        RowCase{"C99999999999999999999", " "},
        RowCase{"CQQ", " "},
        RowCase{"ABC", "ABC"},
        RowCase{"", ""},
        RowCase{"NOQSOX", "NOQSOX"},
        RowCase{"TIMEX", "TIMEX"},
        RowCase{"1", "1"}));

// A known token without a value gives an empty text, not its own name as an unknown token would.
TEST_F(Macros, OtherWithoutPartnerIsEmpty) {
  s.state().otherCall.clear();
  EXPECT_EQ(Expand("OTHER"), "");
}

// The value is read when the token is expanded, so a change between two expansions shows in the
// second.
TEST_F(Macros, LastRstReportsTheBestSnrOfTheMoment) {
  s.bestSnr = 4;
  EXPECT_EQ(Expand("LASTRST"), "2");
  s.bestSnr = 0;
  EXPECT_EQ(Expand("LASTRST"), "0");
}

// NextTxChar returns one NUL for a token it expands, then the symbols of the expansion, then the
// blank that ended the token. The s suffix is needed in the expected text, as a plain literal
// would end at that NUL.
TEST_F(Macros, NoQsoLeavesTheQso) {
  EXPECT_EQ(Drain("$NOQSO "), "\0 "s);
  EXPECT_EQ(s.state().otherCall, "");
  EXPECT_EQ(s.updateStatusCalls, 1);
}

// A button text comes with a blank in front. In "73 $OTHER" the inner token has no blank of its
// own and is ended by the one typed behind "$button12". The unknown button 13 goes out as typed,
// without a NUL.
TEST_F(Macros, ButtonTextSentWithItsBlanks) {
  EXPECT_EQ(Drain("$BUTTON3 "), "\0 RRR "s);
  EXPECT_EQ(Drain("$button12 "), "\0 73 \0W1AW "s);
  EXPECT_EQ(Drain("$BUTTON13 "), "$BUTTON13 ");
}

// Each $QRZ inside the CQ text is expanded in its turn and adds its own NUL. The third one in a
// line is ended by the CR, so a blank is not the only character that closes a token. The last
// blank is the typed one.
TEST_F(Macros, CqTextWithTheCallsignNineTimes) {
  const std::string out = Drain("$CQ ");
  std::string expected;
  expected.push_back('\0');
  for (int line = 0; line < 3; ++line) expected += "CQ CQ CQ de \0AB1CD \0AB1CD \0AB1CD\r\n"s;
  expected += "PSE KKK\r\n ";
  EXPECT_EQ(out, expected);
}

// $CWID sends nothing of its own (the blank behind it goes out) and keys the
// Morse identification of the own callsign while transmitting.
TEST_F(Macros, CwIdKeysTheIdentification) {
  EXPECT_EQ(Drain("$CWID more"), "\0 more"s);
  EXPECT_EQ(s.cwIdentifications, std::vector<std::string>{"DE AB1CD "});
  EXPECT_EQ(Drain("$cwid "), "\0 "s);
  EXPECT_EQ(s.cwIdentifications.size(), 2u);
  // Without a transmission the token still vanishes from the text, but nothing is keyed.
  s.txOn = false;
  EXPECT_EQ(Expand("CWID"), "");
  EXPECT_EQ(s.cwIdentifications.size(), 2u);
}

// Each token gives its character and then its own closing blank, so the three that yield a blank
// show two. $CALL belongs here as well: "ALL" has no digits and reads as 0.
TEST_F(Macros, CharacterFamilyThroughTheBuffer) {
  EXPECT_EQ(Drain("$C65 $C0 $C300 $CALL "), "\0A \0  \0  \0  "s);
}

struct VolumeCase {
  const char* token;
  int level;
  std::uint16_t volume;
};

class Volume : public Macros, public testing::WithParamInterface<VolumeCase> {};

// The recorded level is the number as read, without a limit; PlaybackVolume does the limiting. It
// multiplies by 256, so 128 gives 32768, and it answers 65535 for levels from 256 up and for
// negative ones. $PSE reads as level 0 and mutes.
TEST_P(Volume, WhileTransmittingSetsTheLevelAndSendsNothing) {
  const VolumeCase& c = GetParam();
  EXPECT_EQ(Drain("$"s + c.token + " "), "\0 "s);
  ASSERT_EQ(s.volumeLevels.size(), 1u);
  EXPECT_EQ(s.volumeLevels[0], c.level);
  EXPECT_EQ(PlaybackVolume(s.volumeLevels[0]), c.volume);
}

// 16777216 times 256 is 2 to the 32nd, which would come out as 0 in 32-bit arithmetic. Numbers too
// long for an int are already held at INT_MAX or INT_MIN by the reading.
INSTANTIATE_TEST_SUITE_P(
    ExpandMacro, Volume,
    testing::Values(VolumeCase{"P128", 128, 32768}, VolumeCase{"P255", 255, 65280},
                    VolumeCase{"P256", 256, 65535}, VolumeCase{"P-1", -1, 65535},
                    VolumeCase{"PSE", 0, 0}, VolumeCase{"P", 0, 0},
                    VolumeCase{"P0", 0, 0}, VolumeCase{"P1", 1, 256},
                    VolumeCase{"p64", 64, 16384},
                    // Never wraps round to a low volume.
                    VolumeCase{"P16777216", 16777216, 65535},
                    VolumeCase{"P99999999999", INT_MAX, 65535},
                    VolumeCase{"P-99999999999", INT_MIN, 65535}));

TEST_F(Macros, VolumeUntouchedWhileNotTransmitting) {
  s.txOn = false;
  EXPECT_EQ(Expand("P128"), "");
  EXPECT_TRUE(s.volumeLevels.empty());
}

// $OFF only marks the end: the text behind it, with the blank that closed the token, still goes
// out before the EOT marker, and the flush comes once.
TEST_F(Macros, OffSendsTheRestThenTheMarkerThenFlushes) {
  s.txOn = false;
  s.txRequested = false;
  s.rxOn = false;
  s.Type("$OFF 73 GL");
  EXPECT_FALSE(s.endRequested);  // nothing expanded before it is sent
  s.PlayUntilEnd(200);
  EXPECT_EQ(s.SentText(), "\r*DE AB1CD*\r 73 GL\r*EOT*\r");
  EXPECT_EQ(s.flushes, 1);
  EXPECT_FALSE(s.txOn);
}

TEST_F(Macros, CqButtonTextEndsByItself) {
  s.txOn = false;
  s.txRequested = false;
  s.tx().SendString("$CQ $OFF ");
  s.CaptureClosed();
  // A count below the limit shows that the queued $OFF ended the transmission, not the limit of
  // the loop.
  const int played = s.PlayUntilEnd(1000);
  EXPECT_LT(played, 1000);
  const std::string text = s.SentText();
  EXPECT_EQ(text.rfind("\r*DE AB1CD*\rCQ CQ CQ de AB1CD AB1CD AB1CD\r\n", 0), 0u) << text;
  // The 18 characters include two blanks, one that closed $CQ and one that closed $OFF.
  EXPECT_EQ(text.substr(text.size() - 18), "PSE KKK\r\n  \r*EOT*\r");
  EXPECT_EQ(s.flushes, 1);
}

// Leading blanks and tabs are skipped, one sign is accepted directly in front of the digits, and
// reading stops at the first other character. Without digits the value is 0, and a number out of
// range gives the nearest int limit.
TEST(ReadDecimalInteger, ReadsLikeTheTokenRule) {
  struct {
    const char* text;
    int value;
  } const cases[] = {{"65", 65},   {"7X", 7},          {"ALL", 0},         {"", 0},
                     {"-1", -1},   {"+5", 5},          {" \t 12", 12},     {"- 3", 0},
                     {"+-3", 0},   {"0012", 12},       {"2147483647", INT_MAX},
                     {"2147483648", INT_MAX},          {"-2147483648", INT_MIN},
                     {"-2147483649", INT_MIN},         {"123456789012345678901234", INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(ReadDecimalInteger(c.text), c.value) << '"' << c.text << '"';
}

// Chains of expansions: a button text that names its own button, directly or
// through other buttons (or a callsign that is itself a token), must end.
struct LoopCase {
  const char* name;
  const char* button1;
  const char* button2;
  const char* callSign;
  const char* otherCall;
  const char* typed;
  const char* repeated;  // a text each round sends, counted
  int rounds;            // how many times it goes out
};

class Loops : public Macros, public testing::WithParamInterface<LoopCase> {};

// Besides ending, a chain must not let the buffer grow without limit, so its size is taken after
// each symbol. A text with two references to itself would otherwise double the pending tokens
// every round.
TEST_P(Loops, ExpansionChainIsBounded) {
  const LoopCase& c = GetParam();
  s.settings.ButtonText[1] = c.button1;
  s.settings.ButtonText[2] = c.button2;
  s.settings.callSign = c.callSign;
  s.state().otherCall = c.otherCall;
  s.state().txBuffer = c.typed;
  std::size_t largest = 0;
  std::string out;
  int symbols = 0;
  // The limit turns an endless chain into a failed assertion instead of a test that never returns.
  for (; symbols < 100000 && !s.state().txBuffer.empty(); ++symbols) {
    out.push_back(static_cast<char>(s.tx().NextTxChar()));
    largest = std::max(largest, s.state().txBuffer.size());
  }
  ASSERT_TRUE(s.state().txBuffer.empty()) << "still expanding after " << symbols << " symbols";
  EXPECT_LT(largest, 2000u);
  std::size_t count = 0;
  for (std::size_t at = out.find(c.repeated); at != std::string::npos;
       at = out.find(c.repeated, at + 1))
    ++count;
  EXPECT_EQ(count, static_cast<std::size_t>(c.rounds)) << out;
}

// The bound counts expansions, not rounds. A loop through two buttons, or through $CQ and a
// callsign "$CQ", uses two for each round and so gets half as many. A callsign "$QRZ" sends no
// text while it loops, and the token itself goes out once when the bound is reached.
constexpr int kBound = TransmitBuffer::kMaxChainedExpansions;

INSTANTIATE_TEST_SUITE_P(
    ExpandMacro, Loops,
    testing::Values(
        // Each round is one expansion; the 33rd would bring in another "$BUTTON1".
        LoopCase{"SelfReference", "RRR $BUTTON1 ", "", "K1", "", "$BUTTON1 ", "RRR", kBound},
        // The blank that ends the inner token comes from outside every round.
        LoopCase{"SelfReferenceAtTheEnd", "RRR $BUTTON1", "", "K1", "", "$BUTTON1 ", "RRR", kBound},
        LoopCase{"ThroughAnotherButton", "AAA $BUTTON2 ", "BBB $BUTTON1 ", "K1", "", "$BUTTON1 ",
                 "AAA", kBound / 2},
        // Doubling: bounded in size as well as in time.
        LoopCase{"TwoSelfReferences", "X $BUTTON1 $BUTTON1 ", "", "K1", "", "$BUTTON1 ", "X", kBound},
        LoopCase{"CallsignIsAToken", "", "", "$QRZ", "", "$QRZ ", "$QRZ", 1},
        LoopCase{"PartnerIsAToken", "", "", "K1", "$OTHER", "$OTHER ", "$OTHER", 1},
        LoopCase{"CallsignIsTheCqToken", "", "", "$CQ", "", "$CQ ", "PSE KKK", kBound / 2}),
    [](const testing::TestParamInfo<LoopCase>& i) { return std::string(i.param.name); });

// Past the bound the token is sent with its "$" and without a NUL. Each round left one closing
// blank in the buffer, and the typed blank makes it kBound + 1; they are stripped to bring the end
// of the chain into view.
TEST_F(Macros, BoundedTokenGoesOutAsPlainText) {
  s.settings.ButtonText[1] = "R $BUTTON1 ";
  std::string out = Drain("$BUTTON1 ");
  // Every round left its closing blank behind.
  EXPECT_EQ(out.substr(out.size() - kBound - 1), std::string(kBound + 1, ' '));
  out.erase(out.find_last_not_of(' ') + 1);
  const std::string tail = "\0 R \0 R $BUTTON1"s;
  // Keeps the subtraction in the next check from wrapping below zero.
  ASSERT_GT(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// This nest takes 18 expansions: the three buttons, $CQ with its nine $QRZ, three tokens in button
// 2 and two in button 3. Any "$" left in the text would mean that the bound had cut it.
TEST_F(Macros, LegitimateNestingIsNotCut) {
  s.settings.ButtonText[1] = "$CQ $BUTTON2 $BUTTON3 ";
  s.settings.ButtonText[2] = "$QRZ $TIME $DATE";
  s.settings.ButtonText[3] = "$OTHER $LASTRST";
  std::string text;
  for (char c : Drain("$BUTTON1 "))
    if (c) text += c;
  EXPECT_EQ(text.find('$'), std::string::npos) << text;
  EXPECT_NE(text.find("PSE KKK\r\n  AB1CD 00:30:05 23/12/2026  W1AW 9+3 dB"), std::string::npos)
      << text;
}

// Each round spends one expansion on $BUTTON1 and one on $P10, so the volume is set kBound / 2
// times. The tokens typed behind the loop must still act, or $OFF could no longer end the
// transmission.
TEST_F(Macros, EffectsStillActAtTheBound) {
  s.settings.ButtonText[1] = "$P10 $BUTTON1 ";
  Drain("$BUTTON1 $NOQSO $OFF ");
  EXPECT_EQ(s.volumeLevels.size(), static_cast<std::size_t>(kBound / 2));
  EXPECT_EQ(s.state().otherCall, "");
  EXPECT_TRUE(s.endRequested);
}

// The count belongs to one chain. Once the buffer has run empty, the same button starts again with
// a NUL and its text instead of going out as plain characters.
TEST_F(Macros, TypedTokenAfterALoopExpandsAgain) {
  s.settings.ButtonText[1] = "R $BUTTON1 ";
  s.state().txBuffer = "$BUTTON1 ";
  for (int i = 0; i < 5000 && !s.state().txBuffer.empty(); ++i) s.tx().NextTxChar();
  EXPECT_EQ(Drain("$QRZ "), "\0AB1CD "s);
  EXPECT_EQ(Drain("$BUTTON1 ").substr(0, 5), "\0 R \0"s);
}

TEST_F(Macros, ClearTxBufferEndsAChain) {
  s.settings.ButtonText[1] = "R $BUTTON1 ";
  s.state().txBuffer = "$BUTTON1 ";
  // A round sends four symbols (NUL, blank, R, blank), so 50 symbols stop in the 13th round, with
  // the chain still running when the buffer is cleared.
  for (int i = 0; i < 50; ++i) s.tx().NextTxChar();
  s.tx().MenuClearTXbufferClick();
  EXPECT_EQ(Drain("$QRZ "), "\0AB1CD "s);
}

// Two stations joined by a clean link: what one sends, the other receives.
TEST(TwoStations, HeaderMakesPartnerAndMetaQueuesAMacro) {
  SimStation a("AB1CD"), b("W1AW");
  a.rxOn = false;
  a.Type("GM\rMETA QRZ\r");
  a.tx().Endtransmission1Click();
  a.PlayUntilEnd(200);
  b.Receive(a.SentText());
  EXPECT_EQ(b.state().otherCall, "AB1CD");
  // META puts the macro into B's buffer but does not start a transmission; it waits there until B
  // sends.
  EXPECT_EQ(b.state().txBuffer, "$QRZ ");
  EXPECT_FALSE(b.txRequested);
  EXPECT_EQ(b.rxBox.text, "\r\n*DE AB1CD*\r\nGM\r\nMETA QRZ\r\n\r\n*EOT*\r\n");
  EXPECT_EQ(b.log(), "\r\n*DE AB1CD*\r\n\r\n00:30:05\r\nGM\r\nMETA QRZ\r\n\r\n*EOT*\r\n");
  // A's own META line did not act on A.
  EXPECT_EQ(a.state().txBuffer, "");
  EXPECT_EQ(a.state().otherCall, "");

  // The typed text lands behind the waiting "$QRZ ", which expands to B's own callsign, so B sends
  // "W1AW R ".
  b.Type("R ");
  b.tx().Endtransmission1Click();
  b.CaptureClosed();
  b.PlayUntilEnd(200);
  EXPECT_EQ(b.SentText(), "\r*DE W1AW*\rW1AW R \r*EOT*\r");
}

}  // namespace
