#ifdef _WIN32
#include "platform/system_proxy.h"

#include "platform/windows/system_proxy_resolver.h"

namespace varnel::platform {

ProxyList system_proxies(const std::string& url) {
  // One for the process: the startup worker and every install worker build
  // clients of their own, and detection is to run once.
  static windows::SystemProxyResolver resolver;
  return resolver.proxies_for(url);
}

}  // namespace varnel::platform
#endif  // _WIN32
