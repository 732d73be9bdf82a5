#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/http_net_client.h"
#include "support/temp_dir.h"
#include "support/test_http_client.h"
#include "support/test_server.h"

namespace varnel {
namespace {

using testing::HttpsTestServer;
using testing::Reply;

TEST(HttpsTest, ServerCertifiedByATrustedAuthorityIsReached) {
  HttpsTestServer server;
  server.route("/catalog.json", Reply::fixed("{}"));
  server.route("/pack.mrpack", Reply::fixed(std::string(100000, 'p')));
  auto client = testing::make_test_client(server);
  testing::TempDir dir;

  EXPECT_EQ(client->fetch_bytes(server.url("/catalog.json"), testing::any_test_size).value(), "{}");
  ASSERT_TRUE(testing::download_into(*client, server.url("/pack.mrpack"), dir / "pack.mrpack").has_value());
  EXPECT_EQ(testing::read_text(dir / "pack.mrpack"), std::string(100000, 'p'));
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpsTest, UntrustedCertificateIsAFailedGet) {
  HttpsTestServer server;
  HttpsTestServer other;  // its CA did not sign `server`'s certificate
  server.route("/catalog.json", Reply::fixed("{}"));
  auto client = build_http_client({.fabric_meta_url = server.base_url(), .test_ca_file = other.ca_file()});
  ASSERT_TRUE(client.has_value());
  std::string url = server.url("/catalog.json");

  Result<std::string> fetched = (*client)->fetch_bytes(url, testing::any_test_size);

  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error().outermost(), "GET " + url);
  EXPECT_EQ(fetched.error().chain().size(), 2u);
  EXPECT_TRUE(server.requests().empty());
}

// Nobody between the player and an https server may turn its answer into
// one of their own through a redirect to http; redirects that stay on
// https, and any from the plain http of the local servers, are followed.
TEST(HttpsTest, AnHttpsAddressIsNeverRedirectedToHttp) {
  HttpsTestServer secure;
  testing::TestServer plain;
  plain.route("/profile.json", Reply::fixed("from plain http"));
  plain.route("/to-https", Reply::redirect(secure.url("/profile.json")));
  secure.route("/profile.json", Reply::fixed("from https"));
  secure.route("/to-http", Reply::redirect(plain.url("/profile.json")));
  secure.route("/to-https", Reply::redirect(secure.url("/profile.json"), 301));
  auto client = testing::make_test_client(secure);
  std::string upper_case = secure.url("/to-http");
  upper_case.replace(0, 5, "HTTPS");

  for (const std::string& url : {secure.url("/to-http"), upper_case}) {
    SCOPED_TRACE(url);
    Result<std::string> fetched = client->fetch_bytes(url, testing::any_test_size);
    ASSERT_FALSE(fetched.has_value());
    EXPECT_EQ(fetched.error().outermost(), "GET " + url);
    testing::TempDir dir;
    Status downloaded = testing::download_into(*client, url, dir / "profile.json");
    ASSERT_FALSE(downloaded.has_value());
    EXPECT_EQ(downloaded.error().outermost(), "GET " + url);
  }
  EXPECT_TRUE(plain.requests().empty());

  EXPECT_EQ(client->fetch_bytes(secure.url("/to-https"), testing::any_test_size).value(), "from https");
  EXPECT_EQ(client->fetch_bytes(plain.url("/to-https"), testing::any_test_size).value(), "from https");
}

}  // namespace
}  // namespace varnel
