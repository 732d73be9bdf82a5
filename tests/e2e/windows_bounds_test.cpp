// What the Windows build makes of servers that misbehave and of a disk
// without room, under wine: its libcurl (built for Schannel) refuses a
// redirect from https to http, and its installation reads the room of a
// small volume and names it, before the run and when a write finds it full.
// One small program (tests/support/install_probe) stands in for the
// window, whose views the other end-to-end tests read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/content_server_process.h"
#include "e2e/installer_window.h"
#include "e2e/sandbox.h"
#include "e2e/small_disk.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace varnel::e2e {
namespace {

using testing::Reply;

#ifdef VARNEL_E2E_WINDOWS_INSTALL_PROBE
// The probe's lines; the probe runs in the Windows tests' prefix.
std::vector<std::string> probe(const std::vector<std::string>& commands) {
  std::vector<std::string> arguments{VARNEL_E2E_WINE, VARNEL_E2E_WINDOWS_INSTALL_PROBE};
  arguments.insert(arguments.end(), commands.begin(), commands.end());
  CommandResult result = run_command(arguments, {.environment = {{"WINEPREFIX", VARNEL_E2E_WINE_PREFIX}}},
                                     std::chrono::seconds(120));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = result.output.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = result.output.substr(start, end - start);
    // wine's own diagnostics go to the same output.
    if (line.starts_with("ok ") || line.starts_with("failed: ") || line == "finished") lines.push_back(line);
  }
  return lines;
}
#endif

TEST(WindowsBoundsEndToEndTest, NoDowngradeToHttpAndADiskWithoutRoomIsNamed) {
#ifndef VARNEL_E2E_WINDOWS_INSTALL_PROBE
  GTEST_SKIP() << "this build was not given a Windows build to test";
#else
  testing::TempDir work;
  SmallDisk disk(work / "disk", 8 * 1024 * 1024);
  testing::HttpsTestServer secure;
  testing::TestServer plain;
  plain.route("/profile.json", Reply::fixed("from plain http"));
  secure.route("/profile.json", Reply::fixed("from https"));
  secure.route("/to-http", Reply::redirect(plain.url("/profile.json")));
  secure.route("/to-https", Reply::redirect(secure.url("/profile.json")));
  std::vector<std::string> commands{"fetch", secure.url("/to-http"), "fetch", secure.url("/to-https")};

  // The pack (about 14 KB) fits; the 60 KB its mods declare do not.
  ContentServerProcess server({"--mods", "3", "--mod-size", "20000"}, artifact("windows-bounds-server.log"));
  const auto appdata = work / "disk/appdata";
  const std::string volume = wine_path(work / "disk");
  if (disk.error().empty()) {
    testing::write_text(appdata / ".minecraft/launcher_profiles.json", launcher_profiles_before);
    fill_until(work / "disk/filler", 40 * 1024);
    commands.insert(commands.end(), {"install", server.base_url(), wine_path(appdata)});
  }

  std::vector<std::string> lines = probe(commands);

  ASSERT_EQ(lines.size(), disk.error().empty() ? 3u : 2u);
  EXPECT_TRUE(lines[0].starts_with("failed: GET " + secure.url("/to-http") + ": ")) << lines[0];
  EXPECT_EQ(lines[1], "ok from https");
  EXPECT_TRUE(plain.requests().empty());
  if (!disk.error().empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  EXPECT_EQ(lines[2], "failed: There isn't enough space on " + volume + " — free up 1 MB there, then retry.");
  EXPECT_FALSE(std::filesystem::exists(appdata / "VarnelClient/mods"));

  // No room at all: the pack's download meets the full disk.
  fill_until(work / "disk/more-filler", 0);
  EXPECT_EQ(
      probe({"install", server.base_url(), wine_path(appdata)}),
      std::vector<std::string>{"failed: " + volume + " is full — free up some space there, then retry."});
#endif
}

}  // namespace
}  // namespace varnel::e2e
