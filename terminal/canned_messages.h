// The prepared texts an operator sends with one command: the canned messages
// of the Transmit menu, the CQ button, the opening and closing phrase, and
// clipboard text pasted as a quotation. Each ends in SendString; the tokens
// in them are expanded when they are sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Transmit > Send CQ call (F9), Send tune signal (F8), Send CW ID (F10). None
// carries a delimiter: the token waits at the front of the buffer until the
// operator types a blank or Enter behind it.
inline constexpr const char* kSendCqText = "$CQ";
inline constexpr const char* kSendTuneText = "$TUNE";
inline constexpr const char* kSendCwIdText = "$CWID";

// The CQ button: the general call, then the end of the transmission.
inline constexpr const char* kCqButtonText = "$CQ $OFF ";

// The Morse identification the CQ button keys beside its call:
// callsign, blank, callsign, " MT63 MODE ".
std::string CqIdentificationText(const std::string& callSign);

// The Morse identification keyed by $CWID for the rest of a transmission:
// "DE ", the callsign and a blank, repeated for as long as the transmission
// lasts.
std::string CwIdentificationText(const std::string& callSign);

// Send open/close phrase: while idle it opens an over, while transmitting it
// closes one; the partner's call is named when a partner is set.
//   partner, idle          "RRR RRR $OTHER DE $QRZ ="
//   partner, transmitting  "= $OTHER DE $QRZ PSE KN"
//   none, idle             "RRR RRR DE $QRZ ="
//   none, transmitting     "= DE $QRZ PSE KN"
// transmitting: the playback device is sending (a transmission that still
// waits for the capture device to close counts as idle).
std::string OpeningPhrase(bool partnerSet, bool transmitting);

// Most characters of clipboard text a quotation takes.
inline constexpr std::size_t kQuoteMaxCharacters = 2047;

// Paste as quote: the first 2047 characters of clipboardText re-wrapped as a
// quotation. The result starts on a new line ("\r\n> "); CR and LF of the
// text are dropped, so its lines flow together; a line breaks after the first
// blank that is its 51st or a later character (the blank stays at the end of
// the line), and every new line starts with "> ". The last line has no line
// end. An empty text gives "\r\n> ".
std::string QuoteText(std::string_view clipboardText);
