#include "http/tls_options.h"

#include <curl/curl.h>

namespace varnel {

long ssl_options_for_backend(std::string_view ssl_version) {
  std::string_view rest = ssl_version;
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    std::string_view backend = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    if (backend.empty() || backend.starts_with('(')) continue;
    // Schannel fails every request by default when the certificate's
    // revocation server cannot be reached (a corporate network, a captive
    // portal, a firewall), although the certificate is valid. Best effort
    // still refuses a certificate that is known to be revoked.
    if (backend.starts_with("Schannel")) return CURLSSLOPT_REVOKE_BEST_EFFORT;
    return 0;
  }
  return 0;
}

long ssl_options() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && info->ssl_version != nullptr ? ssl_options_for_backend(info->ssl_version) : 0;
}

}  // namespace varnel
