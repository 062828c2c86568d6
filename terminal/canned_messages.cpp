/*
 * Builds the identification texts, the opening or closing phrase and the wrapped quotation.
 */
#include "terminal/canned_messages.h"

std::string CqIdentificationText(const std::string& callSign) {
  return callSign + " " + callSign + " MT63 MODE ";
}

std::string CwIdentificationText(const std::string& callSign) { return "DE " + callSign + " "; }

std::string OpeningPhrase(bool partnerSet, bool transmitting) {
  if (partnerSet) return transmitting ? "= $OTHER DE $QRZ PSE KN" : "RRR RRR $OTHER DE $QRZ =";
  return transmitting ? "= DE $QRZ PSE KN" : "RRR RRR DE $QRZ =";
}

std::string QuoteText(std::string_view clipboardText) {
  const std::string_view text = clipboardText.substr(0, kQuoteMaxCharacters);
  std::string out = "\r\n> ";
  out.reserve(out.size() + text.size() + text.size() / 25 + 8);
  int column = 1;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    out.push_back(c);
    // column counts the text's own characters, not the "> " prefix. Breaks come only at blanks, so
    // a 60-letter word stays whole and the line ends at the blank after it.
    if (column > 50 && c == ' ') {
      out += "\r\n> ";
      column = 1;
    } else {
      ++column;
    }
  }
  return out;
}
