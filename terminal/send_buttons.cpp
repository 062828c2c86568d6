/*
 * Computes where each send button sits and whether the panel is wide enough to show it, and runs
 * the dialog that redefines one. ValidButton guards the functions that take a button number from
 * outside, since that number indexes the fixed arrays.
 */
#include "terminal/send_buttons.h"

namespace {

constexpr int kUpperTop = 4;
constexpr int kLowerTop = 25;
// Left edges of the six columns; the upper row holds 1 2 3 4 9 10, the lower
// row 5 6 7 8 11 12.
constexpr int kColumnLeft[6] = {54, 117, 180, 243, 307, 371};

bool ValidButton(int n) { return n >= 1 && n <= kSendButtonCount; }

}  // namespace

SendButtonPlace SendButtonPosition(int n) {
  if (!ValidButton(n)) return {};
  // Button 7 takes column (7 - 1) % 4 = 2, left edge 180, in the lower row.
  if (n <= 8) return {kColumnLeft[(n - 1) % 4], n <= 4 ? kUpperTop : kLowerTop};
  // The last four fill columns 4 and 5 in pairs: button 11 gets 4 + 2 % 2 = 4, left edge 307,
  // lower row.
  return {kColumnLeft[4 + (n - 9) % 2], n <= 10 ? kUpperTop : kLowerTop};
}

bool SendButtonVisible(int n, int panelWidth) {
  if (!ValidButton(n)) return false;
  return SendButtonPosition(n).left + kSendButtonWidth < panelWidth;
}

std::array<SendButtonView, 13> SendButtonViews(const std::array<std::string, 13>& labels, int panelWidth) {
  std::array<SendButtonView, 13> views;
  for (int n = 1; n <= kSendButtonCount; ++n) {
    views[n].caption = labels[n];
    views[n].visible = SendButtonVisible(n, panelWidth);
  }
  return views;
}

std::string DefineButtonCaption(int n) { return "Define button n." + std::to_string(n); }

bool DefineSendButton(int n, std::array<std::string, 13>& labels, std::array<std::string, 13>& texts,
                      DefineButtonDialog& dialog) {
  if (!ValidButton(n)) return false;
  // The dialog edits copies, so whatever it left in them is dropped when Execute returns false.
  std::string label = labels[n];
  std::string text = texts[n];
  if (!dialog.Execute(DefineButtonCaption(n), label, text)) return false;
  texts[n] = text;
  labels[n] = label;
  return true;
}
