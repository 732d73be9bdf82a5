#pragma once

#include <chrono>
#include <string>

namespace varnel {

// RFC 3339 in UTC with exactly three fraction digits, truncated:
// YYYY-MM-DDTHH:MM:SS.mmmZ.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point instant);
std::string now_rfc3339_utc();

}  // namespace varnel
