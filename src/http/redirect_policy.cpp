#include "http/redirect_policy.h"

#include <algorithm>
#include <cctype>

namespace varnel {

const char* redirect_protocols(std::string_view url) {
  // libcurl reads the scheme without regard to case, and so must this.
  constexpr std::string_view secure = "https:";
  bool is_secure = url.size() >= secure.size() &&
                   std::equal(secure.begin(), secure.end(), url.begin(), [](char a, char b) {
                     return a == std::tolower(static_cast<unsigned char>(b));
                   });
  return is_secure ? "https" : "http,https";
}

}  // namespace varnel
