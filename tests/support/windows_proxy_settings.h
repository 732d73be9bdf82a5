#pragma once
// Windows' proxy page as it stores its settings: the current user's binary
// value DefaultConnectionSettings under HKCU\<connections_key>, which
// WinHTTP (and so wine's WinHTTP) reads.

#include <string>

namespace varnel::testing {

inline constexpr const char* connections_key =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

struct WindowsProxySettings {
  bool auto_detect = false;
  std::string script_url{};    // empty: "Use setup script" off
  std::string proxy_server{};  // empty: "Use a proxy server" off
  std::string exceptions{};
};

// The value's bytes for `settings`.
std::string default_connection_settings(const WindowsProxySettings& settings);

// A setup script that sends the test hosts (*.varnel.test) through the
// proxy at `proxy_address` ("host:port"), then direct should it fail, and
// every other host direct.
std::string script_for_test_hosts(const std::string& proxy_address);

// `bytes` as the hexadecimal digits that `reg add … /t REG_BINARY /d` takes.
std::string hex_digits(const std::string& bytes);

}  // namespace varnel::testing
