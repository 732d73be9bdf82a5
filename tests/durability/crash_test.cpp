// An installation killed (SIGKILL) at every fault point of the file layer —
// inside every file replacement, between the staged writes of the override
// files, their one flush and their renames, and between the pieces of every
// download — leaves nothing damaged, and the next run, of another catalog
// entry (the player picks another Minecraft version, or a new release comes
// out), ends where an installation of that entry does: the same mods, none
// of the cut-off run's left behind, none empty. The same holds for a power
// loss at every such point, modelled by emptying every file not flushed
// since it changed.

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
using testing::write_text;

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

  // Kills an installation of `release` (of the recommended entry) from
  // `start` at each of its fault points in turn (`stop` is "--stop-at" or
  // "--power-loss-at"); after each kill checks what is on disk, runs an
  // installation of `next`, another entry, and compares it with one of
  // `next` from `start` that was never preceded by a cut-off run.
  struct Entry {
    int release;
    std::string mc_version;
  };
  void kill_at_every_point(const fs::path& start, int release, const Entry& next, const std::string& scenario,
                           const std::string& stop = "--stop-at") {
    const ServedFiles served = served_files(server);
    const std::vector<std::string> next_entry = {"--mc-version", next.mc_version};
    const fs::path clean = work / "clean";
    copy_folder(start, clean);
    server.set_pack_version(next.release);
    RunOutcome clean_next = run_installation(server, clean, next_entry);
    ASSERT_EQ(clean_next.exit_code, 0) << clean_next.output;
    const auto expected = installation_snapshot(clean);
    copy_folder(start, clean);
    server.set_pack_version(release);
    RunOutcome uninterrupted = run_installation(server, clean);
    ASSERT_EQ(uninterrupted.exit_code, 0) << uninterrupted.output;
    const int points = fault_points_of(uninterrupted);
    ASSERT_GT(points, 5) << uninterrupted.output;

    const fs::path appdata = work / "appdata";
    int killed = 0;
    std::set<std::string> stopped_at;
    for (int point = 1; point <= points; ++point) {
      const std::string when = scenario + ", " + stop + " " + std::to_string(point);
      copy_folder(start, appdata);
      server.set_pack_version(release);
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

      server.set_pack_version(next.release);
      RunOutcome repaired = run_installation(server, appdata, next_entry);
      ASSERT_EQ(repaired.exit_code, 0) << when << ", the next run: " << repaired.output;
      expect_same_installation(appdata, expected, served, when + ", after the next run");
      expect_nothing_damaged(appdata, served, when + ", after the next run");
    }
    EXPECT_GT(killed, points * 3 / 4) << scenario;
    // The override files are written out, flushed together, then renamed.
    for (const char* moment :
         {"replacement written out", "replacement set flushed", "replacement renamed", "download placed"}) {
      EXPECT_TRUE(stopped_at.contains(moment)) << scenario << ": never stopped at " << moment;
    }
  }

  // A Minecraft folder as the launcher leaves it, and a mod the player put
  // into the game folder, which every run must keep.
  fs::path prepare_start() {
    const fs::path start = work / "start";
    prepare_appdata(start);
    write_text(start / "VarnelClient/mods/players-own.jar", "the player's own mod");
    return start;
  }

  testing::TempDir work;
  ContentServer server;
};

// Release 1 for the recommended version cut off, then release 2 (which
// drops a mod and brings another branding jar) for another version.
TEST_F(CrashTest, AFirstInstallationKilledAnywhereIsRepairedByTheNextRun) {
  kill_at_every_point(prepare_start(), 1, {2, "1.20.6"}, "first installation");
}

// An update to release 2 cut off, then release 1 for an older version: the
// mod the update removed comes back, the jar it brought goes.
TEST_F(CrashTest, AnUpdateKilledAnywhereIsRepairedByTheNextRun) {
  const fs::path start = prepare_start();
  RunOutcome first = run_installation(server, start);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  kill_at_every_point(start, 2, {1, "1.20.1"}, "update");
}

// No file that a later run keeps may be empty or cut short after a power
// loss: the override files only reach their names after their one flush,
// and a jar of the cut-off run, empty or not, is the next run's to replace
// or remove.
TEST_F(CrashTest, APowerLossAnywhereLeavesNoFileALaterRunKeepsDamaged) {
  const fs::path start = prepare_start();
  kill_at_every_point(start, 1, {2, "1.20.6"}, "first installation", "--power-loss-at");
  RunOutcome first = run_installation(server, start);
  ASSERT_EQ(first.exit_code, 0) << first.output;
  kill_at_every_point(start, 2, {1, "1.20.1"}, "update", "--power-loss-at");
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
