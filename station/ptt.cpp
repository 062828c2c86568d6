#include "station/ptt.h"

#include "station/ptt_signal.h"

PTTClass::PTTClass(const PttSettings& settings, SerialLine& serial, RigLink& rig, ProgramLauncher& launcher,
                   MessageBox& messages)
    : settings_(settings), serial_(serial), rig_(rig), launcher_(launcher), messages_(messages) {
  PttSignal::Install();
}

PTTClass::~PTTClass() {
  Close();
  rig_.Disconnect();
}

void PTTClass::SetPort(int n) {
  Close();
  if (n != kDriverPort) rig_.Disconnect();
  port = n;
}

void PTTClass::Open() {
  if (port == kNone) return;
  if (port == kDriverPort) {
    // A driver that is not running is not reported; PttOn tries again.
    ConnectRig();
    return;
  }
  std::string name;   // the port's name, as the operator chose it
  std::string path;   // the device behind it
  std::string detail;
  if (port >= 1 && port <= 4) {
    name = "COM" + std::to_string(port);
    path = settings_.comDevice[port];
    if (path.empty()) detail = "no serial device is set for " + name;
  } else {
    detail = "PTT port " + std::to_string(port) + " is not a port";
  }
  if (detail.empty()) {
    std::string reason;
    if (serial_.Open(path, reason)) return;
    detail = path + ": " + reason;
  }
  messages_.Show("COM Port", "Cannot open " + name + "\n" + detail, MessageIcon::Error);
}

void PTTClass::Close() {
  if (keyed_ || rigOffOwed_) PttOff();
  // The link to the outside driver stays up until the port changes or the
  // driver is closed, as there is nothing to close for it.
  if (port != kDriverPort && port != kNone) serial_.Close();
  PttSignal::Disarm();
}

void PTTClass::LaunchDriver() {
  if (port != kDriverPort || !loadDriver) return;
  if (driverPid_ > 0) return;
  std::vector<std::string> argv = SplitCommandLine(driverProgram);
  if (argv.empty()) return;
  std::string reason;
  // A program that cannot be started is not reported.
  driverPid_ = launcher_.Start(argv, reason);
}

void PTTClass::CloseDriver() {
  if (port != kDriverPort || !closeDriver) return;
  if (keyed_ || rigOffOwed_) PttOff();
  rig_.Disconnect();
  if (driverPid_ > 0) launcher_.End(driverPid_);
  driverPid_ = -1;
}

bool PTTClass::ConnectRig() {
  if (rig_.IsConnected()) return true;
  std::string reason;
  return rig_.Connect(settings_.rigModel, settings_.rigPort, reason);
}

void PTTClass::PttOn() {
  if (port == kNone) return;
  if (port == kDriverPort) {
    // The driver may have come up after Open.
    if (!ConnectRig()) return;
    PttSignal::ArmRig();
    rigOffOwed_ = true;
    std::string reason;
    if (rig_.SetPtt(true, reason)) {
      keyed_ = true;
    } else {
      rig_.Disconnect();
      keyed_ = false;
    }
    return;
  }
  if (!serial_.IsOpen()) return;
  // Armed before the lines go up, so a signal can never find them up unarmed.
  PttSignal::ArmSerial(serial_.SignalRelease());
  keyed_ = serial_.SetLines(true);
  if (!keyed_) serial_.SetLines(false);  // the port refused: make sure it is down
}

void PTTClass::PttOff() {
  if (port == kNone) return;
  if (port == kDriverPort) {
    if (rig_.IsConnected() || (rigOffOwed_ && ConnectRig())) {
      std::string reason;
      if (!rig_.SetPtt(false, reason)) rig_.Disconnect();
    }
    rigOffOwed_ = false;
  } else if (serial_.IsOpen()) {
    serial_.SetLines(false);
  }
  keyed_ = false;
  PttSignal::Disarm();
}

void PTTClass::ServiceSignal() {
  int signal = PttSignal::TakePendingSignal();
  if (signal == 0) return;
  PttOff();
  Close();
  PttSignal::EndBySignal(signal);
}
