// An installation killed (SIGKILL) at every fault point of the file layer —
// inside every file replacement and between the pieces of every download —
// leaves nothing damaged, and the next run ends exactly where an
// uninterrupted installation does.

#ifndef _WIN32
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "durability/installation_runs.h"
#include "support/temp_dir.h"

namespace varnel::durability {
namespace {

namespace fs = std::filesystem;

int fault_points_of(const RunOutcome& run) {
  std::smatch match;
  std::regex pattern("fault points: ([0-9]+)");
  if (!std::regex_search(run.output, match, pattern)) return 0;
  return std::stoi(match[1]);
}

void copy_folder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

class CrashTest : public ::testing::Test {
 protected:
  // Small generated mods keep the number of download pieces, and so of
  // kills, modest; release 2 drops one of them.
  CrashTest() : server({"--mods", "3", "--mod-size", "40000"}, work / "server.log") {}

  // Kills an installation of `release` from `start` at each of its fault points in turn;
  // after each kill checks what is on disk, runs again and compares with
  // an installation from `start` that was never interrupted.
  void kill_at_every_point(const fs::path& start, int release, const std::string& scenario) {
    const ServedFiles served = served_files(server);
    server.set_pack_version(release);
    const fs::path clean = work / "clean";
    copy_folder(start, clean);
    RunOutcome uninterrupted = run_installation(server, clean);
    ASSERT_EQ(uninterrupted.exit_code, 0) << uninterrupted.output;
    const auto expected = installation_snapshot(clean);
    const int points = fault_points_of(uninterrupted);
    ASSERT_GT(points, 5) << uninterrupted.output;

    const fs::path appdata = work / "appdata";
    int killed = 0;
    for (int point = 1; point <= points; ++point) {
      const std::string when = scenario + ", killed at fault point " + std::to_string(point);
      copy_folder(start, appdata);
      RunOutcome stopped = run_installation(server, appdata, {"--stop-at", std::to_string(point)});
      // Downloads arrive in pieces of varying number, so a late point may
      // not be reached; such a run finishes.
      ASSERT_TRUE(stopped.exit_code == 128 + SIGKILL || stopped.exit_code == 0) << when << stopped.output;
      if (stopped.exit_code != 0) ++killed;
      expect_nothing_damaged(appdata, served, when);

      RunOutcome repaired = run_installation(server, appdata);
      ASSERT_EQ(repaired.exit_code, 0) << when << ", the next run: " << repaired.output;
      EXPECT_EQ(installation_snapshot(appdata), expected) << when << ", after the next run";
    }
    EXPECT_GT(killed, points * 3 / 4) << scenario;
  }

  testing::TempDir work;
  ContentServer server;
};

TEST_F(CrashTest, AFirstInstallationKilledAnywhereIsRepairedByTheNextRun) {
  const fs::path start = work / "start";
  prepare_appdata(start);
  kill_at_every_point(start, 1, "first installation");
}

TEST_F(CrashTest, AnUpdateKilledAnywhereIsRepairedByTheNextRun) {
  const fs::path start = work / "start";
  prepare_appdata(start);
  RunOutcome first = run_installation(server, start);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  kill_at_every_point(start, 2, "update");
}

}  // namespace
}  // namespace varnel::durability
#endif  // _WIN32
