/*
 * Answers the station core's requests with one modal Qt dialog or one application or desktop call
 * each. Station text crosses through FromStation and ToStation at one byte per character, whereas
 * file paths and page names cross as UTF-8, so the two kinds of conversion must not be mixed.
 */
#include "app/window/qt_front_end.h"

#include "app/window/text_boxes.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

QString FromStation(const std::string& text) {
  // The length is passed explicitly, so a zero byte inside the text does not end it.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStation(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  // Works on UTF-16 units: é (233) stays one byte, € (8364) becomes one question mark, and a
  // character stored as a surrogate pair becomes two.
  for (QChar c : text) out.push_back(c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?');
  return out;
}

void QtMessageBox::Show(const std::string& caption, const std::string& text, MessageIcon icon) {
  QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::None: qtIcon = QMessageBox::NoIcon; break;
    case MessageIcon::Information: qtIcon = QMessageBox::Information; break;
    case MessageIcon::Warning: qtIcon = QMessageBox::Warning; break;
    case MessageIcon::Error: qtIcon = QMessageBox::Critical; break;
    case MessageIcon::Question: qtIcon = QMessageBox::Question; break;
  }
  QMessageBox box(qtIcon, caption.empty() ? QString("Tessaro") : FromStation(caption), FromStation(text),
                  QMessageBox::Ok, parent_);
  box.exec();
}

bool QtQuestionBox::Confirm(const std::string& caption, const std::string& question) {
  // Anything but the Yes button, Escape included, gives false.
  return QMessageBox::question(parent_, caption.empty() ? QString("Tessaro") : FromStation(caption),
                               FromStation(question), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtFontDialog::Execute() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, ToQFont(font_), parent_, title_);
  // font_ changes only on OK, so after a cancel Font() still gives the font set before.
  if (ok) FromQFont(chosen, font_);
  return ok;
}

std::string QtClipboard::Text() const { return ToStation(QApplication::clipboard()->text()); }

void QtClipboard::SetText(const std::string& text) { QApplication::clipboard()->setText(FromStation(text)); }

std::string QtInputBox::Ask(const std::string& caption, const std::string& prompt, const std::string& defaultText) {
  bool ok = false;
  const QString answer = QInputDialog::getText(parent_, FromStation(caption), FromStation(prompt), QLineEdit::Normal,
                                               FromStation(defaultText), &ok);
  // OK on an emptied field gives an empty string, not the default.
  return ok ? ToStation(answer) : defaultText;
}

bool QtOpenFileDialog::Choose(const std::string& startFolder, const std::string& proposedName, std::string& chosen) {
  QString start = QString::fromStdString(startFolder);
  // A name appended to the folder is preselected: "/home/op" and "log.txt" start the dialog at
  // "/home/op/log.txt".
  if (!proposedName.empty()) start += "/" + QString::fromStdString(proposedName);
  const QString file = QFileDialog::getOpenFileName(parent_, "Send File", start);
  // Cancel leaves the caller's string untouched.
  if (file.isEmpty()) return false;
  chosen = file.toStdString();
  return true;
}

void QtPageViewer::Open(const std::string& page) {
  const QString text = QString::fromStdString(page);
  // This guess serves web addresses; a text starting with a slash gets its own URL below.
  QUrl url = QUrl::fromUserInput(text);
  if (text.startsWith('/')) {
    // A local page, possibly with a section ("help.html#mt63").
    const qsizetype hash = text.indexOf('#');
    // fromLocalFile would take the # as part of the file name, so the text is cut there first:
    // "/doc/help.html#mt63" gives the file "/doc/help.html" and the fragment "mt63".
    url = QUrl::fromLocalFile(hash < 0 ? text : text.left(hash));
    if (hash >= 0) url.setFragment(text.mid(hash + 1));
  }
  QDesktopServices::openUrl(url);
}

void QtBeeper::Beep() { QApplication::beep(); }
