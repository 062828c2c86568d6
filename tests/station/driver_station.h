// A station keyed through the outside PTT driver: real hamlib to the rig at
// an address, the real program launcher, recording stand-ins for the rest.
#pragma once

#include <string>

#include "station/ptt.h"
#include "station/rig_link.h"
#include "tests/station/ptt_fakes.h"

struct DriverStation {
  // timeoutMs: how long the rig link waits for the rig's answers.
  explicit DriverStation(const std::string& address, int timeoutMs = 1000) : rig(timeoutMs) {
    settings.rigModel = 2;
    settings.rigPort = address;
    ptt.SetPort(PTTClass::kDriverPort);
  }
  EventLog log;
  PttSettings settings;
  FakeSerialLine serial{log};
  HamlibRigLink rig;
  PosixProgramLauncher launcher;
  RecordingMessageBox messages;
  PTTClass ptt{settings, serial, rig, launcher, messages};
};
