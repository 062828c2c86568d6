// The transmit box and buffer: the request with its header, the held message,
// the token rule of NextTxChar, End transmission and Clear TX buffer.
#include <gtest/gtest.h>

#include <string>

#include "fakes.h"

using namespace std::string_literals;

namespace {

const std::string kHeader = "\r*DE QUORVA*\r";

TEST(TransmitBuffer, TypingWhileReceivingStopsReceptionThenTransmits) {
  SimStation s;  // receiving
  s.Type('A');
  EXPECT_EQ(s.state().txBuffer, kHeader + "A");
  EXPECT_TRUE(s.txRequested);
  EXPECT_TRUE(s.switchPending);
  EXPECT_EQ(s.stopRxCalls, 1);
  EXPECT_EQ(s.startTxCalls, 0);  // only once the capture device has closed
  EXPECT_EQ(s.tx().TakenCount(), 1u);

  s.CaptureClosed();
  EXPECT_EQ(s.startTxCalls, 1);
  EXPECT_TRUE(s.txOn);
  for (int i = 0; i < 10; ++i) s.PlayOne();
  // The echo shows the header as lines and the typed character.
  EXPECT_EQ(s.rxBox.text, "\r\n*DE QUORVA*\r\nA");
  EXPECT_EQ(s.log(), "\r\n*DE QUORVA*\r\nA");
  // Own header never acts on this station.
  EXPECT_EQ(s.state().otherCall, "");
  EXPECT_EQ(s.updateStatusCalls, 0);
}

// A long paste arriving line by line: each character of the box is read
// once, however long the box grows.
TEST(TransmitBuffer, TypingReadsOnlyTheNewCharacters) {
  SimStation s;
  for (int i = 0; i < 2000; ++i) s.Type("CQ CQ DE QUORVA QUORVA\r");  // Enter adds CR LF
  ASSERT_EQ(s.txBox.text.size(), 2000u * 24u);
  EXPECT_EQ(s.tx().TakenCount(), s.txBox.text.size());
  EXPECT_LE(s.txBox.charactersRead, s.txBox.text.size());
}

TEST(TransmitBuffer, TypingWhileIdleStartsAtOnce) {
  SimStation s;
  s.rxOn = false;
  s.Type('A');
  EXPECT_EQ(s.stopRxCalls, 0);
  EXPECT_FALSE(s.switchPending);
  EXPECT_EQ(s.startTxCalls, 1);
  EXPECT_TRUE(s.txOn);
  // StartTx took four symbols at once.
  EXPECT_EQ(s.sent, "\r*DE");
}

TEST(TransmitBuffer, OneHeaderPerTransmission) {
  SimStation s;
  s.Type("AB");  // the second character finds the request made
  EXPECT_EQ(s.state().txBuffer, kHeader + "AB");
  s.CaptureClosed();
  s.Type("CD");
  s.PlayUntilEnd(40);
  EXPECT_EQ(s.SentText(), kHeader + "ABCD");
  EXPECT_EQ(s.stopRxCalls, 1);
  EXPECT_EQ(s.startTxCalls, 1);
}

TEST(TransmitBuffer, CallsignOfTheSettingsInTheHeader) {
  SimStation s("AB1CD");
  s.Type('x');
  EXPECT_EQ(s.state().txBuffer, "\r*DE AB1CD*\rx");
}

TEST(TransmitBuffer, BackspaceWhileIdleIsTransmitted) {
  SimStation s;
  s.Type('\b');
  EXPECT_EQ(s.state().txBuffer, kHeader + "\b");
  EXPECT_TRUE(s.txRequested);
  EXPECT_EQ(s.tx().TakenCount(), 0u);
}

TEST(TransmitBuffer, BackspaceKeepsTakenCountWithTheBox) {
  SimStation s;
  s.Type("ABC");
  s.Type('\b');
  EXPECT_EQ(s.txBox.text, "AB");
  EXPECT_EQ(s.tx().TakenCount(), 2u);
  s.Type('D');
  EXPECT_EQ(s.state().txBuffer, kHeader + "ABC\bD");
}

// The box removes a line break as a whole: the next character typed is taken.
TEST(TransmitBuffer, BackspaceOverALineBreakKeepsTakenCountWithTheBox) {
  SimStation s;
  s.Type("A\r");
  EXPECT_EQ(s.txBox.text, "A\r\n");
  s.tx().EditHellKeyPress('\b');
  s.txBox.RemoveLast(2);
  s.tx().EditHellChange();
  EXPECT_EQ(s.tx().TakenCount(), 1u);
  s.Type('B');
  EXPECT_EQ(s.state().txBuffer, kHeader + "A\r\n\bB");
}

TEST(TransmitBuffer, KeyPressMovesTheCaretToTheEnd) {
  SimStation s;
  s.Type("HELLO");
  s.txBox.SetCaret(1, 2);
  s.tx().EditHellKeyPress('X');
  EXPECT_EQ(s.txBox.caret, 5u);
  EXPECT_EQ(s.txBox.selection, 0u);
}

TEST(TransmitBuffer, TextDeletedOtherThanByBackspaceIsNotRetaken) {
  SimStation s;
  s.Type("ABC");
  s.txBox.text = "AC";  // a selection removed with Delete
  s.tx().EditHellChange();
  s.Type('D');          // "ACD": not longer than the 3 taken
  EXPECT_EQ(s.state().txBuffer, kHeader + "ABC");
  s.Type('E');
  EXPECT_EQ(s.state().txBuffer, kHeader + "ABCE");
}

TEST(TransmitBuffer, ChangeWithoutNewTextQueuesNothing) {
  SimStation s;
  s.Type("AB");
  s.tx().EditHellChange();
  s.tx().EditHellChange();
  EXPECT_EQ(s.state().txBuffer, kHeader + "AB");
}

TEST(TransmitBuffer, HeldMessageGoesOnEmptyLineWithoutStar) {
  SimStation s;
  s.Type("*HELLO");
  s.Type('\r');  // end of the first line: still held
  EXPECT_FALSE(s.txRequested);
  EXPECT_EQ(s.stopRxCalls, 0);
  EXPECT_EQ(s.state().txBuffer, "*HELLO\r\n");
  s.Type("2ND");
  s.Type('\r');
  EXPECT_FALSE(s.txRequested);
  s.Type('\r');  // Enter on the empty line
  EXPECT_TRUE(s.txRequested);
  EXPECT_EQ(s.stopRxCalls, 1);
  // The line feed of the last Enter follows the request.
  EXPECT_EQ(s.state().txBuffer, kHeader + "HELLO\r\n2ND\r\n\n");
}

TEST(TransmitBuffer, HeldMessageClearedReturnsToIdle) {
  SimStation s;
  s.Type("*HELD\r");
  s.tx().MenuClearTXbufferClick();
  EXPECT_EQ(s.state().txBuffer, "");
  EXPECT_EQ(s.txBox.text, "");
  s.Type('A');
  EXPECT_EQ(s.state().txBuffer, kHeader + "A");
  EXPECT_TRUE(s.txRequested);
}

TEST(TransmitBuffer, StarWhileTransmittingIsPlainText) {
  SimStation s;
  s.Type('A');
  s.Type("*B");
  EXPECT_EQ(s.state().txBuffer, kHeader + "A*B");
}

// NextTxChar on a given buffer, symbol by symbol.
struct TokenCase {
  const char* name;
  std::string buffer;
  std::string symbols;  // what NextTxChar returns, 0 for an idle symbol
  std::string left;     // the buffer afterwards
};

class Tokens : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, NextTxCharFollowsTheTokenRule) {
  const TokenCase& c = GetParam();
  SimStation s("AB1CD");
  s.state().txBuffer = c.buffer;
  std::string got;
  for (std::size_t i = 0; i < c.symbols.size(); ++i)
    got.push_back(static_cast<char>(s.tx().NextTxChar()));
  EXPECT_EQ(got, c.symbols);
  EXPECT_EQ(s.state().txBuffer, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    TransmitBuffer, Tokens,
    testing::Values(
        TokenCase{"Empty", "", "\0\0"s, ""},
        TokenCase{"PlainCharacters", "AB", "AB\0"s, ""},
        TokenCase{"MacroCostsOneIdleSymbol", "$QRZ x", "\0AB1CD x"s, ""},
        TokenCase{"MacroLowerCase", "$qrz ", "\0AB1CD "s, ""},
        TokenCase{"EndedByLineEnd", "$QRZ\r\nx", "\0AB1CD\r\nx"s, ""},
        TokenCase{"FirstDelimiterCounts", "$QRZ\r\nA B", "\0AB1CD\r\n"s, "A B"},
        TokenCase{"LoneCarriageReturnIsNoDelimiter", "$QRZ\rX ", "$QRZ\rX "s, ""},
        TokenCase{"LoneLineFeedIsNoDelimiter", "$QRZ\nX ", "$QRZ\nX "s, ""},
        TokenCase{"NoMacroGoesOutInUpperCase", "$abc d", "$ABC d", ""},
        TokenCase{"DollarBeforeBlank", "$ x", "$ x", ""},
        TokenCase{"DollarBeforeLineEnd", "$\r\nx", "$\r\nx", ""},
        TokenCase{"TwoDollars", "$$ x", "$$ x", ""},
        TokenCase{"IncompleteTokenBlocks", "$QRZ", "\0\0\0"s, "$QRZ"},
        TokenCase{"IncompleteTokenBlocksEndMarker", "$QRZ\r*EOT*\r", "\0\0"s, "$QRZ\r*EOT*\r"},
        TokenCase{"MacroThatExpandsToNothing", "$NOQSO A", "\0 A"s, ""},
        TokenCase{"DollarInsideAWord", "A$B C", "A$B C", ""},
        TokenCase{"TokenAfterText", "HI $QRZ ", "HI \0AB1CD "s, ""}),
    [](const testing::TestParamInfo<TokenCase>& i) { return std::string(i.param.name); });

TEST(TransmitBuffer, BlockedTokenFreedByALaterBlank) {
  SimStation s("AB1CD");
  s.rxOn = false;
  s.Type("$QRZ");
  s.PlayUntilEnd(20);  // the header goes out, then idle symbols
  EXPECT_EQ(s.SentText(), "\r*DE AB1CD*\r");
  EXPECT_EQ(s.state().txBuffer, "$QRZ");
  EXPECT_TRUE(s.txOn);
  s.Type(' ');
  s.PlayUntilEnd(20);
  EXPECT_EQ(s.SentText(), "\r*DE AB1CD*\rAB1CD ");
}

TEST(TransmitBuffer, BlockedTokenHoldsOffTheEnd) {
  SimStation s("AB1CD");
  s.rxOn = false;
  s.Type("$QRZ");
  s.tx().Endtransmission1Click();  // the marker holds no blank and no CR LF
  EXPECT_EQ(s.PlayUntilEnd(50), 50);
  EXPECT_EQ(s.flushes, 0);
  EXPECT_EQ(s.state().txBuffer, "$QRZ\r*EOT*\r");
  // A blank behind the marker completes a token that has swallowed the marker:
  // it is no macro, goes out as text, and then the end takes place.
  s.Type(' ');
  s.PlayUntilEnd(50);
  EXPECT_EQ(s.SentText(), "\r*DE AB1CD*\r$QRZ\r*EOT*\r ");
  EXPECT_EQ(s.flushes, 1);
  EXPECT_FALSE(s.txOn);
  EXPECT_TRUE(s.rxOn);
}

TEST(TransmitBuffer, EndTransmissionWhileIdleWaitsForTheNextTransmission) {
  SimStation s;
  s.tx().Endtransmission1Click();
  EXPECT_EQ(s.state().txBuffer, "\r*EOT*\r");
  EXPECT_TRUE(s.endRequested);
  EXPECT_FALSE(s.txRequested);
  EXPECT_EQ(s.stopRxCalls + s.startTxCalls, 0);
  s.Type('A');
  EXPECT_EQ(s.state().txBuffer, kHeader + "\r*EOT*\rA");
  s.CaptureClosed();
  s.PlayUntilEnd(100);
  EXPECT_EQ(s.SentText(), kHeader + "\r*EOT*\rA");
  EXPECT_EQ(s.flushes, 1);
}

TEST(TransmitBuffer, EndTransmissionSendsEverythingThenTheMarker) {
  SimStation s;
  s.Type("73");
  s.tx().Endtransmission1Click();
  s.Type(" SK");  // typed after End transmission: goes out behind the marker
  s.CaptureClosed();
  s.PlayUntilEnd(100);
  EXPECT_EQ(s.SentText(), kHeader + "73\r*EOT*\r SK");
  EXPECT_FALSE(s.txOn);
}

TEST(TransmitBuffer, ClearDuringTransmissionKeepsSendingIdle) {
  SimStation s;
  s.Type("LONG TEXT");
  s.CaptureClosed();
  s.tx().MenuClearTXbufferClick();
  EXPECT_EQ(s.state().txBuffer, "");
  EXPECT_EQ(s.txBox.text, "");
  EXPECT_EQ(s.tx().TakenCount(), 0u);
  s.sent.clear();
  EXPECT_EQ(s.PlayUntilEnd(10), 10);
  EXPECT_EQ(s.sent, std::string(10, '\0'));
  EXPECT_TRUE(s.txOn);
  // Typing goes on in the same transmission, without a header.
  s.Type('B');
  s.tx().Endtransmission1Click();
  s.PlayUntilEnd(20);
  EXPECT_EQ(s.SentText(), "B\r*EOT*\r");
}

TEST(TransmitBuffer, ClearKeepsEndRequested) {
  SimStation s;
  s.Type('A');
  s.tx().Endtransmission1Click();
  s.tx().MenuClearTXbufferClick();
  EXPECT_TRUE(s.endRequested);
  // The transmission starts on an empty buffer with its end asked for: the
  // first symbol is the flush, and nothing is sent after it.
  s.CaptureClosed();
  EXPECT_EQ(s.flushes, 1);
  EXPECT_FALSE(s.endRequested);
  EXPECT_TRUE(s.txFlushing);
  EXPECT_EQ(s.sent, "");
  EXPECT_EQ(s.PlayUntilEnd(10), 0);
  EXPECT_TRUE(s.rxOn);
}

TEST(TransmitBuffer, SendStringActsAsTyping) {
  SimStation s;
  s.tx().SendString("CQ\r\n");
  EXPECT_EQ(s.txBox.text, "CQ\r\n");
  EXPECT_EQ(s.txBox.caret, 4u);
  EXPECT_EQ(s.txBox.selection, 1u);
  EXPECT_EQ(s.txBox.focusCount, 1);
  EXPECT_EQ(s.tx().TakenCount(), 4u);
  EXPECT_EQ(s.state().txBuffer, kHeader + "CQ\r\n");
  // A front end that also calls the change handler from the box's own notice
  // does not queue the text twice.
  s.tx().EditHellChange();
  EXPECT_EQ(s.state().txBuffer, kHeader + "CQ\r\n");
}

TEST(TransmitBuffer, StoppedTransmissionLeavesTextForTheNext) {
  SimStation s;
  s.Type("ABCDEFGH");
  s.CaptureClosed();  // four symbols taken: "\r*DE"
  // Stop immediately: the engine drops the request; the buffer keeps its text.
  s.txOn = false;
  s.txRequested = false;
  s.rxOn = true;  // reception restarted after the stop
  s.Type('I');
  EXPECT_EQ(s.state().txBuffer, kHeader + " QUORVA*\rABCDEFGHI");
}

}  // namespace
