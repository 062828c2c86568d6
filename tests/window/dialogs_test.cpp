// The dialogs of the operating aids on the offscreen platform: define a send
// button, Preferences with its four pages, the About box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "app/window/about_box.h"
#include "app/window/define_button_dialog.h"
#include "app/window/setup_dialog.h"
#include "modal.h"
#include "qt_app.h"

namespace {

// ---------------------------------------------------------------- define button

TEST(DefineButtonDialog, ShowsTheButtonAndStoresOnOk) {
  // The arrays are indexed by the button number itself, so thirteen slots serve buttons up to 12,
  // and slot 7 here is button n.7.
  std::array<std::string, 13> labels, texts;
  labels[7] = "QRZ?";
  texts[7] = "QRZ? DE $QRZ\r\nPSE K ";
  TFormDefineButton dialog;
  EXPECT_EQ(dialog.size(), QSize(365, 224));
  std::string title, label, text;
  // No caret can stand at -1, so a position that was never read cannot match the length checked
  // below.
  int caret = -1;
  bool labelFocusedOk = false;
  // The action must be armed before DefineSendButton is called, because that call does not return
  // until the dialog closes. It runs inside the dialog's event loop, so it may use the locals by
  // reference. It only records what it sees, and the checks follow once the dialog is closed.
  WhenModal([&](QWidget* w) {
    auto* d = static_cast<TFormDefineButton*>(w);
    title = d->windowTitle().toStdString();
    label = d->EditButtonLabel->text().toStdString();
    text = d->EditButtonText->toPlainText().toStdString();
    caret = d->EditButtonText->textCursor().position();
    // Enter in the label edit moves to OK without closing the dialog.
    d->EditButtonLabel->setFocus();
    d->EditButtonLabel->setText("73");
    // Return in a dialog's line edit would normally press the default button, so both the new
    // focus and the dialog still being visible are recorded.
    QTest::keyClick(d->EditButtonLabel, Qt::Key_Return);
    labelFocusedOk = d->focusWidget() == d->ButtonOK && d->isVisible();
    d->EditButtonText->setPlainText("$OTHER DE $QRZ 73 ");
    QTest::mouseClick(d->ButtonOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DefineSendButton(7, labels, texts, dialog));
  EXPECT_EQ(title, "Define button n.7");
  EXPECT_EQ(label, "QRZ?");
  // The editor holds a single line feed where the stored text has CR LF. The stored 20 characters
  // therefore become 19 on screen, and the caret is expected at 19.
  EXPECT_EQ(text, "QRZ? DE $QRZ\nPSE K ");
  EXPECT_EQ(caret, static_cast<int>(text.size()));  // the caret at the end of the text
  EXPECT_TRUE(labelFocusedOk);
  EXPECT_EQ(labels[7], "73");
  // The trailing space has to survive, as it is part of the text to send.
  EXPECT_EQ(texts[7], "$OTHER DE $QRZ 73 ");
}

TEST(DefineButtonDialog, CancelChangesNothingAndLinesKeepCrLf) {
  std::array<std::string, 13> labels, texts;
  labels[2] = "two";
  texts[2] = "line one\r\nline two";
  TFormDefineButton dialog;
  WhenModal([](QWidget* w) {
    auto* d = static_cast<TFormDefineButton*>(w);
    d->EditButtonLabel->setText("changed");
    QTest::mouseClick(d->ButtonCancel, Qt::LeftButton);
  });
  // The label was already edited when Cancel was clicked, so this shows that the arrays are
  // written only after OK.
  EXPECT_FALSE(DefineSendButton(2, labels, texts, dialog));
  EXPECT_EQ(labels[2], "two");
  EXPECT_EQ(texts[2], "line one\r\nline two");

  // Enter in the text edit starts a new line, stored as CR LF.
  WhenModal([](QWidget* w) {
    auto* d = static_cast<TFormDefineButton*>(w);
    d->EditButtonText->setFocus();
    // The caret stands at the end of the text when the dialog opens, so the new line and the typed
    // word land after "line two" without moving it first.
    QTest::keyClick(d->EditButtonText, Qt::Key_Return);
    QTest::keyClicks(d->EditButtonText, "three");
    QTest::mouseClick(d->ButtonOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DefineSendButton(2, labels, texts, dialog));
  // Both line ends must come back as exactly one CR LF: the one that was stored before, which must
  // not grow a second CR, and the one just typed.
  EXPECT_EQ(texts[2], "line one\r\nline two\r\nthree");
}

// ---------------------------------------------------------------- Preferences

PreferenceValues SampleValues() {
  // The values are chosen to be told apart after a round trip. closeDriver and psk31Program are
  // not set here, so a test that depends on them uses their defaults or sets them itself.
  PreferenceValues v;
  v.callSign = "AB1CD";
  v.integrationText = "32";
  // This is the highest of the ids 0 to 5 that the PTT radio buttons have.
  v.pttPort = 5;
  v.beepPTT = true;
  v.driverProgram = "/usr/bin/rigctld -m 1";
  v.loadDriver = true;
  v.logProgram = "/opt/log/xlog";
  v.mixerProgram = "pavucontrol";
  // This name is in the capture list of FakeServices, while the playback name below is missing
  // from its playback list. The devices page test needs one of each.
  v.captureDevice = "USB Audio CODEC";
  v.playbackDevice = "Old Headset";
  // The index is the COM number: slot 0 is left empty and slots 1 to 4 are COM1 to COM4.
  v.comDevice = {"", "/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  v.rigModel = 2;
  v.rigPort = "127.0.0.1:4532";
  return v;
}

// The counter is held by pointer inside the service, so it must outlive the dialog that is given
// these services. File choosing and the PTT test are not set here, and a test that needs them adds
// its own.
TFormSetup::Services FakeServices(int* listings) {
  TFormSetup::Services s;
  s.listSoundDevices = [listings] {
    ++*listings;
    SoundDeviceList list;
    list.capture = {{"default", true}, {"USB Audio CODEC", false}};
    list.playback = {{"default", true}, {"pulse", false}};
    return list;
  };
  s.listSerialDevices = [] { return std::vector<std::string>{"/dev/serial/by-id/usb-FTDI-port0", "/dev/ttyUSB0"}; };
  return s;
}

TEST(SetupDialog, PagesAndRoundTrip) {
  int listings = 0;
  TFormSetup dialog(FakeServices(&listings));
  EXPECT_EQ(dialog.size(), QSize(474, 347));
  EXPECT_EQ(dialog.windowTitle(), "Preferences");
  ASSERT_EQ(dialog.PageControlSetup->count(), 4);
  const char* pages[] = {"General", "PTT Port", "Tools", "Sound and PTT devices"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog.PageControlSetup->tabText(i), pages[i]);
  const QStringList radios = {"None", "COM1", "COM2", "COM3", "COM4", "TORVAL drivers for VARNIX"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dialog.RadioGroupPTT->button(i)->text(), radios[i]);

  // Load and Values work without opening the dialog, so the round trip needs no modal action. A
  // second SampleValues call gives the expected values, independent of what the dialog was handed.
  dialog.Load(SampleValues());
  const PreferenceValues back = dialog.Values();
  const PreferenceValues v = SampleValues();
  EXPECT_EQ(back.callSign, v.callSign);
  EXPECT_EQ(back.integrationText, v.integrationText);
  EXPECT_EQ(back.pttPort, 5);
  EXPECT_TRUE(back.beepPTT);
  EXPECT_EQ(back.driverProgram, v.driverProgram);
  EXPECT_TRUE(back.loadDriver);
  // Its neighbour loadDriver is true, so a mix-up of the two would show here.
  EXPECT_FALSE(back.closeDriver);
  EXPECT_EQ(back.logProgram, v.logProgram);
  EXPECT_EQ(back.mixerProgram, v.mixerProgram);
  EXPECT_EQ(back.comDevice, v.comDevice);
  EXPECT_EQ(back.rigPort, v.rigPort);
  // The devices are not asked for before their page opens; the saved names stay.
  EXPECT_EQ(listings, 0);
  EXPECT_EQ(back.captureDevice, "USB Audio CODEC");
  EXPECT_EQ(back.playbackDevice, "Old Headset");
}

TEST(SetupDialog, OpensOnGeneralCallsignInUpperCaseOkAndCancel) {
  int listings = 0;
  TFormSetup dialog(FakeServices(&listings));
  PreferenceValues values = SampleValues();
  int page = -1;
  WhenModal([&](QWidget* w) {
    auto* d = static_cast<TFormSetup*>(w);
    page = d->PageControlSetup->currentIndex();
    d->EditCallSign->clear();
    // The keys are sent in lower case, so the upper case found in values.callSign after OK must
    // come from the dialog.
    QTest::keyClicks(d->EditCallSign, "n0call");
    d->EditIntegration->setText("40");
    QTest::mouseClick(d->OK, Qt::LeftButton);
  });
  dialog.PageControlSetup->setCurrentIndex(2);  // left on another page last time
  ASSERT_TRUE(dialog.Execute(values));
  EXPECT_EQ(page, 0);
  EXPECT_EQ(values.callSign, "N0CALL");
  EXPECT_EQ(values.integrationText, "40");

  // The same dialog is opened a second time after an accepted one. Button1 closes it without
  // accepting: Execute returns false and the edited call sign must not reach the caller's values.
  PreferenceValues unchanged = SampleValues();
  WhenModal([](QWidget* w) {
    auto* d = static_cast<TFormSetup*>(w);
    d->EditCallSign->setText("W0XYZ");
    QTest::mouseClick(d->Button1, Qt::LeftButton);
  });
  EXPECT_FALSE(dialog.Execute(unchanged));
  EXPECT_EQ(unchanged.callSign, "AB1CD");
}

TEST(SetupDialog, EveryBrowseButtonFillsItsEdit) {
  TFormSetup::Services services;
  std::vector<std::pair<QString, QString>> asked;
  // Each answer carries the number of the request, "/chosen/1" for the first, so an edit filled by
  // the wrong button or by an earlier answer is noticed.
  services.chooseFile = [&](const QString& folder, const QString& name) {
    asked.emplace_back(folder, name);
    return QString("/chosen/%1").arg(asked.size());
  };
  TFormSetup dialog(services);
  PreferenceValues v = SampleValues();
  v.psk31Program = "";
  dialog.Load(v);
  // The expected folder and name come from splitting the edit's text at its last slash:
  // "/opt/log/xlog" gives "/opt/log" and "xlog". Without a slash the folder is empty, and
  // arguments after the program stay in the name, as in "rigctld -m 1".
  const struct {
    QPushButton* button;
    QLineEdit* edit;
    QString folder, name;
  } rows[] = {
      {dialog.ButtonBrowseLog, dialog.EditLogProgram, "/opt/log", "xlog"},
      {dialog.ButtonBrowseMixer, dialog.EditMixerProgram, "", "pavucontrol"},
      {dialog.ButtonBrowseTORVAL, dialog.EditTORVAL, "/usr/bin", "rigctld -m 1"},
      {dialog.ButtonBrowsePSK31, dialog.EditPSK31, "", ""},  // empty: the default folder, no name
  };
  int n = 0;
  for (const auto& r : rows) {
    r.button->click();
    ++n;
    // This has to stop the test on failure, since back() on an empty vector is undefined.
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(asked.back().first, r.folder) << n;
    EXPECT_EQ(asked.back().second, r.name) << n;
    EXPECT_EQ(r.edit->text(), QString("/chosen/%1").arg(n));
  }
  // Cancelling the file dialog leaves the edit.
  services.chooseFile = [](const QString&, const QString&) { return QString(); };
  // An empty answer stands for a cancelled choice. A second dialog is built because the first was
  // constructed with the service that always answers.
  TFormSetup other(services);
  other.Load(SampleValues());
  other.ButtonBrowseLog->click();
  EXPECT_EQ(other.EditLogProgram->text(), "/opt/log/xlog");
}

TEST(SetupDialog, DevicesPageListsAndTestsPtt) {
  int listings = 0;
  TFormSetup::Services services = FakeServices(&listings);
  std::vector<PreferenceValues> tested;
  // The report callback is kept beyond the call, so the test can deliver the end of the PTT test
  // later, after the click has returned.
  std::function<void(const std::string&, bool)> reportLater;
  services.testPtt = [&](const PreferenceValues& v, std::function<void(const std::string&, bool)> report) {
    tested.push_back(v);
    report("Opened the rig. PTT keyed...", false);
    reportLater = report;
  };
  TFormSetup dialog(services);
  dialog.Load(SampleValues());
  dialog.PageControlSetup->setCurrentIndex(3);
  EXPECT_EQ(listings, 1);
  dialog.PageControlSetup->setCurrentIndex(0);
  dialog.PageControlSetup->setCurrentIndex(3);
  EXPECT_EQ(listings, 1);  // asked once per opening of the dialog

  // Three entries are the system default followed by the two listed capture devices.
  ASSERT_EQ(dialog.ComboCaptureDevice->count(), 3);
  EXPECT_EQ(dialog.ComboCaptureDevice->itemText(0), "System default (default)");
  EXPECT_EQ(dialog.ComboCaptureDevice->currentText(), "USB Audio CODEC");
  // The saved playback device is gone: shown as missing, and kept.
  EXPECT_EQ(dialog.ComboPlaybackDevice->currentText(), "Old Headset (missing: the system default is used)");
  // The remark about the missing device is only for the screen. Values returns the bare name, so
  // pressing OK while a device is unplugged does not lose the setting.
  EXPECT_EQ(dialog.Values().playbackDevice, "Old Headset");
  dialog.ComboPlaybackDevice->setCurrentIndex(2);
  EXPECT_EQ(dialog.Values().playbackDevice, "pulse");
  dialog.ComboPlaybackDevice->setCurrentIndex(0);
  // The system default entry is stored as an empty name, not as "default".
  EXPECT_EQ(dialog.Values().playbackDevice, "");

  // COM1..COM4 offer the serial devices present and keep what was typed.
  EXPECT_EQ(dialog.ComboCom[1]->count(), 2);
  EXPECT_EQ(dialog.ComboCom[1]->itemText(0), "/dev/serial/by-id/usb-FTDI-port0");
  // The saved port is not among the two devices listed, yet it stays as the current text.
  EXPECT_EQ(dialog.ComboCom[2]->currentText(), "/dev/ttyS1");
  dialog.ComboCom[2]->setCurrentIndex(0);
  EXPECT_EQ(dialog.Values().comDevice[2], "/dev/serial/by-id/usb-FTDI-port0");

  // Test PTT uses the values on screen, not yet applied, and shows the report.
  dialog.EditRigPort->setText("127.0.0.1:4600");
  dialog.ButtonTestPtt->click();
  // The service is called before click() returns, so no event loop is needed here. The stop on
  // failure protects tested[0] below.
  ASSERT_EQ(tested.size(), 1u);
  EXPECT_EQ(tested[0].rigPort, "127.0.0.1:4600");
  EXPECT_EQ(tested[0].pttPort, 5);
  EXPECT_EQ(dialog.LabelTestPtt->text(), "Opened the rig. PTT keyed...");
  EXPECT_FALSE(dialog.ButtonTestPtt->isEnabled());  // one test at a time
  // The flag true marks the last report. The first report passed false, which left the button
  // disabled.
  reportLater("Opened the rig. PTT keyed... released.", true);
  EXPECT_EQ(dialog.LabelTestPtt->text(), "Opened the rig. PTT keyed... released.");
  EXPECT_TRUE(dialog.ButtonTestPtt->isEnabled());

  // A new opening asks again and clears the report.
  dialog.Load(SampleValues());
  EXPECT_TRUE(dialog.LabelTestPtt->text().isEmpty());
  // Load leaves the devices page current, and choosing the current page again emits no change
  // signal. The test must therefore leave the page and come back to cause a new listing.
  dialog.PageControlSetup->setCurrentIndex(0);
  dialog.PageControlSetup->setCurrentIndex(3);
  EXPECT_EQ(listings, 2);
}

// ---------------------------------------------------------------- About

TEST(AboutBox, CaptionVersionAndPicture) {
  TFormAbout about(TESSARO_ICON);
  EXPECT_EQ(about.size(), QSize(328, 237));
  EXPECT_EQ(about.windowTitle(), "About Tessaro");
  EXPECT_EQ(about.ProductName->text(), "Tessaro");
  EXPECT_TRUE(about.ProductName->font().bold());
  // Only the text up to "of 20" is compared, and whatever follows may vary.
  EXPECT_TRUE(about.Version->text().startsWith("Version " TESSARO_TEST_VERSION " of 20")) << about.Version->text().toStdString();
  // Without a picture the pixel comparison below would read outside an empty image, so the test
  // stops here.
  ASSERT_FALSE(about.ProgramIcon->pixmap().isNull());
  // The picture is drawn, not blank.
  const QImage image = about.ProgramIcon->pixmap().toImage();
  // A picture of one flat colour would have equal pixels in its centre and corner.
  EXPECT_NE(image.pixelColor(image.width() / 2, image.height() / 2), image.pixelColor(0, 0));
  WhenModal([](QWidget* w) { QTest::mouseClick(static_cast<TFormAbout*>(w)->OKButton, Qt::LeftButton); });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
}

}  // namespace
