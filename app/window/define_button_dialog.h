// TFormDefineButton: the dialog a right click on a send button opens, with
// the button's label and the text it sends.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "terminal/send_buttons.h"

class TFormDefineButton : public QDialog, public DefineButtonDialog {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 365;
  static constexpr int kClientHeight = 224;

  explicit TFormDefineButton(QWidget* parent = nullptr);

  // Fills the dialog, shows it modally, and hands back the edited texts
  // unless the operator cancelled. Texts are 8-bit; a line break is CR LF.
  bool Execute(const std::string& caption, std::string& label, std::string& text) override;

  // Loads the two edits (CR LF line breaks in text) and the caption.
  void Load(const std::string& caption, const std::string& label, const std::string& text);
  std::string Label() const;
  std::string Text() const;  // line breaks as CR LF

  QLineEdit* EditButtonLabel;
  QPlainTextEdit* EditButtonText;
  QPushButton* ButtonOK;
  QPushButton* ButtonCancel;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
