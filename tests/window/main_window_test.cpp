// The main window's design, its status display and its placement rules.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/window/main_window.h"
#include "qt_app.h"

namespace {

// The arguments set the receiver, mode and interleave fields, but the panel text "1 kHz, long
// interleave" is fixed and does not follow them. Tests that need matching text overwrite the
// panel. The hint fields and the automatic mode keep their defaults.
StationStatus Status(bool rxOn, int modeIndex, int longInterleave) {
  StationStatus s;
  s.rxOn = rxOn;
  s.modeIndex = modeIndex;
  s.longInterleave = longInterleave;
  s.panel = {rxOn ? "RX is ON" : "RX is OFF", "TX is OFF", "Empty", "1 kHz, long interleave", "Out of synch",
             "Tue 22 Dec - 09:00:00 UTC", "Not in QSO"};
  s.confidence = 37;
  s.snrNeedle = 12;
  s.snrLabel = "S/N (4)";
  return s;
}

TEST(FormMain, DesignCaptionsShortcutsAndControls) {
  TFormMain w;
  EXPECT_EQ(w.windowTitle(), "Tessaro");
  const struct {
    QAction* action;
    const char* caption;
    const char* keys;
  } items[] = {
      {w.ChooseRXfont1, "Select &RX font...", "Ctrl+F"}, {w.OpenTXfont1, "Select &TX font...", ""},
      {w.Preferences1, "&Preferences...", "Ctrl+P"},     {w.MenuStandBy, "Stand &by", "Ctrl+B"},
      {w.MenuStartReceive, "&Start", "Ctrl+R"},          {w.Endtransmission1, "&End transmission", "F12"},
      {w.MenuStopTransmit, "St&op immediately", "Ctrl+X"}, {w.MenuClearTXbuffer, "Clear TX buffer", "Ctrl+C"},
      {w.N9, "Send CQ call", "F9"},                      {w.Sendtunesignal1, "Send tune signal", "F8"},
      {w.MenuSendCWID, "Send CW ID", "F10"},             {w.SendFile1, "Send File...", "Ctrl+S"},
      {w.Setotheroperatorscallsign1, "Set other operator's callsign", "F11"},
      {w.MenuWhois, "&Who is...", "Ctrl+W"},             {w.Logprogram1, "Lo&g program", "Ctrl+G"},
      {w.MenuPSK31, "PS&K 31", "Ctrl+K"},                {w.MenuAlarm, "&Alarm", ""},
      {w.MenuMode[0], "500 Hz bandwidth", ""},           {w.MenuLongInterleave, "Long interleave", ""},
  };
  for (const auto& i : items) {
    EXPECT_EQ(i.action->text(), i.caption);
    // An empty string makes an empty key sequence, which equals the shortcut of an action that has
    // none. The captions are compared with their ampersands, which mark the menu mnemonics.
    EXPECT_EQ(i.action->shortcut(), QKeySequence(i.keys)) << i.caption;
  }
  // Every shortcut is unique.
  const QList<QKeySequence> keys = w.MenuShortcuts();
  // Two empty sequences would also count as a duplicate, so MenuShortcuts must return only actions
  // that have a shortcut.
  for (const QKeySequence& k : keys) EXPECT_EQ(keys.count(k), 1) << k.toString().toStdString();
  EXPECT_TRUE(w.ButtonStartRx->isCheckable());
  EXPECT_EQ(w.ButtonStartRx->toolTip(), "Start/Stop the receiver");
  EXPECT_EQ(w.SpeedButtonReset->text(), "Reset");
  EXPECT_EQ(w.ImageHz->size(), QSize(137, 169));
  EXPECT_EQ(w.CGaugeConfidence->geometry(), QRect(11, 5, 56, 28));
  EXPECT_EQ(w.CGaugeSNR->geometry(), QRect(77, 5, 56, 28));
  EXPECT_EQ(w.CGaugeSNR->Needle().MaxValue(), 40);
  EXPECT_EQ(w.CGaugeSNR->Needle().Unit(), "dB");
  // Before the first status arrives the confidence needle stands at full scale, while a shown
  // status moves it to its own value.
  EXPECT_EQ(w.CGaugeConfidence->Needle().Progress(), 100);
  EXPECT_EQ(w.PanelButtons->height(), 51);
  EXPECT_EQ(w.SpeedButtonCQ->geometry(), QRect(7, 4, 41, 38));
  EXPECT_EQ(w.SpeedButton1->geometry(), QRect(436, 4, 41, 38));
  EXPECT_EQ(w.ButtonSend[9]->geometry(), QRect(307, 4, 57, 17));
  // Button 12 lies 371 - 307 = 64 pixels to the right of button 9 and 25 - 4 = 21 pixels lower.
  EXPECT_EQ(w.ButtonSend[12]->geometry(), QRect(371, 25, 57, 17));
  EXPECT_EQ(w.LabelM->text(), "D=");
  // Status panels at the design widths at least, never narrower than their texts.
  for (int i = 0; i + 1 < StationStatus::kPanels; ++i) {
    EXPECT_GE(w.StatusBar1[i]->minimumWidth(), TFormMain::kPanelWidths[i]);
    EXPECT_EQ(w.StatusBar1[i]->minimumWidth(), w.StatusBar1[i]->maximumWidth());
    EXPECT_EQ(w.StatusBar1[i]->alignment(), Qt::AlignCenter);
  }
}

TEST(FormMain, WaterfallFollowsTheWindowsHeight) {
  TFormMain w;
  w.show();
  const int before = w.ImageHz->height();
  w.resize(w.width(), w.height() + 200);
  // The new size reaches the child widgets through layout events, so these must be handled before
  // the heights are read.
  QApplication::processEvents();
  // The waterfall must take the whole 200 pixels of extra height, while its width stays at the
  // design value.
  EXPECT_EQ(w.ImageHz->height(), before + 200);
  EXPECT_EQ(w.ImageHz->width(), 137);
  // Anchored right: the panel's right edge stays at the window's right edge.
  const QPoint right = w.PanelWaterfall->mapTo(&w, QPoint(w.PanelWaterfall->width(), 0));
  // The panel's right edge is converted to window coordinates, and up to 4 pixels are allowed for
  // a margin.
  EXPECT_GE(right.x(), w.width() - 4);
}

// Automatic reception, the hint of a signal in another mode and the S/N in
// 3 kHz: a check mark, a field at the right of the status bar shown only
// with a hint, and the tooltip of the S/N label and needle.
TEST(FormMain, AutomaticReceptionHintAndSnrTooltip) {
  TFormMain w;
  // A child widget is not visible until its window is shown, so without this the checks that
  // LabelHeard appears would fail.
  w.show();
  StationStatus s = Status(true, 1, 1);
  w.ShowStatus(s);
  EXPECT_EQ(w.MenuAutomatic->text(), "Automatic (receive)");
  EXPECT_TRUE(w.MenuAutomatic->isCheckable());
  EXPECT_FALSE(w.MenuAutomatic->isChecked());
  EXPECT_FALSE(w.LabelHeard->isVisible());
  EXPECT_EQ(w.LabelM->toolTip(), "S/N in 3 kHz: --");
  // Both texts are complete when they reach the window, which shows them unchanged in the field
  // and the tooltips.
  s.heard = "MT63 2000S heard";
  s.snr3000 = "S/N in 3 kHz: -7.5 dB";
  w.ShowStatus(s);
  EXPECT_TRUE(w.LabelHeard->isVisible());
  EXPECT_EQ(w.LabelHeard->text(), "MT63 2000S heard");
  EXPECT_EQ(w.LabelM->toolTip(), "S/N in 3 kHz: -7.5 dB");
  EXPECT_EQ(w.CGaugeSNR->toolTip(), "S/N in 3 kHz: -7.5 dB");
  // The seven panels keep their texts beside it.
  for (int i = 0; i < StationStatus::kPanels; ++i) EXPECT_EQ(w.PanelText(i).toStdString(), s.panel[i]) << i;
  // A signal off the tuning range is hinted in the same field, beside the
  // mode heard or alone.
  s.tuning = "Signal off the tuning range: 300 Hz high";
  w.ShowStatus(s);
  EXPECT_EQ(w.LabelHeard->text(), "MT63 2000S heard; Signal off the tuning range: 300 Hz high");
  // With no mode heard, the tuning text must stand alone, without the "; " that joined the two.
  s.heard.clear();
  w.ShowStatus(s);
  EXPECT_TRUE(w.LabelHeard->isVisible());
  EXPECT_EQ(w.LabelHeard->text(), "Signal off the tuning range: 300 Hz high");
  for (int i = 0; i < StationStatus::kPanels; ++i) EXPECT_EQ(w.PanelText(i).toStdString(), s.panel[i]) << i;
  // Both hint texts are empty again, so the field must disappear and not stay as an empty space in
  // the status bar.
  s.tuning.clear();
  s.automaticMode = true;
  w.ShowStatus(s);
  EXPECT_FALSE(w.LabelHeard->isVisible());
  EXPECT_TRUE(w.MenuAutomatic->isChecked());
}

TEST(FormMain, StatusPanelsChecksNeedlesAndLabel) {
  TFormMain w;
  StationStatus s = Status(true, 2, 0);
  // The panel text is made to agree with mode 2 and short interleave. The check marks come from
  // the numeric fields and not from this text.
  s.panel[3] = "2 kHz, short interleave";
  w.ShowStatus(s);
  for (int i = 0; i < StationStatus::kPanels; ++i) EXPECT_EQ(w.PanelText(i).toStdString(), s.panel[i]) << i;
  EXPECT_TRUE(w.MenuMode[2]->isChecked());
  EXPECT_FALSE(w.MenuMode[1]->isChecked());
  EXPECT_TRUE(w.MenuShortInterleave->isChecked());
  EXPECT_FALSE(w.MenuLongInterleave->isChecked());
  // Start and Stop are enabled in opposition: with the receiver on, only Stop can be chosen, and
  // the start button is held down.
  EXPECT_FALSE(w.MenuStartReceive->isEnabled());
  EXPECT_TRUE(w.MenuStopReceive->isEnabled());
  EXPECT_TRUE(w.ButtonStartRx->isChecked());
  EXPECT_EQ(w.CGaugeConfidence->Needle().Progress(), 37);
  EXPECT_EQ(w.CGaugeSNR->Needle().Progress(), 12);
  EXPECT_EQ(w.LabelM->text(), "S/N (4)");

  // A click on a mode item leaves the marks to the next refresh.
  w.MenuMode[0]->trigger();
  // Triggering a checkable action changes its own mark. This call puts the marks back to the last
  // status shown, which is mode 2, and not to the item clicked.
  w.RestoreModeChecks();
  EXPECT_TRUE(w.MenuMode[2]->isChecked());
  EXPECT_FALSE(w.MenuMode[0]->isChecked());

  // A second status on the same window shows that marks and enabled items set by the first are
  // cleared as well as set.
  s = Status(false, 0, 1);
  s.panel[1] = "Flushing: 12";
  s.panel[6] = "In QSO with: AB1CD";
  w.ShowStatus(s);
  EXPECT_TRUE(w.MenuMode[0]->isChecked());
  EXPECT_TRUE(w.MenuLongInterleave->isChecked());
  EXPECT_TRUE(w.MenuStartReceive->isEnabled());
  EXPECT_FALSE(w.ButtonStartRx->isChecked());
  EXPECT_EQ(w.PanelText(1), "Flushing: 12");
  EXPECT_EQ(w.PanelText(6), "In QSO with: AB1CD");
}

TEST(FormMain, PanelsKeepTheirWidthsAndElideTooLongTexts) {
  TFormMain w;
  // The window must be shown and its events handled before the widths are read, or they would not
  // yet be the laid out ones.
  w.show();
  StationStatus s = Status(true, 1, 1);
  w.ShowStatus(s);
  QApplication::processEvents();
  std::array<int, StationStatus::kPanels> widths;
  for (int i = 0; i < StationStatus::kPanels; ++i) widths[i] = w.StatusBar1[i]->width();
  s.panel[4] = "Offset: -123 Hz";
  s.panel[2] = "Buffer: 123456789012345";
  w.ShowStatus(s);
  QApplication::processEvents();
  for (int i = 0; i < StationStatus::kPanels; ++i) EXPECT_EQ(w.StatusBar1[i]->width(), widths[i]) << i;
  // The character 0x2026 is the ellipsis that ends a shortened text. The panel does not grow, and
  // the full text stays readable in its tooltip.
  EXPECT_TRUE(w.PanelText(2).endsWith(QChar(0x2026)));
  EXPECT_EQ(w.StatusBar1[2]->toolTip(), "Buffer: 123456789012345");
}

// The order here is top before left, but QRect takes x first, so top 100 and left 40 are expected
// as QRect(40, 100, 900, 500).
struct PlacementCase {
  const char* what;
  int top, left, width, height;
  bool maximized;
  bool expectMaximized;
  QRect expect;  // x, y, width, height after restoring; empty: the design values
};

TEST(FormMain, PlacementRules) {
  TFormMain design;
  // x() and y() include a window frame, while width() and height() do not. The same four calls are
  // used for the comparison below, so both sides are measured alike.
  const QRect d(design.x(), design.y(), design.width(), design.height());
  ASSERT_EQ(d.topLeft(), QPoint(5, 52));
  // Each zero is replaced on its own. In the second case top and width take the design values,
  // with top becoming 52, while left 40 and height 500 are kept.
  const PlacementCase cases[] = {
      {"all four given", 100, 40, 900, 500, false, false, QRect(40, 100, 900, 500)},
      {"zeros take the design values", 0, 40, 0, 500, false, false, QRect(40, d.y(), d.width(), 500)},
      {"all zero: the design", 0, 0, 0, 0, false, false, d},
      {"maximised: the values are not applied", 100, 40, 900, 500, true, true, d},
      {"maximised with zeros", 0, 0, 0, 0, true, true, d},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new window, so that no placement or maximised state is left over from the
    // case before.
    TFormMain w;
    StationSettings st;
    st.windowTop = c.top;
    st.windowLeft = c.left;
    st.windowWidth = c.width;
    st.windowHeight = c.height;
    st.windowMaximized = c.maximized;
    w.RestorePlacement(st);
    EXPECT_EQ(w.isMaximized(), c.expectMaximized);
    // A maximised window has the size the platform gives it, so its rectangle is not compared.
    if (!c.expectMaximized) {
      EXPECT_EQ(QRect(w.x(), w.y(), w.width(), w.height()), c.expect);
    }
    // Stored at exit: maximised keeps the old four values.
    StationSettings out = st;
    // The settings start as a copy of the ones restored, so any value that StorePlacement leaves
    // alone can be recognised by its old number.
    w.StorePlacement(out);
    EXPECT_EQ(out.windowMaximized, c.expectMaximized);
    if (c.expectMaximized) {
      EXPECT_EQ(out.windowTop, c.top);
      EXPECT_EQ(out.windowWidth, c.width);
    } else {
      // A window that is not maximised stores its real place, so zeros that were read are
      // replaced: top 0 is written back as 52 in the second case.
      EXPECT_EQ(QRect(out.windowLeft, out.windowTop, out.windowWidth, out.windowHeight), c.expect);
    }
  }
}

TEST(FormMain, RestoredAfterMaximisedStoresTheNewPlace) {
  TFormMain w;
  StationSettings st;  // first start: maximised
  w.RestorePlacement(st);
  ASSERT_TRUE(w.isMaximized());
  // The maximised state must be left before moving and resizing, so that the new rectangle belongs
  // to the normal window.
  w.setWindowState(Qt::WindowNoState);
  w.move(30, 60);
  w.resize(900, 400);
  w.StorePlacement(st);
  // The same settings held the maximised flag from the start, so StorePlacement must clear it as
  // well as write the four values.
  EXPECT_FALSE(st.windowMaximized);
  EXPECT_EQ(QRect(st.windowLeft, st.windowTop, st.windowWidth, st.windowHeight), QRect(30, 60, 900, 400));
}

}  // namespace
