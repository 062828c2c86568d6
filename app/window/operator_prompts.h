// The small modal boxes of the QSO partner and the look-up: the prompt for
// the other operator's callsign, the Who is prompt and its result boxes.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

#include "terminal/callbook.h"

// The input box of ButtonOtherCallClick: caption "Other callsign", prompt
// "Type other operator's callsign", the current partner as default. OK gives
// the edited text, Cancel the default. Texts are 8-bit.
std::string AskOtherCall(QWidget* parent, const std::string& otherCall);

// The Who is prompt: caption "Who is", prompt "Type the callsign to find",
// the partner as default; Cancel gives the default.
std::string AskWhoIs(QWidget* parent, const std::string& otherCall);

// The result of a look-up: the record (information icon), "not found"
// (warning icon) or the page's error (critical icon), under result.caption.
void ShowWhoIsResult(QWidget* parent, const WhoIsResult& result);

// The modal boxes these functions open, for tests to find and close.
inline constexpr const char* kOtherCallBoxName = "InputOtherCall";
inline constexpr const char* kWhoIsBoxName = "InputWhoIs";
inline constexpr const char* kWhoIsResultBoxName = "WhoIsResult";
