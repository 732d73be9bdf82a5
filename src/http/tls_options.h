#pragma once
// TLS settings that depend on the TLS library libcurl was built with.

#include <string_view>

namespace varnel {

// The CURLOPT_SSL_OPTIONS bits for the TLS backend that libcurl's version
// text names as the active one: "Schannel", "OpenSSL/3.0.11", or, in a build
// with several, "(OpenSSL/3.0.11) Schannel", the inactive ones in
// parentheses.
long ssl_options_for_backend(std::string_view ssl_version);

// The same for the libcurl this program runs with.
long ssl_options();

}  // namespace varnel
