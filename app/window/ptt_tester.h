// Test PTT on the "Sound and PTT devices" page: keys the transmitter through
// the path the page shows (not yet applied) for a moment and reports each
// step to the operator. The station's own PTT path is closed for the test
// and opened again afterwards, so that a serial port it holds can be used.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "station/message_box.h"
#include "station/program_launcher.h"
#include "station/ptt.h"
#include "station/rig_link.h"
#include "station/serial_line.h"
#include "terminal/preferences.h"

class PttTester : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxHoldMs = 2000;

  // What the test needs of the station; each may be left empty.
  struct Station {
    std::function<bool()> transmitting;  // a transmission runs: no test
    std::function<void()> closePtt;      // the station's PTT path, closed for the test
    std::function<void()> openPtt;       // and opened again after it
  };
  // The PTT path's parts; tests put stand-ins in. Empty makers give the real
  // serial line and hamlib link.
  struct Parts {
    std::function<std::unique_ptr<SerialLine>()> serial;
    std::function<std::unique_ptr<RigLink>()> rig;
  };

  explicit PttTester(Station station, Parts parts = {}, QObject* parent = nullptr);
  ~PttTester() override;

  // Opens and keys the chosen path, then releases it after holdMs (at most
  // kMaxHoldMs). report receives the text so far at every step; done is true
  // with the last one. A test already running is not started again.
  void Start(const PreferenceValues& values, std::function<void(const std::string& text, bool done)> report,
             int holdMs = kMaxHoldMs);
  bool Running() const { return ptt_ != nullptr; }

 private:
  void Release();

  Station station_;
  Parts parts_;
  PttSettings settings_;
  RecordingMessageBox messages_;
  PosixProgramLauncher launcher_;
  std::unique_ptr<SerialLine> serial_;
  std::unique_ptr<RigLink> rig_;
  std::unique_ptr<PTTClass> ptt_;
  QTimer hold_;
  std::string text_;
  std::function<void(const std::string&, bool)> report_;
};

// The name of the path for the report: "COM1 (/dev/ttyUSB0)", "the rig at
// 127.0.0.1:4532 (hamlib model 2)", "no PTT port".
std::string PttPathName(const PreferenceValues& values);
