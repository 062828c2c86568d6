// The station core's outside world in Qt: message boxes, font dialogs, the
// clipboard, the input box, the open-file dialog, the page viewer and the
// beep, each over the station window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/front_end.h"
#include "terminal/text_box.h"

// Modal boxes over parent. Sound-device failures come with an empty caption
// and the warning icon; an empty caption shows as the program's name.
class QtMessageBox : public MessageBox {
 public:
  explicit QtMessageBox(QWidget* parent) : parent_(parent) {}
  void Show(const std::string& caption, const std::string& text, MessageIcon icon) override;

 private:
  QPointer<QWidget> parent_;
};

// A QFontDialog holding the font last applied to its box.
class QtFontDialog : public FontDialog {
 public:
  QtFontDialog(QWidget* parent, QString title) : parent_(parent), title_(std::move(title)) {}
  FontSpec Font() const override { return font_; }
  void SetFont(const FontSpec& font) override { font_ = font; }
  bool Execute() override;

 private:
  QPointer<QWidget> parent_;
  QString title_;
  FontSpec font_;
};

// Yes / No over parent.
class QtQuestionBox : public QuestionBox {
 public:
  explicit QtQuestionBox(QWidget* parent) : parent_(parent) {}
  bool Confirm(const std::string& caption, const std::string& question) override;

 private:
  QPointer<QWidget> parent_;
};

class QtClipboard : public Clipboard {
 public:
  std::string Text() const override;
  void SetText(const std::string& text) override;
};

class QtInputBox : public InputBox {
 public:
  explicit QtInputBox(QWidget* parent) : parent_(parent) {}
  std::string Ask(const std::string& caption, const std::string& prompt, const std::string& defaultText) override;

 private:
  QPointer<QWidget> parent_;
};

class QtOpenFileDialog : public OpenFileDialog {
 public:
  explicit QtOpenFileDialog(QWidget* parent) : parent_(parent) {}
  bool Choose(const std::string& startFolder, const std::string& proposedName, std::string& chosen) override;

 private:
  QPointer<QWidget> parent_;
};

// Pages open in the desktop's default viewer; a failure is not reported.
class QtPageViewer : public PageViewer {
 public:
  void Open(const std::string& page) override;
};

class QtBeeper : public Beeper {
 public:
  void Beep() override;
};

// 8-bit station text to and from Qt's strings (Latin-1; other characters become "?").
QString FromStation(const std::string& text);
std::string ToStation(const QString& text);
