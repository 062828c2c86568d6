// Opening and closing phrases, the identification texts and the quotation
// wrapping of pasted text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "terminal/canned_messages.h"

namespace {

TEST(OpeningPhrase, FourRows) {
  struct Row {
    bool partner, transmitting;
    const char* phrase;
  };
  const Row rows[] = {
      {true, false, "RRR RRR $OTHER DE $QRZ ="},
      {true, true, "= $OTHER DE $QRZ PSE KN"},
      {false, false, "RRR RRR DE $QRZ ="},
      {false, true, "= DE $QRZ PSE KN"},
  };
  for (const Row& r : rows) EXPECT_EQ(OpeningPhrase(r.partner, r.transmitting), r.phrase);
}

TEST(Identification, Texts) {
  EXPECT_EQ(CqIdentificationText("AB1CD"), "AB1CD AB1CD MT63 MODE ");
  EXPECT_EQ(CwIdentificationText("AB1CD"), "DE AB1CD ");
}

struct QuoteCase {
  const char* name;
  std::string clipboard;
  std::string quote;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class Quote : public testing::TestWithParam<QuoteCase> {};

TEST_P(Quote, Wrapping) { EXPECT_EQ(QuoteText(GetParam().clipboard), GetParam().quote); }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Paste, Quote,
    testing::Values(
        QuoteCase{"Empty", "", "\r\n> "},
        // Twelve four-letter words and blanks: the break follows the blank in
        // position 55, the first one past position 50.
        QuoteCase{"TwelveWords", Repeat("word ", 12),
                  "\r\n> " + Repeat("word ", 11) + "\r\n> word "},
        QuoteCase{"EndsInLetter", "abc def", "\r\n> abc def"},
        // Line ends of the clipboard text are dropped, the lines flow together.
        QuoteCase{"LineEndsSkipped", "one\r\ntwo\nthree\rfour", "\r\n> onetwothreefour"},
        // A blank in position 50 does not break; the one in 51 does.
        QuoteCase{"Position50And51", std::string(49, 'x') + "  tail",
                  "\r\n> " + std::string(49, 'x') + "  \r\n> tail"},
        // No blank: one long line.
        QuoteCase{"NoBlank", std::string(120, 'y'), "\r\n> " + std::string(120, 'y')},
        // Line ends count no column.
        QuoteCase{"LineEndsCountNoColumn", std::string(50, 'z') + "\r\n \r\nq",
                  "\r\n> " + std::string(50, 'z') + " \r\n> q"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Quote, CutAt2047Characters) {
  const std::string clipboard = std::string(2046, 'a') + "bc";
  const std::string quote = QuoteText(clipboard);
  EXPECT_EQ(quote, "\r\n> " + std::string(2046, 'a') + "b");
  // Characters dropped for line ends still count towards the 2047.
  const std::string withBreaks = std::string(2040, 'a') + "\r\n\r\n" + "bcdef";
  EXPECT_EQ(QuoteText(withBreaks), "\r\n> " + std::string(2040, 'a') + "bcd");
}

}  // namespace
