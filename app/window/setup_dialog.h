// TFormSetup: File > Preferences..., the pages General, PTT Port, Tools and
// "Sound and PTT devices". The dialog edits a PreferenceValues copy; what OK
// does with it is ApplyPreferences (terminal/preferences.h).
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "station/sound/device_list.h"
#include "terminal/preferences.h"

class TFormSetup : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 474;
  static constexpr int kClientHeight = 347;

  // What the dialog asks of the station; each may be left empty.
  struct Services {
    // The sound devices present, asked for when the devices page first opens.
    std::function<SoundDeviceList()> listSoundDevices;
    // Serial devices to offer behind COM1..COM4.
    std::function<std::vector<std::string>()> listSerialDevices;
    // Keys PTT through the path the values choose, for at most two
    // seconds, reporting what happened so far at every step (done with the
    // last report).
    std::function<void(const PreferenceValues&, std::function<void(const std::string& text, bool done)>)> testPtt;
    // The open-file dialog of the Browse buttons: start folder and proposed
    // name in, the chosen full path out (empty when cancelled).
    std::function<QString(const QString& folder, const QString& name)> chooseFile;
  };

  explicit TFormSetup(Services services, QWidget* parent = nullptr);

  // Preferences1Click steps 1 and 2: loads the values, shows the dialog on
  // its first page, centred on the screen, and returns true on OK with the
  // edited values in values.
  bool Execute(PreferenceValues& values);
  void Load(const PreferenceValues& values);
  PreferenceValues Values() const;

  // The one handler of the four Browse buttons: the edit beside the button
  // gets the chosen file's full path.
  void ButtonBrowseLogClick(QLineEdit* edit);

  QTabWidget* PageControlSetup;
  QPushButton* OK;
  QPushButton* Button1;  // Cancel
  // General
  QLineEdit* EditCallSign;
  QLineEdit* EditIntegration;
  // PTT Port
  QButtonGroup* RadioGroupPTT;
  QCheckBox* CheckBoxBeepPTT;
  QLineEdit* EditTORVAL;
  QPushButton* ButtonBrowseTORVAL;
  QCheckBox* CheckBoxLoadTORVAL;
  QCheckBox* CheckBoxCloseTORVAL;
  // Tools
  QLineEdit* EditLogProgram;
  QLineEdit* EditMixerProgram;
  QLineEdit* EditPSK31;
  QPushButton* ButtonBrowseLog;
  QPushButton* ButtonBrowseMixer;
  QPushButton* ButtonBrowsePSK31;
  // Sound and PTT devices
  QComboBox* ComboCaptureDevice;
  QComboBox* ComboPlaybackDevice;
  std::array<QComboBox*, 5> ComboCom{};  // COM1..COM4; index 0 unused
  QSpinBox* SpinRigModel;
  QLineEdit* EditRigPort;
  QPushButton* ButtonTestPtt;
  QLabel* LabelTestPtt;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* BuildGeneral();
  QWidget* BuildPttPort();
  QWidget* BuildTools();
  QWidget* BuildDevices();
  void FillDeviceLists();
  void FillSerialLists();
  void ButtonTestPttClick();

  Services services;
  bool deviceListsFilled = false;
  int pttPortOutsideList = -1;  // a loaded port no radio item stands for, kept by OK
  std::string savedCapture, savedPlayback;
};
