// The twelve send buttons of the bottom panel and the dialog that defines
// them: positions, the visibility rule by the panel's width, and the steps of
// a definition. The window places and shows the buttons from SendButtonViews;
// nothing here needs a widget.
#pragma once

#include <array>
#include <string>

inline constexpr int kSendButtonCount = 12;
inline constexpr int kSendButtonWidth = 57;   // pixels
inline constexpr int kSendButtonHeight = 17;
inline constexpr int kButtonPanelHeight = 51;

// The CQ and OFF buttons beside the send buttons; never hidden.
inline constexpr int kCqButtonLeft = 7;
inline constexpr int kOffButtonLeft = 436;
inline constexpr int kBigButtonWidth = 41;
inline constexpr int kBigButtonHeight = 38;
inline constexpr int kBigButtonTop = 4;

inline constexpr const char* kSendButtonHint = "Click right button to personalize";

struct SendButtonPlace {
  int left = 0;  // pixels from the panel's left edge
  int top = 0;   // 4 for the upper row, 25 for the lower row
};

// Position of send button n (1..12); buttons 1-4 and 9-10 form the upper row,
// 5-8 and 11-12 the lower one. Any other n gives {0, 0}.
SendButtonPlace SendButtonPosition(int n);

// Button n is shown exactly when its right edge (left + 57) lies left of the
// panel's width: buttons 10 and 12 need a panel of 429 pixels, 9 and 11 of
// 365, 4 and 8 of 301, and so on.
bool SendButtonVisible(int n, int panelWidth);

struct SendButtonView {
  std::string caption;  // the button's label; empty gives an empty caption
  bool visible = false;
};

// UpdateSendButtons: caption and visibility of every send button for the
// labels (index 1..12; 0 unused) and the panel's current width. Index 0 of
// the result is unused.
std::array<SendButtonView, 13> SendButtonViews(const std::array<std::string, 13>& labels, int panelWidth);

// The define-button dialog as the definition sees it. Execute shows it
// modally with the caption and the two texts filled in; it returns false
// when the operator cancelled, true otherwise (the edited texts are then in
// label and text).
class DefineButtonDialog {
 public:
  virtual ~DefineButtonDialog() = default;
  virtual bool Execute(const std::string& caption, std::string& label, std::string& text) = 0;
};

// The dialog's caption for button n: "Define button n." followed by n.
std::string DefineButtonCaption(int n);

// Definebutton1Click: lets the operator edit button n (1..12) in the dialog.
// Returns true when the dialog was accepted and the label and text of button
// n were replaced (the caller then runs UpdateSendButtons); false after
// Cancel, or for an n outside 1..12, with nothing changed.
bool DefineSendButton(int n, std::array<std::string, 13>& labels, std::array<std::string, 13>& texts,
                      DefineButtonDialog& dialog);
