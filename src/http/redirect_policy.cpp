#include "http/redirect_policy.h"

#include "support/ascii_text.h"

namespace varnel {

const char* redirect_protocols(std::string_view url) {
  // libcurl reads the scheme without regard to case, and so must this.
  return starts_with_ignoring_case(url, "https:") ? "https" : "http,https";
}

}  // namespace varnel
