// An installation killed (SIGKILL) at every fault point of the file layer —
// inside every file replacement, between the staged writes of the override
// files, their one flush and their renames, and between the pieces of every
// download — leaves nothing damaged, and the next run ends exactly where an
// uninterrupted installation does. The same holds for a power loss at every
// such point, modelled by emptying every file not flushed since it changed.

#ifndef _WIN32
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <set>

#include "durability/installation_runs.h"
#include "install/installed.h"
#include "platform/sha_digest.h"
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

  // Kills an installation of `release` from `start` at each of its fault
  // points in turn (`stop` is "--stop-at" or "--power-loss-at"); after each
  // kill checks what is on disk, runs again and compares with an
  // installation from `start` that was never interrupted.
  void kill_at_every_point(const fs::path& start, int release, const std::string& scenario,
                           const std::string& stop = "--stop-at") {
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
    std::set<std::string> stopped_at;
    for (int point = 1; point <= points; ++point) {
      const std::string when = scenario + ", " + stop + " " + std::to_string(point);
      copy_folder(start, appdata);
      RunOutcome stopped = run_installation(server, appdata, {stop, std::to_string(point)});
      std::smatch name;
      if (std::regex_search(stopped.output, name, std::regex("at fault point [0-9]+ \\((.*)\\)"))) {
        stopped_at.insert(name[1]);
      }
      // Downloads arrive in pieces of varying number, so a late point may
      // not be reached; such a run finishes.
      ASSERT_TRUE(stopped.exit_code == 128 + SIGKILL || stopped.exit_code == 0) << when << stopped.output;
      if (stopped.exit_code != 0) ++killed;
      expect_nothing_damaged(appdata, served, when, stop == "--stop-at");

      RunOutcome repaired = run_installation(server, appdata);
      ASSERT_EQ(repaired.exit_code, 0) << when << ", the next run: " << repaired.output;
      EXPECT_EQ(installation_snapshot(appdata), expected) << when << ", after the next run";
    }
    EXPECT_GT(killed, points * 3 / 4) << scenario;
    // The override files are written out, flushed together, then renamed.
    for (const char* moment :
         {"replacement written out", "replacement set flushed", "replacement renamed", "download placed"}) {
      EXPECT_TRUE(stopped_at.contains(moment)) << scenario << ": never stopped at " << moment;
    }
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

// No file that a later run keeps may be empty or cut short after a power
// loss: the override files only reach their names after their one flush.
TEST_F(CrashTest, APowerLossAnywhereLeavesNoFileALaterRunKeepsDamaged) {
  const fs::path start = work / "start";
  prepare_appdata(start);
  kill_at_every_point(start, 1, "first installation", "--power-loss-at");
  RunOutcome first = run_installation(server, start);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  kill_at_every_point(start, 2, "update", "--power-loss-at");
}

// "Done!" means on the disk: a power loss right after a finished run keeps
// only what was flushed, and whatever the record then names must be whole.
// The pack has no mod among its override files, so that an update finds
// every override file in place and stages none of them: the mods alone
// must still be covered by a flush.
TEST(PowerLossAfterTheRunTest, EveryModTheRecordNamesIsWhole) {
  testing::TempDir work;
  ContentServer server({"--mods", "3", "--mod-size", "40000", "--no-override-mods"}, work / "server.log");
  const ServedFiles served = served_files(server);
  const fs::path appdata = work / "appdata";
  prepare_appdata(appdata);
  for (int release : {1, 2}) {
    const std::string when = release == 1 ? "a first installation" : "an update with every override in place";
    server.set_pack_version(release);
    RunOutcome run = run_installation(server, appdata, {"--power-loss-after-run", "1"});
    ASSERT_EQ(run.exit_code, 0) << when << ": " << run.output;
    const fs::path game_dir = appdata / "VarnelClient";
    auto record = read_installed(game_dir / ".varnelclient");
    ASSERT_TRUE(record) << when << ": the record was lost";
    EXPECT_EQ(record->modpack_version, release == 1 ? "2.4.0" : "2.5.0") << when;
    ASSERT_FALSE(record->mods.empty()) << when;
    for (const std::string& mod : record->mods) {
      ASSERT_TRUE(served.mods.contains(mod)) << when << ": " << mod;
      auto digest = file_digest_hex(DigestKind::sha512, game_dir / mod);
      EXPECT_TRUE(digest && served.mods.at(mod).contains(*digest))
          << when << ": " << mod << " holds " << fs::file_size(game_dir / mod) << " bytes";
    }
    expect_nothing_damaged(appdata, served, when);
  }
}

}  // namespace
}  // namespace varnel::durability
#endif  // _WIN32
