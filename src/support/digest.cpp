#include "support/digest.h"

#include "support/ascii_text.h"

namespace varnel {

bool digests_match(std::string_view actual, std::string_view expected) {
  return equal_ignoring_case(actual, expected);
}

}  // namespace varnel
