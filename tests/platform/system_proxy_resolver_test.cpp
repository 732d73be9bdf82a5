// Windows' proxy settings through WinHTTP: where the settings are read
// from, their order, exceptions, a setup script served on loopback, and
// requests that follow the answers. Windows only (the test file compiles to
// nothing elsewhere); under wine, whose WinHTTP keeps only a script's first
// entry, the failover over a longer list is tested in tests/http.

#ifdef _WIN32
#include "platform/windows/system_proxy_resolver.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/http_net_client.h"
#include "platform/windows/text_conversion.h"
#include "support/test_http_client.h"
#include "support/test_process.h"
#include "support/test_proxy.h"
#include "support/test_server.h"
#include "support/windows_proxy_settings.h"

// After the test servers' winsock2.h, which must come first.
#include <windows.h>

namespace varnel {
namespace {

using platform::ProxyList;
using platform::windows::ProxyConfiguration;
using platform::windows::SystemProxyResolver;
using testing::Reply;
using testing::TestProxy;
using testing::TestServer;

// Sets the current user's DefaultConnectionSettings for the object's life,
// then puts the earlier value back (or none).
class ConnectionSettings {
 public:
  explicit ConnectionSettings(const std::string& value) {
    RegCreateKeyExW(HKEY_CURRENT_USER, platform::windows::to_wide(testing::connections_key).c_str(), 0,
                    nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      previous_.emplace(size, '\0');
      RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(previous_->data()), &size);
    }
    write(value);
  }
  ~ConnectionSettings() {
    if (previous_) {
      write(*previous_);
    } else {
      RegDeleteValueW(key_, name);
    }
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* name = L"DefaultConnectionSettings";
  void write(const std::string& value) {
    RegSetValueExW(key_, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(value.data()),
                   static_cast<DWORD>(value.size()));
  }
  HKEY key_ = nullptr;
  std::optional<std::string> previous_;
};

TEST(SystemProxyResolverTest, TheSettingsAreReadWhereWindowsProxyPageWritesThem) {
  ProxyConfiguration read;
  {
    ConnectionSettings settings(
        testing::default_connection_settings({.auto_detect = true,
                                              .script_url = "http://wpad.school.local/proxy.pac",
                                              .proxy_server = "proxy.school.local:8080",
                                              .exceptions = "<local>;*.school.local"}));
    read = platform::windows::current_user_proxy_configuration();
  }
  EXPECT_TRUE(read.auto_detect);
  EXPECT_EQ(read.script_url, "http://wpad.school.local/proxy.pac");
  EXPECT_EQ(read.proxy_server, "proxy.school.local:8080");
  EXPECT_EQ(read.exceptions, "<local>;*.school.local");

  {
    ConnectionSettings settings(testing::default_connection_settings({}));
    read = platform::windows::current_user_proxy_configuration();
  }
  EXPECT_FALSE(read.auto_detect);
  EXPECT_EQ(read.script_url, "");
  EXPECT_EQ(read.proxy_server, "");
}

class SystemProxyResolverRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.route("/catalog.json", Reply::fixed("{}"));
    for (const char* host : {testing::proxied_host, "contentserver"}) {
      proxy.add_host(std::string(host) + ":" + std::to_string(server.port()), server.port());
    }
  }

  std::string url_at(const std::string& host, const std::string& path = "/catalog.json") const {
    return "http://" + host + ":" + std::to_string(server.port()) + path;
  }

  // Fetches `url` with a client that asks `resolver`, as the program's
  // clients ask the process's own.
  static Result<std::string> fetch(SystemProxyResolver& resolver, const std::string& url) {
    auto client = build_http_client(
        {.timeout = std::chrono::seconds(30), .system_proxies = [&resolver](const std::string& address) {
           return resolver.proxies_for(address);
         }});
    if (!client) return fail(client.error());
    return (*client)->fetch_bytes(url, testing::any_test_size);
  }

  TestServer server;
  TestProxy proxy;
};

// A proxy server with exceptions: a host the exceptions name, or any
// dotless name with "<local>", goes direct, which fails for a name that
// only the proxy knows; every other host goes through the proxy.
TEST_F(SystemProxyResolverRequestTest, AProxyServerAndItsExceptions) {
  struct Case {
    const char* exceptions;
    std::string host;
    bool through_proxy;
  };
  const Case cases[] = {
      {"", testing::proxied_host, true},
      {"*.school.local", testing::proxied_host, true},
      {"*.school.local;CONTENT.varnel.test", testing::proxied_host, false},
      {"*.varnel.test", testing::proxied_host, false},
      {"", "contentserver", true},
      {"<local>", "contentserver", false},
      {"<local>", testing::proxied_host, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.exceptions + "\" for " + c.host);
    SystemProxyResolver resolver(
        [&] { return ProxyConfiguration{.proxy_server = proxy.address(), .exceptions = c.exceptions}; });
    std::size_t before = proxy.requests().size();
    Result<std::string> fetched = fetch(resolver, url_at(c.host));
    EXPECT_EQ(fetched.has_value(), c.through_proxy) << (fetched ? "" : fetched.error().whole_chain());
    EXPECT_EQ(proxy.requests().size() - before, c.through_proxy ? 1u : 0u);
  }
}

TEST_F(SystemProxyResolverRequestTest, APerSchemeProxyServerList) {
  SystemProxyResolver resolver([&] {
    return ProxyConfiguration{.proxy_server = "http=" + proxy.address() + ";https=secure.school.local:3128"};
  });
  EXPECT_EQ(resolver.proxies_for("https://content.varnel.test/x"), (ProxyList{{"secure.school.local:3128"}}));
  EXPECT_EQ(fetch(resolver, url_at(testing::proxied_host)).value_or("failed"), "{}");
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// A proxy variable set beside Windows' settings wins, and the settings are
// not read at all.
TEST_F(SystemProxyResolverRequestTest, AnEnvironmentVariableBesideTheSettingsWins) {
  TestProxy named_by_environment;
  named_by_environment.add_host(std::string(testing::proxied_host) + ":" + std::to_string(server.port()),
                                server.port());
  bool read = false;
  SystemProxyResolver resolver([&] {
    read = true;
    return ProxyConfiguration{.proxy_server = proxy.address()};
  });
  auto previous = testing::set_environment("http_proxy", "http://" + named_by_environment.address());
  Result<std::string> fetched = fetch(resolver, url_at(testing::proxied_host));
  testing::set_environment("http_proxy", previous);

  EXPECT_EQ(fetched.value_or("failed"), "{}");
  EXPECT_EQ(named_by_environment.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_FALSE(read);
}

// A setup script on loopback: PROXY for the test hosts, DIRECT otherwise,
// run by WinHTTP.
TEST_F(SystemProxyResolverRequestTest, ASetupScriptSendsTheTestHostsThroughTheProxy) {
  TestServer scripts(TestServer::Connections::closed_after_each_answer);
  scripts.route("/proxy.pac", Reply::fixed(testing::script_for_test_hosts(proxy.address()), 200,
                                           "application/x-ns-proxy-autoconfig"));
  SystemProxyResolver resolver_with_script(
      [&] { return ProxyConfiguration{.script_url = scripts.url("/proxy.pac")}; });

  EXPECT_EQ(fetch(resolver_with_script, url_at(testing::proxied_host)).value_or("failed"), "{}");
  EXPECT_EQ(fetch(resolver_with_script, url_at(testing::proxied_host)).value_or("failed"), "{}");
  EXPECT_EQ(proxy.requests().size(), 2u);
  // DIRECT for the server's own address.
  EXPECT_EQ(fetch(resolver_with_script, server.url("/catalog.json")).value_or("failed"), "{}");
  EXPECT_EQ(proxy.requests().size(), 2u);
}

// Windows' order: detection, then the script, then the proxy server. A
// script that cannot be fetched, and detection that finds nothing (no WPAD
// here), hand over to the next.
TEST_F(SystemProxyResolverRequestTest, EachSourceInWindowsOrder) {
  TestServer scripts(TestServer::Connections::closed_after_each_answer);
  scripts.route("/direct.pac", Reply::fixed("function FindProxyForURL(url, host) { return \"DIRECT\"; }"));
  const std::string dead_script =
      "http://127.0.0.1:" + std::to_string(testing::refusing_port()) + "/proxy.pac";

  // Detection finds nothing; the script's DIRECT wins over the proxy server.
  SystemProxyResolver scripted([&] {
    return ProxyConfiguration{
        .auto_detect = true, .script_url = scripts.url("/direct.pac"), .proxy_server = proxy.address()};
  });
  EXPECT_EQ(scripted.proxies_for(url_at(testing::proxied_host)), ProxyList{});

  // No script to be had: the proxy server.
  SystemProxyResolver fallen_back([&] {
    return ProxyConfiguration{
        .auto_detect = true, .script_url = dead_script, .proxy_server = proxy.address()};
  });
  EXPECT_EQ(fallen_back.proxies_for(url_at(testing::proxied_host)), (ProxyList{{proxy.address()}}));

  // Detection alone, with no WPAD on the network: direct.
  SystemProxyResolver detecting([] { return ProxyConfiguration{.auto_detect = true}; });
  EXPECT_EQ(fetch(detecting, server.url("/catalog.json")).value_or("failed"), "{}");
}

}  // namespace
}  // namespace varnel
#endif  // _WIN32
