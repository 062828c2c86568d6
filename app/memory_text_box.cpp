/*
 * Keeps text and caret in memory, holding the caret within the text on each edit, and answers a
 * font dialog once per queued font.
 */
#include "app/memory_text_box.h"

#include <algorithm>

void MemoryTextBox::Append(std::string_view text) {
  text_.append(text);
  caret_ = text_.size();
}

void MemoryTextBox::RemoveLast(std::size_t count) {
  // Clamped first, since the unsigned subtraction below would otherwise wrap and erase would
  // throw.
  count = std::min(count, text_.size());
  text_.erase(text_.size() - count);
  caret_ = std::min(caret_, text_.size());
}

void MemoryTextBox::Clear() {
  text_.clear();
  caret_ = 0;
}

void MemoryTextBox::SetCaret(std::size_t position, std::size_t) { caret_ = std::min(position, text_.size()); }

bool FixedFontDialog::Execute() {
  if (!hasNext_) return false;
  hasNext_ = false;
  font_ = next_;
  return true;
}
