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
    return testing::download_into(*client, server.url(path), destination,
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

// The client writes only through the handle it is given, and an error
// status writes nothing into it.
TEST_F(DownloadTest, ErrorStatusWritesNothingIntoTheFile) {
  server.route("/404", Reply::fixed("not here", 404));
  server.route("/500", Reply::fixed("broken", 500));
  for (std::string path : {"/404", "/500"}) {
    SCOPED_TRACE(path);
    auto destination = dir / "staged.bin";
    auto file = FileWriter::create(destination);
    ASSERT_TRUE(file);

    Status status = client->download_to_file(server.url(path), *file, testing::any_test_size, nullptr);
    ASSERT_TRUE(file->close());

    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().outermost(), "GET " + server.url(path));
    ASSERT_EQ(status.error().chain().size(), 2u);
    EXPECT_NE(status.error().chain()[1].find(path.substr(1)), std::string::npos);
    EXPECT_EQ(read_text(destination), "");
    EXPECT_TRUE(calls.empty());
  }
}

#ifndef _WIN32  // Windows renames no file open without shared deletion.
TEST_F(DownloadTest, TheBodyGoesThroughTheGivenHandleNotTheName) {
  server.route("/a.jar", Reply::fixed("jar"));
  auto destination = dir / "a.jar";
  auto file = FileWriter::create(destination);
  ASSERT_TRUE(file);
  // Whatever takes the name after the file was created is not written to.
  std::filesystem::rename(destination, dir / "moved.jar");
  write_text(destination, "a file of someone else's");

  ASSERT_TRUE(client->download_to_file(server.url("/a.jar"), *file, testing::any_test_size, nullptr));
  ASSERT_TRUE(file->close());

  EXPECT_EQ(read_text(dir / "moved.jar"), "jar");
  EXPECT_EQ(read_text(destination), "a file of someone else's");
}
#endif

TEST_F(DownloadTest, RefusedConnectionIsAFailedGetAndWritesNothing) {
  std::string url;
  {
    TestServer gone;
    url = gone.url("/x");
  }
  auto destination = dir / "x";

  Status status = testing::download_into(*client, url, destination);

  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().outermost(), "GET " + url);
  EXPECT_EQ(read_text(destination), "");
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
