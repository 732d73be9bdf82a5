#ifdef _WIN32
#include "platform/windows/system_proxy_resolver.h"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <condition_variable>
#include <functional>
#include <thread>

#include "platform/windows/text_conversion.h"

namespace varnel::platform::windows {
namespace {

std::string taken_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = to_utf8(text);
  GlobalFree(text);
  return utf8;
}

// Runs `work` on a thread of its own and waits for it up to `limit`.
// WinHTTP's detection and scripts take no limit of their own, so one that
// hangs (a DHCP server that does not answer, a script's server that takes
// the connection and sends nothing) is left to end by itself, and its
// answer is dropped.
template <class Value>
std::optional<Value> within(std::chrono::milliseconds limit, std::function<std::optional<Value>()> work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    std::optional<Value> value;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, work = std::move(work)] {
      std::optional<Value> value;
      try {
        value = work();
      } catch (...) {
      }
      std::lock_guard lock(shared->mutex);
      shared->value = std::move(value);
      shared->done = true;
      shared->done_changed.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock lock(shared->mutex);
  if (!shared->done_changed.wait_for(lock, limit, [&] { return shared->done; })) return std::nullopt;
  return std::move(shared->value);
}

std::shared_ptr<void> open_session(std::chrono::milliseconds limit) {
  std::wstring agent = to_wide("VarnelClientInstaller/" VARNEL_VERSION);
  HINTERNET session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return nullptr;
  // The script's own download, so that a thread past its limit ends too.
  int milliseconds = static_cast<int>(limit.count());
  WinHttpSetTimeouts(session, milliseconds, milliseconds, milliseconds, milliseconds);
  return std::shared_ptr<void>(session, [](void* handle) { WinHttpCloseHandle(handle); });
}

}  // namespace

ProxyConfiguration current_user_proxy_configuration() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return {};
  ProxyConfiguration configuration;
  configuration.auto_detect = settings.fAutoDetect != FALSE;
  configuration.script_url = taken_text(settings.lpszAutoConfigUrl);
  configuration.proxy_server = taken_text(settings.lpszProxy);
  configuration.exceptions = taken_text(settings.lpszProxyBypass);
  return configuration;
}

SystemProxyResolver::SystemProxyResolver(ProxyConfigurationSource settings,
                                         std::chrono::milliseconds detection_limit,
                                         std::chrono::milliseconds script_limit)
    : settings_(std::move(settings)), detection_limit_(detection_limit), script_limit_(script_limit) {}

ProxyList SystemProxyResolver::proxies_for(const std::string& url) {
  std::optional<AddressParts> address = address_parts(url);
  // libcurl refuses such an address before it connects anywhere.
  if (!address) return {};
  std::string key = address->scheme + "://" + address->host + ":" + std::to_string(address->port);
  std::lock_guard lock(mutex_);
  if (auto known = answers_.find(key); known != answers_.end()) return known->second;
  if (!configuration_) configuration_ = settings_();
  ProxyList answer = resolve(url, *address);
  answers_.emplace(key, answer);
  return answer;
}

ProxyList SystemProxyResolver::resolve(const std::string& url, const AddressParts& address) {
  const ProxyConfiguration& settings = *configuration_;
  if (settings.auto_detect) {
    if (const auto& script = detected_script()) {
      if (auto answer = script_answer(*script, url)) return *answer;
    }
  }
  if (!settings.script_url.empty()) {
    if (auto answer = script_answer(to_wide(settings.script_url), url)) return *answer;
  }
  if (!settings.proxy_server.empty() && !bypasses_proxy(settings.exceptions, address)) {
    if (auto proxy = manual_proxy_for(settings.proxy_server, address.scheme)) return {{*proxy}};
  }
  return {};
}

const std::optional<std::wstring>& SystemProxyResolver::detected_script() {
  if (!detected_script_) {
    detected_script_ = within<std::wstring>(detection_limit_, []() -> std::optional<std::wstring> {
      LPWSTR found = nullptr;
      if (!WinHttpDetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A,
                                           &found))
        return std::nullopt;
      if (found == nullptr) return std::nullopt;
      std::wstring script = found;
      GlobalFree(found);
      return script;
    });
  }
  return *detected_script_;
}

std::optional<ProxyList> SystemProxyResolver::script_answer(const std::wstring& script,
                                                            const std::string& url) {
  if (!session_) session_ = open_session(script_limit_);
  if (!session_) return std::nullopt;
  std::wstring address = to_wide(url);
  return within<ProxyList>(
      script_limit_, [session = session_, script, address]() -> std::optional<ProxyList> {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
        WINHTTP_PROXY_INFO info{};
        BOOL found = WinHttpGetProxyForUrl(session.get(), address.c_str(), &options, &info);
        // Signing in to the script's server is tried only when it asks, as
        // Microsoft advises: it costs a round trip otherwise.
        if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
          options.fAutoLogonIfChallenged = TRUE;
          found = WinHttpGetProxyForUrl(session.get(), address.c_str(), &options, &info);
        }
        if (!found) return std::nullopt;
        std::string proxies = taken_text(info.lpszProxy);
        taken_text(info.lpszProxyBypass);
        if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return ProxyList{};
        return parse_script_answer(proxies);
      });
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
