#pragma once
#ifdef _WIN32
// Windows' proxy settings for one address, read and run through WinHTTP,
// with what it has found kept for later addresses.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/proxy_settings.h"

namespace varnel::platform::windows {

// The current user's proxy settings (WinHttpGetIEProxyConfigForCurrentUser),
// each switch of Windows' proxy page with what it names: automatic
// detection, the setup script's address and the proxy server, each empty
// when its switch is off, and the server's exceptions.
struct ProxyConfiguration {
  bool auto_detect = false;
  std::string script_url{};
  std::string proxy_server{};
  std::string exceptions{};
};

ProxyConfiguration current_user_proxy_configuration();

using ProxyConfigurationSource = std::function<ProxyConfiguration()>;

class SystemProxyResolver {
 public:
  // `settings` are read at the first address. `detection_limit` bounds
  // automatic detection, which runs once; each script answer (the script's
  // download and its run for one address) is bounded by `script_limit`.
  // What is still unanswered then counts as no answer.
  explicit SystemProxyResolver(ProxyConfigurationSource settings = current_user_proxy_configuration,
                               std::chrono::milliseconds detection_limit = std::chrono::seconds(3),
                               std::chrono::milliseconds script_limit = std::chrono::seconds(5));
  SystemProxyResolver(const SystemProxyResolver&) = delete;
  SystemProxyResolver& operator=(const SystemProxyResolver&) = delete;

  // Automatic detection runs when an address first needs it; each host's
  // answer is kept. Safe to call from several threads.
  ProxyList proxies_for(const std::string& url);

 private:
  ProxyList resolve(const std::string& url, const AddressParts& address);
  const std::optional<std::wstring>& detected_script();
  std::optional<ProxyList> script_answer(const std::wstring& script, const std::string& url);

  ProxyConfigurationSource settings_;
  std::chrono::milliseconds detection_limit_;
  std::chrono::milliseconds script_limit_;
  std::mutex mutex_;
  std::optional<ProxyConfiguration> configuration_;
  std::optional<std::optional<std::wstring>> detected_script_;
  // The WinHTTP session scripts run in, shared with the calls that may
  // outlive their limit.
  std::shared_ptr<void> session_;
  // "scheme://host:port" → its answer.
  std::map<std::string, ProxyList> answers_;
};

}  // namespace varnel::platform::windows
#endif  // _WIN32
