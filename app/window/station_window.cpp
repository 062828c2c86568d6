#include "app/window/station_window.h"

#include <QApplication>
#include <QStatusBar>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <algorithm>

#include "app/window/about_box.h"
#include "app/window/define_button_dialog.h"
#include "app/window/setup_dialog.h"
#include "station/sound/device_list.h"
#include "station/station_files.h"
#include "terminal/preferences.h"
#include "terminal/send_buttons.h"

namespace {

FrontEnd MakeFrontEnd(TFormMain& form, MessageBox& messages, QuestionBox& questions, FontDialog& rxFont,
                      FontDialog& txFont, Clipboard& clipboard, InputBox& input, OpenFileDialog& open,
                      ProgramLauncher& launcher, PageViewer& pages, Beeper& beeper) {
  return FrontEnd{*form.RichEdit1, *form.EditHell, rxFont, txFont,   messages, questions,
                  clipboard,       input,          open,   launcher, pages,    beeper};
}

}  // namespace

StationWindow::StationWindow(StationRunOptions run, StationWindowParts parts) : frameMs(parts.frameMs) {
  if (frameMs > 0) {
    frameTimer.setSingleShot(true);
    connect(&frameTimer, &QTimer::timeout, this, &StationWindow::Frame);
    form.ImageHz->SetRepaintPerColumn(false);
    form.RichEdit1->SetFlushQueued(false);
    sinceFrame.start();
  }
  qtLauncher.SetFailureReport(
      [this](const std::string& text) { form.statusBar()->showMessage(FromStation(text), 5000); });
  // 1. The window from its design; 2 to 6 in the core: the mode preset, the
  // station's files, the settings registered and loaded.
  core = std::make_unique<StationCore>(
      MakeFrontEnd(form, parts.messages ? *parts.messages : qtMessages,
                   parts.questions ? *parts.questions : qtQuestions, rxFontDialog, txFontDialog, clipboard,
                   inputBox, openFile, parts.launcher ? *parts.launcher : qtLauncher,
                   parts.pages ? *parts.pages : qtPages, beeper),
      std::move(run), parts.hardware);
  core->SetObserver(this);
  Wire();
  // 7 to 10: fonts, PTT, reception, the status display.
  core->Start();
  // 11: the send buttons.
  UpdateSendButtons();
  // 12: the window's placement; 13: the focus in the transmit box.
  form.RestorePlacement(core->Settings());
  form.EditHell->setFocus(Qt::OtherFocusReason);
  WatchDescriptors();
}

StationWindow::~StationWindow() {
  Shutdown();
  core->SetObserver(nullptr);
  // The core goes before the form: what the form's own destruction sends
  // (hide, deactivation) no longer reaches the window.
  form.removeEventFilter(this);
}

void StationWindow::Show() {
  if (form.isMaximized())
    form.showMaximized();
  else
    form.show();
  form.EditHell->setFocus(Qt::OtherFocusReason);
  if (core->CallsignNeeded())
    QTimer::singleShot(0, this, [this] {
      Command([this] {
        if (core->CallsignNeeded() && preferences) preferences("Preferences: your own callsign, please");
      });
    });
}

void StationWindow::Shutdown() {
  if (shutDown) return;
  if (busy > 0) {  // closed from a message box's loop inside a command or notice: once that is done
    shutdownDeferred = true;
    return;
  }
  shutDown = true;
  if (stopping) qApp->removeEventFilter(this);
  // A PTT test still holding the transmitter releases it now.
  pttTester.reset();
  notifiers.clear();
  frameTimer.stop();
  // Destruction step 1, before the settings are saved by Exit.
  StationSettings placement;
  form.StorePlacement(placement);
  core->StoreWindowPlacement(placement.windowTop, placement.windowLeft, placement.windowWidth,
                             placement.windowHeight, placement.windowMaximized);
  exitResult = core->Exit();
}

void StationWindow::Wire() {
  TFormMain& f = form;
  StationCore* c = core.get();
  // Every operator's command runs through Command: nothing once the station
  // has shut down, and a close asked for while it runs waits for its end.
  auto on = [this](QAction* a, auto handler) {
    connect(a, &QAction::triggered, this, [this, handler] { Command(handler); });
  };
  auto click = [this](QAbstractButton* b, auto handler) {
    connect(b, &QAbstractButton::clicked, this, [this, handler] { Command(handler); });
  };

  // File
  on(f.ChooseRXfont1, [c] { c->SelectRxFont(); });
  on(f.OpenTXfont1, [c] { c->SelectTxFont(); });
  on(f.MenuStandBy, [this] {
    core->StandBy();
    form.MenuStandBy->setChecked(core->StandingBy());
    form.showMinimized();
  });
  on(f.MenuReceiveRecording, [this] { ReceiveFromRecording(); });
  on(f.MenuExit, [this] { Exit(); });
  SetPreferencesDialog([this](const QString& title) { ShowPreferences(title); });
  SetAboutDialog([this] { ShowAbout(); });
  defineButton = [this](int n) { DefineButton(n); };

  // Mode: the marks follow at the next refresh.
  static const int bandwidths[3] = {500, 1000, 2000};
  for (int i = 0; i < 3; ++i)
    on(f.MenuMode[i], [this, i] {
      core->SelectBandwidth(bandwidths[i]);
      form.RestoreModeChecks();
    });
  on(f.MenuShortInterleave, [this] {
    core->SelectInterleave(false);
    form.RestoreModeChecks();
  });
  on(f.MenuLongInterleave, [this] {
    core->SelectInterleave(true);
    form.RestoreModeChecks();
  });
  on(f.MenuAutomatic, [this] {
    core->SetAutomaticMode(!core->AutomaticMode());
    form.RestoreModeChecks();
  });
  click(f.SpeedButtonReset, [c] { c->ResetModem(); });

  // Receive
  on(f.MenuStartReceive, [c] { c->StartReceiving(); });
  on(f.MenuStopReceive, [c] { c->StopReceiving(); });
  click(f.ButtonStartRx, [this] {
    core->ToggleReceiving();
    form.ButtonStartRx->setChecked(core->Receiving());
  });
  on(f.MenuAlarm, [this] {
    core->ToggleAlarm();
    form.MenuAlarm->setChecked(core->AlarmOn());
  });

  // Transmit
  on(f.Endtransmission1, [c] { c->EndTransmission(); });
  click(f.SpeedButton1, [c] { c->EndTransmission(); });
  on(f.MenuStopTransmit, [c] { c->StopImmediately(); });
  on(f.MenuClearTXbuffer, [c] { c->ClearTxBuffer(); });
  on(f.N9, [c] { c->SendCqCall(); });
  on(f.Sendtunesignal1, [c] { c->SendTuneSignal(); });
  on(f.MenuSendCWID, [c] { c->SendCwId(); });
  on(f.MenuSendOpeningPhrase, [c] { c->SendOpeningOrClosingPhrase(); });
  on(f.SendFile1, [c] { c->SendFile(); });
  on(f.Setotheroperatorscallsign1, [c] { c->SetOtherCall(); });
  click(f.SpeedButtonCQ, [c] { c->SendCq(); });
  click(f.ToolButtonPasteQuote, [c] { c->PasteAsQuote(); });
  for (int n = 1; n <= 12; ++n) {
    click(f.ButtonSend[n], [c, n] { c->SendButton(n); });
    f.ButtonSend[n]->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(f.ButtonSend[n], &QWidget::customContextMenuRequested, this, [this, n] {
      Command([this, n] {
        if (defineButton) defineButton(n);
      });
    });
  }
  f.EditHell->onKeyPress = [this, c](char key) { Command([c, key] { c->TransmitKeyPressed(key); }); };
  f.EditHell->onChange = [this, c] { Command([c] { c->TransmitTextChanged(); }); };

  // Tools and ?
  on(f.MenuWhois, [c] { c->WhoIs(); });
  on(f.MenuViewCallbook, [c] { c->ViewCallbook(); });
  on(f.Logprogram1, [c] { c->StartLogProgram(); });
  on(f.MenuPSK31, [c] { c->StartPsk31Program(); });
  click(f.ToolButton2, [c] { c->SetOutputVolume(); });
  click(f.ToolButton3, [c] { c->SetInputVolume(); });
  on(f.MenuHelp, [c] { c->OpenHelp(); });
  on(f.GotoHellschreiberWebsite1, [c] { c->OpenModePage(); });
  on(f.QUORVAWebsite1, [c] { c->OpenAuthorPage(); });

  // The copy button: the receive box's selection, or all of it.
  click(f.ToolButton5, [this] { Copy(); });

  // FormResize re-applies the send buttons; closing runs FormClose and the
  // shutdown; activation resumes from stand-by. The station has one window,
  // so the window's activation is the application's.
  form.installEventFilter(this);
}

void StationWindow::SetPreferencesDialog(std::function<void(const QString& title)> show) {
  form.Preferences1->disconnect(this);
  form.ToolButtonPreferences->disconnect(this);
  preferences = std::move(show);
  const bool present = static_cast<bool>(preferences);
  form.Preferences1->setEnabled(present);
  form.ToolButtonPreferences->setEnabled(present);
  if (!present) return;
  auto open = [this] {
    Command([this] { preferences(QString()); });
  };
  connect(form.Preferences1, &QAction::triggered, this, open);
  connect(form.ToolButtonPreferences, &QAbstractButton::clicked, this, open);
}

void StationWindow::SetAboutDialog(std::function<void()> show) {
  form.About1->disconnect(this);
  form.About1->setEnabled(static_cast<bool>(show));
  if (show) connect(form.About1, &QAction::triggered, this, [this, show] { Command(show); });
}

namespace {

// Closes a modal box once its own event loop runs (a box closed before its
// loop started would leave that loop waiting).
void CloseWhenRunning(QWidget* box) {
  QTimer::singleShot(0, box, [box] { box->close(); });
}

}  // namespace

void StationWindow::StopOnSignal() {
  Exit();
  if (shutDown || stopping) return;
  // The close waits for a command that shows a box: answer the box.
  stopping = true;
  qApp->installEventFilter(this);
  if (QWidget* box = QApplication::activeModalWidget()) CloseWhenRunning(box);
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event) {
  if (stopping && event->type() == QEvent::Show && watched != &form) {
    auto* box = qobject_cast<QWidget*>(watched);
    if (box != nullptr && box->isWindow() && box->isModal()) CloseWhenRunning(box);
  }
  if (watched == &form) {
    if (event->type() == QEvent::Resize) UpdateSendButtons();
    if (event->type() == QEvent::WindowActivate) Activated();
    if (event->type() == QEvent::Close) {
      Shutdown();
      if (shutDown) emit closed();
    }
  }
  return QObject::eventFilter(watched, event);
}

void StationWindow::Activated() {
  Command([this] {
    if (!core->StandingBy()) return;
    core->Resume();
    form.MenuStandBy->setChecked(core->StandingBy());
  });
}

void StationWindow::Command(const std::function<void()>& command) {
  if (shutDown) return;  // the station has gone
  ++busy;
  command();
  --busy;
  if (busy == 0 && shutdownDeferred) {
    Shutdown();
    emit closed();
  }
}

void StationWindow::WatchDescriptors() {
  notifiers.clear();
  for (int fd : core->WatchedDescriptors()) {
    auto n = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(n.get(), &QSocketNotifier::activated, this, &StationWindow::HandleReady);
    notifiers.push_back(std::move(n));
  }
}

void StationWindow::HandleReady() {
  // A message box shown from inside a notice runs an event loop of its own
  // (a notifier is not activated again inside its own activation); a close
  // asked for in that loop waits until the notice is done (Command).
  if (shutDown || handlingNotices) return;
  const std::size_t watched = notifiers.size();
  handlingNotices = true;
  Command([this] { core->HandleReady(); });
  handlingNotices = false;
  if (shutDown) return;
  // A descriptor may have joined (the PTT signal pipe once installed).
  if (core->WatchedDescriptors().size() != watched) WatchDescriptors();
}

void StationWindow::StatusRefreshed(const StationStatus& status) {
  pendingStatus = status;
  statusPending = true;
  RequestFrame();
}

void StationWindow::SpectrumColumn(const float* power, int count) {
  form.ImageHz->DrawSpectrumColumn(power, count);
  columnsPending = true;
  if (frameMs > 0) RequestFrame();
}

// The receiver refreshes the status 62.5 times a second and draws up to 80
// columns; the screen shows the latest of it once per frame. Every refresh
// still runs in the engine (the alarm, the best S/N); a frame is armed only
// when something changed, so an idle station wakes for nothing.
void StationWindow::RequestFrame() {
  if (shutDown) return;  // the station has gone: nothing more to show
  if (frameMs <= 0) {
    Frame();
    return;
  }
  if (frameTimer.isActive()) return;
  frameTimer.start(static_cast<int>(std::max<qint64>(0, frameMs - sinceFrame.elapsed())));
}

void StationWindow::StationClosing() {
  if (statusPending) form.ShowStatus(pendingStatus);
  statusPending = false;
  form.RichEdit1->Flush();
}

void StationWindow::Frame() {
  if (shutDown) return;
  if (statusPending) {
    statusPending = false;
    form.ShowStatus(pendingStatus);
    form.MenuStandBy->setChecked(core->StandingBy());
    form.MenuAlarm->setChecked(core->AlarmOn());
  }
  if (columnsPending && frameMs > 0) form.ImageHz->update();
  columnsPending = false;
  if (frameMs > 0) {
    form.RichEdit1->Flush();
    sinceFrame.restart();
  }
}

void StationWindow::ShowPreferences(const QString& title) {
  TFormSetup::Services services;
  services.listSoundDevices = [] { return ListSoundDevices(); };
  services.listSerialDevices = [] { return SerialDeviceCandidates(); };
  services.chooseFile = [this](const QString& folder, const QString& name) {
    return QFileDialog::getOpenFileName(&form, "Browse", folder.isEmpty() ? name : folder + "/" + name);
  };
  services.testPtt = [this](const PreferenceValues& v, std::function<void(const std::string&, bool)> report) {
    if (!pttTester) {
      pttTester = std::make_unique<PttTester>(PttTester::Station{
          [this] { return core->Transmitting() || core->TransmissionRequested(); },
          [this] { core->ClosePttPath(); }, [this] { core->OpenPttPath(); }});
    }
    pttTester->Start(v, std::move(report));
  };
  TFormSetup dialog(services, &form);
  if (!title.isEmpty()) dialog.setWindowTitle(title);
  PreferenceValues values = core->CurrentPreferences();
  if (dialog.Execute(values)) core->ApplyPreferences(values);
}

void StationWindow::ShowAbout() {
  TFormAbout about(QString::fromStdString(FindSharedFile("tessaro.svg")), &form);
  about.exec();
}

void StationWindow::DefineButton(int n) {
  TFormDefineButton dialog(&form);
  core->DefineButton(n, dialog);
}

void StationWindow::UpdateSendButtons() {
  if (shutDown) return;
  // The panel spans the window's whole width (read from the window: the
  // panel itself is laid out only after the window's resize).
  const auto views = SendButtonViews(core->Settings().ButtonLabel, form.width());
  for (int n = 1; n <= kSendButtonCount; ++n) {
    form.ButtonSend[n]->setText(FromStation(views[n].caption));
    form.ButtonSend[n]->setVisible(views[n].visible);
  }
}

void StationWindow::Copy() { clipboard.SetText(ToStation(form.RichEdit1->SelectionOrAll())); }

void StationWindow::ReceiveFromRecording() {
  const QString file = QFileDialog::getOpenFileName(&form, "Receive from a recording", QString(),
                                                    "Sound files (*.wav *.flac *.ogg *.aiff *.au);;All files (*)");
  if (file.isEmpty()) return;
  core->ReceiveFromRecording(file.toStdString());
}
