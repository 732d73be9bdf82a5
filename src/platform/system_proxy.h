#pragma once
// The proxies that the system's own settings give for an address.

#include <string>

#include "platform/proxy_settings.h"

namespace varnel::platform {

// The ways to reach `url` that the current user's proxy settings give, in
// the order they are to be tried. On Windows those of Settings → Network &
// Internet → Proxy, as WinHTTP reads them, in the order Windows applies
// them: automatic detection, then the setup script, then the proxy server
// with its exceptions. Detection runs once per process, within a few
// seconds; each host's answer is kept for the rest of the run. Elsewhere
// the system has no settings of this kind (libcurl reads the proxy
// environment variables itself): always direct.
ProxyList system_proxies(const std::string& url);

}  // namespace varnel::platform
