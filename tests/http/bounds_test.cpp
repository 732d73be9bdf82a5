// What a server may send is bounded: a body never grows past its limit, in
// memory or on disk, whatever form its endlessness takes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "http/curl_get.h"
#include "http/http_net_client.h"
#include "support/misbehaving_replies.h"
#include "support/temp_dir.h"
#include "support/test_http_client.h"
#include "support/test_server.h"

namespace varnel {
namespace {

using testing::Misbehaviour;
using testing::Reply;
using testing::TempDir;
using testing::TestServer;

constexpr const char* profile_path = "/v2/versions/loader/1.21.1/0.16.10/profile/json";
const SizeLimit declared{33000, "the manifest's 33000 bytes"};

class BoundsTest : public ::testing::Test {
 protected:
  // Downloads `path` under `limit`, noting every progress call's count.
  Status download(const std::string& path, const SizeLimit& limit) {
    return testing::download_into(
        *client, server.url(path), destination,
        [this](std::uint64_t written, std::uint64_t) { reported.push_back(written); }, limit);
  }
  std::uintmax_t kept() const { return std::filesystem::file_size(destination); }

  TestServer server;
  TempDir dir;
  std::filesystem::path destination = dir / "mod.jar";
  std::unique_ptr<HttpNetClient> client = testing::make_test_client(server);
  std::vector<std::uint64_t> reported;
};

class EndlessBodyTest : public BoundsTest, public ::testing::WithParamInterface<Misbehaviour> {};

// Without the bounds each of these ran until the disk or the memory was
// full; a test without them would not end.
TEST_P(EndlessBodyTest, NeverGrowsPastTheLimitOnDiskOrInMemory) {
  server.route("/endless", testing::misbehaving(GetParam()));
  server.route(profile_path, testing::misbehaving(GetParam()));
  const std::string url = server.url("/endless");

  Status downloaded = download("/endless", declared);
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(
      downloaded.error().chain(),
      (std::vector<std::string>{"GET " + url, "the response is longer than the manifest's 33000 bytes"}));
  EXPECT_LE(kept(), 33000u);
  if (GetParam() == Misbehaviour::endless_announced) {
    // Its length is known at once: not a byte is written.
    EXPECT_EQ(kept(), 0u);
    EXPECT_TRUE(reported.empty());
  }

  auto fetched = client->fetch_bytes(url, SizeLimit::most(1024 * 1024, "an installer catalog"));
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error().chain(),
            (std::vector<std::string>{
                "GET " + url,
                "the response is longer than 1048576 bytes, the most an installer catalog may have"}));

  auto profile = client->fetch_fabric_profile("1.21.1", "0.16.10");
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(profile.error().chain(),
            (std::vector<std::string>{
                "GET " + server.url(profile_path),
                "the response is longer than 1048576 bytes, the most a Fabric version profile may have"}));
}

INSTANTIATE_TEST_SUITE_P(Forms, EndlessBodyTest,
                         ::testing::Values(Misbehaviour::endless_unannounced, Misbehaviour::endless_chunked,
                                           Misbehaviour::endless_announced),
                         [](const auto& info) { return std::string(testing::name_of(info.param)); });

TEST_F(BoundsTest, ABodyOfExactlyTheLimitPassesAndOneByteMoreFails) {
  const std::string at_limit(33000, 'm');
  const std::string past_limit(33001, 'm');
  server.route("/at", Reply::fixed(at_limit));
  server.route("/past", Reply::fixed(past_limit));
  server.route("/past-chunked", Reply::chunked(past_limit, 4096));

  ASSERT_TRUE(download("/at", declared).has_value());
  EXPECT_EQ(testing::read_text(destination), at_limit);

  // An announced length above the limit fails before a byte is written.
  reported.clear();
  ASSERT_FALSE(download("/past", declared).has_value());
  EXPECT_EQ(kept(), 0u);
  EXPECT_TRUE(reported.empty());

  // Without a length, the piece that goes past the limit is not written.
  reported.clear();
  Status chunked = download("/past-chunked", declared);
  ASSERT_FALSE(chunked.has_value());
  EXPECT_EQ(chunked.error().chain().back(), "the response is longer than the manifest's 33000 bytes");
  EXPECT_LE(kept(), 33000u);
  EXPECT_EQ(kept(), reported.empty() ? 0u : reported.back());

  // The connection is not left in a state that fails the next request.
  ASSERT_TRUE(download("/at", declared).has_value());
}

// A failed allocation, or any exception, while the body is taken in must
// not reach a player as the exception's name ("std::bad_alloc").
TEST_F(BoundsTest, AnExceptionWhileTheBodyArrivesIsAFailedGet) {
  class ThrowingSink final : public BodySink {
   public:
    Status start(std::uint64_t) override { return {}; }
    Status write(std::string_view) override { throw std::bad_alloc(); }
  } sink;
  server.route("/catalog.json", Reply::fixed(std::string(1000, 'c')));
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  const std::string url = server.url("/catalog.json");

  GetOutcome outcome = perform_get(curl, url, std::chrono::seconds(30), BodyDeadline::whole_body, sink);
  curl_easy_cleanup(curl);

  ASSERT_FALSE(outcome.result.has_value());
  EXPECT_EQ(outcome.result.error().chain(),
            (std::vector<std::string>{"GET " + url, "not enough memory for the response"}));
}

}  // namespace
}  // namespace varnel
