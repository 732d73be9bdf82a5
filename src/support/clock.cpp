/*
 * Formats a time point as UTC text by splitting it into a calendar day and the time within that
 * day.
 */
#include "support/clock.h"

#include <cstdio>

namespace varnel {

// Calendar arithmetic from <chrono> rather than gmtime_r, which Windows lacks.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // floor rounds towards the past even before 1970, so the time of day is never negative: 1 ms
  // before the epoch gives 1969-12-31T23:59:59.999Z.
  auto millis = floor<milliseconds>(instant);
  auto day = floor<days>(millis);
  year_month_day date(day);
  hh_mm_ss time(millis - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

std::string now_rfc3339_utc() { return format_rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace varnel
