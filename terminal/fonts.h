// Fonts of the receive and transmit boxes: File > "Select &RX font..." and
// File > "Select &TX font...".
#pragma once

#include "terminal/terminal_settings.h"
#include "terminal/text_box.h"

class TerminalFonts {
 public:
  TerminalFonts(TerminalSettings& settings, TextBox& rxBox, TextBox& txBox, FontDialog& rxDialog,
                FontDialog& txDialog);

  // Sets the dialogs' font names and sizes from the four font settings
  // (keeping the style and colour each dialog holds), then gives each box its
  // dialog's whole font. Called at start-up and after each font dialog.
  void ChangeFont();

  // Runs the receive (transmit) font dialog; on OK stores the chosen name and
  // size in RXFontName/RXFontSize (TXFontName/TXFontSize) and applies them.
  void ChooseRXfont1Click();
  void OpenTXfont1Click();

 private:
  TerminalSettings& settings;
  TextBox& rxBox;
  TextBox& txBox;
  FontDialog& rxDialog;
  FontDialog& txDialog;
};
