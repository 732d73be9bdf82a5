#include "http/proxy_routes.h"

#include <curl/curl.h>

#include <algorithm>

namespace varnel {

bool proxy_variables_set() {
  constexpr const char* names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                   "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  return std::any_of(std::begin(names), std::end(names), [](const char* name) {
    // libcurl's own reading: empty counts as unset, and on Windows it asks
    // the system's environment, not the C runtime's copy.
    char* value = curl_getenv(name);
    bool set = value != nullptr;
    curl_free(value);
    return set;
  });
}

std::vector<ProxyRoute> proxy_routes(const std::string& url, const SystemProxySource& system) {
  if (proxy_variables_set()) return {{ProxyRoute::Kind::environment, {}}};
  std::vector<ProxyRoute> routes;
  if (system) {
    for (const platform::ProxyEntry& entry : system(url)) {
      if (entry.direct()) {
        routes.push_back({ProxyRoute::Kind::direct, {}});
      } else {
        routes.push_back({ProxyRoute::Kind::proxy, entry.proxy});
      }
    }
  }
  if (routes.empty()) routes.push_back({ProxyRoute::Kind::direct, {}});
  return routes;
}

}  // namespace varnel
