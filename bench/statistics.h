#pragma once
// The middle of a few measurements, which one slow run cannot move, and how
// far the runs spread around it.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace varnel::bench {

template <class Number>
double median(std::vector<Number> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return static_cast<double>(values[middle]);
  return (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2;
}

// Median, smallest and largest of one figure over the runs.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;

  template <class Number>
  static Spread of(const std::vector<Number>& values) {
    if (values.empty()) return {};
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {bench::median(values), static_cast<double>(*low), static_cast<double>(*high)};
  }

  // "1.29 (1.21–1.35)", each number printed with `format`.
  std::string text(const char* format = "%.2f") const {
    char number[3][32];
    std::snprintf(number[0], sizeof number[0], format, median);
    std::snprintf(number[1], sizeof number[1], format, low);
    std::snprintf(number[2], sizeof number[2], format, high);
    return std::string(number[0]) + " (" + number[1] + "–" + number[2] + ")";
  }
};

}  // namespace varnel::bench
