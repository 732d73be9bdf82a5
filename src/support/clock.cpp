#include "support/clock.h"

#include <cstdio>
#include <ctime>

namespace varnel {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  auto millis = floor<milliseconds>(instant);
  auto seconds = floor<std::chrono::seconds>(millis);
  auto fraction = (millis - seconds).count();
  std::time_t whole = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(fraction));
  return text;
}

std::string now_rfc3339_utc() { return format_rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace varnel
