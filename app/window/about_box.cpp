/*
 * Lays out a fixed-size box by hand: a sunken panel holds the picture and texts, and an OK button
 * below it accepts the dialog. Everything is created once in the constructor and owned through Qt
 * parents.
 */
#include "app/window/about_box.h"

#include <QApplication>
#include <QFrame>
#include <QIcon>

#ifndef TESSARO_VERSION
// The build may define this and the date below as string literals; without them the line reads
// "Version unknown of unknown".
#define TESSARO_VERSION "unknown"
#endif
#ifndef TESSARO_BUILD_DATE
#define TESSARO_BUILD_DATE "unknown"
#endif

QString TFormAbout::VersionLine() {
  return QStringLiteral("Version %1 of %2").arg(TESSARO_VERSION, TESSARO_BUILD_DATE);
}

TFormAbout::TFormAbout(const QString& picturePath, QWidget* parent) : QDialog(parent) {
  setObjectName("FormAbout");
  setWindowTitle("About Tessaro");
  setFixedSize(kClientWidth, kClientHeight);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setGeometry(8, 8, kClientWidth - 16, 180);

  constexpr int kPicture = 96;
  ProgramIcon = new QLabel(panel);
  ProgramIcon->setObjectName("ProgramIcon");
  ProgramIcon->setGeometry(12, 12, kPicture, kPicture);
  QIcon picture(picturePath);
  // An icon made from an unreadable file can be non-null and still yield no picture, so the
  // fallback below tests the pixmap.
  QPixmap pixmap = picture.isNull() ? QPixmap() : picture.pixmap(kPicture, kPicture);
  if (pixmap.isNull()) pixmap = QApplication::windowIcon().pixmap(kPicture, kPicture);
  ProgramIcon->setPixmap(pixmap);

  ProductName = new QLabel("Tessaro", panel);
  ProductName->setObjectName("ProductName");
  QFont bold = ProductName->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 6);
  ProductName->setFont(bold);
  ProductName->setGeometry(124, 16, 180, 32);

  Version = new QLabel(VersionLine(), panel);
  Version->setObjectName("Version");
  Version->setGeometry(124, 54, 180, 20);

  auto* about = new QLabel("MT63 keyboard-to-keyboard terminal for amateur radio", panel);
  about->setWordWrap(true);
  about->setGeometry(124, 80, 176, 48);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  // Centred by integer division: (328 - 75) / 2 = 126.
  OKButton->setGeometry((kClientWidth - 75) / 2, 200, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}
