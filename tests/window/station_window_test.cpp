// The station window over the real station core: two windows joined by the
// in-memory loopback link, moved on by its simulated clock, on the offscreen
// platform. Keys go to the widgets as an operator's would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include "app/window/station_window.h"
#include "mt63/mt63tx.h"
#include "qt_app.h"
#include "station/audiofile/audio_file.h"
#include "tests/app/front_end_fakes.h"
#include "tests/engine/harness.h"
#include "tests/engine/process.h"

namespace {

// PTT that notes what the window showed when it was opened.
class ObservedPtt : public RecordingPtt {
 public:
  std::function<void()> onOpen;
  void Open() override {
    RecordingPtt::Open();
    if (onOpen) onOpen();
  }
};

// Records every message; `during` runs while one is "shown", as the
// operator takes their time over a modal box (its own event loop runs).
class ModalMessageBox : public RecordingMessageBox {
 public:
  std::function<void()> during;
  void Show(const std::string& caption, const std::string& text, MessageIcon icon) override {
    RecordingMessageBox::Show(caption, text, icon);
    if (during) during();
  }
};

struct WindowStation {
  // onPttOpen: called when the station opens its PTT path during start-up.
  // frameMs 0: every change on screen at once, so that a test can look right
  // after each step of the link.
  WindowStation(SoundDevices devices, const std::string& ini, std::function<void()> onPttOpen = {}, int frameMs = 0)
      : devices(devices) {
    ptt.onOpen = std::move(onPttOpen);
    std::ofstream(dir.path + "/quorva.ini", std::ios::binary) << ini;
    StationWindowParts parts;
    parts.hardware = StationHardware{&this->devices, &ptt, nullptr, nullptr, &clock};
    parts.messages = &messages;
    parts.pages = &pages;
    parts.launcher = &launcher;
    parts.frameMs = frameMs;
    window = std::make_unique<StationWindow>(StationRunOptions{dir.path}, parts);
  }
  TFormMain& form() { return window->form; }
  StationCore& core() { return window->Core(); }
  std::string Panel(int i) { return form().PanelText(i).toStdString(); }
  std::string Received() {
    form().RichEdit1->Flush();
    return form().RichEdit1->toPlainText().toStdString();
  }
  void Activate() {
    QApplication::setActiveWindow(&form());
    form().EditHell->setFocus();
  }

  ScratchDir dir;
  ObservedPtt ptt;
  TestClock clock;
  ModalMessageBox messages;
  RecordingPages pages;
  RecordingLauncher launcher;
  SoundDevices devices;
  std::unique_ptr<StationWindow> window;
};

class WindowPair : public ::testing::Test {
 protected:
  WindowPair() {
    a = std::make_unique<WindowStation>(link.A(), "CallSign=AAA1\r\nWindowMaximized=off\r\n");
    b = std::make_unique<WindowStation>(link.B(), "CallSign=BBB2\r\nWindowMaximized=off\r\n");
    a->window->Show();
    b->window->Show();
  }
  // 16 ms of the simulated clock, then the notices, as the event loop hands them over.
  void Step(int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      link.Advance(128);
      QApplication::processEvents();
    }
  }
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 62.5); ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  void SelectMode(WindowStation& s, int bandwidthItem, QAction* interleave) {
    s.form().MenuMode[bandwidthItem]->trigger();
    interleave->trigger();
  }

  LoopbackLink link;
  std::unique_ptr<WindowStation> a, b;
};

TEST(StationWindowStart, PttOpensAfterTheFontsAndBeforeReception) {
  LoopbackLink link;
  // The receive box is the first widget to change at start-up; at the
  // moment PTT opens it must already have its font, the capture device must
  // still be closed and no status must have been shown.
  QString fontAtPtt;
  bool captureOpenAtPtt = true;
  QString panelAtPtt = "?";
  QWidget* probe = nullptr;
  WindowStation station(link.A(), "RXFontName=DejaVu Serif\r\nRXFontSize=14\r\nButton1Label=HELLO\r\nButton12Label=73\r\n", [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TFormMain*>(top);
          form && form->isHidden() && form->RichEdit1->font().family() == "DejaVu Serif") {
        probe = form;
        fontAtPtt = form->RichEdit1->font().family();
        panelAtPtt = form->PanelText(0);
      }
    captureOpenAtPtt = link.captureA.IsOpen();
  });
  TFormMain& form = station.form();
  ASSERT_EQ(probe, &form);
  EXPECT_EQ(fontAtPtt, "DejaVu Serif");
  EXPECT_FALSE(captureOpenAtPtt);
  EXPECT_EQ(panelAtPtt, "");
  // Then reception, and the status that shows it.
  EXPECT_EQ(station.ptt.opens, 1);
  EXPECT_TRUE(link.captureA.IsOpen());
  EXPECT_EQ(form.PanelText(0), "RX is ON");
  EXPECT_EQ(form.PanelText(3), "1 kHz, long interleave");
  EXPECT_TRUE(form.MenuMode[1]->isChecked());
  EXPECT_TRUE(form.MenuLongInterleave->isChecked());
  EXPECT_FALSE(form.MenuStartReceive->isEnabled());
  EXPECT_TRUE(form.ButtonStartRx->isChecked());
  EXPECT_EQ(form.RichEdit1->font().pointSize(), 14);
  // The send buttons: captions from the settings, all twelve fit the panel.
  EXPECT_EQ(form.ButtonSend[1]->text(), "HELLO");
  EXPECT_EQ(form.ButtonSend[12]->text(), "73");
  EXPECT_TRUE(form.ButtonSend[1]->isVisibleTo(&form));
  // First start: maximised; the focus in the transmit box; without an own
  // callsign, Preferences opens once the window is up.
  EXPECT_TRUE(form.isMaximized());
  QStringList asked;
  station.window->SetPreferencesDialog([&](const QString& title) { asked.append(title); });
  station.window->Show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 5000));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].contains("callsign"));
  QApplication::setActiveWindow(&form);
  EXPECT_EQ(QApplication::focusWidget(), form.EditHell);
  EXPECT_TRUE(station.messages.shown.empty());
}

TEST(StationWindowStart, PlacementFromTheSettingsWithZerosFromTheDesign) {
  LoopbackLink link;
  WindowStation station(link.A(),
                        "WindowMaximized=off\r\nWindowTop=40\r\nWindowLeft=60\r\nWindowWidth=950\r\nWindowHeight=0\r\n");
  TFormMain design;
  EXPECT_FALSE(station.form().isMaximized());
  EXPECT_EQ(station.form().pos(), QPoint(60, 40));
  EXPECT_EQ(station.form().size(), QSize(950, design.height()));
}

// A types, presses F12; the status of both windows follows every engine
// event; B's receive box and status show A's call.
TEST_F(WindowPair, StatusPanelsFollowATransmission) {
  SelectMode(*a, 2, a->form().MenuShortInterleave);
  SelectMode(*b, 2, b->form().MenuShortInterleave);
  EXPECT_TRUE(a->form().MenuMode[1]->isChecked());  // the marks follow at the next refresh
  Step();
  EXPECT_TRUE(a->form().MenuMode[2]->isChecked());
  EXPECT_TRUE(a->form().MenuShortInterleave->isChecked());
  EXPECT_EQ(a->Panel(3), "2 kHz, short interleave");

  a->Activate();
  QTest::keyClicks(a->form().EditHell, "HELLO B");
  EXPECT_EQ(a->Panel(0), "RX is OFF");
  Step();  // panels change at engine events, not at every key
  EXPECT_EQ(a->Panel(2), "Buffer: " + std::to_string(a->core().TxBuffer().size()));
  ASSERT_TRUE(RunUntil([&] { return a->Panel(1) == "TX is ON"; }, 2));
  EXPECT_TRUE(a->form().MenuStartReceive->isEnabled());
  EXPECT_FALSE(a->form().ButtonStartRx->isChecked());
  QTest::keyClick(a->form().EditHell, Qt::Key_F12);
  EXPECT_TRUE(a->core().EndRequested());
  EXPECT_TRUE(RunUntil([&] { return a->Panel(1) == "Close RQ"; }, 1));  // at the next played buffer
  bool flushing = false;
  ASSERT_TRUE(RunUntil([&] {
    flushing = flushing || a->Panel(1).starts_with("Flushing: ");
    return a->Panel(0) == "RX is ON" && a->Panel(1) == "TX is OFF";
  }, 30));
  EXPECT_TRUE(flushing);
  EXPECT_EQ(a->Panel(2), "Empty");
  ASSERT_TRUE(RunUntil([&] { return b->Received().find("*EOT*") != std::string::npos; }, 20)) << b->Received();
  EXPECT_NE(b->Received().find("*DE AAA1*\nHELLO B"), std::string::npos) << b->Received();
  EXPECT_EQ(b->Panel(6), "In QSO with: AAA1");
  EXPECT_EQ(b->Panel(4).rfind("Offset: ", 0), 0u) << b->Panel(4);
  EXPECT_GT(b->form().CGaugeConfidence->Needle().Progress(), 20);
  EXPECT_GT(b->form().CGaugeSNR->Needle().Progress(), 3);
  EXPECT_EQ(b->form().LabelM->text().left(5), "S/N (");
  EXPECT_GT(b->form().ImageHz->Columns(), 100);
  // A's own transmission is echoed in its receive box.
  EXPECT_NE(a->Received().find("*DE AAA1*\nHELLO B"), std::string::npos);
  EXPECT_EQ(a->ptt.keyedAt.size(), 1u);
  EXPECT_FALSE(a->ptt.keyed);
}

// Mode > Automatic (receive) on B, left in 1000L: A's 2000S call shows in
// B's receive box, B's mode becomes 2000S (panel 3, the marks), and the item
// is checked; choosing a bandwidth ends automatic reception.
TEST_F(WindowPair, AutomaticReceptionFromTheModeMenu) {
  SelectMode(*a, 2, a->form().MenuShortInterleave);
  SelectMode(*b, 1, b->form().MenuLongInterleave);
  b->form().MenuAutomatic->trigger();
  EXPECT_TRUE(b->core().AutomaticMode());
  Step();
  EXPECT_TRUE(b->form().MenuAutomatic->isChecked());
  a->Activate();
  QTest::keyClicks(a->form().EditHell, "HELLO IN THE WIDE MODE");
  ASSERT_TRUE(RunUntil([&] { return a->Panel(1) == "TX is ON"; }, 2));
  QTest::keyClick(a->form().EditHell, Qt::Key_F12);
  ASSERT_TRUE(RunUntil([&] { return b->Received().find("*EOT*") != std::string::npos; }, 40)) << b->Received();
  EXPECT_NE(b->Received().find("HELLO IN THE WIDE MODE"), std::string::npos) << b->Received();
  EXPECT_EQ(b->Panel(3), "2 kHz, short interleave");
  EXPECT_TRUE(b->form().MenuMode[2]->isChecked());
  EXPECT_TRUE(b->form().MenuShortInterleave->isChecked());
  EXPECT_EQ(b->form().LabelM->toolTip().left(14), "S/N in 3 kHz: ");
  b->form().MenuMode[0]->trigger();
  Step();
  EXPECT_FALSE(b->core().AutomaticMode());
  EXPECT_FALSE(b->form().MenuAutomatic->isChecked());
}

TEST_F(WindowPair, CtrlCClearsTheTransmitBuffer) {
  a->Activate();
  QTest::keyClicks(a->form().EditHell, "NOT TO BE SENT");
  ASSERT_FALSE(a->core().TxBuffer().empty());
  QTest::keyClick(a->form().EditHell, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(a->core().TxBuffer().empty());
  EXPECT_TRUE(a->form().EditHell->toPlainText().isEmpty());
  Step();
  EXPECT_EQ(a->Panel(2), "Empty");
  // Ctrl+X stops the transmission at once: PTT released.
  ASSERT_TRUE(RunUntil([&] { return a->ptt.keyed; }, 2));
  a->Activate();
  QTest::keyClick(a->form().EditHell, Qt::Key_X, Qt::ControlModifier);
  EXPECT_FALSE(a->ptt.keyed);
}

TEST_F(WindowPair, CopyButtonTakesTheReceiveBox) {
  a->Activate();
  QTest::keyClicks(a->form().EditHell, "COPY THIS");
  QTest::keyClick(a->form().EditHell, Qt::Key_F12);
  ASSERT_TRUE(RunUntil([&] { return b->Received().find("*EOT*") != std::string::npos; }, 40));
  b->form().ToolButton5->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), b->Received());
}

TEST_F(WindowPair, StandByMinimisesStopsAndResumesOnActivation) {
  a->Activate();
  Step(5);  // the windows' first activations are behind us
  const int closes = a->ptt.closes;
  a->form().MenuStandBy->trigger();
  EXPECT_TRUE(a->core().StandingBy());
  EXPECT_TRUE(a->form().MenuStandBy->isChecked());
  EXPECT_TRUE(a->form().isMinimized());
  EXPECT_EQ(a->ptt.closes, closes + 1);
  EXPECT_FALSE(a->core().Receiving());
  Step(20);
  EXPECT_EQ(a->Panel(0), "RX is OFF");
  a->window->Activated();
  EXPECT_FALSE(a->core().StandingBy());
  EXPECT_FALSE(a->form().MenuStandBy->isChecked());
  EXPECT_TRUE(a->core().Receiving());
  EXPECT_EQ(a->Panel(0), "RX is ON");
}

TEST_F(WindowPair, ReceiveFromARecordingThenBackToTheCard) {
  MT63tx tx;
  tx.Configure(1000, 1, nullptr);
  // Some seconds of signal before the tag line, for the receiver to lock.
  channel::ChannelSettings air;
  air.snrDb = 20;
  const std::vector<float> audio = channel::ApplyChannel(
      TransmissionAudio(tx, "CQ CQ CQ CQ CQ CQ\r*DE N0CALL*\rFROM THE FILE\r*EOT*\r"), air, 1.0, 1.0);
  const std::string wav = a->dir.path + "/recording.wav";
  std::string error;
  ASSERT_TRUE(WriteAudioFile(wav, audio, 8000, AudioSampleFormat::U8, error)) << error;
  a->core().ReceiveFromRecording(wav);
  Step(20);  // the loopback capture drains and closes; the recording opens
  EXPECT_TRUE(a->core().ReceivingFromRecording());
  // The recording is paced at real time by a thread of its own: wait for its notices.
  EXPECT_TRUE(QTest::qWaitFor([&] { return a->Received().find("FROM THE FILE") != std::string::npos; }, 60000))
      << a->Received() << " | " << a->Panel(0) << " | " << a->Panel(4) << " | " << a->form().ImageHz->Columns();
  EXPECT_EQ(a->Panel(6), "In QSO with: N0CALL");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !a->core().ReceivingFromRecording(); }, 30000));
  EXPECT_TRUE(a->core().Receiving());
  EXPECT_TRUE(link.captureA.IsOpen());  // back on the card
  EXPECT_TRUE(a->messages.shown.empty());
}

TEST_F(WindowPair, ARecordingThatCannotBeReadLeavesTheCardReceiving) {
  a->core().ReceiveFromRecording(a->dir.path + "/missing.wav");
  Step(20);
  EXPECT_FALSE(a->core().ReceivingFromRecording());
  EXPECT_TRUE(a->core().Receiving());
  EXPECT_TRUE(link.captureA.IsOpen());
  ASSERT_FALSE(a->messages.shown.empty());  // the device's failure was shown
}

// With frames, the screen catches up with the station once per frame: the
// latest status, the waterfall and the received text together.
TEST(StationWindowFrames, TheScreenShowsTheLatestStateOncePerFrame) {
  LoopbackLink link;
  WindowStation a(link.A(), "CallSign=AAA1\r\n", {}, 30), b(link.B(), "CallSign=BBB2\r\n", {}, 30);
  for (WindowStation* s : {&a, &b}) {
    s->form().MenuMode[2]->trigger();
    s->form().MenuShortInterleave->trigger();
  }
  a.window->Show();
  QApplication::setActiveWindow(&a.form());
  QTest::keyClicks(a.form().EditHell, "FRAMES");
  QTest::keyClick(a.form().EditHell, Qt::Key_F12);
  const long columnsBefore = b.form().ImageHz->Columns();
  for (int i = 0; i < 62 * 12 && b.core().OtherCall().empty(); ++i) {
    link.Advance(128);
    QApplication::processEvents();
  }
  ASSERT_EQ(b.core().OtherCall(), "AAA1");
  for (int i = 0; i < 62 * 4; ++i) {
    link.Advance(128);
    QApplication::processEvents();
  }
  EXPECT_GT(b.form().ImageHz->Columns(), columnsBefore);
  // The next frame shows it all.
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.Panel(6) == "In QSO with: AAA1"; }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.form().RichEdit1->toPlainText().contains("FRAMES"); }, 5000));
  EXPECT_EQ(b.Panel(3), "2 kHz, short interleave");
  // Far fewer edits of the receive box than characters received.
  EXPECT_LT(b.form().RichEdit1->Edits(), static_cast<int>(b.form().RichEdit1->toPlainText().size()));
}

// A message box shown from inside a notice (here: the recording cannot be
// opened) runs its own event loop. A close asked for in that loop (File >
// Exit, a signal) waits until the notice is done, then shuts the station down.
TEST_F(WindowPair, ACloseFromAMessageBoxInsideANoticeWaitsForTheNotice) {
  bool shutDownInside = true;
  a->messages.during = [&] {
    a->window->Exit();
    QApplication::processEvents();
    shutDownInside = a->window->ShutDown();
  };
  a->core().ReceiveFromRecording(a->dir.path + "/missing.wav");
  Step(20);
  ASSERT_FALSE(a->messages.shown.empty());
  EXPECT_FALSE(shutDownInside);
  EXPECT_TRUE(a->window->ShutDown());
  EXPECT_NE(ReadFile(a->dir.path + "/quorva.ini").find("CallSign=AAA1"), std::string::npos);
}

// The same for a close asked for in a message box's loop inside an
// operator's command: here the box that refuses to transmit without an own
// callsign, shown from inside a typed key and from inside a menu item. The
// station stays whole until the command is done, then shuts down.
TEST(StationWindowClose, ACloseFromAMessageBoxInsideACommandWaitsForTheCommand) {
  struct Case {
    const char* name;
    std::function<void(WindowStation&)> command;
  };
  const Case cases[] = {
      {"a key typed", [](WindowStation& s) { QTest::keyClicks(s.form().EditHell, "A"); }},
      {"Transmit > Send CQ call", [](WindowStation& s) { s.form().N9->trigger(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackLink link;
    WindowStation s(link.A(), "WindowMaximized=off\r\n");  // no own callsign yet
    s.window->SetPreferencesDialog([](const QString&) {});
    s.window->Show();
    s.Activate();
    bool shutDownInside = true;
    s.messages.during = [&] {
      s.window->Exit();
      QApplication::processEvents();
      shutDownInside = s.window->ShutDown();
    };
    c.command(s);
    ASSERT_EQ(s.messages.shown.size(), 1u);
    EXPECT_NE(s.messages.shown[0].text.find("Set your own callsign first"), std::string::npos)
        << s.messages.shown[0].text;
    EXPECT_FALSE(shutDownInside);
    EXPECT_TRUE(s.window->ShutDown());
    EXPECT_NE(ReadFile(s.dir.path + "/quorva.ini").find("WindowMaximized=off"), std::string::npos);
  }
}

// A stop signal while a box is open does not wait for the operator: the box
// open at that moment, and one the same command opens after it, are closed as
// their close buttons would; then the station shuts down and saves.
TEST(StationWindowClose, AStopSignalClosesTheOpenBoxesAndShutsDown) {
  struct Case {
    const char* name;
    bool ownAbout;  // the real About box, or a command showing two boxes in a row
  };
  for (const Case c : {Case{"the About box", false}, Case{"two boxes in a row", true}}) {
    SCOPED_TRACE(c.name);
    LoopbackLink link;
    WindowStation s(link.A(), "CallSign=AAA1\r\nWindowMaximized=off\r\n");
    int boxesClosed = 0;
    if (c.ownAbout)
      s.window->SetAboutDialog([&] {
        for (int i = 0; i < 2; ++i) {
          QMessageBox box(QMessageBox::Question, "Tessaro", "Go on?", QMessageBox::Yes | QMessageBox::No,
                          &s.form());
          if (box.exec() == QMessageBox::No) ++boxesClosed;  // the close button answers No
        }
      });
    s.window->Show();
    s.Activate();
    bool boxWasOpen = false;
    QTimer::singleShot(0, [&] {
      boxWasOpen = QApplication::activeModalWidget() != nullptr;
      s.window->StopOnSignal();
    });
    // Before the change the box waited for the operator: this stands in for
    // him, so that a failure ends the test instead of hanging it.
    bool operatorNeeded = false;
    QTimer rescue;
    QObject::connect(&rescue, &QTimer::timeout, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        operatorNeeded = true;
        box->close();
      }
    });
    rescue.start(5000);
    s.form().About1->trigger();
    EXPECT_TRUE(boxWasOpen);
    EXPECT_FALSE(operatorNeeded);
    if (c.ownAbout) {
      EXPECT_EQ(boxesClosed, 2);
    }
    EXPECT_TRUE(s.window->ShutDown());
    EXPECT_NE(ReadFile(s.dir.path + "/quorva.ini").find("WindowMaximized=off"), std::string::npos);
  }
}

// File > Exit shuts the station down; once it has, what still reaches the
// window (a menu item, a button, a key, the window's activation, a resize)
// does nothing.
TEST(StationWindowClose, MenusKeysAndActivationAfterTheShutdownDoNothing) {
  LoopbackLink link;
  WindowStation s(link.A(), "CallSign=AAA1\r\nWindowMaximized=off\r\n");
  s.window->Show();
  s.Activate();
  s.form().MenuStandBy->trigger();  // in stand-by: activation would resume
  ASSERT_TRUE(s.core().StandingBy());
  bool closed = false;
  QObject::connect(s.window.get(), &StationWindow::closed, [&] { closed = true; });
  s.form().MenuExit->trigger();  // File > Exit: the close waits for the menu command, then shuts down
  ASSERT_TRUE(s.window->ShutDown());
  EXPECT_TRUE(closed);
  const std::string ini = ReadFile(s.dir.path + "/quorva.ini");
  s.form().MenuStandBy->trigger();
  s.form().MenuStartReceive->trigger();
  s.form().MenuAlarm->trigger();
  s.form().MenuMode[2]->trigger();
  s.form().ButtonStartRx->click();
  s.form().SpeedButtonCQ->click();
  QTest::keyClicks(s.form().EditHell, "AFTER");
  s.window->Activated();
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&s.form(), &activate);
  s.form().resize(700, 400);
  QApplication::processEvents();
  EXPECT_EQ(ReadFile(s.dir.path + "/quorva.ini"), ini);
  EXPECT_TRUE(s.ptt.keyedAt.empty());
  EXPECT_FALSE(s.ptt.keyed);
}

// Exit stores the placement before the settings are saved.
TEST_F(WindowPair, ExitSavesThePlacement) {
  a->form().move(33, 44);
  a->form().resize(901, 555);
  a->window->Exit();
  EXPECT_TRUE(a->window->ShutDown());
  const std::string ini = ReadFile(a->dir.path + "/quorva.ini");
  EXPECT_NE(ini.find("WindowLeft=33"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowTop=44"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowWidth=901"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowMaximized=off"), std::string::npos) << ini;
}

TEST_F(WindowPair, DialogMenuItemsCallTheirDialogsAndAreDisabledWithout) {
  EXPECT_TRUE(a->form().Preferences1->isEnabled());
  EXPECT_TRUE(a->form().About1->isEnabled());
  int shown = 0;
  a->window->SetPreferencesDialog([&](const QString& title) {
    ++shown;
    EXPECT_TRUE(title.isEmpty());
  });
  a->form().ToolButtonPreferences->click();
  a->form().Preferences1->trigger();
  EXPECT_EQ(shown, 2);
  a->window->SetAboutDialog({});
  EXPECT_FALSE(a->form().About1->isEnabled());
}

}  // namespace
