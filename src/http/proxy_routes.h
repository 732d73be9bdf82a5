#pragma once
// Which ways a request may take to its address: the proxy environment
// variables when any is set, otherwise the system's proxy settings,
// otherwise direct.

#include <functional>
#include <string>
#include <vector>

#include "platform/system_proxy.h"

namespace varnel {

// The system's proxies for an address: platform::system_proxies in the
// program.
using SystemProxySource = std::function<platform::ProxyList(const std::string& url)>;

// One way to try.
struct ProxyRoute {
  enum class Kind {
    environment,  // libcurl takes the proxy from the environment variables
    direct,
    proxy,  // a proxy from the system's settings
  };
  Kind kind = Kind::direct;
  // "host:port", for Kind::proxy.
  std::string proxy;

  friend bool operator==(const ProxyRoute&, const ProxyRoute&) = default;
};

// Whether any proxy environment variable that libcurl reads is set and not
// empty: http_proxy, https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY,
// no_proxy, NO_PROXY (on Windows their names in any case).
bool proxy_variables_set();

// The routes for `url`, in the order to try them: the environment alone
// when its variables are set (the system is not asked then), else the
// system's list, else direct.
std::vector<ProxyRoute> proxy_routes(const std::string& url, const SystemProxySource& system);

}  // namespace varnel
