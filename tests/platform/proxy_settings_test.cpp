#include "platform/proxy_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel::platform {
namespace {

TEST(ProxySettingsTest, AddressPartsAreSchemeHostAndPort) {
  struct Case {
    const char* url;
    std::optional<AddressParts> parts;
  };
  const Case cases[] = {
      {"https://Content.Example.org/a/b?c", AddressParts{"https", "content.example.org", 443}},
      {"http://example.org", AddressParts{"http", "example.org", 80}},
      {"HTTP://example.org:8080/x", AddressParts{"http", "example.org", 8080}},
      {"https://user:secret@example.org:8443/", AddressParts{"https", "example.org", 8443}},
      {"http://[2001:DB8::1]:81/", AddressParts{"http", "2001:db8::1", 81}},
      {"http://intranet#x", AddressParts{"http", "intranet", 80}},
      {"not a url", std::nullopt},
      {"http://", std::nullopt},
      {"http://example.org:99999/", std::nullopt},
      {"http://example.org:x/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto parts = address_parts(c.url);
    ASSERT_EQ(parts.has_value(), c.parts.has_value());
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.parts->scheme);
    EXPECT_EQ(parts->host, c.parts->host);
    EXPECT_EQ(parts->port, c.parts->port);
  }
}

// Both of Windows' forms: one address for every scheme, or one per scheme.
TEST(ProxySettingsTest, TheProxyServerSettingGivesTheSchemesProxy) {
  struct Case {
    const char* setting;
    const char* scheme;
    std::optional<std::string> proxy;
  };
  const Case cases[] = {
      {"proxy.school.local:8080", "https", "proxy.school.local:8080"},
      {"proxy.school.local:8080", "http", "proxy.school.local:8080"},
      {"proxy.school.local", "http", "proxy.school.local:80"},
      {"http://proxy.school.local:3128/", "https", "proxy.school.local:3128"},
      {"10.0.0.1:3128", "https", "10.0.0.1:3128"},
      {"[fd00::1]:3128", "https", "[fd00::1]:3128"},
      {"http=web.local:80;https=secure.local:443;ftp=files.local:21", "https", "secure.local:443"},
      {"http=web.local:80;https=secure.local:443", "http", "web.local:80"},
      {"HTTPS=secure.local:443", "https", "secure.local:443"},
      {"http=http://web.local:80", "http", "web.local:80"},
      {" http=web.local:80 ; https=secure.local:443 ", "https", "secure.local:443"},
      // A list without the scheme: that scheme goes direct.
      {"http=web.local:80;ftp=files.local:21", "https", std::nullopt},
      {"socks=socks.local:1080", "https", std::nullopt},
      // A scheme's own entry wins over one for every scheme.
      {"any.local:1;https=secure.local:2", "https", "secure.local:2"},
      {"any.local:1;https=secure.local:2", "http", "any.local:1"},
      // Nothing libcurl could be misled by.
      {"", "https", std::nullopt},
      {"socks://socks.local:1080", "https", std::nullopt},
      {"https://secure.local:443", "https", std::nullopt},
      {"user:secret@proxy.local:8080", "https", std::nullopt},
      {"proxy.local:0", "https", std::nullopt},
      {"proxy.local:70000", "https", std::nullopt},
      {"proxy.local:80/path", "https", std::nullopt},
      {"[fd00::1", "https", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " for " + c.scheme);
    EXPECT_EQ(manual_proxy_for(c.setting, c.scheme), c.proxy);
  }
}

TEST(ProxySettingsTest, ExceptionsAreMatchedAsWindowsMatchesThem) {
  struct Case {
    const char* exceptions;
    const char* url;
    bool direct;
  };
  const Case cases[] = {
      {"*.school.local;10.*", "https://wiki.school.local/", true},
      {"*.school.local;10.*", "https://WIKI.School.Local/", true},
      {"*.school.local;10.*", "https://school.local/", false},
      {"*.school.local;10.*", "http://10.1.2.3/", true},
      {"*.school.local;10.*", "http://110.1.2.3/", false},
      {"*.school.local;10.*", "https://content.varnel.example/", false},
      {"content.varnel.example", "https://content.varnel.example/x", true},
      {"content.varnel.example", "https://cdn.content.varnel.example/x", false},
      {"*varnel*", "https://content.varnel.example/x", true},
      {"  ;; content.varnel.example ; ", "https://content.varnel.example/x", true},
      {"a.example, content.varnel.example", "https://content.varnel.example/x", true},
      // "<local>": any name without a dot.
      {"<local>", "http://intranet/", true},
      {"<LOCAL>", "http://intranet:8080/x", true},
      {"<local>", "https://content.varnel.example/", false},
      {"<local>", "http://[2001:db8::1]/", false},
      // A scheme or a port narrows an exception.
      {"https://*.varnel.example", "https://content.varnel.example/", true},
      {"https://*.varnel.example", "http://content.varnel.example/", false},
      {"*.varnel.example:8443", "https://content.varnel.example:8443/", true},
      {"*.varnel.example:8443", "https://content.varnel.example/", false},
      {"[2001:db8::1]", "http://[2001:db8::1]/", true},
      {"2001:db8::*", "http://[2001:db8::1]/", true},
      // Loopback always goes direct, unless the list says otherwise.
      {"", "http://127.0.0.1:18481/", true},
      {"", "http://localhost/", true},
      {"", "http://[::1]/", true},
      {"<-loopback>", "http://127.0.0.1:18481/", false},
      {"", "https://content.varnel.example/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.exceptions + "\" for " + c.url);
    auto address = address_parts(c.url);
    ASSERT_TRUE(address);
    EXPECT_EQ(bypasses_proxy(c.exceptions, *address), c.direct);
  }
}

TEST(ProxySettingsTest, AScriptsAnswerIsTheListToTry) {
  const ProxyEntry direct{};
  struct Case {
    const char* answer;
    ProxyList entries;
  };
  const Case cases[] = {
      {"PROXY a.local:3128; PROXY b.local:8080; DIRECT", {{"a.local:3128"}, {"b.local:8080"}, direct}},
      {"PROXY a.local:3128", {{"a.local:3128"}}},
      {"proxy a.local", {{"a.local:80"}}},
      {"HTTP a.local:3128;DIRECT", {{"a.local:3128"}, direct}},
      {"DIRECT", {direct}},
      {"DIRECT; PROXY a.local:3128", {direct, {"a.local:3128"}}},
      // WinHTTP's form of an answer.
      {"a.local:3128;b.local:8080", {{"a.local:3128"}, {"b.local:8080"}}},
      {"a.local:3128 b.local:8080", {{"a.local:3128"}, {"b.local:8080"}}},
      // Kinds this client cannot use are left out.
      {"SOCKS s.local:1080; PROXY a.local:3128", {{"a.local:3128"}}},
      {"HTTPS h.local:443; SOCKS5 s.local:1080; DIRECT", {direct}},
      // So are kinds this client does not know, each entry whole.
      {"QUIC q.local:443; DIRECT", {direct}},
      {"QUIC q.local:443; PROXY a.local:3128", {{"a.local:3128"}}},
      {"PROXY a.local:3128; QUIC q.local:443 r.local:443; DIRECT", {{"a.local:3128"}, direct}},
      // An entry without its address takes nothing from the next one.
      {"PROXY; DIRECT", {direct}},
      {"SOCKS; DIRECT", {direct}},
      // Nothing usable: direct.
      {"SOCKS s.local:1080", {}},
      {"", {}},
      {"PROXY", {}},
      {"PROXY user@a.local:1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(parse_script_answer(c.answer), c.entries);
  }
}

}  // namespace
}  // namespace varnel::platform
