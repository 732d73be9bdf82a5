#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/http_net_client.h"
#include "support/temp_dir.h"
#include "support/test_http_client.h"
#include "support/test_server.h"

namespace varnel {
namespace {

using testing::make_test_client;
using testing::Reply;
using testing::TestServer;

constexpr const char* profile_path = "/v2/versions/loader/1.21.1/0.16.10/profile/json";

class FetchTest : public ::testing::Test {
 protected:
  TestServer server;
  std::unique_ptr<HttpNetClient> client = make_test_client(server);
};

TEST_F(FetchTest, EveryRequestCarriesTheUserAgentAndSharesOneConnection) {
  server.route("/catalog.json", Reply::fixed(R"({"versions":[]})", 200, "application/json"));
  server.route("/chunked", Reply::chunked("abc"));
  server.route(profile_path, Reply::fixed("{}"));
  testing::TempDir dir;

  EXPECT_EQ(client->fetch_bytes(server.url("/catalog.json"), testing::any_test_size).value(),
            R"({"versions":[]})");
  EXPECT_EQ(client->fetch_bytes(server.url("/chunked"), testing::any_test_size).value(), "abc");
  EXPECT_EQ(client->fetch_fabric_profile("1.21.1", "0.16.10").value(), "{}");
  EXPECT_TRUE(testing::download_into(*client, server.url("/chunked"), dir / "file").has_value());
  EXPECT_EQ(client->fetch_bytes(server.url("/catalog.json"), testing::any_test_size).value(),
            R"({"versions":[]})");

  std::vector<testing::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) EXPECT_EQ(request.user_agent, "VarnelClientInstaller/" VARNEL_VERSION);
  EXPECT_EQ(server.connections(), 1u);
}

TEST_F(FetchTest, FabricProfileIsFetchedFromItsAddressUnchanged) {
  std::string profile = R"({"id":"fabric-loader-0.16.10-1.21.1", "x": [1, 2]})";
  server.route(profile_path, Reply::fixed(profile, 200, "application/json"));

  EXPECT_EQ(client->fetch_fabric_profile("1.21.1", "0.16.10").value(), profile);
  EXPECT_EQ(server.requests().at(0).path, profile_path);
}

TEST_F(FetchTest, FabricProfileNotFoundNamesLoaderThenMinecraftVersion) {
  server.route(profile_path, Reply::fixed("not found", 404));

  Error error = client->fetch_fabric_profile("1.21.1", "0.16.10").error();
  EXPECT_EQ(error.chain(), std::vector<std::string>{
                               "This Minecraft version isn't available yet (Fabric 0.16.10 / MC 1.21.1)."});
}

TEST_F(FetchTest, FabricProfileServerErrorIsAFailedGet) {
  server.route(profile_path, Reply::fixed("oops", 500));

  Error error = client->fetch_fabric_profile("1.21.1", "0.16.10").error();
  EXPECT_EQ(error.outermost(), "GET " + server.url(profile_path));
  ASSERT_EQ(error.chain().size(), 2u);
  EXPECT_NE(error.chain()[1].find("500"), std::string::npos) << error.whole_chain();
}

TEST_F(FetchTest, RedirectsAreFollowed) {
  server.route("/old", Reply::redirect("/new"));
  server.route("/elsewhere", Reply::redirect(server.url("/old"), 301));
  server.route("/new", Reply::fixed("moved here"));

  EXPECT_EQ(client->fetch_bytes(server.url("/elsewhere"), testing::any_test_size).value(), "moved here");
}

// Everything that fails before a success status arrives is "GET " + the
// address around the cause.
TEST_F(FetchTest, FailuresBeforeTheBodyAreFailedGets) {
  std::string refused_url;
  {
    TestServer gone;
    refused_url = gone.url("/x");
  }
  server.route("/missing", Reply::fixed("no", 404));
  server.route("/broken", Reply::fixed("no", 500));
  server.route("/unavailable", Reply::fixed("", 503));
  server.route("/to-file", Reply::redirect("file:///etc/hostname"));
  server.route("/loop", Reply::redirect("/loop"));

  struct Case {
    std::string url;
    std::string inner_contains;
  };
  std::vector<Case> cases = {
      {server.url("/missing"), "404"},     {server.url("/broken"), "500"},
      {server.url("/unavailable"), "503"}, {refused_url, ""},
      {"file:///etc/hostname", ""},        {"not a url", ""},
      {server.url("/to-file"), ""},        {server.url("/loop"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Result<std::string> result = client->fetch_bytes(c.url, testing::any_test_size);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().outermost(), "GET " + c.url);
    ASSERT_EQ(result.error().chain().size(), 2u);
    EXPECT_FALSE(result.error().chain()[1].empty());
    EXPECT_NE(result.error().chain()[1].find(c.inner_contains), std::string::npos)
        << result.error().whole_chain();
  }
}

TEST_F(FetchTest, BodyThatStopsHalfWayIsLibcurlsErrorAlone) {
  server.route("/half", Reply::truncated(std::string(10000, 'x')));

  Error error = client->fetch_bytes(server.url("/half"), testing::any_test_size).error();
  EXPECT_EQ(error.chain().size(), 1u) << error.whole_chain();
  EXPECT_FALSE(error.outermost().starts_with("GET ")) << error.whole_chain();
  EXPECT_FALSE(error.outermost().empty());

  // The client is still usable afterwards.
  server.route("/ok", Reply::fixed("fine"));
  EXPECT_EQ(client->fetch_bytes(server.url("/ok"), testing::any_test_size).value(), "fine");
}

}  // namespace
}  // namespace varnel
