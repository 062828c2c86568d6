// Text boxes and font dialogs with no window behind them: the console
// station's, and the tests'.
#pragma once

#include <string>
#include <string_view>

#include "terminal/text_box.h"

// A text box kept in memory.
class MemoryTextBox : public TextBox {
 public:
  std::string Text() const override { return text_; }
  std::size_t Length() const override { return text_.size(); }
  char CharAt(std::size_t index) const override { return text_[index]; }
  void Append(std::string_view text) override;
  void RemoveLast(std::size_t count) override;
  void Clear() override;
  std::size_t CaretPosition() const override { return caret_; }
  void SetCaret(std::size_t position, std::size_t selectionLength) override;
  void SetFont(const FontSpec& font) override { font_ = font; }
  void SetFocus() override { ++focusCount_; }

  const std::string& Contents() const { return text_; }
  const FontSpec& Font() const { return font_; }
  int FocusCount() const { return focusCount_; }

 private:
  std::string text_;
  std::size_t caret_ = 0;
  FontSpec font_;
  int focusCount_ = 0;
};

// A font dialog with nobody to ask: keeps the font it is given, and Execute
// answers as told (cancel unless a choice is set).
class FixedFontDialog : public FontDialog {
 public:
  FontSpec Font() const override { return font_; }
  void SetFont(const FontSpec& font) override { font_ = font; }
  bool Execute() override;

  // The operator's next answer: accept this font; cleared by Execute.
  void ChooseNext(const FontSpec& font) {
    next_ = font;
    hasNext_ = true;
  }

 private:
  FontSpec font_;
  FontSpec next_;
  bool hasNext_ = false;
};
