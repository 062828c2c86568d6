// Stand-ins for the station's hardware in measurements: a PTT line that
// does nothing and a clock that stands at one moment.
#pragma once

#include "base/clock.h"
#include "station/sound/engine.h"

class NullPtt : public PttControl {
 public:
  void PttOn() override {}
  void PttOff() override {}
  void Open() override {}
  void Close() override {}
};

class FixedClock : public Clock {
 public:
  CalendarTime LocalNow() const override { return {2026, 12, 22, 10, 0, 0}; }
  CalendarTime UtcNow() const override { return {2026, 12, 22, 9, 0, 0}; }
};
