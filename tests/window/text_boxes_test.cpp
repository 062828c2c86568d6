// The receive and transmit boxes driven by the terminal's real receive window
// and transmit buffer, as the station drives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <filesystem>
#include <memory>
#include <string>

#include "app/window/main_window.h"
#include "app/window/text_boxes.h"
#include "qt_app.h"
#include "terminal/terminal.h"

namespace {

// Stands in for the engine and acts on nothing: StopRx and StartTx only count, so rxOn and txOn
// keep their values until a test changes them. A test can therefore tell a request made once from
// one made again on each key.
class QuietEngine : public EngineLink {
 public:
  bool rxOn = true, txOn = false, txRequested = false, endRequested = false;
  int stopRx = 0, startTx = 0, updates = 0;
  bool RxOn() const override { return rxOn; }
  bool TxOn() const override { return txOn; }
  bool TxRequested() const override { return txRequested; }
  bool EndRequested() const override { return endRequested; }
  double BestSnr() const override { return 0; }
  void SetTxRequested(bool on) override { txRequested = on; }
  void SetSwitchPending(bool) override {}
  void SetEndRequested(bool on) override { endRequested = on; }
  void StopRx() override { ++stopRx; }
  void StartTx() override { ++startTx; }
  void SetOutputVolume(int) override {}
  void KeyCwIdentification(const std::string&) override {}
  void UpdateStatus() override { ++updates; }
};

// Execute answers false at once, so no modal dialog can block a test run.
class NoFontDialog : public FontDialog {
 public:
  FontSpec font;
  FontSpec Font() const override { return font; }
  void SetFont(const FontSpec& f) override { font = f; }
  bool Execute() override { return false; }
};

class FixedClock : public Clock {
 public:
  CalendarTime LocalNow() const override { return {2026, 12, 22, 10, 0, 0}; }
  CalendarTime UtcNow() const override { return {2026, 12, 22, 9, 0, 0}; }
};

// A terminal whose boxes are the window's widgets.
struct Boxes {
  // The hooks at the end reach the terminal through this, so a Boxes object must stay where it was
  // built, and terminal must be set before the first key arrives.
  Boxes() {
    // mkdtemp writes the unique name over the X characters in place, which is why this is a
    // writable array and not a pointer to a literal.
    char pattern[] = "/tmp/tessaro-boxes-XXXXXX";
    dir = mkdtemp(pattern);
    terminal = std::make_unique<Terminal>(settings, engine, clock, TerminalBoxes{rx, tx, rxDialog, txDialog},
                                          dir + "/mt63log.txt");
    tx.onKeyPress = [this](char k) { terminal->transmit.EditHellKeyPress(k); };
    tx.onChange = [this] { terminal->transmit.EditHellChange(); };
  }
  ~Boxes() { std::filesystem::remove_all(dir); }
  // Feeds the bytes one by one, as decoded characters arrive. The text reaches the widget later,
  // so a test that looks at the screen runs the event loop first.
  void Receive(std::string_view text) {
    for (char c : text) terminal->receive.ShowChar(static_cast<std::uint8_t>(c), FlagGood);
  }
  std::string dir;
  StationSettings settings;
  QuietEngine engine;
  FixedClock clock;
  ReceiveBox rx;
  TransmitBox tx;
  NoFontDialog rxDialog, txDialog;
  // Declared last so that it is destroyed first, while the engine, clock and boxes it was built on
  // still exist.
  std::unique_ptr<Terminal> terminal;
};

// Expected ahead of the typed text in the transmit buffer. Its line ends are a bare \r, whereas
// Enter queues \r\n.
const std::string kHeader = "\r*DE QUORVA*\r";

TEST(ReceiveBox, ReceivedMarkupShowsAsTyped) {
  Boxes b;
  b.Receive("<b>x</b> <a href=\"http://e.org\">e</a>\r&amp;");
  EXPECT_EQ(b.rx.Edits(), 0);  // nothing on screen before the event loop runs
  QApplication::processEvents();
  EXPECT_EQ(b.rx.Edits(), 1);  // one edit for the whole batch
  EXPECT_EQ(b.rx.toPlainText(), "<b>x</b> <a href=\"http://e.org\">e</a>\n&amp;");
  // No character became bold, and the box holds the bytes as they came.
  for (QTextBlock block = b.rx.document()->firstBlock(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) EXPECT_FALSE(it.fragment().charFormat().font().bold());
  EXPECT_EQ(b.rx.Text(), "<b>x</b> <a href=\"http://e.org\">e</a>\r\n&amp;");
  // Length counts a line break as two bytes, as Text() gives it, not as the single \n of
  // toPlainText.
  EXPECT_EQ(b.rx.Length(), b.rx.Text().size());
}

TEST(ReceiveBox, BackspaceRemovesALineBreakAsAWholeOnScreenAndInTheBatch) {
  Boxes b;
  b.Receive("AB\rC");
  QApplication::processEvents();
  // Text() is read next without running the event loop, so it has to include edits that are still
  // waiting. The second \b takes both bytes of \r\n, leaving AB.
  b.Receive("\b\b");  // C, then the line break shown on screen
  EXPECT_EQ(b.rx.Text(), "AB");
  b.Receive("D\r\b");  // within one batch
  QApplication::processEvents();
  EXPECT_EQ(b.rx.Text(), "ABD");
  EXPECT_EQ(b.rx.toPlainText(), "ABD");
  // Three characters are left, so the last two backspaces find nothing to remove.
  b.Receive("\b\b\b\b\b");  // more than there is: an empty box stays empty
  EXPECT_EQ(b.rx.Text(), "");
}

TEST(ReceiveBox, KeepsAScrolledBackPositionAndFollowsTheEndOtherwise) {
  Boxes b;
  b.rx.resize(300, 120);
  b.rx.show();
  for (int i = 0; i < 200; ++i) b.Receive("line " + std::to_string(i) + "\r");
  QApplication::processEvents();
  QScrollBar* bar = b.rx.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  EXPECT_EQ(bar->value(), bar->maximum());  // following the end
  bar->setValue(20);                         // the operator reads back
  const QString top = b.rx.firstVisibleBlock().text();
  b.Receive("more\rand more\r");
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), 20);
  EXPECT_EQ(b.rx.firstVisibleBlock().text(), top);
  bar->setValue(bar->maximum());             // back at the end: follows again
  b.Receive("newest\r");
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
}

// Each line ends in a break, so an empty last block counts towards the limit: after the first
// batch L0 is gone and L1 is first. X1 to X3 push out L1 to L3, which leaves L4 first and X3 just
// before the empty block.
TEST(ReceiveBox, KeepsTheLastTenThousandLinesAndTheOperatorsPlace) {
  Boxes b;
  b.rx.resize(300, 120);
  b.rx.show();
  std::string text;
  for (int i = 0; i < ReceiveBox::kMaxLines; ++i) text += "L" + std::to_string(i) + "\r";
  b.Receive(text);
  QApplication::processEvents();
  QScrollBar* bar = b.rx.verticalScrollBar();
  bar->setValue(5000);
  const QString top = b.rx.firstVisibleBlock().text();
  b.Receive("X1\rX2\rX3\r");
  QApplication::processEvents();
  EXPECT_EQ(b.rx.document()->blockCount(), ReceiveBox::kMaxLines);
  EXPECT_EQ(b.rx.document()->firstBlock().text(), "L4");
  EXPECT_EQ(b.rx.document()->lastBlock().previous().text(), "X3");
  // Compares the text and not the scroll value: with three lines removed above, the value must
  // drop from 5000 to 4997 to keep the same line on top.
  EXPECT_EQ(b.rx.firstVisibleBlock().text(), top);  // the lines read stay in view
  // The log keeps everything.
  EXPECT_NE(b.terminal->receive.RxLine(), "L0");
}

TEST(ReceiveBox, CopyTakesTheSelectionOrEverything) {
  Boxes b;
  b.Receive("HELLO\rWORLD");
  EXPECT_EQ(b.rx.SelectionOrAll(), "HELLO\nWORLD");
  QTextCursor c = b.rx.textCursor();
  // HELLO takes positions 0 to 4 and the line break 5, so WORLD runs from 6 to 11. That is also
  // the end of the text, where a cursor would normally move along with appended characters and
  // stretch the selection.
  c.setPosition(6);
  c.setPosition(11, QTextCursor::KeepAnchor);
  b.rx.setTextCursor(c);
  b.Receive(" AGAIN");  // arriving text leaves the selection alone
  EXPECT_EQ(b.rx.SelectionOrAll(), "WORLD");
}

// The buffer records keys in order and is not edited backwards: a backspace is queued as \b behind
// the character it cancels. The box shows ac while the buffer holds every step, with one \b for
// the two-byte line break.
TEST(TransmitBox, TypingQueuesTextBackspaceAndEnter) {
  Boxes b;
  b.tx.show();
  b.tx.setFocus();
  QTest::keyClicks(&b.tx, "ab");
  EXPECT_EQ(b.terminal->state.txBuffer, kHeader + "ab");
  EXPECT_EQ(b.engine.stopRx, 1);  // receiving: the request stops reception
  QTest::keyClick(&b.tx, Qt::Key_Backspace);
  QTest::keyClick(&b.tx, Qt::Key_Return);
  QTest::keyClick(&b.tx, Qt::Key_Backspace);  // the line break goes as a whole
  QTest::keyClicks(&b.tx, "c");
  EXPECT_EQ(b.tx.toPlainText(), "ac");
  EXPECT_EQ(b.terminal->state.txBuffer, kHeader + "ab\b\r\n\bc");
}

// The buffer grows only at its end, so a key inserted at the caret would make the box differ from
// what is queued.
TEST(TransmitBox, KeysActAtTheEndWhereverTheCaretWas) {
  Boxes b;
  b.tx.show();
  QTest::keyClicks(&b.tx, "hello");
  b.tx.SetCaret(1, 2);
  EXPECT_EQ(b.tx.CaretPosition(), 1u);
  QTest::keyClicks(&b.tx, "X");
  EXPECT_EQ(b.tx.toPlainText(), "helloX");
  EXPECT_EQ(b.terminal->state.txBuffer, kHeader + "helloX");
}

TEST(TransmitBox, HeldMessageGoesOnAnEmptyLine) {
  Boxes b;
  // With reception off there is nothing to stop first, so the request shows up directly in
  // startTx.
  b.engine.rxOn = false;
  b.tx.show();
  QTest::keyClicks(&b.tx, "*NOTE");
  QTest::keyClick(&b.tx, Qt::Key_Return);
  EXPECT_EQ(b.engine.startTx, 0);  // held
  QTest::keyClick(&b.tx, Qt::Key_Return);
  EXPECT_EQ(b.engine.startTx, 1);
  // The leading star holds the message back and is not queued. The empty line adds a bare \n, not
  // a second \r\n.
  EXPECT_EQ(b.terminal->state.txBuffer, kHeader + "NOTE\r\n\n");
}

TEST(TransmitBox, PastedTextJoinsAtTheEnd) {
  Boxes b;
  b.tx.show();
  QTest::keyClicks(&b.tx, "ab");
  b.tx.SetCaret(0, 0);
  // The \n inside the pasted text must be queued as \r\n, just as Enter is.
  QApplication::clipboard()->setText("CD\nE");
  b.tx.paste();
  EXPECT_EQ(b.tx.toPlainText(), "abCD\nE");
  EXPECT_EQ(b.terminal->state.txBuffer, kHeader + "abCD\r\nE");
}

// Ctrl+C in the transmit box is the menu's Clear TX buffer, Ctrl+X its Stop
// immediately; copying stays on Ctrl+Insert.
TEST(FormMain, MenuShortcutsWinInsideTheTextBoxes) {
  TFormMain w;
  int cleared = 0, stopped = 0;
  QObject::connect(w.MenuClearTXbuffer, &QAction::triggered, [&] { ++cleared; });
  QObject::connect(w.MenuStopTransmit, &QAction::triggered, [&] { ++stopped; });
  w.show();
  // Menu shortcuts match only in the active window; otherwise the key would go to the text box
  // itself.
  QApplication::setActiveWindow(&w);
  w.EditHell->setFocus();
  QTest::keyClicks(w.EditHell, "abc");
  // Gives Ctrl+X something to cut, so the unchanged text below proves that the menu took the key.
  w.EditHell->selectAll();
  QTest::keyClick(w.EditHell, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(cleared, 1);
  QTest::keyClick(w.EditHell, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(stopped, 1);
  EXPECT_EQ(w.EditHell->toPlainText(), "abc");  // not cut
  w.RichEdit1->Append("COPY ME");
  // Puts the appended text on screen now, as selectAll can only select what the document already
  // holds.
  w.RichEdit1->Flush();
  w.RichEdit1->selectAll();
  w.RichEdit1->setFocus();
  // The clipboard is shared by the whole process and may hold text from an earlier test.
  QApplication::clipboard()->clear();
  QTest::keyClick(w.RichEdit1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(cleared, 2);
  EXPECT_EQ(QApplication::clipboard()->text(), "");
  QTest::keyClick(w.RichEdit1, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "COPY ME");
}

}  // namespace
