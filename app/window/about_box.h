// TFormAbout: the About box, with the program's name, its version and build
// date, and its picture.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 328;
  static constexpr int kClientHeight = 237;

  // picturePath: the program's picture (an SVG or PNG file); when it cannot
  // be read, the application's window icon stands in.
  explicit TFormAbout(const QString& picturePath, QWidget* parent = nullptr);

  // "Version 0.1.0 of 2026-12-22": the version and date of this build.
  static QString VersionLine();

  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QPushButton* OKButton;
};
