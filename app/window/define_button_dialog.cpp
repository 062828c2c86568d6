/*
 * Lets the operator edit a label and a text, and hands both back as 8-bit strings. Execute loads
 * the edits, runs the dialog modally and reads the edits again only if it was accepted. In
 * between, the text lives in the widgets as Unicode with bare line feeds, and two helpers convert
 * it on the way in and out.
 */
#include "app/window/define_button_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>

namespace {

// CR LF has to be folded before the lone CR; the other way round, each CR LF would become two line
// breaks.
QString FromText(const std::string& text) {
  QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  return s;
}

// Expects bare line feeds, as FromText and the edits supply them; a CR LF already present would
// gain a second CR. Characters outside Latin-1 do not survive.
std::string ToText(QString s) {
  s.replace("\n", "\r\n");
  const QByteArray bytes = s.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

TFormDefineButton::TFormDefineButton(QWidget* parent) : QDialog(parent) {
  setObjectName("FormDefineButton");
  setWindowTitle("Define button");
  setFixedSize(kClientWidth, kClientHeight);

  auto* labelCaption = new QLabel("Button's label", this);
  labelCaption->setGeometry(12, 10, 120, 16);
  EditButtonLabel = new QLineEdit(this);
  EditButtonLabel->setObjectName("EditButtonLabel");
  EditButtonLabel->setGeometry(12, 28, 73, 22);
  EditButtonLabel->installEventFilter(this);

  auto* textCaption = new QLabel("Text to send", this);
  textCaption->setGeometry(12, 60, 120, 16);
  EditButtonText = new QPlainTextEdit(this);
  EditButtonText->setObjectName("EditButtonText");
  EditButtonText->setGeometry(11, 78, 343, 88);
  EditButtonText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the buttons instead of being typed into the text.
  EditButtonText->setTabChangesFocus(true);

  ButtonOK = new QPushButton("OK", this);
  ButtonOK->setObjectName("ButtonOK");
  ButtonOK->setGeometry(188, 184, 75, 25);
  ButtonCancel = new QPushButton("Cancel", this);
  ButtonCancel->setObjectName("ButtonCancel");
  ButtonCancel->setGeometry(276, 184, 75, 25);
  // Enter in the text edit starts a new line; only a focused button confirms.
  ButtonOK->setAutoDefault(true);
  ButtonCancel->setAutoDefault(true);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormDefineButton::Load(const std::string& caption, const std::string& label, const std::string& text) {
  setWindowTitle(QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())));
  EditButtonLabel->setText(FromText(label));
  EditButtonText->setPlainText(FromText(text));
}

std::string TFormDefineButton::Label() const { return ToText(EditButtonLabel->text()); }
std::string TFormDefineButton::Text() const { return ToText(EditButtonText->toPlainText()); }

bool TFormDefineButton::Execute(const std::string& caption, std::string& label, std::string& text) {
  Load(caption, label, text);
  // On cancel the caller's label and text stay untouched, because they are assigned only below
  // this test.
  if (exec() != QDialog::Accepted) return false;
  label = Label();
  text = Text();
  return true;
}

void TFormDefineButton::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow: the caret at the end of the text to send, which takes the focus.
  QTextCursor cursor = EditButtonText->textCursor();
  // textCursor() returned a copy, so the move shows only once the cursor is set back.
  cursor.movePosition(QTextCursor::End);
  EditButtonText->setTextCursor(cursor);
  EditButtonText->setFocus(Qt::OtherFocusReason);
}

bool TFormDefineButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditButtonLabel && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Return and the keypad's Enter are separate key codes. Left to the dialog, either one could
    // press a button straight from the label edit.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter moves on to OK and is swallowed; a second Enter confirms.
      ButtonOK->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
