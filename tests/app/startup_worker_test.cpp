#include "app/startup_worker.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/installer_app.h"
#include "support/misbehaving_replies.h"
#include "support/test_http_client.h"
#include "support/test_server.h"

namespace varnel {
namespace {

// A network client whose catalog fetch throws, as a library might on a
// failed allocation or a bug of its own.
class ThrowingNetClient : public NetClient {
 public:
  Result<std::string> fetch_bytes(const std::string&, const SizeLimit&) override {
    throw std::runtime_error("out of luck");
  }
  Result<std::string> fetch_fabric_profile(const std::string&, const std::string&) override {
    return fail("not used");
  }
  Status download_to_file(const std::string&, FileWriter&, const SizeLimit&,
                          const DownloadProgress&) override {
    return fail("not used");
  }
};

class NoFrames : public FrameContext {
 public:
  double input_time() const override { return 0.0; }
  void request_redraw() override {}
  void request_redraw_after(double) override {}
  RedrawHandle redraw_handle() override {
    return [] {};
  }
};

// The worker's thread would otherwise end the whole program.
TEST(StartupWorkerTest, AnExceptionEndsTheWorkerNotTheProgram) {
  auto [sender, receiver] = make_channel<StartupMessage>();
  ThrowingNetClient client;
  EXPECT_NO_THROW(
      send_startup_message(std::move(sender), [&] { return gather_startup_info(client, "http://catalog"); }));

  InstallerApp app(std::move(receiver), AppServices{});
  NoFrames frames;
  app.take_in_updates(frames);
  ASSERT_TRUE(std::holds_alternative<startup::Failed>(app.startup));
  EXPECT_EQ(std::get<startup::Failed>(app.startup).message.english(), "Startup worker stopped unexpectedly.");
}

// A catalog that never ends used to grow in memory for the whole time-out
// (2 GiB at 8 MiB/s) and end as "Couldn't start up: std::bad_alloc".
TEST(StartupWorkerTest, AnEndlessCatalogFailsAtItsBoundAsAFailedGet) {
  testing::TestServer server;
  server.route("/catalog.json", testing::misbehaving(testing::Misbehaviour::endless_chunked));
  auto client = testing::make_test_client(server);
  const std::string url = server.url("/catalog.json");

  StartupMessage message = gather_startup_info(*client, url);

  ASSERT_FALSE(message.has_value());
  EXPECT_EQ(message.error().chain(),
            (std::vector<std::string>{
                "GET " + url,
                "the response is longer than 4194304 bytes, the most an installer catalog may have"}));
}

}  // namespace
}  // namespace varnel
