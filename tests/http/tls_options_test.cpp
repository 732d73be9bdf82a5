#include "http/tls_options.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnel {
namespace {

struct BackendCase {
  std::string ssl_version;
  long expected;
};

TEST(SslOptions, RevocationIsBestEffortOnlyWhereSchannelIsTheActiveBackend) {
  const std::vector<BackendCase> cases = {
      {"Schannel", CURLSSLOPT_REVOKE_BEST_EFFORT},
      {"(OpenSSL/3.0.11) Schannel", CURLSSLOPT_REVOKE_BEST_EFFORT},
      {"OpenSSL/3.0.11", 0},
      {"OpenSSL/3.0.11 (Schannel)", 0},
      {"GnuTLS/3.7.9", 0},
      {"", 0},
  };
  for (const auto& [ssl_version, expected] : cases) {
    EXPECT_EQ(ssl_options_for_backend(ssl_version), expected) << ssl_version;
  }
}

// The Windows build's libcurl is built for Schannel, the Linux build's uses
// OpenSSL, which checks no revocation unless asked to.
TEST(SslOptions, TheBuildsOwnBackendGetsItsOptions) {
#ifdef _WIN32
  EXPECT_EQ(ssl_options(), CURLSSLOPT_REVOKE_BEST_EFFORT) << curl_version_info(CURLVERSION_NOW)->ssl_version;
#else
  EXPECT_EQ(ssl_options(), 0) << curl_version_info(CURLVERSION_NOW)->ssl_version;
#endif
}

}  // namespace
}  // namespace varnel
