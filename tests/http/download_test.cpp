#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/http_net_client.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_http_client.h"
#include "support/test_server.h"

namespace varnel {
namespace {

using testing::make_test_client;
using testing::read_text;
using testing::Reply;
using testing::TempDir;
using testing::TestServer;
using testing::write_text;

struct ProgressCall {
  std::uint64_t written;
  std::uint64_t total;
};

// Bytes that differ from piece to piece, so that a misplaced piece shows.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 65536) % 251);
  return bytes;
}

class DownloadTest : public ::testing::Test {
 protected:
  Status download(const std::string& path, const std::filesystem::path& destination) {
    return client->download_to_file(server.url(path), destination,
                                    [this](std::uint64_t written, std::uint64_t total) {
                                      calls.push_back({written, total});
                                    });
  }

  TestServer server;
  TempDir dir;
  std::unique_ptr<HttpNetClient> client = make_test_client(server);
  std::vector<ProgressCall> calls;
};

TEST_F(DownloadTest, WritesPiecesOfAtMost64KiBAndReportsEach) {
  std::string body = patterned(3 * 1024 * 1024 + 123);
  server.route("/pack.mrpack", Reply::fixed(body));
  auto destination = dir / "pack.mrpack";

  ASSERT_TRUE(download("/pack.mrpack", destination).has_value());

  EXPECT_EQ(read_text(destination), body);
  ASSERT_FALSE(calls.empty());
  std::uint64_t previous = 0;
  for (const auto& call : calls) {
    EXPECT_EQ(call.total, body.size());
    EXPECT_GT(call.written, previous);
    EXPECT_LE(call.written - previous, 65536u);
    previous = call.written;
  }
  EXPECT_EQ(calls.back().written, body.size());
}

TEST_F(DownloadTest, WithoutAnnouncedLengthTheTotalIsZero) {
  std::string body = patterned(200000);
  server.route("/mod.jar", Reply::chunked(body, 30000));
  auto destination = dir / "mod.jar";

  ASSERT_TRUE(download("/mod.jar", destination).has_value());

  EXPECT_EQ(read_text(destination), body);
  ASSERT_FALSE(calls.empty());
  for (const auto& call : calls) EXPECT_EQ(call.total, 0u);
  EXPECT_EQ(calls.back().written, body.size());
}

TEST_F(DownloadTest, EmptyBodyEmptiesTheFileWithoutProgress) {
  server.route("/empty", Reply::fixed(""));
  server.route("/empty-chunked", Reply::chunked(""));
  for (std::string path : {"/empty", "/empty-chunked"}) {
    SCOPED_TRACE(path);
    auto destination = dir / ("file" + path.substr(1));
    write_text(destination, "earlier content");

    ASSERT_TRUE(download(path, destination).has_value());

    EXPECT_EQ(read_text(destination), "");
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(DownloadTest, CreatesMissingParentFolders) {
  server.route("/a.jar", Reply::fixed("jar"));
  auto destination = dir.path() / "mods" / "deep" / "a.jar";

  ASSERT_TRUE(download("/a.jar", destination).has_value());

  EXPECT_EQ(read_text(destination), "jar");
}

TEST_F(DownloadTest, ErrorStatusLeavesTheDestinationUntouched) {
  server.route("/404", Reply::fixed("not here", 404));
  server.route("/500", Reply::fixed("broken", 500));
  for (std::string path : {"/404", "/500"}) {
    SCOPED_TRACE(path);
    auto existing = dir / "existing.bin";
    write_text(existing, "keep me");
    auto fresh = dir.path() / "new-folder" / "fresh.bin";

    Status over_existing = download(path, existing);
    Status into_new_folder = download(path, fresh);

    ASSERT_FALSE(over_existing.has_value());
    EXPECT_EQ(over_existing.error().outermost(), "GET " + server.url(path));
    ASSERT_EQ(over_existing.error().chain().size(), 2u);
    EXPECT_NE(over_existing.error().chain()[1].find(path.substr(1)), std::string::npos);
    EXPECT_EQ(read_text(existing), "keep me");
    ASSERT_FALSE(into_new_folder.has_value());
    EXPECT_FALSE(std::filesystem::exists(fresh.parent_path()));
    EXPECT_TRUE(calls.empty());
  }
}

TEST_F(DownloadTest, RefusedConnectionIsAFailedGetAndWritesNothing) {
  std::string url;
  {
    TestServer gone;
    url = gone.url("/x");
  }
  auto destination = dir / "x";

  Status status = client->download_to_file(url, destination, nullptr);

  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().outermost(), "GET " + url);
  EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(DownloadTest, DestinationThatIsAFolderCannotBeCreated) {
  server.route("/a.jar", Reply::fixed("jar"));
  auto destination = dir / "already-a-folder";
  std::filesystem::create_directory(destination);

  Status status = download("/a.jar", destination);

  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().outermost(), "creating " + platform::path_text(destination));
  EXPECT_EQ(status.error().chain().size(), 2u);
}

TEST_F(DownloadTest, ParentThatCannotBeMadeIsTheFileSystemErrorAlone) {
  server.route("/a.jar", Reply::fixed("jar"));
  write_text(dir / "plain-file", "in the way");

  Status status = download("/a.jar", dir.path() / "plain-file" / "sub" / "a.jar");

  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().chain().size(), 1u) << status.error().whole_chain();
  EXPECT_FALSE(status.error().outermost().starts_with("GET ")) << status.error().whole_chain();
  EXPECT_FALSE(status.error().outermost().starts_with("creating ")) << status.error().whole_chain();
}

TEST_F(DownloadTest, BodyThatStopsHalfWayLeavesThePartialFile) {
  std::string body = patterned(300000);
  server.route("/half", Reply::truncated(body));
  auto destination = dir / "half.bin";
  write_text(destination, "earlier content");

  Status status = download("/half", destination);

  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().chain().size(), 1u) << status.error().whole_chain();
  EXPECT_FALSE(status.error().outermost().starts_with("GET ")) << status.error().whole_chain();
  EXPECT_EQ(read_text(destination), body.substr(0, body.size() / 2));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().written, body.size() / 2);
}

TEST_F(DownloadTest, FailedWriteCarriesTheSystemsDescription) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  server.route("/a.jar", Reply::fixed(patterned(100000)));

  Status status = download("/a.jar", "/dev/full");

  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().chain(), std::vector<std::string>{"No space left on device"});
}

}  // namespace
}  // namespace varnel
