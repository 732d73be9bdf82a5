// Requests through the proxies that the system's settings name, against a
// loopback proxy that alone knows where content.varnel.test is.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/http_net_client.h"
#include "support/ntlm_messages.h"
#include "support/temp_dir.h"
#include "support/test_http_client.h"
#include "support/test_process.h"
#include "support/test_proxy.h"
#include "support/test_server.h"

namespace varnel {
namespace {

using testing::ProxiedRequest;
using testing::ProxySignIn;
using testing::Reply;
using testing::TestProxy;
using testing::TestServer;

const char* const proxy_variables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                       "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// The address of `path` on `server` under the name only the proxy knows.
std::string proxied_url(const TestServer& server, const std::string& path) {
  std::string scheme = server.base_url().substr(0, server.base_url().find(':'));
  return scheme + "://" + testing::proxied_host + ":" + std::to_string(server.port()) + path;
}

void add_server(TestProxy& proxy, const TestServer& server) {
  proxy.add_host(std::string(testing::proxied_host) + ":" + std::to_string(server.port()), server.port());
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests set the variables they need; none of the caller's applies.
    for (const char* name : proxy_variables)
      saved_.emplace_back(testing::set_environment(name, std::nullopt));
    add_server(proxy, server);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) testing::set_environment(proxy_variables[i], saved_[i]);
  }

  // A client whose system settings give `entries` for every address.
  std::unique_ptr<HttpNetClient> client_with(platform::ProxyList entries, std::string fabric_meta_url = {}) {
    auto client = build_http_client({.fabric_meta_url = fabric_meta_url,
                                     .timeout = std::chrono::seconds(30),
                                     .system_proxies = [entries, this](const std::string&) {
                                       ++system_asked;
                                       return entries;
                                     }});
    if (!client) throw std::runtime_error(client.error().whole_chain());
    return std::move(*client);
  }

  TestServer server;
  TestProxy proxy;
  int system_asked = 0;

 private:
  std::vector<std::optional<std::filesystem::path>> saved_;
};

// The catalog, a Fabric profile and a download as the proxy sees them:
// absolute addresses, one request each, the user agent passed on.
TEST_F(ProxyTest, EveryOperationGoesThroughTheSystemsProxy) {
  constexpr const char* profile_path = "/v2/versions/loader/1.21.1/0.16.10/profile/json";
  server.route("/catalog.json", Reply::fixed("{}"));
  server.route(profile_path, Reply::fixed("profile"));
  server.route("/mods/a.jar", Reply::chunked(std::string(200000, 'a')));
  auto client = client_with({{proxy.address()}}, proxied_url(server, ""));
  testing::TempDir dir;

  EXPECT_EQ(client->fetch_bytes(proxied_url(server, "/catalog.json"), testing::any_test_size).value(), "{}");
  EXPECT_EQ(client->fetch_fabric_profile("1.21.1", "0.16.10").value(), "profile");
  ASSERT_TRUE(testing::download_into(*client, proxied_url(server, "/mods/a.jar"), dir / "a.jar").has_value());
  EXPECT_EQ(testing::read_text(dir / "a.jar"), std::string(200000, 'a'));

  std::vector<std::string> targets;
  for (const ProxiedRequest& request : proxy.requests())
    targets.push_back(request.method + " " + request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"GET " + proxied_url(server, "/catalog.json"),
                                               "GET " + proxied_url(server, profile_path),
                                               "GET " + proxied_url(server, "/mods/a.jar")}));
  ASSERT_EQ(server.requests().size(), 3u);
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.user_agent, "VarnelClientInstaller/" VARNEL_VERSION);
  }
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// HTTPS goes through a CONNECT tunnel, and the server's certificate is
// checked inside it exactly as without a proxy.
TEST_F(ProxyTest, HttpsIsTunnelledWithItsCertificateChecked) {
  testing::HttpsTestServer secure;
  testing::HttpsTestServer stranger;  // its CA signed nothing of `secure`'s
  secure.route("/catalog.json", Reply::fixed("{}"));
  add_server(proxy, secure);
  std::string url = proxied_url(secure, "/catalog.json");

  auto trusting =
      build_http_client({.test_ca_file = secure.ca_file(), .system_proxies = [&](const std::string&) {
                           return platform::ProxyList{{proxy.address()}};
                         }});
  ASSERT_TRUE(trusting.has_value());
  EXPECT_EQ((*trusting)->fetch_bytes(url, testing::any_test_size).value(), "{}");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target,
            std::string(testing::proxied_host) + ":" + std::to_string(secure.port()));

  auto doubting =
      build_http_client({.test_ca_file = stranger.ca_file(), .system_proxies = [&](const std::string&) {
                           return platform::ProxyList{{proxy.address()}};
                         }});
  ASSERT_TRUE(doubting.has_value());
  Error error = (*doubting)->fetch_bytes(url, testing::any_test_size).error();
  ASSERT_EQ(error.chain().size(), 3u) << error.whole_chain();
  EXPECT_EQ(error.chain()[0], "GET " + url);
  EXPECT_EQ(error.chain()[1], "via proxy " + proxy.address());
  EXPECT_EQ(secure.requests().size(), 1u);
}
#endif

TEST_F(ProxyTest, TheNextEntryOnlyWhileAProxyCannotBeReached) {
  server.route("/ok", Reply::fixed("fine"));
  server.route("/broken", Reply::fixed("no", 500));
  TestProxy lost;  // knows no host: answers 502
  TestProxy second;
  add_server(second, server);
  const std::string refused = "127.0.0.1:" + std::to_string(testing::refusing_port());
  const std::string refused_too = "127.0.0.1:" + std::to_string(testing::refusing_port());
  const platform::ProxyEntry direct{};

  struct Case {
    const char* what;
    platform::ProxyList entries;
    std::string url;
    // The body, or the error chain after "GET " + url.
    std::optional<std::string> body;
    std::vector<std::string> cause;
    std::size_t proxied = 0;  // requests `proxy` saw
  };
  const Case cases[] = {
      {"a refused proxy, then the next",
       {{refused}, {proxy.address()}},
       proxied_url(server, "/ok"),
       "fine",
       {},
       1},
      {"a name that does not resolve, then the next",
       {{"proxy.invalid:3128"}, {proxy.address()}},
       proxied_url(server, "/ok"),
       "fine",
       {},
       1},
      {"a refused proxy, then direct", {{refused}, direct}, server.url("/ok"), "fine", {}, 0},
      {"the proxy's own error is final",
       {{lost.address()}, {proxy.address()}},
       proxied_url(server, "/ok"),
       std::nullopt,
       {"via proxy " + lost.address(), "HTTP status 502"},
       0},
      {"the server's error through the proxy is final",
       {{proxy.address()}, {second.address()}},
       proxied_url(server, "/broken"),
       std::nullopt,
       {"via proxy " + proxy.address(), "HTTP status 500"},
       1},
      {"no entry can be reached",
       {{refused}, {refused_too}},
       proxied_url(server, "/ok"),
       std::nullopt,
       {"via proxy " + refused_too},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t before = proxy.requests().size();
    auto client = client_with(c.entries);
    Result<std::string> fetched = client->fetch_bytes(c.url, testing::any_test_size);
    EXPECT_EQ(proxy.requests().size() - before, c.proxied);
    if (c.body) {
      EXPECT_EQ(fetched ? *fetched : fetched.error().whole_chain(), *c.body);
      // Again on the same client, with what it learnt of the dead entry.
      EXPECT_EQ(client->fetch_bytes(c.url, testing::any_test_size).value_or("failed"), *c.body);
      continue;
    }
    ASSERT_FALSE(fetched.has_value());
    const std::vector<std::string>& chain = fetched.error().chain();
    ASSERT_GE(chain.size(), c.cause.size() + 1) << fetched.error().whole_chain();
    EXPECT_EQ(chain[0], "GET " + c.url);
    for (std::size_t i = 0; i < c.cause.size(); ++i) EXPECT_EQ(chain[i + 1], c.cause[i]);
    EXPECT_EQ(second.requests().size(), 0u);
  }
}

// No prompt, no stored password: a proxy that wants one fails the request,
// and the error names the proxy and its 407.
TEST_F(ProxyTest, AProxyThatWantsAPasswordFailsWithIts407) {
  server.route("/catalog.json", Reply::fixed("{}"));
  proxy.set_sign_in(ProxySignIn::password);
  auto client = client_with({{proxy.address()}});
  std::string url = proxied_url(server, "/catalog.json");

  Error error = client->fetch_bytes(url, testing::any_test_size).error();
  EXPECT_EQ(error.chain(),
            (std::vector<std::string>{"GET " + url, "via proxy " + proxy.address(), "HTTP status 407"}));
  EXPECT_TRUE(server.requests().empty());
  for (const ProxiedRequest& request : proxy.requests()) EXPECT_EQ(request.authorization, "");
}

// Windows sign-in (NTLM here): with no name given, libcurl asks the
// system for the current logon (SSPI on Windows) and answers the proxy's
// challenge on the same connection.
TEST_F(ProxyTest, TheProxyIsAnsweredWithTheSystemsSignIn) {
  server.route("/catalog.json", Reply::fixed("{}"));
  proxy.set_sign_in(ProxySignIn::ntlm);
  auto client = client_with({{proxy.address()}});

  Result<std::string> fetched =
      client->fetch_bytes(proxied_url(server, "/catalog.json"), testing::any_test_size);
  std::vector<std::string> kinds;
  for (const ProxiedRequest& request : proxy.requests()) {
    kinds.push_back(std::to_string(testing::ntlm_message_type(request.authorization).value_or(0)));
  }
#ifdef _WIN32
  // Wine's SSPI sends the first message for the current logon, but has no
  // logon's secret to answer the challenge with (its ntlm_auth asks for a
  // password), so the sign-in ends there under wine.
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], "0");
  EXPECT_EQ(kinds[1], "1");
#else
  // Asked without, then NTLM's first message, then its answer.
  EXPECT_EQ(kinds, (std::vector<std::string>{"0", "1", "3"}));
  EXPECT_EQ(fetched ? *fetched : fetched.error().whole_chain(), "{}");
  EXPECT_EQ(proxy.signed_in_users().size(), 1u);
  EXPECT_EQ(server.requests().size(), 1u);
#endif
}

// Any proxy variable that libcurl reads decides alone: the system is not
// asked, and libcurl takes what the variables say.
TEST_F(ProxyTest, TheEnvironmentsVariablesWinOverTheSystemsSettings) {
  server.route("/catalog.json", Reply::fixed("{}"));
  TestProxy named_by_environment;
  add_server(named_by_environment, server);
  const std::string refused = "127.0.0.1:" + std::to_string(testing::refusing_port());

  testing::set_environment("http_proxy", "http://" + named_by_environment.address());
  EXPECT_EQ(client_with({{refused}})
                ->fetch_bytes(proxied_url(server, "/catalog.json"), testing::any_test_size)
                .value_or("failed"),
            "{}");
  EXPECT_EQ(named_by_environment.requests().size(), 1u);
  testing::set_environment("http_proxy", std::nullopt);

  // Only an exception set: libcurl goes direct, and the system's proxy,
  // which refuses everything, is never tried.
  testing::set_environment("NO_PROXY", "example.org");
  EXPECT_EQ(client_with({{refused}})
                ->fetch_bytes(server.url("/catalog.json"), testing::any_test_size)
                .value_or("failed"),
            "{}");
  EXPECT_EQ(system_asked, 0);
}

}  // namespace
}  // namespace varnel
