/*
 * Builds the station's main window in four steps (menus, tool bar, body, status bar) and then
 * keeps it in line with the station's state. Each status refresh enters through ShowStatus, which
 * compares most texts with the copy kept in shown and touches a label only when its text differs;
 * anyShown makes the first refresh write everything. The menus must be built first, since their
 * shortcuts are gathered from the window's actions and passed to the text boxes. Window placement
 * is read from and written to the station settings separately from the status.
 */
#include "app/window/main_window.h"

#include "terminal/send_buttons.h"

#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

namespace {

QAction* Item(QMenu* menu, const char* name, const QString& caption, const QKeySequence& keys = {},
              bool checkable = false) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  // An action without keys is also left out of the list that MenuShortcuts returns.
  if (!keys.isEmpty()) a->setShortcut(keys);
  a->setCheckable(checkable);
  return a;
}

QToolButton* Tool(QToolBar* bar, const char* name, const QString& text, const QString& hint) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setText(text);
  b->setToolTip(hint);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  bar->addWidget(b);
  return b;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int left, int top, int w, int h) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setGeometry(left, top, w, h);
  // A click leaves the keyboard focus where it was, so the operator can go on typing in a text box
  // after pressing a button.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// The longest text each status panel can show, for its fixed width.
const std::initializer_list<const char*> kLongestPanelTexts[StationStatus::kPanels] = {
    {"RX is OFF", "RX is ON"},
    {"TX is OFF", "Close RQ", "Flushing: 99"},
    {"Buffer: 9999", "Empty"},
    {"500 Hz, short interleave", "1 kHz, short interleave", "2 kHz, short interleave"},
    {"Offset: -999 Hz", "Out of synch"},
    {"Wed 30 Sep - 23:59:59 UTC", "Thu 28 Mar - 00:00:00 UTC"},
    {"Not in QSO", "In QSO with: WW9WWW/P"},
};

}  // namespace

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("FormMain");
  setWindowTitle("Tessaro");
  // The control pointers have no value until these four calls have run, so nothing may use a
  // control before its builder. The loop below needs both the actions from BuildMenus and the
  // boxes from BuildBody.
  BuildMenus();
  BuildToolBar();
  BuildBody();
  BuildStatusBar();
  for (PlainTextBox* box : {static_cast<PlainTextBox*>(RichEdit1), static_cast<PlainTextBox*>(EditHell)})
    box->SetWindowShortcuts(MenuShortcuts());
  move(kDesignLeft, kDesignTop);
  // The design height covers only the area below the menu bar, so the bar's own height is added:
  // with a bar of 22 pixels the window becomes 322 high.
  resize(kDesignClientWidth, kDesignClientHeight + menuBar()->sizeHint().height());
  // No status has arrived yet, so the marks come from the default values in shown.
  RestoreModeChecks();
}

void TFormMain::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu("&File");
  ChooseRXfont1 = Item(file, "ChooseRXfont1", "Select &RX font...", QKeySequence("Ctrl+F"));
  OpenTXfont1 = Item(file, "OpenTXfont1", "Select &TX font...");
  file->addSeparator();
  Preferences1 = Item(file, "Preferences1", "&Preferences...", QKeySequence("Ctrl+P"));
  MenuStandBy = Item(file, "MenuStandBy", "Stand &by", QKeySequence("Ctrl+B"), true);
  MenuReceiveRecording = Item(file, "MenuReceiveRecording", "Receive from a re&cording...");
  file->addSeparator();
  MenuExit = Item(file, "MenuExit", "E&xit");

  QMenu* mode = bar->addMenu("&Mode");
  MenuMode[0] = Item(mode, "MenuMode1", "500 Hz bandwidth", {}, true);
  MenuMode[1] = Item(mode, "MenuMode2", "1000 Hz bandwidth", {}, true);
  MenuMode[2] = Item(mode, "MenuMode3", "2000 Hz bandwidth", {}, true);
  mode->addSeparator();
  MenuShortInterleave = Item(mode, "MenuShortInterleave", "Short interleave", {}, true);
  MenuLongInterleave = Item(mode, "MenuLongInterleave", "Long interleave", {}, true);
  mode->addSeparator();
  MenuAutomatic = Item(mode, "MenuAutomatic", "Automatic (receive)", {}, true);
  // One mark in each group (shown as radio marks); which one is set by the
  // status refresh.
  auto* bandwidths = new QActionGroup(this);
  // An action group is exclusive by default, so checking one item unchecks its neighbours.
  // MenuAutomatic belongs to neither group and can be marked alongside a bandwidth and an
  // interleave.
  for (QAction* a : MenuMode) bandwidths->addAction(a);
  auto* interleaves = new QActionGroup(this);
  interleaves->addAction(MenuShortInterleave);
  interleaves->addAction(MenuLongInterleave);

  QMenu* receive = bar->addMenu("&Receive");
  MenuStartReceive = Item(receive, "MenuStartReceive", "&Start", QKeySequence("Ctrl+R"));
  MenuStopReceive = Item(receive, "MenuStopReceive", "S&top");
  receive->addSeparator();
  MenuAlarm = Item(receive, "MenuAlarm", "&Alarm", {}, true);

  QMenu* transmit = bar->addMenu("&Transmit");
  Endtransmission1 = Item(transmit, "Endtransmission1", "&End transmission", QKeySequence(Qt::Key_F12));
  MenuStopTransmit = Item(transmit, "MenuStopTransmit", "St&op immediately", QKeySequence("Ctrl+X"));
  MenuClearTXbuffer = Item(transmit, "MenuClearTXbuffer", "Clear TX buffer", QKeySequence("Ctrl+C"));
  transmit->addSeparator();
  N9 = Item(transmit, "N9", "Send CQ call", QKeySequence(Qt::Key_F9));
  Sendtunesignal1 = Item(transmit, "Sendtunesignal1", "Send tune signal", QKeySequence(Qt::Key_F8));
  MenuSendCWID = Item(transmit, "MenuSendCWID", "Send CW ID", QKeySequence(Qt::Key_F10));
  MenuSendOpeningPhrase = Item(transmit, "MenuSendOpeningPhrase", "Send open/close phrase");
  SendFile1 = Item(transmit, "SendFile1", "Send File...", QKeySequence("Ctrl+S"));
  transmit->addSeparator();
  Setotheroperatorscallsign1 =
      Item(transmit, "Setotheroperatorscallsign1", "Set other operator's callsign", QKeySequence(Qt::Key_F11));

  QMenu* tools = bar->addMenu("T&ools");
  MenuWhois = Item(tools, "MenuWhois", "&Who is...", QKeySequence("Ctrl+W"));
  MenuViewCallbook = Item(tools, "MenuViewCallbook", "&View Callbook");
  tools->addSeparator();
  Logprogram1 = Item(tools, "Logprogram1", "Lo&g program", QKeySequence("Ctrl+G"));
  MenuPSK31 = Item(tools, "MenuPSK31", "PS&K 31", QKeySequence("Ctrl+K"));

  QMenu* help = bar->addMenu("&?");
  MenuHelp = Item(help, "MenuHelp", "&Help");
  GotoHellschreiberWebsite1 = Item(help, "GotoHellschreiberWebsite1", "MT63 Web site");
  QUORVAWebsite1 = Item(help, "QUORVAWebsite1", "Author's Web site");
  help->addSeparator();
  About1 = Item(help, "About1", "&About");

  // Shortcuts work while a menu is closed and whichever box has the focus.
  for (QAction* a : bar->actions())
    if (a->menu())
      for (QAction* item : a->menu()->actions()) addAction(item);
}

void TFormMain::BuildToolBar() {
  QToolBar* bar = addToolBar("Tools");
  bar->setObjectName("ToolBar1");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->toggleViewAction()->setEnabled(false);
  // A main window's default context menu offers to hide its tool bars. Switching it off, together
  // with disabling the toggle action above, keeps the bar in view.
  setContextMenuPolicy(Qt::NoContextMenu);
  ButtonStartRx = Tool(bar, "ButtonStartRx", "Receive", "Start/Stop the receiver");
  // A checkable button flips by itself when clicked; ShowStatus sets it back to the receiver's
  // real state at each refresh.
  ButtonStartRx->setCheckable(true);
  bar->addSeparator();
  ToolButton5 = Tool(bar, "ToolButton5", "Copy", "Copies selected text");
  ToolButtonPasteQuote = Tool(bar, "ToolButtonPasteQuote", "Paste as quote", "Paste text as quoted text");
  bar->addSeparator();
  ToolButtonPreferences = Tool(bar, "ToolButtonPreferences", "Preferences", "Preferences");
  ToolButton2 = Tool(bar, "ToolButton2", "Output volume", "Set output volume");
  ToolButton3 = Tool(bar, "ToolButton3", "Input volume", "Set input volume");
  bar->addSeparator();
  SpeedButtonReset = Tool(bar, "SpeedButtonReset", "Reset", "Restart the receiver's search for a signal");
}

// The central widget is a column: a row that takes all spare height, and under it the button panel
// of fixed height. The row holds the splitter with the two text boxes, which takes the spare
// width, and the waterfall panel, fixed at 145 pixels.
void TFormMain::BuildBody() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(4);
  column->addLayout(row, 1);

  splitter = new QSplitter(Qt::Vertical, central);
  splitter->setObjectName("Splitter1");
  // Neither text box can be dragged down to nothing.
  splitter->setChildrenCollapsible(false);
  RichEdit1 = new ReceiveBox(splitter);
  EditHell = new TransmitBox(splitter);
  splitter->addWidget(RichEdit1);
  splitter->addWidget(EditHell);
  // Extra height is shared about three to one: of 80 more pixels, the receive box gets roughly 60
  // and the transmit box 20.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  row->addWidget(splitter, 1);

  PanelWaterfall = new QWidget(central);
  PanelWaterfall->setObjectName("PanelWaterfall");
  PanelWaterfall->setFixedWidth(145);
  auto* side = new QVBoxLayout(PanelWaterfall);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(2);
  auto* panelHz = new QFrame(PanelWaterfall);
  panelHz->setObjectName("PanelHz");
  panelHz->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panelHz->setLineWidth(1);
  auto* hz = new QVBoxLayout(panelHz);
  hz->setContentsMargins(1, 1, 1, 1);
  ImageHz = new WaterfallView(panelHz);
  ImageHz->setFixedWidth(137);
  ImageHz->setMinimumHeight(40);
  // The waterfall keeps its width of 137 pixels and grows only in height, taking what the needles
  // below it leave.
  ImageHz->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  hz->addWidget(ImageHz);
  side->addWidget(panelHz, 1, Qt::AlignHCenter);

  auto* meters = new QWidget(PanelWaterfall);
  meters->setObjectName("PanelNeedles");
  meters->setFixedSize(145, 50);
  QFont small("MS Sans Serif");
  small.setPixelSize(11);
  auto meter = [&](const char* name, int left) {
    auto* m = new NeedleMeter(meters);
    m->setObjectName(name);
    m->setGeometry(left, 5, 56, 28);
    m->setFont(small);
    const QColor shadow = palette().color(QPalette::Dark);
    // rgb() carries the alpha in its top byte; the mask leaves plain red, green and blue, so
    // 0xFFA0A0A0 becomes 0xA0A0A0.
    m->Needle().SetForeColor(static_cast<std::uint32_t>(shadow.rgb() & 0xFFFFFF));
    return m;
  };
  CGaugeConfidence = meter("CGaugeConfidence", 11);
  CGaugeConfidence->Needle().SetUnit("%");
  CGaugeConfidence->Needle().SetProgress(100);
  CGaugeSNR = meter("CGaugeSNR", 77);
  CGaugeSNR->Needle().SetUnit("dB");
  CGaugeSNR->Needle().SetMaxValue(40);
  // Each caption centred under its meter; the S/N report may be wider than
  // its meter and takes the room up to the panel's right edge.
  QFont caption("MS Sans Serif");
  caption.setPixelSize(10);
  LabelConfidence = new QLabel("Confidence", meters);
  LabelConfidence->setObjectName("LabelConfidence");
  LabelConfidence->setFont(caption);
  LabelConfidence->setAlignment(Qt::AlignCenter);
  // Shares its centre with the meter above: 5 + 68 / 2 = 39 and 11 + 56 / 2 = 39.
  LabelConfidence->setGeometry(5, 34, 68, 15);
  LabelM = new QLabel("D=", meters);
  LabelM->setObjectName("LabelM");
  LabelM->setFont(caption);
  LabelM->setAlignment(Qt::AlignCenter);
  LabelM->setGeometry(73, 34, 72, 15);
  side->addWidget(meters, 0, Qt::AlignHCenter);
  row->addWidget(PanelWaterfall);

  PanelButtons = new QFrame(central);
  PanelButtons->setObjectName("PanelButtons");
  PanelButtons->setFixedHeight(kButtonPanelHeight);
  SpeedButtonCQ = Button(PanelButtons, "SpeedButtonCQ", "CQ", kCqButtonLeft, kBigButtonTop, kBigButtonWidth,
                         kBigButtonHeight);
  SpeedButton1 = Button(PanelButtons, "SpeedButton1", "OFF", kOffButtonLeft, kBigButtonTop, kBigButtonWidth,
                        kBigButtonHeight);
  QFont buttonFont("Small Fonts");
  buttonFont.setPixelSize(10);
  // Counts from 1 so that the array index, the object name and the tag are the same number; slot 0
  // stays null. The array has 13 slots, so the count may not exceed 12.
  for (int n = 1; n <= kSendButtonCount; ++n) {
    const SendButtonPlace place = SendButtonPosition(n);
    // Kept in a local variable because the pointer from constData() is valid only as long as the
    // array lives.
    const QByteArray name = "ButtonSend" + QByteArray::number(n);
    QPushButton* b =
        Button(PanelButtons, name.constData(), QString(), place.left, place.top, kSendButtonWidth, kSendButtonHeight);
    b->setFont(buttonFont);
    b->setToolTip(kSendButtonHint);
    b->setProperty("tag", n);
    b->hide();  // shown by UpdateSendButtons
    ButtonSend[n] = b;
  }
  column->addWidget(PanelButtons);
  setCentralWidget(central);
}

void TFormMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(true);
  QFont panelFont("MS Sans Serif");
  panelFont.setPixelSize(11);
  bar->setFont(panelFont);
  // Text is measured in the font given to the bar, which its labels take over; another font here
  // would make the fixed widths wrong.
  const QFontMetrics metrics(panelFont);
  int statusWidth = 0;
  for (int i = 0; i < StationStatus::kPanels; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString("StatusPanel%1").arg(i));
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    int width = kPanelWidths[i];
    // The 14 extra pixels leave room for the frame and some air. A panel designed at 55 pixels
    // whose longest text measures 50 becomes 64 wide; one whose texts need less keeps its design
    // width.
    for (const char* text : kLongestPanelTexts[i]) width = std::max(width, metrics.horizontalAdvance(text) + 14);
    if (i + 1 < StationStatus::kPanels) {
      label->setFixedWidth(width);
      bar->addWidget(label);
    } else {
      label->setMinimumWidth(width);  // the last panel takes the rest of the bar
      bar->addWidget(label, 1);
    }
    StatusBar1[i] = label;
    // The 3 pixels allow for the gap between panels; the sum sets the window's minimum width
    // below.
    statusWidth += width + 3;
  }
  LabelHeard = new QLabel(bar);
  LabelHeard->setObjectName("LabelHeard");
  LabelHeard->setAlignment(Qt::AlignCenter);
  LabelHeard->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Permanent widgets sit at the right end of the bar and are not covered by its temporary
  // messages.
  bar->addPermanentWidget(LabelHeard);
  LabelHeard->hide();
  // Panels never overlap: the window is at least as wide as their widths.
  setMinimumWidth(statusWidth + 20);
}

// Reads the window's own actions, which BuildMenus filled, so it returns an empty list before
// that. The result includes Ctrl+C and Ctrl+X, which a text box would otherwise take as copy and
// cut.
QList<QKeySequence> TFormMain::MenuShortcuts() const {
  QList<QKeySequence> keys;
  for (const QAction* a : actions())
    if (!a->shortcut().isEmpty()) keys.append(a->shortcut());
  return keys;
}

void TFormMain::SetPanel(int i, const std::string& text) {
  // Before the first refresh has finished, shown holds only defaults, so a match with it does not
  // prove that the label was ever written.
  if (anyShown && shown.panel[i] == text) return;
  // The full text is remembered, not the shortened one, so the comparison above still works for a
  // panel that had to be elided.
  shown.panel[i] = text;
  QLabel* label = StatusBar1[i];
  const QString full = QString::fromStdString(text);
  if (i + 1 == StationStatus::kPanels) {  // the last panel has the rest of the bar
    label->setText(full);
    return;
  }
  // A label not yet laid out may report a width unlike its final one, so the minimum counts as
  // well. With a frame of 1 pixel, a panel 120 wide leaves 120 - 2 - 4 = 114 for text.
  const int room = std::max(label->width(), label->minimumWidth()) - 2 * label->frameWidth() - 4;
  const QString fitted = label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(room, 8));
  label->setText(fitted);
  // The tooltip gives the whole text only when it was cut, and is cleared again once the text
  // fits.
  label->setToolTip(fitted == full ? QString() : full);
}

QString TFormMain::PanelText(int i) const { return StatusBar1[i]->text(); }

void TFormMain::RestoreModeChecks() {
  // An index outside 0 to 2 marks no bandwidth, just as an interleave value other than 0 or 1
  // marks neither item. setChecked emits toggled but not triggered, so setting marks here does not
  // pass for a click by the operator.
  for (int i = 0; i < 3; ++i) MenuMode[i]->setChecked(i == shown.modeIndex);
  MenuShortInterleave->setChecked(shown.longInterleave == 0);
  MenuLongInterleave->setChecked(shown.longInterleave == 1);
  MenuAutomatic->setChecked(shown.automaticMode);
}

// Each compared field is tested against shown before it is overwritten there; storing the new
// status first would make every test find no change and leave the labels stale.
void TFormMain::ShowStatus(const StationStatus& s) {
  MenuStartReceive->setEnabled(!s.rxOn);
  MenuStopReceive->setEnabled(s.rxOn);
  ButtonStartRx->setChecked(s.rxOn);
  shown.rxOn = s.rxOn;
  SetPanel(0, s.panel[0]);
  SetPanel(1, s.panel[1]);
  // These three must be stored before RestoreModeChecks, which takes its values from shown and not
  // from the new status.
  shown.modeIndex = s.modeIndex;
  shown.longInterleave = s.longInterleave;
  shown.automaticMode = s.automaticMode;
  RestoreModeChecks();
  SetPanel(3, s.panel[3]);
  SetPanel(2, s.panel[2]);
  SetPanel(4, s.panel[4]);
  // The needles get their value at every refresh, without a comparison here.
  CGaugeConfidence->Needle().SetProgress(s.confidence);
  shown.confidence = s.confidence;
  if (!anyShown || s.snrLabel != shown.snrLabel) {
    shown.snrLabel = s.snrLabel;
    LabelM->setText(QString::fromStdString(s.snrLabel));
  }
  CGaugeSNR->Needle().SetProgress(s.snrNeedle);
  shown.snrNeedle = s.snrNeedle;
  if (!anyShown || s.snr3000 != shown.snr3000) {
    shown.snr3000 = s.snr3000;
    const QString tip = QString::fromStdString(s.snr3000);
    LabelM->setToolTip(tip);
    CGaugeSNR->setToolTip(tip);
  }
  // The hint is rebuilt only when one of these two fields changes. An empty hint hides the label,
  // so it takes no room in the bar.
  if (!anyShown || s.heard != shown.heard || s.tuning != shown.tuning) {
    shown.heard = s.heard;
    shown.tuning = s.tuning;
    const std::string hint = StatusHint(s);
    LabelHeard->setText(QString::fromStdString(hint));
    LabelHeard->setVisible(!hint.empty());
  }
  SetPanel(5, s.panel[5]);
  SetPanel(6, s.panel[6]);
  // Set last: while it is false, every comparison above, and those in SetPanel, lets its text
  // through.
  anyShown = true;
}

void TFormMain::RestorePlacement(const StationSettings& settings) {
  int top = settings.windowTop, left = settings.windowLeft;
  int width = settings.windowWidth, height = settings.windowHeight;
  if (settings.windowMaximized) {
    // Adds the maximised flag to the state bits already set. The stored position and size are not
    // applied in this case.
    setWindowState(windowState() | Qt::WindowMaximized);
    return;
  }
  // Zero stands for a value not stored and is replaced by the window's present one. Called right
  // after construction with left 200 and the rest zero, the window moves to (200, 52) and keeps
  // its size.
  if (top == 0) top = y();
  if (left == 0) left = x();
  if (width == 0) width = this->width();
  if (height == 0) height = this->height();
  move(left, top);
  resize(width, height);
}

void TFormMain::StorePlacement(StationSettings& settings) const {
  settings.windowMaximized = isMaximized();
  // The four values keep the last placement from when the window was not maximised; the size of a
  // maximised window would overwrite it.
  if (settings.windowMaximized) return;
  // x() and y() include the window frame, as move() does, while width() and height() leave it out,
  // as resize() does. Mixing the two kinds would shift or grow the window at every restart.
  settings.windowTop = y();
  settings.windowLeft = x();
  settings.windowWidth = width();
  settings.windowHeight = height();
}
