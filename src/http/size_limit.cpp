#include "http/size_limit.h"

namespace varnel {

SizeLimit SizeLimit::most(std::uint64_t bytes, std::string_view what) {
  return {bytes, std::to_string(bytes) + " bytes, the most " + std::string(what) + " may have"};
}

Error SizeLimit::exceeded(const std::string& url) const {
  return Error::message("the response is longer than " + description).wrap("GET " + url);
}

}  // namespace varnel
