#pragma once
// The middle of a few measurements, which one slow run cannot move.

#include <algorithm>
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

}  // namespace varnel::bench
