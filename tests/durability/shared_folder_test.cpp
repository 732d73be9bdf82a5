// Installations as processes of their own meeting what another process left
// in their way: a second installation into the same folder, a folder whose
// permissions refuse the removal of a stale mod, and a state folder that
// cannot be written.

#ifndef _WIN32
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "durability/installation_runs.h"
#include "install/installed.h"
#include "install/pipeline.h"
#include "support/temp_dir.h"

namespace varnel::durability {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::write_text;

const std::string another_installation =
    "Another installation into this folder is running. Wait for it to finish, then retry.";

class SharedFolderTest : public ::testing::Test {
 protected:
  SharedFolderTest() : server({"--mods", "3", "--mod-size", "40000"}, work / "server.log") {}

  testing::TempDir work;
  ContentServer server;
};

// Two runs started together into one folder: whichever takes the folder
// first installs (it holds at its first download piece until the other has
// ended), the other fails at once with the message and changes nothing, and
// the installation is exactly what a lone run makes.
TEST_F(SharedFolderTest, OfTwoRunsStartedTogetherOneInstallsAndTheOtherFailsAtOnce) {
  const fs::path clean = work / "clean";
  prepare_appdata(clean);
  RunOutcome lone = run_installation(server, clean);
  ASSERT_EQ(lone.exit_code, 0) << lone.output;

  const fs::path appdata = work / "appdata";
  prepare_appdata(appdata);
  const fs::path go_on = work / "go-on";
  const std::vector<std::string> hold{"--hold-at", "file piece written", "--until", go_on.string()};
  std::vector<std::unique_ptr<e2e::ChildProcess>> runs;
  for (const char* output : {"first.out", "second.out"}) {
    runs.push_back(start_installation(server, appdata, hold, work / output));
  }

  // The one that fails ends on its own; the other waits for go_on.
  std::optional<std::size_t> failed;
  for (auto waited = 0ms; !failed && waited < 120s; waited += 20ms) {
    for (std::size_t i = 0; i < runs.size() && !failed; ++i) {
      if (!runs[i]->running()) failed = i;
    }
    if (!failed) std::this_thread::sleep_for(20ms);
  }
  write_text(go_on, "");
  ASSERT_TRUE(failed) << "neither run ended";
  const std::size_t installed = 1 - *failed;
  const auto output_of = [&](std::size_t run) {
    return read_text(work / (run == 0 ? "first.out" : "second.out"));
  };
  EXPECT_EQ(runs[*failed]->wait_for_exit(10s), 1) << output_of(*failed);
  EXPECT_TRUE(output_of(*failed).starts_with("failed: " + another_installation + "\n")) << output_of(*failed);
  EXPECT_EQ(runs[installed]->wait_for_exit(120s), 0) << output_of(installed);
  EXPECT_TRUE(output_of(installed).starts_with("held at file piece written\nfinished\n"))
      << output_of(installed);

  EXPECT_EQ(installation_snapshot(appdata), installation_snapshot(clean));
  EXPECT_EQ(read_text(appdata / "VarnelClient/.varnelclient/install.log"),
            "[install error] " + another_installation + "\n");
}

// Root is not stopped by a folder's permissions: the runs that need them go
// as the user nobody then, who must own the work folder.
void hand_to_nobody_if_root(const fs::path& folder) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::lchown(folder.c_str(), 65534, 65534), 0);
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(item.path().c_str(), 65534, 65534), 0) << item.path();
  }
}

// A stale mod whose removal the system refuses stays in the record, and the
// run after the refusal has gone removes it.
TEST_F(SharedFolderTest, AStaleModThatCannotBeRemovedStaysInTheRecordUntilARunRemovesIt) {
  const fs::path appdata = work / "appdata";
  prepare_appdata(appdata);
  const fs::path state = appdata / "VarnelClient/.varnelclient";
  write_text(state / "installed.json",
             R"({"modpack_version": "0.9.0", "mc_version": "1.21.1", "mods": ["mods/legacy/old.jar"]})");
  const fs::path legacy = appdata / "VarnelClient/mods/legacy";
  write_text(legacy / "old.jar", "old");
  hand_to_nobody_if_root(work.path());
  fs::permissions(legacy, fs::perms::owner_read | fs::perms::owner_exec);

  RunOutcome refused = run_installation(server, appdata, {"--unprivileged"});
  fs::permissions(legacy, fs::perms::owner_all);
  ASSERT_EQ(refused.exit_code, 0) << refused.output;
  EXPECT_EQ(read_text(legacy / "old.jar"), "old");
  auto record = read_installed(state);
  ASSERT_TRUE(record);
  EXPECT_TRUE(std::find(record->mods.begin(), record->mods.end(), "mods/legacy/old.jar") !=
              record->mods.end());
  EXPECT_GT(record->mods.size(), 1u) << "the pack's own mods";

  RunOutcome next = run_installation(server, appdata, {"--unprivileged"});
  ASSERT_EQ(next.exit_code, 0) << next.output;
  EXPECT_FALSE(fs::exists(legacy / "old.jar"));
  record = read_installed(state);
  ASSERT_TRUE(record);
  EXPECT_TRUE(std::find(record->mods.begin(), record->mods.end(), "mods/legacy/old.jar") ==
              record->mods.end());
}

// A state folder that cannot be written (after an installation, so that the
// lock file is there to be locked): the run fails at once with a sentence
// that says what to do, not with advice about the connection, changes
// nothing and makes no request of the server.
TEST_F(SharedFolderTest, AReadOnlyStateFolderFailsTheRunBeforeAnythingChanges) {
  const fs::path appdata = work / "appdata";
  prepare_appdata(appdata);
  ASSERT_EQ(run_installation(server, appdata).exit_code, 0);
  server.set_pack_version(2);
  hand_to_nobody_if_root(work.path());
  const fs::path state = appdata / "VarnelClient/.varnelclient";
  fs::permissions(state, fs::perms::owner_read | fs::perms::owner_exec);
  const auto before = installation_snapshot(appdata);
  const std::string requests_before = read_text(work / "server.log");

  RunOutcome refused = run_installation(server, appdata, {"--unprivileged"});
  fs::permissions(state, fs::perms::owner_all);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(
      refused.output.starts_with("failed: " + std::string(english_of(Text::state_folder_unusable)) + "\n"))
      << refused.output;
  EXPECT_EQ(installation_snapshot(appdata), before);
  // The catalog's request is the runner's own, before the installation.
  const std::string requests = read_text(work / "server.log").substr(requests_before.size());
  EXPECT_EQ(requests.find("/v2/"), std::string::npos) << requests;
  EXPECT_EQ(requests.find(".mrpack"), std::string::npos) << requests;
}

}  // namespace
}  // namespace varnel::durability
#endif  // _WIN32
