#include "station/ptt.h"

#include <netdb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "station/ptt_signal.h"

namespace {

// The address of a rig-control daemon ("host:port", model 2), resolved now
// so that a fatal-signal handler can reach it without a name look-up.
socklen_t ResolveDaemon(int model, const std::string& address, sockaddr_storage& into) {
  if (model != 2) return 0;
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || address[0] == '/') return 0;
  std::string host = address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), address.substr(colon + 1).c_str(), &hints, &list) != 0 || list == nullptr) return 0;
  socklen_t length = 0;
  if (list->ai_addrlen <= sizeof into) {
    std::memcpy(&into, list->ai_addr, list->ai_addrlen);
    length = list->ai_addrlen;
  }
  ::freeaddrinfo(list);
  return length;
}

std::string ComDeviceKey(int port) { return "Com" + std::to_string(port) + "Device"; }

}  // namespace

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
  SetFailure({});
}

void PTTClass::Open() {
  if (port == kNone) return;
  if (port == kDriverPort) {
    // A driver that is not running is not shown now (PttOn tries again and
    // shows it then), but the status tells.
    std::string reason;
    SetFailure(ConnectRig(reason) ? std::string() : reason);
    return;
  }
  std::string name;   // the port's name, as the operator chose it
  std::string path;   // the device behind it
  std::string detail;
  if (port >= 1 && port <= 4) {
    name = "COM" + std::to_string(port);
    path = settings_.comDevice[port];
    if (path.empty()) detail = "no serial device is set for " + name + " (setting " + ComDeviceKey(port) + ")";
  } else {
    // Only a hand-edited setting or a caller's mistake gets here: the message
    // names the number that was asked for and the ones there are.
    name = "PTT port " + std::to_string(port);
    detail = "PTTPort " + std::to_string(port) +
             " is not a PTT port: 0 is none, 1 to 4 are COM1 to COM4, 5 is the rig-control driver";
  }
  if (detail.empty()) {
    std::string reason;
    if (serial_.Open(path, reason)) {
      SetFailure({});
      return;
    }
    detail = path + ": " + reason;
  }
  SetFailure("Cannot open " + name + ": " + detail);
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

bool PTTClass::ConnectRig(std::string& error) {
  if (rig_.IsConnected()) return true;
  return rig_.Connect(settings_.rigModel, settings_.rigPort, error);
}

std::string PTTClass::PathName() const {
  if (port == kDriverPort) return "the rig at " + settings_.rigPort;
  if (port >= 1 && port <= 4) return "COM" + std::to_string(port) + " (" + settings_.comDevice[port] + ")";
  return "PTT port " + std::to_string(port);
}

void PTTClass::Fail(const std::string& reason) {
  SetFailure(reason);
  if (failureShown_) return;
  failureShown_ = true;
  messages_.Show("PTT", "PTT failed: " + reason, MessageIcon::Error);
}

void PTTClass::SetFailure(const std::string& reason) {
  failure_ = reason;
  state_ = port == kNone ? std::string() : failure_.empty() ? std::string("PTT OK") : "PTT failed: " + failure_;
}

void PTTClass::PttOn() {
  keyFailed_ = false;
  failureShown_ = false;  // a new transmission
  if (port == kNone) return;
  std::string reason;
  if (port == kDriverPort) {
    // The driver may have come up after Open.
    if (!ConnectRig(reason)) {
      keyFailed_ = true;
      Fail("the transmitter was not keyed: " + reason);
      return;
    }
    RigSignalRelease release;
    release.release = [](void* self) { static_cast<PTTClass*>(self)->PttOff(); };
    release.context = this;
    release.addressLength = ResolveDaemon(settings_.rigModel, settings_.rigPort, release.address);
    PttSignal::ArmRig(release);
    rigOffOwed_ = true;
    if (rig_.SetPtt(true, reason)) {
      keyed_ = true;
      SetFailure({});
    } else {
      rig_.Disconnect();
      keyed_ = false;
      keyFailed_ = true;
      Fail("the transmitter was not keyed: " + settings_.rigPort + ": " + reason);
    }
    return;
  }
  if (!serial_.IsOpen()) {
    keyFailed_ = true;
    Fail("the transmitter was not keyed: " + PathName() + " is not open" +
         (failure_.empty() ? std::string() : " (" + failure_ + ")"));
    return;
  }
  // Armed before the lines go up, so a signal can never find them up unarmed.
  PttSignal::ArmSerial(serial_.SignalRelease());
  keyed_ = serial_.SetLines(true);
  if (keyed_) {
    SetFailure({});
  } else {
    serial_.SetLines(false);  // the port refused: make sure it is down
    keyFailed_ = true;
    Fail("the transmitter was not keyed: " + PathName() + " refused RTS and DTR");
  }
}

void PTTClass::PttOff() {
  if (port == kNone) return;
  std::string reason;
  if (port == kDriverPort) {
    if (rig_.IsConnected() || (rigOffOwed_ && ConnectRig(reason))) {
      if (!rig_.SetPtt(false, reason)) {
        rig_.Disconnect();
        if (rigOffOwed_) Fail("release failed, the transmitter may still be keyed: " + settings_.rigPort + ": " + reason);
      }
    } else if (rigOffOwed_) {
      Fail("release failed, the transmitter may still be keyed: " + reason);
    }
    rigOffOwed_ = false;
  } else if (serial_.IsOpen()) {
    if (!serial_.SetLines(false) && keyed_)
      Fail("release failed, the transmitter may still be keyed: " + PathName() + " refused to drop RTS and DTR");
  }
  keyed_ = false;
  PttSignal::Disarm();
}

std::string PTTClass::Test(int holdMs) {
  if (port == kNone) return "PTT test: no PTT port is selected, so nothing was keyed.";
  holdMs = std::clamp(holdMs, 0, kTestHoldLimitMs);
  const std::string path = PathName();
  PttOn();
  if (keyFailed_) {
    PttOff();
    return "PTT test failed: " + failure_;
  }
  // What the path says while keyed, and after.
  auto readBack = [this](std::string& said) {
    bool on = false;
    std::string reason;
    if (port == kDriverPort) {
      if (!rig_.GetPtt(on, reason)) return false;
      said = on ? "the rig reports PTT on" : "the rig reports PTT off";
    } else {
      if (!serial_.ReadLines(on)) return false;
      said = on ? "RTS and DTR are high" : "RTS and DTR are low";
    }
    return true;
  };
  std::string whileKeyed, after;
  const bool readKeyed = readBack(whileKeyed);
  if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  PttOff();
  const bool readAfter = readBack(after);
  if (!failure_.empty()) return "PTT test failed: " + failure_;
  std::string report = "PTT test: keyed " + path + " for " + std::to_string(holdMs) + " ms, then released";
  if (readKeyed && readAfter) report += "; keyed, " + whileKeyed + "; released, " + after;
  report += ".";
  if (readKeyed && whileKeyed.find(" off") != std::string::npos) report += " The rig did not key.";
  if (readAfter && (after.find(" on") != std::string::npos || after.find("high") != std::string::npos))
    report += " The transmitter is still keyed!";
  return report;
}

void PTTClass::ServiceSignal() {
  int signal = PttSignal::TakePendingSignal();
  if (signal == 0) return;
  PttOff();
  Close();
  PttSignal::EndBySignal(signal);
}
