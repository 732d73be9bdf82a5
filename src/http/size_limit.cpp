#include "http/size_limit.h"

namespace varnel {

SizeLimit SizeLimit::most(std::uint64_t bytes, std::string_view what) {
  return {bytes, std::to_string(bytes) + " bytes, the most " + std::string(what) + " may have"};
}

Status SizeLimit::check(std::uint64_t length, const std::string& url) const {
  if (length <= bytes) return {};
  return fail(Error::message("the response is longer than " + description).wrap("GET " + url));
}

}  // namespace varnel
