/*
 * Takes the system time as seconds, breaks it down as local time or UTC into a CalendarTime and
 * formats that as text, while elapsed time comes from a separate steady clock.
 */
#include "base/clock.h"

#include <chrono>

#include <cstdio>
#include <ctime>

namespace {

// tm counts years from 1900 and months from 0: tm_year 126 with tm_mon 11 becomes year 2026, month
// 12.
CalendarTime FromTm(const std::tm& tm) {
  CalendarTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

}  // namespace

CalendarTime SystemClock::LocalNow() const {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return FromTm(tm);
}

CalendarTime SystemClock::UtcNow() const {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  return FromTm(tm);
}

std::string LongTimeText(const CalendarTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

std::string ShortDateText(const CalendarTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.day, t.month, t.year);
  return text;
}

// The steady clock's starting point is unspecified, so only the difference between two readings
// means anything.
long long Clock::MonotonicMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
