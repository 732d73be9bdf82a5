// An installation that runs out of space — on a full disk, or past a limit
// on the size of the files it may write — fails visibly, leaves the
// launcher's file intact, and once there is room again the next run ends
// exactly where an installation that never ran short does.

#ifndef _WIN32
#include <gtest/gtest.h>
#include <chrono>
#include <regex>
#include <thread>

#include "durability/installation_runs.h"
#include "e2e/small_disk.h"
#include "support/temp_dir.h"

namespace varnel::durability {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;
using namespace std::chrono_literals;
using e2e::fill_until;
using e2e::free_bytes;
using e2e::SmallDisk;

class FullDiskTest : public ::testing::Test {
 protected:
  // Mods larger than the pack (about 14 KB), so that a file-size limit can
  // stop a run at either.
  FullDiskTest() : server({"--mods", "3", "--mod-size", "20000"}, work / "server.log") {}

  // Runs one installation with `limits` (a description and the runner's
  // arguments), expects it to fail without damage, then lets `make_room`
  // give the space back and expects the next run to repair everything.
  // With `disk_full`, a failure must say so: the run stopped for want of
  // room, or found the disk full, and names it; it never blames the
  // connection.
  void expect_failure_then_repair(const fs::path& appdata, const std::string& when,
                                  const std::vector<std::string>& arguments,
                                  const std::function<void()>& make_room, bool disk_full = false) {
    const std::string profiles_before = read_text(appdata / ".minecraft/launcher_profiles.json");
    RunOutcome short_of_space = run_installation(server, appdata, arguments);
    if (short_of_space.exit_code == 0) {
      ++finished_anyway;
    } else {
      ASSERT_EQ(short_of_space.exit_code, 1) << when << ": " << short_of_space.output;
      EXPECT_TRUE(short_of_space.output.starts_with("failed: ") && short_of_space.output.size() > 10)
          << when << ": " << short_of_space.output;
      EXPECT_EQ(read_text(appdata / ".minecraft/launcher_profiles.json"), profiles_before) << when;
      if (disk_full) {
        EXPECT_TRUE(std::regex_search(short_of_space.output, room_sentence(appdata)))
            << when << ": " << short_of_space.output;
      }
    }
    expect_nothing_damaged(appdata, served, when);

    make_room();
    RunOutcome repaired = run_installation(server, appdata);
    ASSERT_EQ(repaired.exit_code, 0) << when << ", the next run: " << repaired.output;
    EXPECT_EQ(installation_snapshot(appdata), expected) << when << ", after the next run";
  }

  void SetUp() override {
    served = served_files(server);
    const fs::path clean = work / "clean";
    prepare_appdata(clean);
    RunOutcome uninterrupted = run_installation(server, clean);
    ASSERT_EQ(uninterrupted.exit_code, 0) << uninterrupted.output;
    expected = installation_snapshot(clean);
  }

  // "failed: " and one of the two sentences of a volume without room, that
  // of `appdata`.
  static std::regex room_sentence(const fs::path& appdata) {
    std::string volume =
        std::regex_replace(mount_of(appdata), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    return std::regex("^failed: (There isn't enough space on " + volume +
                      " — free up [0-9.]+ [MG]B there, then retry\\.|" + volume +
                      " is full — free up some space there, then retry\\.)\n");
  }
  // The small disk that holds `appdata`.
  static std::string mount_of(const fs::path& appdata) {
    return fs::canonical(appdata.parent_path()).string();
  }

  testing::TempDir work;
  ContentServer server;
  ServedFiles served;
  std::map<std::string, std::string> expected;
  int finished_anyway = 0;
};

TEST_F(FullDiskTest, AFullDiskFailsTheRunAndTheNextRunRepairsEverything) {
  SmallDisk disk(work / "disk", 8 * 1024 * 1024);
  if (!disk.error().empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  const fs::path appdata = work / "disk/appdata";
  prepare_appdata(appdata);
  const std::uint64_t empty = free_bytes(appdata);
  ASSERT_EQ(run_installation(server, appdata).exit_code, 0);
  const std::uint64_t needed = empty - free_bytes(appdata);

  // From no room at all to a little more than an installation takes, in
  // steps of 16 KiB: the disk runs full in every kind of write once.
  for (std::uint64_t left = 0; left < needed + 64 * 1024; left += 16 * 1024) {
    fs::remove_all(appdata);
    prepare_appdata(appdata);
    fill_until(work / "disk/filler", left);
    expect_failure_then_repair(
        appdata, std::to_string(left) + " bytes left", {}, [&] { fs::remove(work / "disk/filler"); }, true);
  }
  EXPECT_GT(finished_anyway, 0) << "the last steps leave room enough";
}

TEST_F(FullDiskTest, AFileSizeLimitFailsTheRunAndTheNextRunRepairsEverything) {
  const fs::path appdata = work / "appdata";
  // A limit on the size of each file stops the run at the pack (about
  // 14 KB) or at the mods (20 KB), the largest files and the first written;
  // the small tmpfs above reaches every other write as well.
  for (std::uint64_t limit : {0, 5000, 15000, 25000}) {
    fs::remove_all(appdata);
    prepare_appdata(appdata);
    expect_failure_then_repair(appdata, "files limited to " + std::to_string(limit) + " bytes",
                               {"--file-size-limit", std::to_string(limit)}, [] {});
  }
}

// The pack fits, but what it declares does not: the run stops before the
// first stale mod is removed or anything else changes in the game folder,
// and says how much room to make.
TEST_F(FullDiskTest, TooLittleRoomStopsTheRunBeforeItChangesAnything) {
  SmallDisk disk(work / "disk", 8 * 1024 * 1024);
  if (!disk.error().empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  const fs::path appdata = work / "disk/appdata";
  prepare_appdata(appdata);
  // An earlier installation with a mod the pack no longer has.
  write_text(appdata / "VarnelClient/.varnelclient/installed.json",
             R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": ["mods/old.jar"]})");
  write_text(appdata / "VarnelClient/mods/old.jar", "old");
  const auto before = installation_snapshot(appdata);
  // Room for the pack (about 14 KB) and little more; its three mods alone
  // declare 60 KB.
  fill_until(work / "disk/filler", 40 * 1024);

  RunOutcome run = run_installation(server, appdata);

  ASSERT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(run.output.starts_with("failed: There isn't enough space on " + mount_of(appdata) +
                                     " — free up 1 MB there, then retry.\n"))
      << run.output;
  auto after = installation_snapshot(appdata);
  // The installer's own: the proven pack, and the lock of the run.
  EXPECT_EQ(after.erase("VarnelClient/.varnelclient/pack.mrpack"), 1u);
  after.erase("VarnelClient/.varnelclient/install.lock");
  EXPECT_EQ(after, before);

  fs::remove(work / "disk/filler");
  RunOutcome repaired = run_installation(server, appdata);
  ASSERT_EQ(repaired.exit_code, 0) << repaired.output;
  EXPECT_FALSE(fs::exists(appdata / "VarnelClient/mods/old.jar"));
}

// There was room when the run checked, but something else filled the disk
// before the pack's configuration files were written: the run ends with the
// full disk's sentence, not with the connection's.
TEST_F(FullDiskTest, ADiskThatFillsDuringTheOverridesIsNamedFull) {
  SmallDisk disk(work / "disk", 8 * 1024 * 1024);
  if (!disk.error().empty()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  const fs::path appdata = work / "disk/appdata";
  prepare_appdata(appdata);
  const fs::path go_on = work / "go-on";
  auto run = start_installation(
      server, appdata, {"--hold-at", "replacement opened", "--until", go_on.string()}, work / "run.out");
  const auto output = [&] { return fs::exists(work / "run.out") ? read_text(work / "run.out") : ""; };
  for (auto waited = 0ms; !output().starts_with("held at") && waited < 60s; waited += 20ms) {
    std::this_thread::sleep_for(20ms);
  }
  fill_until(work / "disk/filler", 0);
  write_text(go_on, "");

  EXPECT_EQ(run->wait_for_exit(120s), 1);
  EXPECT_TRUE(output().starts_with("held at replacement opened\nfailed: " + mount_of(appdata) +
                                   " is full — free up some space there, then retry.\n"))
      << output();
  expect_nothing_damaged(appdata, served, "the disk filled during the overrides");

  fs::remove(work / "disk/filler");
  RunOutcome repaired = run_installation(server, appdata);
  ASSERT_EQ(repaired.exit_code, 0) << repaired.output;
  EXPECT_EQ(installation_snapshot(appdata), expected);
}

}  // namespace
}  // namespace varnel::durability
#endif  // _WIN32
