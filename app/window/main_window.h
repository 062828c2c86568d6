// TFormMain: the station's main window. It holds the controls (menus, tool
// bar, receive and transmit boxes, waterfall, needles, send buttons, status
// bar) and shows the station's state; what the controls do is wired by the
// station window (station_window.h), so that the layout and the display can
// be built and tested on their own.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <array>

#include "app/window/needle_meter.h"
#include "app/window/text_boxes.h"
#include "app/window/waterfall_view.h"
#include "station/sound/status.h"
#include "app/station_settings.h"

class TFormMain : public QMainWindow {
  Q_OBJECT
 public:
  // Design position and size of the area below the menu bar.
  static constexpr int kDesignLeft = 5;
  static constexpr int kDesignTop = 52;
  static constexpr int kDesignClientWidth = 607;
  static constexpr int kDesignClientHeight = 300;
  // Status bar panel widths of the design; a panel is widened, once, to the
  // longest text it can show in the window's font, so it never changes width.
  static constexpr std::array<int, StationStatus::kPanels> kPanelWidths{55, 65, 60, 120, 90, 135, 60};

  explicit TFormMain(QWidget* parent = nullptr);

  // UpdateStatus on screen: receive menu items and tool button, panels 0 and
  // 1, the mode check marks and panel 3, panel 2, panel 4, the needles, LabelM,
  // panels 5 and 6. Only what changed since the last call is touched.
  void ShowStatus(const StationStatus& status);
  // Window placement at start: zeros replaced by the design values unless
  // maximised; then maximised, or top, left, width and height applied.
  void RestorePlacement(const StationSettings& settings);
  // Window placement at exit: WindowMaximized, and the four values when not
  // maximised.
  void StorePlacement(StationSettings& settings) const;
  // Puts the mode check marks back to what the last status showed (a click
  // on a mode item changes the selection; the marks follow at the next
  // refresh).
  void RestoreModeChecks();

  // Every menu shortcut, for the text boxes to leave to the menus.
  QList<QKeySequence> MenuShortcuts() const;
  // The text of status panel i as shown (elided to its width when needed).
  QString PanelText(int i) const;
  const StationStatus& LastStatus() const { return shown; }

  // ---- File
  QAction* ChooseRXfont1;
  QAction* OpenTXfont1;
  QAction* Preferences1;
  QAction* MenuStandBy;
  QAction* MenuReceiveRecording;
  QAction* MenuExit;
  // ---- Mode
  std::array<QAction*, 3> MenuMode;  // MenuMode1..3: 500, 1000, 2000 Hz
  QAction* MenuShortInterleave;
  QAction* MenuLongInterleave;
  QAction* MenuAutomatic;  // "Automatic (receive)", after a separator
  // ---- Receive
  QAction* MenuStartReceive;
  QAction* MenuStopReceive;
  QAction* MenuAlarm;
  // ---- Transmit
  QAction* Endtransmission1;
  QAction* MenuStopTransmit;
  QAction* MenuClearTXbuffer;
  QAction* N9;  // Send CQ call
  QAction* Sendtunesignal1;
  QAction* MenuSendCWID;
  QAction* MenuSendOpeningPhrase;
  QAction* SendFile1;
  QAction* Setotheroperatorscallsign1;
  // ---- Tools
  QAction* MenuWhois;
  QAction* MenuViewCallbook;
  QAction* Logprogram1;
  QAction* MenuPSK31;
  // ---- ?
  QAction* MenuHelp;
  QAction* GotoHellschreiberWebsite1;
  QAction* QUORVAWebsite1;
  QAction* About1;

  // ---- tool bar
  QToolButton* ButtonStartRx;
  QToolButton* ToolButton5;  // copy
  QToolButton* ToolButtonPasteQuote;
  QToolButton* ToolButtonPreferences;
  QToolButton* ToolButton2;  // output volume
  QToolButton* ToolButton3;  // input volume
  QToolButton* SpeedButtonReset;

  // ---- the window's body
  QSplitter* splitter;
  ReceiveBox* RichEdit1;
  TransmitBox* EditHell;
  QWidget* PanelWaterfall;
  WaterfallView* ImageHz;
  NeedleMeter* CGaugeConfidence;
  NeedleMeter* CGaugeSNR;
  QLabel* LabelConfidence;
  QLabel* LabelM;
  QWidget* PanelButtons;
  QPushButton* SpeedButtonCQ;
  QPushButton* SpeedButton1;  // OFF
  std::array<QPushButton*, 13> ButtonSend{};  // ButtonSend1..12; index 0 unused
  std::array<QLabel*, StationStatus::kPanels> StatusBar1{};
  // At the right of the status bar, shown only while the status has a hint
  // of a signal in another mode ("MT63 2000S heard").
  QLabel* LabelHeard;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildBody();
  void BuildStatusBar();
  void SetPanel(int i, const std::string& text);

  StationStatus shown;
  bool anyShown = false;
};
