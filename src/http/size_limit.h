#pragma once
// The most bytes the body of an answer may hold.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace varnel {

struct SizeLimit {
  std::uint64_t bytes = 0;
  // How the log names the bound, after "longer than ": "the manifest's
  // 33000 bytes".
  std::string description{};

  // A bound of the installer's own, for what nobody declared a size of:
  // "4194304 bytes, the most an installer catalog may have".
  static SizeLimit most(std::uint64_t bytes, std::string_view what);

  // Fails for a body of `length` bytes beyond the bound, with "the response
  // is longer than " + description, under "GET " + url.
  Status check(std::uint64_t length, const std::string& url) const;
};

}  // namespace varnel
