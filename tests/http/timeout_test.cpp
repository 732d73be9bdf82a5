#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/http_net_client.h"
#include "support/misbehaving_replies.h"
#include "support/temp_dir.h"
#include "support/test_http_client.h"
#include "support/test_server.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;
using testing::make_test_client;
using testing::Reply;
using testing::TestServer;

// Far beyond the client's bound; the server cuts it short when it goes away.
constexpr auto long_stall = 60s;

class TimeoutTest : public ::testing::Test {
 protected:
  TestServer server;
  testing::TempDir dir;
  // The limit of one second keeps the tests short, as each stalled call has to wait it out in
  // full.
  std::unique_ptr<HttpNetClient> client = make_test_client(server, 1s);
};

TEST_F(TimeoutTest, HeadersThatNeverArriveFailTheGet) {
  server.route("/slow", Reply::delayed(long_stall, Reply::fixed("late")));
  std::string url = server.url("/slow");
  std::vector<std::string> expected = {"GET " + url, "operation timed out after 1 second"};

  Result<std::string> fetched = client->fetch_bytes(url, testing::any_test_size);
  auto destination = dir / "slow.bin";
  Status downloaded = testing::download_into(*client, url, destination);

  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error().chain(), expected);
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error().chain(), expected);
  EXPECT_EQ(testing::read_text(destination), "");
}

TEST_F(TimeoutTest, BodyThatStallsIsTheTimeOutAlone) {
  std::string body(200000, 'v');
  server.route("/stall", Reply::stalled(body, 100000, long_stall));
  std::vector<std::string> expected = {"operation timed out after 1 second"};

  Result<std::string> fetched = client->fetch_bytes(server.url("/stall"), testing::any_test_size);
  auto destination = dir / "stall.bin";
  Status downloaded = testing::download_into(*client, server.url("/stall"), destination);

  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error().chain(), expected);
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error().chain(), expected);
  EXPECT_EQ(testing::read_text(destination), body.substr(0, 100000));
}

// A body that keeps coming, a byte every 100 ms for about 4 s: too slow as a
// whole for a fetch bounded at 2 s, but never idle long enough to stop a
// download, whose bound holds for each piece.
TEST_F(TimeoutTest, DownloadIsBoundedPerPieceAndFetchAsAWhole) {
  constexpr std::size_t length = 40;
  server.route("/trickle", Reply::custom([](const httplib::Request&, httplib::Response& response) {
                 response.set_chunked_content_provider("application/octet-stream",
                                                       [](std::size_t offset, httplib::DataSink& sink) {
                                                         if (offset >= length) {
                                                           sink.done();
                                                           return true;
                                                         }
                                                         std::this_thread::sleep_for(100ms);
                                                         return sink.write("t", 1);
                                                       });
               }));
  auto patient = make_test_client(server, 2s);
  auto destination = dir / "trickle.bin";

  Status downloaded = testing::download_into(*patient, server.url("/trickle"), destination);
  Result<std::string> fetched = patient->fetch_bytes(server.url("/trickle"), testing::any_test_size);

  ASSERT_TRUE(downloaded.has_value()) << downloaded.error().whole_chain();
  EXPECT_EQ(testing::read_text(destination), std::string(length, 't'));
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error().chain(), std::vector<std::string>{"operation timed out after 2 seconds"});
}

// A byte every half second keeps every single wait short, so only the
// low-speed limit ends it: here after 2 s instead of the program's 180 s,
// long before the 1,000 bytes (500 s) are through.
TEST_F(TimeoutTest, ATrickleFailsOnceItHasBeenTooSlowForTheSlowBodyTime) {
  server.route("/trickle", testing::misbehaving(testing::Misbehaviour::trickle));
  auto slow_limited = build_http_client(
      {.fabric_meta_url = server.base_url(), .timeout = 30s, .slow_body_rate = 1024, .slow_body_time = 2s});
  ASSERT_TRUE(slow_limited);
  auto destination = dir / "trickle.bin";

  Status downloaded = testing::download_into(**slow_limited, server.url("/trickle"), destination);

  ASSERT_FALSE(downloaded.has_value());
  // libcurl's own words name the rate and the time.
  ASSERT_EQ(downloaded.error().chain().size(), 1u) << downloaded.error().whole_chain();
  EXPECT_NE(downloaded.error().outermost().find("too slow"), std::string::npos)
      << downloaded.error().whole_chain();
  EXPECT_LT(std::filesystem::file_size(destination), 1000u);
}

}  // namespace
}  // namespace varnel
