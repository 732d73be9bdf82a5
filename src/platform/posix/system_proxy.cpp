#ifndef _WIN32
#include "platform/system_proxy.h"

namespace varnel::platform {

ProxyList system_proxies(const std::string&) { return {}; }

}  // namespace varnel::platform
#endif  // _WIN32
