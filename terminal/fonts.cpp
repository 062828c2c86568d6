/*
 * Keeps the font settings, the two font dialogs and the two text boxes in step. Both menu handlers
 * store the accepted choice in the settings and let ChangeFont apply it.
 */
#include "terminal/fonts.h"

TerminalFonts::TerminalFonts(TerminalSettings& settings, TextBox& rxBox, TextBox& txBox,
                             FontDialog& rxDialog, FontDialog& txDialog)
    : settings(settings), rxBox(rxBox), txBox(txBox), rxDialog(rxDialog), txDialog(txDialog) {}

void TerminalFonts::ChangeFont() {
  // Starting from the dialog's current font keeps whatever else it holds besides name and size.
  FontSpec rx = rxDialog.Font();
  rx.name = settings.rxFontName;
  rx.size = settings.rxFontSize;
  rxDialog.SetFont(rx);
  FontSpec tx = txDialog.Font();
  tx.name = settings.txFontName;
  tx.size = settings.txFontSize;
  txDialog.SetFont(tx);
  txBox.SetFont(txDialog.Font());
  rxBox.SetFont(rxDialog.Font());
}

void TerminalFonts::ChooseRXfont1Click() {
  if (!rxDialog.Execute()) return;
  const FontSpec chosen = rxDialog.Font();
  settings.rxFontName = chosen.name;
  settings.rxFontSize = chosen.size;
  // The settings must be written first, because ChangeFont overwrites the dialog's name and size
  // from them.
  ChangeFont();
}

void TerminalFonts::OpenTXfont1Click() {
  if (!txDialog.Execute()) return;
  const FontSpec chosen = txDialog.Font();
  settings.txFontName = chosen.name;
  settings.txFontSize = chosen.size;
  ChangeFont();
}
