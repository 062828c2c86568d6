/*
 * Presents Qt's paragraph-based text documents as byte strings with CR LF between lines, so
 * callers' indexes and lengths count two bytes where the document holds one break. The receive box
 * collects appended text in pending and moves it to the document in Flush; its length, reads and
 * removals cover both parts as one text. The transmit box reports typed keys and changes through
 * callbacks and puts pasted text at the end.
 */
#include "app/window/text_boxes.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace {

// Each UTF-16 unit gives exactly one byte, which keeps the index arithmetic below valid. Units up
// to 255 keep their value; a surrogate pair becomes two question marks.
char ToByte(QChar c) {
  const char16_t u = c.unicode();
  return u < 256 ? static_cast<char>(u) : '?';
}

// The interface's text to the document's: CR LF (or a lone CR or LF) is one
// paragraph break.
QString ToDocument(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.append(QChar('\n'));
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      // Going through unsigned char prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
      out.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(c))));
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- PlainTextBox

PlainTextBox::PlainTextBox(QWidget* parent) : QPlainTextEdit(parent) {
  setUndoRedoEnabled(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Qt sends ShortcutOverride before it matches shortcuts, and accepting it would make the key
// ordinary input for the editor. Leaving it ignored lets the window's shortcut win over the
// editor's own binding.
bool PlainTextBox::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(e);
    if (windowShortcuts.contains(QKeySequence(key->keyCombination()))) {
      e->ignore();
      return true;
    }
  }
  return QPlainTextEdit::event(e);
}

std::size_t PlainTextBox::DocumentLength() const {
  const QTextDocument* d = document();
  // characterCount includes a separator for every block, the last one too, hence the first -1;
  // blockCount - 1 adds the second byte of each break. For "ab" and "c": 5 - 1 + 2 - 1 = 5, the
  // length of "ab\r\nc".
  return static_cast<std::size_t>(d->characterCount() - 1 + d->blockCount() - 1);
}

// The index must be below DocumentLength(), because the subtraction is unsigned. In "ab\r\nc",
// index 2 gives fromEnd 2; passing "c" leaves 1, which is the CR.
char PlainTextBox::DocumentCharAt(std::size_t index) const {
  // Walks back from the end: the terminal asks about the last characters.
  std::size_t fromEnd = DocumentLength() - 1 - index;
  for (QTextBlock b = document()->lastBlock(); b.isValid(); b = b.previous()) {
    const QString text = b.text();
    const auto n = static_cast<std::size_t>(text.size());
    if (fromEnd < n) return ToByte(text[static_cast<qsizetype>(n - 1 - fromEnd)]);
    fromEnd -= n;
    if (fromEnd == 0) return '\n';
    if (fromEnd == 1) return '\r';
    fromEnd -= 2;
  }
  return 0;
}

// Converts a byte index to a cursor position, where a break counts once. In "ab\r\nc", index 2
// gives position 2, and both 3 and 4 give position 3. An index past the end lands at the end of
// the last line.
int PlainTextBox::DocumentPosition(std::size_t index) const {
  for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
    const auto n = static_cast<std::size_t>(b.length() - 1);
    if (index <= n || !b.next().isValid()) return b.position() + static_cast<int>(std::min(index, n));
    index -= n;
    if (index < 2) return b.next().position();  // inside the line break: after it
    index -= 2;
  }
  return 0;
}

std::string PlainTextBox::Text() const {
  std::string out;
  out.reserve(DocumentLength());
  for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
    if (b != document()->firstBlock()) out += "\r\n";
    for (QChar c : b.text()) out.push_back(ToByte(c));
  }
  return out;
}

std::size_t PlainTextBox::Length() const { return DocumentLength(); }

char PlainTextBox::CharAt(std::size_t index) const { return DocumentCharAt(index); }

void PlainTextBox::InsertAtEnd(std::string_view text) {
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.insertText(ToDocument(text));
}

// Extends one selection leftwards block by block and deletes it in a single edit. Asking for 3
// bytes of "ab\r\nc" leaves "ab"; asking for more than there is empties the document.
void PlainTextBox::RemoveFromDocumentEnd(std::size_t count) {
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  for (QTextBlock b = document()->lastBlock(); count > 0 && b.isValid(); b = b.previous()) {
    const auto n = static_cast<std::size_t>(b.length() - 1);
    const std::size_t here = std::min(count, n);
    c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, static_cast<int>(here));
    count -= here;
    if (count == 0 || !b.previous().isValid()) break;
    // A line break goes as a whole, also when only its LF was asked for.
    c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
    // The inner minimum stops the unsigned count from wrapping when only one byte was left to
    // remove.
    count -= std::min<std::size_t>(count, 2);
  }
  c.removeSelectedText();
}

void PlainTextBox::Append(std::string_view text) {
  InsertAtEnd(text);
  moveCursor(QTextCursor::End);
  ensureCursorVisible();
}

void PlainTextBox::RemoveLast(std::size_t count) { RemoveFromDocumentEnd(count); }

void PlainTextBox::Clear() { clear(); }

std::size_t PlainTextBox::CaretPosition() const {
  const QTextCursor c = textCursor();
  const int start = c.selectionStart();
  // Each earlier break took one document position but two bytes, so the block number makes up the
  // difference: the start of "c" in "ab\r\nc" is 3 + 1 = 4.
  return static_cast<std::size_t>(start + document()->findBlock(start).blockNumber());
}

void PlainTextBox::SetCaret(std::size_t position, std::size_t selectionLength) {
  const std::size_t length = Length();
  position = std::min(position, length);
  QTextCursor c(document());
  c.setPosition(DocumentPosition(position));
  // The anchor stays at the start and the caret goes to the end of the selection, while
  // CaretPosition reports the start.
  c.setPosition(DocumentPosition(std::min(length, position + selectionLength)), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

QFont ToQFont(const FontSpec& spec) {
  QFont f(QString::fromStdString(spec.name));
  f.setPointSize(spec.size > 0 ? spec.size : 10);
  f.setBold(spec.bold);
  f.setItalic(spec.italic);
  f.setUnderline(spec.underline);
  f.setStrikeOut(spec.strikeOut);
  return f;
}

void FromQFont(const QFont& font, FontSpec& spec) {
  spec.name = font.family().toStdString();
  // Qt reports -1 for a font sized in pixels; the size already in spec then stays.
  if (font.pointSize() > 0) spec.size = font.pointSize();
  spec.bold = font.bold();
  spec.italic = font.italic();
  spec.underline = font.underline();
  spec.strikeOut = font.strikeOut();
}

void PlainTextBox::SetFont(const FontSpec& spec) {
  fontSpec = spec;
  setFont(ToQFont(spec));
  QPalette p = palette();
  // Colour 0 stands for the palette's default text colour, not for black. Other values carry red
  // in the high byte: 0xFF8000 gives 255, 128, 0.
  p.setColor(QPalette::Text, spec.color == 0 ? QPalette().color(QPalette::Text)
                                             : QColor((spec.color >> 16) & 0xFF, (spec.color >> 8) & 0xFF,
                                                      spec.color & 0xFF));
  setPalette(p);
}

// ------------------------------------------------------------------ ReceiveBox

ReceiveBox::ReceiveBox(QWidget* parent) : PlainTextBox(parent) {
  setObjectName("RichEdit1");
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setMinimumHeight(28);
}

std::string ReceiveBox::Text() const { return PlainTextBox::Text() + pending; }

std::size_t ReceiveBox::Length() const { return DocumentLength() + pending.size(); }

char ReceiveBox::CharAt(std::size_t index) const {
  const std::size_t shown = DocumentLength();
  return index < shown ? DocumentCharAt(index) : pending[index - shown];
}

void ReceiveBox::Append(std::string_view text) {
  pending.append(text);
  // Appends made before the event loop runs share one queued Flush. With queueFlush off nothing is
  // scheduled, and the text waits for a direct call.
  if (flushQueued || !queueFlush) return;
  flushQueued = true;
  QMetaObject::invokeMethod(this, &ReceiveBox::Flush, Qt::QueuedConnection);
}

void ReceiveBox::RemoveLast(std::size_t count) {
  // The newest text is in pending, so it goes first: removing 5 with 3 pending takes 3 there and 2
  // from the document.
  const std::size_t fromPending = std::min(count, pending.size());
  pending.erase(pending.size() - fromPending);
  if (count > fromPending) RemoveFromDocumentEnd(count - fromPending);
}

void ReceiveBox::Clear() {
  pending.clear();
  PlainTextBox::Clear();
}

void ReceiveBox::Flush() {
  flushQueued = false;
  if (pending.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  // Must be read before the insert, which can raise the maximum and make a box at the bottom look
  // scrolled up.
  const bool following = bar->value() >= bar->maximum();
  const int before = bar->value();
  // A selection reaching the end does not grow with the new text.
  const QTextCursor operatorCursor = textCursor();
  const bool selected = operatorCursor.hasSelection();
  const int anchor = operatorCursor.anchor(), position = operatorCursor.position();
  InsertAtEnd(pending);
  // The insert touches only the end, so the saved positions still mark the same text.
  if (selected) {
    QTextCursor kept(document());
    kept.setPosition(anchor);
    kept.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(kept);
  }
  pending.clear();
  ++edits;
  // Lines dropped at the top, in the scroll bar's units (wrapped lines).
  int droppedLines = 0;
  const int excess = document()->blockCount() - kMaxLines;
  if (excess > 0) {
    QTextBlock b = document()->firstBlock();
    // Counted before the removal, while the blocks still have their layout; b ends on the first
    // line to keep.
    for (int i = 0; i < excess && b.isValid(); ++i, b = b.next()) droppedLines += std::max(1, b.lineCount());
    QTextCursor c(document());
    c.setPosition(b.position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  // Moving up by the dropped lines keeps the same text in view: value 50 with 3 lines dropped
  // becomes 47.
  bar->setValue(following ? bar->maximum() : std::max(0, before - droppedLines));
}

QString ReceiveBox::SelectionOrAll() {
  // Brings pending text into the document, so that a copy of everything includes it.
  Flush();
  const QTextCursor c = textCursor();
  if (!c.hasSelection()) return toPlainText();
  return c.selectedText().replace(QChar::ParagraphSeparator, QChar('\n'));
}

// ----------------------------------------------------------------- TransmitBox

TransmitBox::TransmitBox(QWidget* parent) : PlainTextBox(parent) {
  setObjectName("EditHell");
  setMinimumHeight(28);
  // textChanged also fires for edits made by the program, so onChange is not limited to typing.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (onChange) onChange();
  });
}

void TransmitBox::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  // Runs before the character enters the document; onChange follows from the base class call. Keys
  // without text, such as the arrows, are not reported.
  if (!text.isEmpty() && onKeyPress) onKeyPress(ToByte(text[0]));
  QPlainTextEdit::keyPressEvent(event);
}

// Pasted or dropped text joins at the end, as typed text does.
void TransmitBox::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText()) return;
  // This also drops a selection, so the pasted text adds to the box instead of replacing what was
  // selected.
  moveCursor(QTextCursor::End);
  insertPlainText(source->text());
}
