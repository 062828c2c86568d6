// The operating aids in the station window, offscreen, over the real station
// core on the loopback link: the send buttons (right click defines, left
// click sends, the panel's width hides and shows), Preferences and About
// from the menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <fstream>
#include <memory>

#include "app/window/about_box.h"
#include "app/window/define_button_dialog.h"
#include "app/window/setup_dialog.h"
#include "app/window/station_window.h"
#include "modal.h"
#include "qt_app.h"
#include "tests/app/front_end_fakes.h"
#include "tests/engine/harness.h"

namespace {

struct AidsStation {
  explicit AidsStation(const std::string& ini, bool ownLauncher = false) : devices(link.A()) {
    std::ofstream(dir.path + "/quorva.ini", std::ios::binary) << ini;
    StationWindowParts parts;
    parts.hardware = StationHardware{&devices, &ptt, nullptr, nullptr, &clock};
    parts.messages = &messages;
    parts.pages = &pages;
    if (!ownLauncher) parts.launcher = &launcher;
    parts.frameMs = 0;
    window = std::make_unique<StationWindow>(StationRunOptions{dir.path}, parts);
    window->Show();
  }
  ~AidsStation() { window.reset(); }
  TFormMain& form() { return window->form; }
  StationCore& core() { return window->Core(); }
  void RightClick(QWidget* w) {
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w, &e);
  }

  LoopbackLink link;
  SoundDevices devices;
  ScratchDir dir;
  RecordingPtt ptt;
  TestClock clock;
  RecordingMessageBox messages;
  RecordingPages pages;
  RecordingLauncher launcher;
  std::unique_ptr<StationWindow> window;
};

const char* kIni =
    "CallSign=AB1CD\r\nWindowMaximized=off\r\nWindowWidth=900\r\nWindowHeight=520\r\n"
    "Button7Label=QRZ?\r\nButton7Text=QRZ? DE $QRZ K \r\nButton1Label=CQ\r\n";

TEST(SendButtonsInTheWindow, RightClickDefinesLeftClickSends) {
  AidsStation s(kIni);
  QPushButton* seven = s.form().ButtonSend[7];
  EXPECT_EQ(seven->text(), "QRZ?");
  EXPECT_EQ(seven->toolTip(), "Click right button to personalize");

  // Right click: the dialog with button 7's caption and texts; Cancel changes nothing.
  std::string caption, label, text;
  WhenModal([&](QWidget* w) {
    auto* d = static_cast<TFormDefineButton*>(w);
    caption = d->windowTitle().toStdString();
    label = d->EditButtonLabel->text().toStdString();
    text = d->EditButtonText->toPlainText().toStdString();
    d->EditButtonLabel->setText("changed");
    QTest::mouseClick(d->ButtonCancel, Qt::LeftButton);
  });
  s.RightClick(seven);
  EXPECT_EQ(caption, "Define button n.7");
  EXPECT_EQ(label, "QRZ?");
  EXPECT_EQ(text, "QRZ? DE $QRZ K ");
  EXPECT_EQ(seven->text(), "QRZ?");
  EXPECT_EQ(s.core().Settings().ButtonLabel[7], "QRZ?");
  EXPECT_TRUE(s.core().TxBuffer().empty());  // a right click never sends

  // OK stores both and relabels the button.
  WhenModal([&](QWidget* w) {
    auto* d = static_cast<TFormDefineButton*>(w);
    d->EditButtonLabel->setText("73");
    d->EditButtonText->setPlainText("$OTHER DE $QRZ 73 ");
    QTest::mouseClick(d->ButtonOK, Qt::LeftButton);
  });
  s.RightClick(seven);
  EXPECT_EQ(seven->text(), "73");
  EXPECT_EQ(s.core().Settings().ButtonLabel[7], "73");
  EXPECT_EQ(s.core().Settings().ButtonText[7], "$OTHER DE $QRZ 73 ");

  // A left click sends the text as stored, after the identification header.
  QTest::mouseClick(seven, Qt::LeftButton);
  EXPECT_EQ(s.core().TxBuffer(), "\r*DE AB1CD*\r$OTHER DE $QRZ 73 ");
  EXPECT_NE(s.form().EditHell->toPlainText().toStdString().find("$OTHER DE $QRZ 73 "), std::string::npos);
}

TEST(SendButtonsInTheWindow, NarrowWindowHidesTheRightHandButtons) {
  AidsStation s(kIni);
  auto visible = [&] {
    std::vector<int> shown;
    for (int n = 1; n <= 12; ++n)
      if (s.form().ButtonSend[n]->isVisible()) shown.push_back(n);
    return shown;
  };
  EXPECT_EQ(visible().size(), 12u);
  // The window keeps its status bar whole, which makes it wider than the
  // send buttons need; below that width the rule of the panel applies.
  s.form().setMinimumWidth(0);
  s.form().resize(420, 520);
  QApplication::processEvents();
  ASSERT_EQ(s.form().width(), 420);
  EXPECT_EQ(visible(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
  EXPECT_TRUE(s.form().SpeedButtonCQ->isVisible());
  EXPECT_TRUE(s.form().SpeedButton1->isVisible());
  s.form().resize(900, 520);
  QApplication::processEvents();
  EXPECT_EQ(visible().size(), 12u);
}

TEST(PreferencesInTheWindow, OkAppliesCancelLeaves) {
  AidsStation s(kIni);
  EXPECT_TRUE(s.form().Preferences1->isEnabled());
  EXPECT_TRUE(s.form().ToolButtonPreferences->isEnabled());
  const int opens = s.ptt.opens;
  int page = -1;
  QSize size;
  WhenModal([&](QWidget* w) {
    auto* d = static_cast<TFormSetup*>(w);
    page = d->PageControlSetup->currentIndex();
    size = d->size();
    d->EditCallSign->setText("N0CALL");
    QTest::mouseClick(d->OK, Qt::LeftButton);
  });
  s.form().Preferences1->trigger();
  EXPECT_EQ(page, 0);
  EXPECT_EQ(size, QSize(474, 347));
  EXPECT_EQ(s.core().Settings().callSign, "N0CALL");
  EXPECT_EQ(s.ptt.opens, opens + 1);  // closed and opened again

  WhenModal([&](QWidget* w) {
    auto* d = static_cast<TFormSetup*>(w);
    d->EditCallSign->setText("W0XYZ");
    QTest::mouseClick(d->Button1, Qt::LeftButton);
  });
  s.form().ToolButtonPreferences->click();
  EXPECT_EQ(s.core().Settings().callSign, "N0CALL");
  EXPECT_EQ(s.ptt.opens, opens + 1);  // Cancel does not touch PTT
}

TEST(AboutInTheWindow, OpensFromTheMenu) {
  AidsStation s(kIni);
  ASSERT_TRUE(s.form().About1->isEnabled());
  QString title;
  WhenModal([&](QWidget* w) {
    title = w->windowTitle();
    QTest::mouseClick(static_cast<TFormAbout*>(w)->OKButton, Qt::LeftButton);
  });
  s.form().About1->trigger();
  EXPECT_EQ(title, "About Tessaro");
}

// An outside program that cannot start is told on the status line, in no box.
TEST(OutsideProgramsInTheWindow, FailureOnTheStatusLine) {
  AidsStation s(std::string(kIni) + "LogProgram=/nonexistent/logger --new\r\n", true);
  s.form().Logprogram1->trigger();
  const QString shown = s.form().statusBar()->currentMessage();
  EXPECT_TRUE(shown.startsWith("Cannot start /nonexistent/logger: ")) << shown.toStdString();
  EXPECT_TRUE(s.messages.shown.empty());
}

// Every command of the menus, the tool bar and the button panel is there to use.
TEST(CommandsInTheWindow, NoneDisabled) {
  AidsStation s(kIni);
  for (QAction* menu : s.form().menuBar()->actions()) {
    for (QAction* item : menu->menu()->actions()) {
      if (item->isSeparator()) continue;
      // The receive switch items follow reception: one of the two is off.
      if (item == s.form().MenuStartReceive || item == s.form().MenuStopReceive) continue;
      EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    }
  }
  EXPECT_NE(s.form().MenuStartReceive->isEnabled(), s.form().MenuStopReceive->isEnabled());
  for (QToolButton* b : {s.form().ButtonStartRx, s.form().ToolButton5, s.form().ToolButtonPasteQuote,
                         s.form().ToolButtonPreferences, s.form().ToolButton2, s.form().ToolButton3,
                         s.form().SpeedButtonReset})
    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  for (int n = 1; n <= 12; ++n) EXPECT_TRUE(s.form().ButtonSend[n]->isEnabled());
}

}  // namespace
