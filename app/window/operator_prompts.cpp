/*
 * Runs each prompt as a modal box that blocks the caller until it closes, converting 8-bit strings
 * to Qt text on the way in and back on the way out. The two callsign prompts share one routine and
 * differ only in object name and wording.
 */
#include "app/window/operator_prompts.h"

#include <QInputDialog>
#include <QMessageBox>

namespace {

QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::string S(const QString& q) {
  const QByteArray b = q.toLatin1();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string Ask(QWidget* parent, const char* objectName, const char* caption, const char* prompt,
                const std::string& fallback) {
  QInputDialog box(parent);
  box.setObjectName(objectName);
  box.setWindowTitle(caption);
  box.setLabelText(prompt);
  box.setTextValue(Q(fallback));
  box.setInputMode(QInputDialog::TextInput);
  // Cancel looks to the caller exactly like OK on unchanged text.
  if (box.exec() != QDialog::Accepted) return fallback;
  return S(box.textValue());
}

}  // namespace

std::string AskOtherCall(QWidget* parent, const std::string& otherCall) {
  return Ask(parent, kOtherCallBoxName, "Other callsign", "Type other operator's callsign", otherCall);
}

std::string AskWhoIs(QWidget* parent, const std::string& otherCall) {
  return Ask(parent, kWhoIsBoxName, "Who is", "Type the callsign to find", otherCall);
}

// Information is the starting icon, so an outcome not tested for here also shows as a plain
// result.
void ShowWhoIsResult(QWidget* parent, const WhoIsResult& result) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (result.outcome == WhoIsOutcome::NotFound) icon = QMessageBox::Warning;
  if (result.outcome == WhoIsOutcome::FileError) icon = QMessageBox::Critical;
  QString text = Q(result.text);
  // Only CR LF pairs are folded; a lone line feed passes through.
  text.replace("\r\n", "\n");
  QMessageBox box(icon, Q(result.caption), text, QMessageBox::Ok, parent);
  box.setObjectName(kWhoIsResultBoxName);
  box.exec();
}
