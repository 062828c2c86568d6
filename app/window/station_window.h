// The station window: the main window over the station core. It hands the
// core its text boxes and dialogs, turns menu items, buttons and keys into
// the core's commands, shows what the core reports, and runs on the core's
// file descriptors (QSocketNotifier): no timer polls anything.
#pragma once

#include <QObject>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "app/station_core.h"
#include "app/window/main_window.h"
#include "app/window/ptt_tester.h"
#include "app/window/qt_front_end.h"
#include "app/window/qt_program_launcher.h"
#include "station/program_launcher.h"

// What a test or the program may put in place of the window's own parts.
struct StationWindowParts {
  StationHardware hardware;           // devices, PTT and clock instead of the real ones
  MessageBox* messages = nullptr;     // instead of modal message boxes
  QuestionBox* questions = nullptr;   // instead of modal Yes / No boxes
  PageViewer* pages = nullptr;        // instead of the desktop's viewer
  ProgramLauncher* launcher = nullptr;
  // The window shows what changed (status, waterfall, received text) at most
  // once per this many milliseconds; 0 shows every change at once.
  int frameMs = StationWindowParts::kFrameMs;
  static constexpr int kFrameMs = 100;
};

class StationWindow : public QObject, public StationObserver {
  Q_OBJECT
 public:
  // Builds the window and the station in the order of start-up: the window
  // from its design, the core (mode preset, settings loaded), then fonts,
  // PTT, reception and the first status (Start), the send buttons, the
  // window's placement and the focus in the transmit box. The window is not
  // shown yet (Show). Throws what the core throws (an unreadable settings
  // file).
  StationWindow(StationRunOptions run, StationWindowParts parts = {});
  ~StationWindow() override;

  // Shows the window as placed. Without an own callsign yet (first start),
  // Preferences then opens on its General page to ask for it.
  void Show();
  // File > Exit: closes the window (FormClose, then the shutdown below).
  void Exit() { form.close(); }
  // A stop signal (SIGINT, SIGTERM, SIGHUP): as File > Exit, and a box or
  // dialog open at that moment, or opened by the command still running, is
  // closed as its window's close button would (Cancel, No, Ok), so that an
  // unattended station stops without help.
  void StopOnSignal();
  // The window has closed or the program ends: placement stored, the core's
  // Exit (stops both directions, saves the settings, closes PTT). Once.
  void Shutdown();
  bool ShutDown() const { return shutDown; }

  // The dialogs of the tool bar and menus that live in files of their own:
  // Preferences, About, and the define-button dialog of a right click on
  // send button n. They start as the real dialogs; tests put their own in.
  // A menu item whose dialog is empty is disabled.
  // The Preferences dialog is shown with a window title (empty: its own).
  void SetPreferencesDialog(std::function<void(const QString& title)> show);
  void SetAboutDialog(std::function<void()> show);
  std::function<void(int n)> defineButton;
  // The closing's outcome (valid once ShutDown()).
  const StationExit& ExitResult() const { return exitResult; }

  // UpdateSendButtons: the twelve buttons' captions from the settings, and
  // each shown when it fits the panel's width.
  void UpdateSendButtons();

  TFormMain form;
  StationCore& Core() { return *core; }

  // The window became active (the operator brought it back): resumes from
  // stand-by; nothing happens otherwise (nor once the station has shut down).
  void Activated();

  // ---- StationObserver ----
  void StatusRefreshed(const StationStatus& status) override;
  void SpectrumColumn(const float* power, int count) override;
  void ReceivedTextAppended(std::string_view) override { RequestFrame(); }
  void SendButtonsChanged() override { UpdateSendButtons(); }
  // Reception and transmission have stopped: the window shows that state
  // before it goes.
  void StationClosing() override;
  void ReceivedTextRemoved(std::size_t) override { RequestFrame(); }

 signals:
  // The window has been closed and the station shut down.
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Wire();
  // Runs an operator's command on the core (a menu item, a button, a key, a
  // dialog, the activation, the device notices): nothing once the station
  // has shut down. A close asked for while it runs (from a message box's or
  // dialog's own event loop) waits until it is done, so that the station is
  // never freed under a command; then the station shuts down and closed()
  // follows.
  void Command(const std::function<void()>& command);
  void WatchDescriptors();
  void HandleReady();
  void Copy();
  void ReceiveFromRecording();
  void RequestFrame();
  void Frame();

  void ShowPreferences(const QString& title = {});
  void ShowAbout();
  void DefineButton(int n);

  QtMessageBox qtMessages{&form};
  QtQuestionBox qtQuestions{&form};
  QtFontDialog rxFontDialog{&form, "Receive box font"};
  QtFontDialog txFontDialog{&form, "Transmit box font"};
  QtClipboard clipboard;
  QtInputBox inputBox{&form};
  QtOpenFileDialog openFile{&form};
  QtPageViewer qtPages;
  QtBeeper beeper;
  // Outside programs start detached; one that cannot start is told on the
  // status line for a few seconds.
  QtProgramLauncher qtLauncher;
  std::unique_ptr<StationCore> core;
  // Test PTT on the devices page of Preferences (made at its first use).
  std::unique_ptr<PttTester> pttTester;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  bool shutDown = false;
  int busy = 0;                  // commands running (nested in message boxes' loops)
  bool handlingNotices = false;  // inside the core's HandleReady
  bool shutdownDeferred = false;
  bool stopping = false;  // a stop signal came: modal boxes are closed as they open
  StationExit exitResult;
  std::function<void(const QString&)> preferences;
  // Changes waiting for the next frame.
  int frameMs;
  QTimer frameTimer;
  QElapsedTimer sinceFrame;
  StationStatus pendingStatus;
  bool statusPending = false;
  bool columnsPending = false;
};
