// The two text boxes of the main window as the terminal sees them.
//
// The receive box (RichEdit1) and the transmit box (EditHell) are implemented
// by the window's widgets, by the console front end and, in tests, by recording
// fakes. Text is 8-bit characters; a line break is the pair CR LF ("\r\n"),
// and every position and length below counts characters of that text, a line
// break counting two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A font as a font dialog holds it. Only name and size are stored in the
// settings; style and colour picked in a dialog last until the program ends.
struct FontSpec {
  std::string name = "Arial";
  int size = 10;              // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::uint32_t color = 0;    // 0xRRGGBB; 0 is the window text colour (black)

  bool operator==(const FontSpec&) const = default;
};

class TextBox {
 public:
  virtual ~TextBox() = default;

  // The whole text.
  virtual std::string Text() const = 0;
  // Number of characters in the text.
  virtual std::size_t Length() const = 0;
  // The character at index (0-based, below Length()).
  virtual char CharAt(std::size_t index) const = 0;

  // Puts the caret at the end, inserts text there and scrolls to show it.
  virtual void Append(std::string_view text) = 0;
  // Removes the last count characters (all of them when count >= Length()).
  virtual void RemoveLast(std::size_t count) = 0;
  // Empties the box.
  virtual void Clear() = 0;

  // Caret position: start of the selection, 0 to Length().
  virtual std::size_t CaretPosition() const = 0;
  // Places the caret at position and selects selectionLength characters from
  // there (as far as the text reaches).
  virtual void SetCaret(std::size_t position, std::size_t selectionLength) = 0;

  virtual void SetFont(const FontSpec& font) = 0;
  // Gives the box the keyboard focus.
  virtual void SetFocus() = 0;
};

// A font dialog: holds the font last applied and lets the operator choose one.
class FontDialog {
 public:
  virtual ~FontDialog() = default;
  virtual FontSpec Font() const = 0;
  virtual void SetFont(const FontSpec& font) = 0;
  // Shows the dialog modally. True when the operator accepted a font, which
  // Font() then returns; false when the operator cancelled.
  virtual bool Execute() = 0;
};
