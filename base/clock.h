// Local and UTC time for the time stamps of the log and the time and date
// macros. The station uses SystemClock; tests fix the time with their own.
#pragma once

#include <string>

// A calendar date and time of day, as a clock reads it.
struct CalendarTime {
  int year = 1970;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..60 (a leap second may read 60)
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual CalendarTime LocalNow() const = 0;
  virtual CalendarTime UtcNow() const = 0;
  // Milliseconds of a steady clock (never set back), for time limits such as
  // the transmit watchdog; the system's unless a test says otherwise.
  virtual long long MonotonicMs() const;
};

// The system's clock and time zone.
class SystemClock final : public Clock {
 public:
  CalendarTime LocalNow() const override;
  CalendarTime UtcNow() const override;
};

// Long time format: 24-hour hours, minutes and seconds, two digits each,
// separated by colons: "14:05:09".
std::string LongTimeText(const CalendarTime& t);

// Short date format: day and month with two digits, year with four, day
// first, separated by slashes: "22/12/2026".
std::string ShortDateText(const CalendarTime& t);
