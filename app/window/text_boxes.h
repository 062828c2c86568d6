// The receive box (RichEdit1) and the transmit box (EditHell): plain-text
// widgets that the terminal drives through its text-box interface.
//
// The interface counts a line break as the two characters CR LF; on screen a
// line break is a paragraph break. Text is 8-bit (Latin-1) and always plain:
// received bytes never become markup or links.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QPlainTextEdit>
#include <functional>
#include <string>

#include "terminal/text_box.h"

// A font dialog's font as Qt's, and back (the colour stays out of it).
QFont ToQFont(const FontSpec& spec);
void FromQFont(const QFont& font, FontSpec& spec);

class PlainTextBox : public QPlainTextEdit, public TextBox {
  Q_OBJECT
 public:
  explicit PlainTextBox(QWidget* parent = nullptr);

  std::string Text() const override;
  std::size_t Length() const override;
  char CharAt(std::size_t index) const override;
  void Append(std::string_view text) override;
  void RemoveLast(std::size_t count) override;
  void Clear() override;
  std::size_t CaretPosition() const override;
  void SetCaret(std::size_t position, std::size_t selectionLength) override;
  void SetFont(const FontSpec& font) override;
  void SetFocus() override { setFocus(Qt::OtherFocusReason); }

  // Key combinations that belong to the window's menus: the box leaves them
  // to the menu even where it has a meaning of its own (Ctrl+C, Ctrl+X).
  void SetWindowShortcuts(QList<QKeySequence> keys) { windowShortcuts = std::move(keys); }
  // The font last given by SetFont.
  const FontSpec& Font() const { return fontSpec; }

 protected:
  bool event(QEvent* event) override;
  // Characters on screen in the interface's count (a line break is two).
  std::size_t DocumentLength() const;
  // The character at index of the on-screen text, index below DocumentLength().
  char DocumentCharAt(std::size_t index) const;
  // Appends to the document at its end without moving the operator's caret
  // or selection.
  void InsertAtEnd(std::string_view text);
  // Removes count characters (a line break counting two) from the end of the document.
  void RemoveFromDocumentEnd(std::size_t count);
  // Document position of an interface index, and back.
  int DocumentPosition(std::size_t index) const;

 private:
  QList<QKeySequence> windowShortcuts;
  FontSpec fontSpec;
};

// The receive box: read-only; text is appended in one edit per event, the view
// follows the end unless the operator has scrolled back, and only the last
// kMaxLines lines are kept on screen (the receive log keeps everything).
class ReceiveBox : public PlainTextBox {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 10000;

  explicit ReceiveBox(QWidget* parent = nullptr);

  std::string Text() const override;
  std::size_t Length() const override;
  char CharAt(std::size_t index) const override;
  // Collects the text; it reaches the screen at Flush, which is queued to run
  // once control returns to the event loop (or left to the owner, see
  // SetFlushQueued).
  void Append(std::string_view text) override;
  void RemoveLast(std::size_t count) override;
  void Clear() override;

  // Puts the collected text on screen now.
  void Flush();
  // Whether appended text queues its own Flush (the default) or waits for the
  // owner's.
  void SetFlushQueued(bool on) { queueFlush = on; }
  // The selected text, or all of it when nothing is selected.
  QString SelectionOrAll();
  // How many times text reached the screen (one edit per flush).
  int Edits() const { return edits; }
  // The line at the top of the view.
  using QPlainTextEdit::firstVisibleBlock;

 private:
  void Trim();

  std::string pending;
  bool flushQueued = false;
  bool queueFlush = true;
  int edits = 0;
};

// The transmit box: every character key is first handed to onKeyPress
// (EditHellKeyPress: a backspace is transmitted, the caret goes to the end),
// then the box acts on the key; every change of its text calls onChange
// (EditHellChange).
class TransmitBox : public PlainTextBox {
  Q_OBJECT
 public:
  explicit TransmitBox(QWidget* parent = nullptr);

  std::function<void(char)> onKeyPress;
  std::function<void()> onChange;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
};
