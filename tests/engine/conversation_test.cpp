// Two whole stations talking over the loopback link: what one types, the
// other's receive window shows; transmissions end and hand back to
// reception by themselves.
#include <gtest/gtest.h>

#include "tests/engine/harness.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Conversation, LineHeaderEndAndAnswer) {
  StationPair pair;
  SCOPED_TRACE("seed " + std::to_string(pair.seed));
  ASSERT_TRUE(pair.a.engine().RxOn());
  ASSERT_TRUE(pair.Transmit(pair.a, "HELLO FROM A\r\n"));
  pair.RunUntilShown(pair.b, "*EOT*");

  // B shows A's identification line and the text; A is B's QSO partner.
  EXPECT_TRUE(Contains(pair.b.Received(), "*DE AAA1*")) << pair.b.Received();
  EXPECT_TRUE(Contains(pair.b.Received(), "HELLO FROM A")) << pair.b.Received();
  EXPECT_EQ(pair.b.core.OtherCall(), "AAA1");
  // A echoed what it sent, the end marker included.
  EXPECT_TRUE(Contains(pair.a.Received(), "*EOT*")) << pair.a.Received();
  // PTT was released once, after every buffer had been played.
  ASSERT_EQ(pair.a.ptt.heldAtRelease.size(), 1u);
  EXPECT_EQ(pair.a.ptt.heldAtRelease[0], 0);
  EXPECT_FALSE(pair.a.ptt.keyed);
  EXPECT_TRUE(pair.a.engine().RxOn());
  EXPECT_FALSE(pair.bothOpen);

  // B answers with macros, expanded as they are sent.
  ASSERT_TRUE(pair.Transmit(pair.b, "$OTHER DE $QRZ \r\n"));
  pair.RunUntilShown(pair.a, "AAA1 DE BBB2");
  EXPECT_TRUE(Contains(pair.a.Received(), "AAA1 DE BBB2")) << pair.a.Received();
  EXPECT_EQ(pair.a.core.OtherCall(), "BBB2");
  EXPECT_TRUE(pair.a.messages().shown.empty());
  EXPECT_TRUE(pair.b.messages().shown.empty());
}

TEST(Conversation, MetaLineQueuesMacroWithoutTransmitting) {
  StationPair pair;
  SCOPED_TRACE("seed " + std::to_string(pair.seed));
  ASSERT_TRUE(pair.Transmit(pair.a, "META OTHER\r\n"));
  pair.RunUntilShown(pair.b, "*EOT*");
  EXPECT_EQ(pair.b.core.TxBuffer(), "$OTHER ");
  EXPECT_FALSE(pair.b.engine().TxOn());
  EXPECT_FALSE(pair.b.engine().TxRequested());
  EXPECT_TRUE(pair.b.engine().RxOn());
}

TEST(Conversation, StopImmediatelyKeepsUnsentText) {
  StationPair pair;
  SCOPED_TRACE("seed " + std::to_string(pair.seed));
  const std::string text = "THIS IS A LONG TEXT THAT CANNOT BE SENT IN ONE SECOND\r\n";
  pair.a.core.Type(text);
  ASSERT_TRUE(pair.RunUntil([&] { return pair.a.engine().TxOn(); }, 5));
  pair.Run(1);
  ASSERT_TRUE(pair.a.ptt.keyed);
  pair.a.core.StopImmediately();
  // PTT is released at once, with audio still in the device.
  EXPECT_FALSE(pair.a.ptt.keyed);
  ASSERT_EQ(pair.a.ptt.heldAtRelease.size(), 1u);
  EXPECT_GT(pair.a.ptt.heldAtRelease[0], 0);
  const std::string& left = pair.a.core.TxBuffer();
  EXPECT_FALSE(left.empty());
  EXPECT_TRUE(Contains(text, left.substr(0, left.size() > 10 ? 10 : left.size()))) << left;
  // Reception restarts by itself once the device has drained.
  EXPECT_TRUE(pair.RunUntil([&] { return pair.a.engine().RxOn(); }, 2));
  EXPECT_FALSE(pair.a.engine().TxRequested());
  EXPECT_FALSE(pair.bothOpen);
}

TEST(Conversation, ModeChangeMidTransmission) {
  StationPair pair;
  SCOPED_TRACE("seed " + std::to_string(pair.seed));
  pair.a.core.Type("FIRST PART IN 2000 HZ\r\n");
  ASSERT_TRUE(pair.RunUntil([&] { return pair.a.engine().TxOn(); }, 5));
  pair.Run(1.5);
  // Both operators change to 1000 Hz short interleave while A transmits.
  pair.a.core.SelectMode("1000S");
  pair.b.core.SelectMode("1000S");
  EXPECT_EQ(pair.a.core.Transmitter().SymbolSamples(), 800);
  pair.a.core.Type("SECOND PART IN 1000 HZ\r\n");
  pair.a.core.EndTransmission();
  ASSERT_TRUE(pair.RunUntil([&] { return !pair.a.engine().TxOn() && pair.a.engine().RxOn(); }, 60));
  pair.RunUntilShown(pair.b, "*EOT*");
  EXPECT_TRUE(Contains(pair.b.Received(), "SECOND PART IN 1000 HZ")) << pair.b.Received();
  EXPECT_FALSE(pair.bothOpen);
}

}  // namespace
