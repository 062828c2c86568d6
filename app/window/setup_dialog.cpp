/*
 * Builds the preferences dialog once, as four tabs, and carries a PreferenceValues through its
 * widgets: Execute loads them, runs the dialog modally and reads them back only on OK. The widgets
 * themselves hold the working state, so Cancel needs no undo and the PTT test can use settings not
 * yet accepted. Sound devices are queried only when the devices tab is first opened after a load.
 * Listing devices and keying the transmitter go through the services, and each use copes with an
 * empty one.
 */
#include "app/window/setup_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "terminal/file_send.h"

namespace {

QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::string S(const QString& q) {
  const QByteArray b = q.toLatin1();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QPushButton* BrowseButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton("Browse", parent);
  b->setObjectName(name);
  // Push buttons in a dialog are auto-default, so a focused Browse would otherwise take the Enter
  // key away from OK.
  b->setAutoDefault(false);
  return b;
}

// Fills a device list for one direction and selects the saved choice.
void FillDeviceCombo(QComboBox* combo, const std::vector<SoundDeviceInfo>& devices, const std::string& saved) {
  std::vector<std::string> names;
  std::string defaultName;
  for (const SoundDeviceInfo& d : devices) {
    names.push_back(d.name);
    // If several devices are marked as default, the last one counts.
    if (d.isDefault) defaultName = d.name;
  }
  // With nothing saved the matching is skipped and -1 stands for no match.
  const int match = saved.empty() ? -1 : MatchSoundDevice(devices, saved);
  const DeviceChoices choices = MakeDeviceChoices(names, defaultName, saved, match);
  combo->clear();
  // The label is what the operator sees; the device name travels as the item's data, and that is
  // what Values reads back.
  for (const DeviceChoice& c : choices.items) combo->addItem(Q(c.label), Q(c.name));
  combo->setCurrentIndex(choices.selected);
}

}  // namespace

// Inside this constructor the parameter hides the member of the same name and has already been
// moved from, so code added to the body must write this->services.
TFormSetup::TFormSetup(Services services, QWidget* parent) : QDialog(parent), services(std::move(services)) {
  setObjectName("FormSetup");
  setWindowTitle("Preferences");
  setFixedSize(kClientWidth, kClientHeight);

  PageControlSetup = new QTabWidget(this);
  PageControlSetup->setObjectName("PageControlSetup");
  PageControlSetup->setGeometry(8, 8, kClientWidth - 16, 298);
  PageControlSetup->addTab(BuildGeneral(), "General");
  PageControlSetup->addTab(BuildPttPort(), "PTT Port");
  PageControlSetup->addTab(BuildTools(), "Tools");
  PageControlSetup->addTab(BuildDevices(), "Sound and PTT devices");
  connect(PageControlSetup, &QTabWidget::currentChanged, this, [this](int page) {
    // 3 is the position of the devices tab in the addTab calls above; reordering the tabs means
    // changing it too.
    if (page == 3) FillDeviceLists();
  });

  OK = new QPushButton("OK", this);
  OK->setObjectName("OK");
  OK->setGeometry(306, 314, 75, 25);
  OK->setDefault(true);
  Button1 = new QPushButton("Cancel", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(390, 314, 75, 25);
  // The buttons only end exec() with a result; Execute decides what happens to the values.
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* TFormSetup::BuildGeneral() {
  // Created without a parent: addTab hands the page to the tab widget, which then owns it. The
  // other pages are built the same way.
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  auto* label = new QLabel("Callsign", page);
  label->setGeometry(16, 16, 120, 16);
  EditCallSign = new QLineEdit(page);
  EditCallSign->setObjectName("EditCallSign");
  EditCallSign->setGeometry(16, 34, 121, 22);
  // textEdited fires for the operator's typing but not for setText, so the correction below does
  // not call itself and a loaded callsign is shown as stored.
  connect(EditCallSign, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Every input becomes upper case, the caret staying where it was.
    const QString upper = text.toUpper();
    if (upper == text) return;
    // setText moves the caret to the end. Typing b between A and C gives "AbC" with the caret at
    // 2; without the restore it would jump to 3 and the next letter would land after the C.
    const int caret = EditCallSign->cursorPosition();
    EditCallSign->setText(upper);
    EditCallSign->setCursorPosition(caret);
  });

  auto* group = new QGroupBox("MT63 parameters", page);
  group->setObjectName("GroupBoxMT63");
  group->setGeometry(16, 72, 200, 64);
  auto* integration = new QLabel("Integration", group);
  integration->setGeometry(12, 28, 70, 16);
  EditIntegration = new QLineEdit(group);
  EditIntegration->setObjectName("EditIntegration");
  EditIntegration->setGeometry(88, 25, 60, 22);
  return page;
}

QWidget* TFormSetup::BuildPttPort() {
  auto* page = new QWidget;
  page->setObjectName("TabSheetComPort");
  auto* radio = new QGroupBox("PTT control", page);
  radio->setObjectName("RadioGroupPTT");
  radio->setGeometry(12, 10, 236, 200);
  RadioGroupPTT = new QButtonGroup(this);
  auto* radioLayout = new QVBoxLayout(radio);
  // The position in this list becomes the button's id, and the id is used directly as pttPort.
  // COM1 to COM4 must therefore stay at 1 to 4, and a new item in the middle would change the
  // meaning of existing values.
  const char* items[] = {"None", "COM1", "COM2", "COM3", "COM4", "TORVAL drivers for VARNIX"};
  for (int i = 0; i < 6; ++i) {
    auto* b = new QRadioButton(items[i], radio);
    b->setObjectName(QString("RadioPTT%1").arg(i));
    RadioGroupPTT->addButton(b, i);
    radioLayout->addWidget(b);
  }

  auto* options = new QGroupBox("Options", page);
  options->setGeometry(256, 10, 186, 56);
  CheckBoxBeepPTT = new QCheckBox("Beep on PTT off", options);
  CheckBoxBeepPTT->setObjectName("CheckBoxBeepPTT");
  CheckBoxBeepPTT->setGeometry(10, 24, 170, 20);

  auto* torval = new QGroupBox("TORVAL options", page);
  torval->setGeometry(256, 74, 186, 136);
  auto* location = new QLabel("Program location", torval);
  location->setGeometry(10, 22, 170, 16);
  EditTORVAL = new QLineEdit(torval);
  EditTORVAL->setObjectName("EditTORVAL");
  EditTORVAL->setGeometry(10, 40, 104, 22);
  ButtonBrowseTORVAL = BrowseButton(torval, "ButtonBrowseTORVAL");
  ButtonBrowseTORVAL->setGeometry(118, 39, 60, 24);
  CheckBoxLoadTORVAL = new QCheckBox("Load at startup", torval);
  CheckBoxLoadTORVAL->setObjectName("CheckBoxLoadTORVAL");
  CheckBoxLoadTORVAL->setGeometry(10, 74, 170, 20);
  CheckBoxCloseTORVAL = new QCheckBox("Close on exit", torval);
  CheckBoxCloseTORVAL->setObjectName("CheckBoxCloseTORVAL");
  CheckBoxCloseTORVAL->setGeometry(10, 100, 170, 20);
  // All the Browse buttons share one handler, which is told which edit field to fill.
  connect(ButtonBrowseTORVAL, &QPushButton::clicked, this, [this] { ButtonBrowseLogClick(EditTORVAL); });
  return page;
}

QWidget* TFormSetup::BuildTools() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet2");
  auto* group = new QGroupBox("Tools", page);
  group->setGeometry(12, 10, 430, 150);
  struct Row {
    const char* label;
    const char* edit;
    const char* button;
    // Addresses of the dialog's own fields, so the loop can store each widget where Load and
    // Values find it later.
    QLineEdit** editField;
    QPushButton** buttonField;
  };
  const Row rows[] = {
      {"Log program", "EditLogProgram", "ButtonBrowseLog", &EditLogProgram, &ButtonBrowseLog},
      {"Mixer program", "EditMixerProgram", "ButtonBrowseMixer", &EditMixerProgram, &ButtonBrowseMixer},
      {"PSK31 program", "EditPSK31", "ButtonBrowsePSK31", &EditPSK31, &ButtonBrowsePSK31},
  };
  int top = 26;
  for (const Row& r : rows) {
    auto* label = new QLabel(r.label, group);
    label->setGeometry(12, top + 3, 96, 16);
    auto* edit = new QLineEdit(group);
    edit->setObjectName(r.edit);
    edit->setGeometry(110, top, 236, 22);
    auto* button = BrowseButton(group, r.button);
    button->setGeometry(354, top - 1, 64, 24);
    // The edit pointer is captured by value, since the local variable is gone by the time the
    // button is clicked.
    connect(button, &QPushButton::clicked, this, [this, edit] { ButtonBrowseLogClick(edit); });
    *r.editField = edit;
    *r.buttonField = button;
    // The rows start at 26, 64 and 102, and the last edit ends at 124, inside the group's height
    // of 150.
    top += 38;
  }
  return page;
}

QWidget* TFormSetup::BuildDevices() {
  auto* page = new QWidget;
  page->setObjectName("TabSheetDevices");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(8, 6, 8, 6);
  column->setSpacing(4);

  auto* sound = new QFormLayout;
  sound->setVerticalSpacing(3);
  ComboCaptureDevice = new QComboBox(page);
  ComboCaptureDevice->setObjectName("ComboCaptureDevice");
  ComboPlaybackDevice = new QComboBox(page);
  ComboPlaybackDevice->setObjectName("ComboPlaybackDevice");
  sound->addRow("Capture device", ComboCaptureDevice);
  sound->addRow("Playback device", ComboPlaybackDevice);
  column->addLayout(sound);

  auto* serial = new QGroupBox("Serial devices behind COM1 to COM4", page);
  auto* grid = new QGridLayout(serial);
  grid->setContentsMargins(8, 4, 8, 4);
  grid->setVerticalSpacing(2);
  for (int n = 1; n <= 4; ++n) {
    auto* combo = new QComboBox(serial);
    combo->setObjectName(QString("ComboCom%1").arg(n));
    combo->setEditable(true);
    // Without this, pressing Enter would add the typed path to the list as a new item.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Indexed by COM number, so element 0 is not set here.
    ComboCom[n] = combo;
    // Two ports share a row, each taking a label column and a list column: COM2 goes to row 0,
    // columns 2 and 3, and COM3 to row 1, columns 0 and 1.
    grid->addWidget(new QLabel(QString("COM%1").arg(n), serial), (n - 1) / 2, 2 * ((n - 1) % 2));
    grid->addWidget(combo, (n - 1) / 2, 2 * ((n - 1) % 2) + 1);
  }
  // Columns 1 and 3 hold the lists and take the spare width, while the labels keep their natural
  // size.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  column->addWidget(serial);

  auto* driver = new QGroupBox("Outside driver (hamlib)", page);
  auto* row = new QHBoxLayout(driver);
  row->setContentsMargins(8, 4, 8, 4);
  row->addWidget(new QLabel("Rig model", driver));
  SpinRigModel = new QSpinBox(driver);
  SpinRigModel->setObjectName("SpinRigModel");
  // The spin box also clamps loaded values: a model of 0 is shown as 1, and OK then returns 1.
  SpinRigModel->setRange(1, 999999);
  row->addWidget(SpinRigModel);
  row->addWidget(new QLabel("rigctld address", driver));
  EditRigPort = new QLineEdit(driver);
  EditRigPort->setObjectName("EditRigPort");
  row->addWidget(EditRigPort, 1);
  column->addWidget(driver);

  auto* test = new QHBoxLayout;
  ButtonTestPtt = new QPushButton("Test PTT", page);
  ButtonTestPtt->setObjectName("ButtonTestPtt");
  ButtonTestPtt->setAutoDefault(false);
  ButtonTestPtt->setToolTip("Keys the chosen PTT path for up to 2 seconds and releases it");
  LabelTestPtt = new QLabel(page);
  LabelTestPtt->setObjectName("LabelTestPtt");
  LabelTestPtt->setWordWrap(true);
  // Lets the operator select and copy the report, such as an error text.
  LabelTestPtt->setTextInteractionFlags(Qt::TextSelectableByMouse);
  test->addWidget(ButtonTestPtt, 0, Qt::AlignTop);
  test->addWidget(LabelTestPtt, 1);
  column->addLayout(test);
  // Takes up the leftover height so that the rows above stay together at the top.
  column->addStretch(1);
  connect(ButtonTestPtt, &QPushButton::clicked, this, &TFormSetup::ButtonTestPttClick);
  return page;
}

// Overwrites what an earlier run left in the fields, so one dialog object can be executed again
// after a Cancel.
void TFormSetup::Load(const PreferenceValues& v) {
  EditCallSign->setText(Q(v.callSign));
  EditIntegration->setText(Q(v.integrationText));
  // button() gives null when no item has this id.
  if (QAbstractButton* b = RadioGroupPTT->button(v.pttPort)) {
    b->setChecked(true);
  } else {
    // A port outside the list shows no item; OK then keeps it.
    RadioGroupPTT->setExclusive(false);
    // An exclusive group refuses to uncheck its checked button, so clearing the items works only
    // while exclusivity is switched off.
    for (QAbstractButton* each : RadioGroupPTT->buttons()) each->setChecked(false);
    RadioGroupPTT->setExclusive(true);
  }
  CheckBoxBeepPTT->setChecked(v.beepPTT);
  EditTORVAL->setText(Q(v.driverProgram));
  CheckBoxLoadTORVAL->setChecked(v.loadDriver);
  CheckBoxCloseTORVAL->setChecked(v.closeDriver);
  EditLogProgram->setText(Q(v.logProgram));
  EditMixerProgram->setText(Q(v.mixerProgram));
  EditPSK31->setText(Q(v.psk31Program));

  savedCapture = v.captureDevice;
  savedPlayback = v.playbackDevice;
  // Makes the next visit to the devices tab query the sound devices afresh.
  deviceListsFilled = false;
  // Until the devices page opens, each list holds only the saved choice.
  FillDeviceCombo(ComboCaptureDevice, {}, savedCapture);
  FillDeviceCombo(ComboPlaybackDevice, {}, savedPlayback);
  FillSerialLists();
  // Has to follow FillSerialLists, which puts back whatever text the box held before. The saved
  // device need not be among the listed ones.
  for (int n = 1; n <= 4; ++n) ComboCom[n]->setEditText(Q(v.comDevice[n]));
  SpinRigModel->setValue(v.rigModel);
  EditRigPort->setText(Q(v.rigPort));
  LabelTestPtt->clear();
  // checkedId is -1 when nothing is checked. A port of 9 has no button, so 9 is remembered here; a
  // port of 2 checks COM2 and this becomes -1, which Values then does not read.
  pttPortOutsideList = RadioGroupPTT->checkedId() < 0 ? v.pttPort : -1;
}

PreferenceValues TFormSetup::Values() const {
  // Starts from a default struct, not from the loaded one. A new preference therefore needs a line
  // here as well as in Load, or OK would put it back to its default.
  PreferenceValues v;
  v.callSign = S(EditCallSign->text());
  v.integrationText = S(EditIntegration->text());
  v.pttPort = RadioGroupPTT->checkedId() >= 0 ? RadioGroupPTT->checkedId() : pttPortOutsideList;
  v.beepPTT = CheckBoxBeepPTT->isChecked();
  v.driverProgram = S(EditTORVAL->text());
  v.loadDriver = CheckBoxLoadTORVAL->isChecked();
  v.closeDriver = CheckBoxCloseTORVAL->isChecked();
  v.logProgram = S(EditLogProgram->text());
  v.mixerProgram = S(EditMixerProgram->text());
  v.psk31Program = S(EditPSK31->text());
  // With no current item, or one without data, this gives an empty name.
  v.captureDevice = S(ComboCaptureDevice->currentData().toString());
  v.playbackDevice = S(ComboPlaybackDevice->currentData().toString());
  for (int n = 1; n <= 4; ++n) v.comDevice[n] = S(ComboCom[n]->currentText());
  v.rigModel = SpinRigModel->value();
  v.rigPort = S(EditRigPort->text());
  return v;
}

bool TFormSetup::Execute(PreferenceValues& values) {
  Load(values);
  // Returning to the first tab matters for the device lists too: currentChanged fires only on a
  // change, so a dialog left on the devices tab would not fill them when next run.
  PageControlSetup->setCurrentIndex(0);
  // Closing the window counts as a rejection, and the caller's values stay as they were.
  if (exec() != QDialog::Accepted) return false;
  values = Values();
  return true;
}

void TFormSetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = this->screen()) {
    // The frame includes the title bar, and the available area leaves out desktop panels. A frame
    // 480 wide in an area 1920 wide starting at 0 is placed at x = 720.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TFormSetup::FillDeviceLists() {
  // Later visits within the same run keep the lists, so switching tabs neither repeats the query
  // nor disturbs a choice.
  if (deviceListsFilled) return;
  deviceListsFilled = true;
  // Keep what the operator has chosen on this page so far.
  const std::string capture = S(ComboCaptureDevice->currentData().toString());
  const std::string playback = S(ComboPlaybackDevice->currentData().toString());
  SoundDeviceList list;
  if (services.listSoundDevices) {
    // Qt keeps override cursors on a stack, so this call and the restore must stay paired around
    // the query.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    list = services.listSoundDevices();
    QApplication::restoreOverrideCursor();
  }
  // Filling clears the combo, so the choice read beforehand is passed in as the saved one to be
  // selected again.
  FillDeviceCombo(ComboCaptureDevice, list.capture, capture);
  FillDeviceCombo(ComboPlaybackDevice, list.playback, playback);
  if (!list.error.empty()) {
    // A listing error appears only as a tooltip; the lists still show whatever the query returned
    // along with it.
    ComboCaptureDevice->setToolTip(Q(list.error));
    ComboPlaybackDevice->setToolTip(Q(list.error));
  }
}

void TFormSetup::FillSerialLists() {
  const std::vector<std::string> candidates =
      services.listSerialDevices ? services.listSerialDevices() : std::vector<std::string>{};
  for (int n = 1; n <= 4; ++n) {
    // Clearing an editable combo empties its text, and the first item added then becomes current.
    // The text is therefore kept aside and written back after the fill.
    const QString current = ComboCom[n]->currentText();
    ComboCom[n]->clear();
    for (const std::string& c : candidates) ComboCom[n]->addItem(Q(c));
    ComboCom[n]->setEditText(current);
  }
}

void TFormSetup::ButtonBrowseLogClick(QLineEdit* edit) {
  std::string folderPart, namePart;
  SplitFolderAndName(S(edit->text()), folderPart, namePart);
  const QString folder = Q(folderPart), name = Q(namePart);
  QString chosen;
  if (services.chooseFile) {
    chosen = services.chooseFile(folder, name);
  } else {
    // "/usr/bin" and "xlog" give "/usr/bin/xlog". An empty folder uses the bare name, since
    // joining would put a slash in front and point at the root directory.
    const QString start = folder.isEmpty() ? name : folder + "/" + name;
    chosen = QFileDialog::getOpenFileName(this, QString(), start);
  }
  // An empty answer means nothing was picked, and the field keeps its text.
  if (!chosen.isEmpty()) edit->setText(chosen);
}

void TFormSetup::ButtonTestPttClick() {
  if (!services.testPtt) {
    LabelTestPtt->setText("PTT cannot be tested here.");
    return;
  }
  // Disabled before the call, because the service may report the end before testPtt returns;
  // disabling afterwards would then leave the button dead.
  ButtonTestPtt->setEnabled(false);
  LabelTestPtt->setText("Testing PTT...");
  // A report can arrive after the dialog is destroyed. The guarded pointer turns null then, and
  // the callback returns without touching the widgets.
  QPointer<TFormSetup> self(this);
  // Passes what the widgets show now, on every page, without storing it anywhere.
  services.testPtt(Values(), [self](const std::string& text, bool done) {
    if (!self) return;
    self->LabelTestPtt->setText(Q(text));
    // Only a final report enables the button again, so the service has to finish with done set to
    // true.
    if (done) self->ButtonTestPtt->setEnabled(true);
  });
}
