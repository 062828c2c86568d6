/*
 * Turns one macro word into text to transmit, or into an action on the state or the engine that
 * returns an empty string. ExpandMacro compares the token with the full names first and only then
 * looks at a leading C or P, so CQ and CWID are settled before the numeric forms are tried. The
 * settings, state, engine and clock are held by reference and must outlive the expander.
 */
#include "terminal/macros.h"

#include <climits>
#include <utility>

#include "base/decimal.h"
#include "base/snr_report.h"
#include "terminal/canned_messages.h"

MacroExpander::MacroExpander(const TerminalSettings& settings, TerminalState& state,
                             EngineLink& engine, const Clock& clock,
                             std::function<void()> endTransmission)
    : settings(settings),
      state(state),
      engine(engine),
      clock(clock),
      endTransmission(std::move(endTransmission)) {}

std::string MacroExpander::ExpandMacro(const std::string& token) {
  static const std::string kButtonNames[13] = {
      "",        "BUTTON1", "BUTTON2",  "BUTTON3",  "BUTTON4",  "BUTTON5", "BUTTON6",
      "BUTTON7", "BUTTON8", "BUTTON9", "BUTTON10", "BUTTON11", "BUTTON12"};

  // The text goes back with its $QRZ tokens unexpanded; expanding them is left to the caller.
  if (token == "CQ") return kCqText;
  if (token == "QRZ") return settings.callSign;
  if (token == "TIME") return LongTimeText(clock.LocalNow());
  if (token == "UTC") return LongTimeText(clock.UtcNow());
  if (token == "DATEUTC") return ShortDateText(clock.UtcNow());
  if (token == "DATE") return ShortDateText(clock.LocalNow());
  if (token == "TUNE") return kTuneText;
  for (int n = 1; n <= 12; ++n) {
    if (token == kButtonNames[n]) return " " + settings.ButtonText[n];
  }
  if (token == "OTHER") return state.otherCall;
  if (token == "NOQSO") {
    state.otherCall.clear();
    engine.UpdateStatus();
    return {};
  }
  if (token == "OFF") {
    endTransmission();
    return {};
  }
  if (token == "LASTRST") {
    double dB = 0;
    return SnrReport(engine.BestSnr(), dB);
  }
  if (token == "CWID") {
    // The identification goes on its own tone beside the text; the token
    // itself sends nothing.
    if (engine.TxOn()) engine.KeyCwIdentification(CwIdentificationText(settings.callSign));
    return {};
  }
  if (!token.empty() && token[0] == 'C') {
    // substr(1) is valid even for a lone "C", which reads as 0 and gives a blank, as "CALL" does;
    // "C65" gives "A".
    const int n = ReadDecimalInteger(std::string_view(token).substr(1));
    return std::string(1, n >= 1 && n <= 255 ? static_cast<char>(n) : ' ');
  }
  if (!token.empty() && token[0] == 'P') {
    const int n = ReadDecimalInteger(std::string_view(token).substr(1));
    if (engine.TxOn()) engine.SetOutputVolume(n);
    return {};
  }
  return token;
}

int ReadDecimalInteger(std::string_view text) {
  // For a text of nothing but white space, substr starts at the very end, which is allowed and
  // leaves an empty view.
  return ReadDecimalPrefix(text.substr(LeadingWhiteSpace(text))).ClampedInt();
}
