#include "support/digest.h"

#include <cstddef>

namespace varnel {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool digests_match(std::string_view actual, std::string_view expected) {
  if (actual.size() != expected.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (ascii_lower(actual[i]) != ascii_lower(expected[i])) return false;
  }
  return true;
}

}  // namespace varnel
