#include "install/pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "http/http_net_client.h"
#include "install/installed.h"
#include "install/launcher_profile.h"
#include "install/mod_downloads.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/sha_digest.h"
#include "support/fault_points.h"
#include "support/json.h"
#include "support/misbehaving_replies.h"
#include "support/temp_dir.h"
#include "support/test_process.h"
#include "support/test_server.h"
#include "support/zip_builder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace varnel {
namespace {

using testing::ManifestFile;
using testing::read_text;
using testing::Reply;
using testing::TempDir;
using testing::TestServer;
using testing::write_text;
using testing::ZipBuilder;

// A text as it stands between the quotes of a JSON string; on Windows the
// game folder's backslashes are written doubled.
std::string json_escaped(const std::string& text) {
  std::string quoted = nlohmann::json(text).dump();
  return quoted.substr(1, quoted.size() - 2);
}

constexpr const char* fabric_path = "/v2/versions/loader/1.21.1/0.16.10/profile/json";
constexpr const char* pack_path = "/packs/varnel-2.4.0.mrpack";
const std::string fabric_profile = R"({"id": "fabric-loader-0.16.10-1.21.1", "inheritsFrom": "1.21.1"})";

const std::string launcher_profiles_before = R"({
  "profiles": {
    "b-vanilla": {"name": "Latest release ✓", "type": "latest-release", "created": "2019-05-01T10:00:00.000Z"}
  },
  "settings": {"crashAssistance": true, "soundOn": false, "ratio": 1.50},
  "version": 3
})";

struct Events {
  std::vector<std::string> statuses;
  std::vector<float> progress;
  // Progress values grouped by the status that preceded them.
  std::vector<std::vector<float>> progress_by_status;
  std::vector<std::string> failures;
  int finished = 0;
  bool ended_last = false;  // Finished or Failed was the last event
};

class PipelineTest : public ::testing::Test {
 public:
  PipelineTest() : paths(derive_paths(appdata / ".minecraft", appdata.path())) {
    write_text(paths.launcher_profiles, launcher_profiles_before);
    server.route(fabric_path, Reply::fixed(fabric_profile, 200, "application/json"));
    mod_a = ManifestFile::with_content("mods/a.jar", jar_a, {server.url("/mods/a.jar")});
    mod_b = ManifestFile::with_content("mods\\b.jar", jar_b, {server.url("/mods/b.jar")});
    server.route("/mods/a.jar", Reply::fixed(jar_a));
    server.route("/mods/b.jar", Reply::fixed(jar_b));
    pack.add_file("overrides/config/varnel.toml", "theme = \"dark\"\n")
        .add_file("client-overrides/options.txt", "fov:90\n");
  }

  // Serves the pack with a manifest of `files` and runs one installation.
  Events install(const std::vector<ManifestFile>& files, const std::string& sha1_override = "") {
    serve(files, sha1_override);
    return run();
  }

  void serve(const std::vector<ManifestFile>& files, const std::string& sha1_override = "") {
    ZipBuilder archive = pack;
    archive.add_manifest(testing::manifest_json(files));
    std::string bytes = archive.bytes();
    if (!pack_replaced) server.route(pack_path, Reply::fixed(bytes));
    entry.mrpack_sha1 = sha1_override.empty() ? digest_hex(DigestKind::sha1, bytes) : sha1_override;
  }

  Events run() {
    auto client = build_http_client({server.base_url()});
    EXPECT_TRUE(client);
    auto [sender, receiver] = make_channel<InstallEvent>();
    run_install(entry, paths, **client, std::move(sender), bounds);
    return receive_all(receiver);
  }

  // Everything a finished run sent.
  static Events receive_all(Receiver<InstallEvent>& receiver) {
    Events events;
    events.progress_by_status.emplace_back();
    InstallEvent event;
    Received received;
    while ((received = receiver.try_receive(event)) == Received::message) {
      events.ended_last = false;
      if (auto* status = std::get_if<install_event::Status>(&event)) {
        events.statuses.push_back(status->text.english());
        events.progress_by_status.emplace_back();
      } else if (auto* progress = std::get_if<install_event::Progress>(&event)) {
        events.progress.push_back(progress->fraction);
        events.progress_by_status.back().push_back(progress->fraction);
      } else if (auto* failed = std::get_if<install_event::Failed>(&event)) {
        events.failures.push_back(failed->message.english());
        events.ended_last = true;
      } else {
        ++events.finished;
        events.ended_last = true;
      }
    }
    EXPECT_EQ(received, Received::disconnected);  // the sender is gone when the run returns
    return events;
  }

  std::string log() const {
    auto file = paths.state_dir / "install.log";
    return std::filesystem::exists(file) ? read_text(file) : "";
  }

  bool requested(const std::string& path) const {
    auto requests = server.requests();
    return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
  }

  TempDir appdata;
  InstallPaths paths;
  TestServer server;
  ZipBuilder pack;
  bool pack_replaced = false;
  DownloadBounds bounds;
  std::string jar_a = std::string(150'000, 'a') + "jar a";
  std::string jar_b = "jar b";
  ManifestFile mod_a, mod_b;
  VersionEntry entry{"1.21.1",  "Minecraft 1.21.1",    "2.4.0", "fabric",
                     "0.16.10", server.url(pack_path), "",      true};
};

TEST_F(PipelineTest, InstallsEverythingAndReportsEachStep) {
  ManifestFile pack_only =
      ManifestFile::with_content("mods/server-only.jar", "s", {server.url("/mods/s.jar")});
  pack_only.client = "unsupported";
  ZipBuilder archive = pack;
  archive.add_manifest(testing::manifest_json({mod_a, mod_b, pack_only}));
  std::string bytes = archive.bytes();
  server.route(pack_path, Reply::fixed(bytes));
  std::string sha1 = digest_hex(DigestKind::sha1, bytes);
  std::transform(sha1.begin(), sha1.end(), sha1.begin(), ::toupper);  // accepted in any case
  entry.mrpack_sha1 = sha1;
  Events events = run();

  EXPECT_EQ(events.failures, std::vector<std::string>{});
  EXPECT_EQ(events.finished, 1);
  EXPECT_TRUE(events.ended_last);
  EXPECT_EQ(events.statuses,
            (std::vector<std::string>{"Checking your Minecraft installation…", "Installing Fabric…",
                                      "Downloading the modpack…", "Reading the modpack…",
                                      "Downloading mods… (1/2)", "Downloading mods… (2/2)",
                                      "Applying configuration…", "Adding the Varnel Client installation…"}));
  // Pack progress under its status; each mod's progress within its share.
  const auto& pack_progress = events.progress_by_status[3];
  ASSERT_FALSE(pack_progress.empty());
  EXPECT_FLOAT_EQ(pack_progress.back(), 1.0F);
  const auto& first_mod = events.progress_by_status[5];
  ASSERT_GE(first_mod.size(), 2u);  // 150 KB arrive in several pieces
  EXPECT_TRUE(std::is_sorted(first_mod.begin(), first_mod.end()));
  EXPECT_GT(first_mod.front(), 0.0F);
  EXPECT_FLOAT_EQ(first_mod.back(), 0.5F);
  EXPECT_EQ(events.progress_by_status[6], std::vector<float>{1.0F});
  for (float p : events.progress) EXPECT_TRUE(p >= 0.0F && p <= 1.0F) << p;
  EXPECT_FALSE(requested("/mods/s.jar"));

  std::string id = "fabric-loader-0.16.10-1.21.1";
  EXPECT_EQ(read_text(paths.versions_dir / id / (id + ".json")), fabric_profile);
  EXPECT_EQ(read_text(paths.game_dir / "mods/a.jar"), jar_a);
  EXPECT_EQ(read_text(paths.game_dir / "mods/b.jar"), jar_b);
  EXPECT_EQ(read_text(paths.game_dir / "config/varnel.toml"), "theme = \"dark\"\n");
  EXPECT_EQ(read_text(paths.game_dir / "options.txt"), "fov:90\n");
  EXPECT_EQ(read_text(paths.state_dir / "installed.json"),
            "{\n  \"modpack_version\": \"2.4.0\",\n  \"mc_version\": \"1.21.1\",\n  \"mods\": [\n"
            "    \"mods/a.jar\",\n    \"mods/b.jar\"\n  ]\n}");
  EXPECT_EQ(log(), "");

  std::string written = read_text(paths.launcher_profiles);
  auto document = parse_json_document(written);
  ASSERT_TRUE(document);
  std::string now = (*document)["profiles"]["ombrix-varnel-client"]["created"];
  EXPECT_EQ(now.size(), 24u);
  EXPECT_EQ(written, R"({
  "profiles": {
    "b-vanilla": {
      "created": "2019-05-01T10:00:00.000Z",
      "name": "Latest release ✓",
      "type": "latest-release"
    },
    "ombrix-varnel-client": {
      "created": ")" + now +
                         R"(",
      "gameDir": ")" + json_escaped(platform::path_text(paths.game_dir)) +
                         R"(",
      "icon": ")" + profile_icon_data_url() +
                         R"(",
      "javaArgs": "-Xmx4G -XX:+UseG1GC -XX:+UnlockExperimentalVMOptions -XX:G1NewSizePercent=20 -XX:MaxGCPauseMillis=50",
      "lastUsed": ")" + now +
                         R"(",
      "lastVersionId": "fabric-loader-0.16.10-1.21.1",
      "name": "Varnel Client",
      "type": "custom"
    }
  },
  "settings": {
    "crashAssistance": true,
    "ratio": 1.5,
    "soundOn": false
  },
  "version": 3
})");
}

TEST_F(PipelineTest, AnUpdateRemovesStaleModsBeforeDownloadingAndKeepsTheRest) {
  write_text(
      paths.state_dir / "installed.json",
      R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": ["mods/a.jar", "mods/old.jar", "../x.jar"]})");
  write_text(paths.game_dir / "mods/old.jar", "old");
  write_text(paths.game_dir / "mods/mine.jar", "the user's own");
  write_text(appdata / "x.jar", "outside the game folder");
  write_text(paths.game_dir / "config/varnel.toml", "changed by the user");
  std::string created = R"({"profiles": {"ombrix-varnel-client": {"created": "2020-01-01T00:00:00Z"}}})";
  write_text(paths.launcher_profiles, created);
  bool old_present_at_first_download = true;
  server.route("/mods/a.jar", Reply::custom([&](const httplib::Request&, httplib::Response& response) {
                 old_present_at_first_download = std::filesystem::exists(paths.game_dir / "mods/old.jar");
                 response.set_content(jar_a, "application/java-archive");
               }));

  Events events = install({mod_a});
  ASSERT_EQ(events.finished, 1) << (events.failures.empty() ? "" : events.failures[0]);
  EXPECT_FALSE(old_present_at_first_download);
  EXPECT_EQ(read_text(paths.game_dir / "mods/mine.jar"), "the user's own");
  EXPECT_EQ(read_text(appdata / "x.jar"), "outside the game folder");
  EXPECT_EQ(read_text(paths.game_dir / "config/varnel.toml"), "changed by the user");
  auto document = parse_json_document(read_text(paths.launcher_profiles));
  EXPECT_EQ((*document)["profiles"]["ombrix-varnel-client"]["created"], "2020-01-01T00:00:00Z");
}

// The record only ever lists mod jars; whatever else it holds (edited by
// hand, or planted) is never deleted.
TEST_F(PipelineTest, ARecordCannotDeleteAnythingButModJars) {
  write_text(paths.state_dir / "installed.json",
             R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": ["saves/MyWorld/level.dat",
                 "options.txt", "mods/old.jar", "mods/old.JAR", "mods"]})");
  write_text(paths.game_dir / "saves/MyWorld/level.dat", "the player's world");
  write_text(paths.game_dir / "options.txt", "the player's options");
  write_text(paths.game_dir / "mods/old.JAR", "not ours");
  // Where names differ only in case (not on Windows), "old.JAR" is a file of
  // its own that the record cannot name as a mod.
  const bool case_sensitive = !std::filesystem::exists(paths.game_dir / "mods/old.jar");
  write_text(paths.game_dir / "mods/old.jar", "old");
  Events events = install({mod_a});
  ASSERT_EQ(events.finished, 1) << (events.failures.empty() ? "" : events.failures[0]);
  EXPECT_EQ(read_text(paths.game_dir / "saves/MyWorld/level.dat"), "the player's world");
  EXPECT_EQ(read_text(paths.game_dir / "options.txt"), "the player's options");
  if (case_sensitive) {
    EXPECT_EQ(read_text(paths.game_dir / "mods/old.JAR"), "not ours");
  }
  EXPECT_FALSE(std::filesystem::exists(paths.game_dir / "mods/old.jar"));
}

// A pack must not write the installer's own files: a record it planted
// would decide what the next run deletes.
TEST_F(PipelineTest, APackThatWritesIntoTheStateFolderIsRejectedBeforeAnyDownload) {
  std::string planted = R"({"modpack_version": "0", "mc_version": "1.21.1", "mods": ["mods/mine.jar"]})";
  server.route("/planted", Reply::fixed(planted));
  write_text(paths.game_dir / "mods/mine.jar", "the player's own mod");
  Events events = install(
      {mod_a, ManifestFile::with_content(".varnelclient/installed.json", planted, {server.url("/planted")})});
  EXPECT_EQ(events.failures, std::vector<std::string>{"The modpack contains an unsafe file path and was "
                                                      "rejected: .varnelclient/installed.json"});
  EXPECT_FALSE(requested("/planted"));
  EXPECT_FALSE(requested("/mods/a.jar"));
  EXPECT_FALSE(std::filesystem::exists(paths.state_dir / "installed.json"));
  EXPECT_EQ(read_text(paths.game_dir / "mods/mine.jar"), "the player's own mod");
}

// Windows opens a device name as the device in any folder, reaches the
// state folder by its short name too, drops the dots and spaces at the end
// of a name and refuses some characters: a download into "mods/nul.jar"
// would vanish and fail its digest on every retry, "mods/x.jar." would land
// as a jar that no record lists, and "config/a?.txt" would fail only after
// the stale mods had gone. Each is rejected before anything changes, in the
// manifest and in the override trees alike.
TEST_F(PipelineTest, PathsThatWindowsReadsOtherwiseOrRefusesAreRejectedBeforeAnythingChanges) {
  const std::string record =
      R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": ["mods/old.jar"]})";
  for (const char* path : {"mods/nul.jar", "config/COM1.txt", "VARNEL~1/installed.json", "mods/x.jar.",
                           "config /a.txt", "config/a?.txt", "config/<a>|\"b\"*.txt", "config/a\x01.txt"}) {
    for (bool in_overrides : {false, true}) {
      // A ZIP entry's name without the UTF-8 flag reads as code page 437,
      // where 0x01 is a face, no control character.
      if (in_overrides && std::string_view(path).find('\x01') != std::string_view::npos) continue;
      SCOPED_TRACE(std::string(path) + (in_overrides ? " in the overrides" : " in the manifest"));
      write_text(paths.state_dir / "installed.json", record);
      write_text(paths.game_dir / "mods/old.jar", "old");
      server.route("/odd", Reply::fixed("odd"));
      Events events;
      if (in_overrides) {
        ZipBuilder plain = pack;
        pack.add_file("overrides/" + std::string(path), "odd");
        events = install({mod_a});
        pack = plain;
      } else {
        events = install({mod_a, ManifestFile::with_content(path, "odd", {server.url("/odd")})});
      }
      EXPECT_EQ(events.failures,
                std::vector<std::string>{"The modpack contains an unsafe file path and was rejected: " +
                                         escape_control_characters(path)});
      EXPECT_FALSE(requested("/odd"));
      EXPECT_FALSE(requested("/mods/a.jar"));
      EXPECT_EQ(read_text(paths.game_dir / "mods/old.jar"), "old");
      EXPECT_EQ(read_text(paths.state_dir / "installed.json"), record);
    }
  }
}

// A second installation into the same game folder would empty the first
// one's staging folder and rewrite its pack under it: while one run holds
// the folder's lock, another fails at once, before anything is written,
// and is logged like any failure.
TEST_F(PipelineTest, ARunIntoAFolderThatAnotherRunHoldsFailsAtOnceAndChangesNothing) {
  const std::string record =
      R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": ["mods/old.jar"]})";
  write_text(paths.state_dir / "installed.json", record);
  write_text(paths.game_dir / "mods/old.jar", "old");
  write_text(paths.state_dir / "staging/0.tmp", "the other run's download");
  write_text(paths.state_dir / "pack.mrpack", "the other run's pack");
  auto other_state = StateFolder::open(paths.state_dir);
  ASSERT_TRUE(other_state);
  auto other_run = other_state->lock("install.lock");
  ASSERT_TRUE(other_run && *other_run);

  const std::string another_installation =
      "Another installation into this folder is running. Wait for it to finish, then retry.";
  Events events = install({mod_a});
  EXPECT_EQ(events.failures, std::vector<std::string>{another_installation});
  EXPECT_EQ(events.statuses, std::vector<std::string>{"Checking your Minecraft installation…"});
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(read_text(paths.state_dir / "staging/0.tmp"), "the other run's download");
  EXPECT_EQ(read_text(paths.state_dir / "pack.mrpack"), "the other run's pack");
  EXPECT_EQ(read_text(paths.game_dir / "mods/old.jar"), "old");
  EXPECT_EQ(read_text(paths.state_dir / "installed.json"), record);
  EXPECT_EQ(log(), "[install error] " + another_installation + "\n");

  // Once the other run has ended, a run goes ahead, and releases the lock
  // when it ends.
  other_run->reset();
  EXPECT_EQ(install({mod_a}).finished, 1);
  auto after = other_state->lock("install.lock");
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->has_value());
}

// The window offers Retry the moment a run's last event shows, and the run
// started then must find the folder let go: when Finished or Failed goes
// out, the staging folder is gone, a failure is in the log and the lock is
// free. The run works on a thread of its own, as in the window; from the
// run's last step on, the test holds the channel, so that the last event
// waits in its send for as long as the test looks.
class LastEventTest : public PipelineTest {
 public:
  struct Seen {
    // The run paused in its last step.
    bool lock_held_in_last_step = false;
    std::string log_in_last_step;
    // Then, the last event not yet sent.
    bool lock_freed = false;
    bool staging_left = true;
    std::string log_when_freed;
    Events events;
  };

  // `last_status` is the status of the run's last step.
  Seen run_holding_the_last_event(Text last_status) {
    using namespace std::chrono_literals;
    auto client = build_http_client({server.base_url()});
    EXPECT_TRUE(client);
    auto channel = std::make_shared<detail::ChannelState<InstallEvent>>();
    Receiver<InstallEvent> receiver(channel);
    std::promise<void> in_last_step, channel_held;
    std::atomic<bool> paused = false;
    // At the first fault point after the last status, the run waits until
    // the test holds the channel.
    testing::FaultPointWatch watch{[&](std::string_view) {
      if (paused) return;
      {
        std::lock_guard queue(channel->mutex);
        const auto* status =
            channel->queue.empty() ? nullptr : std::get_if<install_event::Status>(&channel->queue.back());
        if (!status || status->text != WindowText(last_status)) return;
      }
      paused = true;
      in_last_step.set_value();
      channel_held.get_future().wait();
    }};
    std::thread worker([&, sender = Sender<InstallEvent>(channel)]() mutable {
      run_install(entry, paths, **client, std::move(sender), bounds);
    });

    Seen seen;
    if (in_last_step.get_future().wait_for(60s) == std::future_status::ready) {
      std::lock_guard queue(channel->mutex);
      seen.lock_held_in_last_step = !lock_is_free();
      seen.log_in_last_step = log();
      channel_held.set_value();
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!(seen.lock_freed = lock_is_free()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
      seen.staging_left = std::filesystem::exists(paths.state_dir / "staging");
      seen.log_when_freed = log();
    } else {
      ADD_FAILURE() << "the run never reached its last step";
      channel_held.set_value();
    }
    worker.join();
    seen.events = receive_all(receiver);
    return seen;
  }

  bool lock_is_free() const {
    auto state = StateFolder::open(paths.state_dir);
    if (!state) return false;
    auto lock = state->lock("install.lock");
    return lock && lock->has_value();
  }
};

TEST_F(LastEventTest, FinishedAndFailedGoOutOnceTheRunHasLetGoOfTheFolder) {
  serve({mod_a});
  Seen finished = run_holding_the_last_event(Text::adding_installation);
  EXPECT_EQ(finished.events.finished, 1);
  EXPECT_TRUE(finished.events.ended_last);
  EXPECT_TRUE(finished.lock_held_in_last_step);
  EXPECT_TRUE(finished.lock_freed);
  EXPECT_FALSE(finished.staging_left);

  server.route(fabric_path, Reply::fixed("no", 404));
  Seen failed = run_holding_the_last_event(Text::installing_fabric);
  const std::string fabric_failed = "Couldn't set up Fabric. Check your connection and retry.";
  EXPECT_EQ(failed.events.failures, std::vector<std::string>{fabric_failed});
  EXPECT_TRUE(failed.events.ended_last);
  // The line is written while the run still holds the folder.
  EXPECT_TRUE(failed.lock_held_in_last_step);
  EXPECT_EQ(failed.log_in_last_step, "");
  EXPECT_TRUE(failed.lock_freed);
  EXPECT_FALSE(failed.staging_left);
  EXPECT_TRUE(failed.log_when_freed.starts_with("[install error] " + fabric_failed + ": "))
      << failed.log_when_freed;
}

// What a killed run left in the staging folder goes with the next run, and
// a run, finished or failed, removes the folder: the state folder holds
// what it held before staging existed, and a failed run's note of the mods
// it may have placed, which a finished run's record replaces.
TEST_F(PipelineTest, NothingIsLeftOfTheStagingFolderAfterEveryRun) {
  const auto staging = paths.state_dir / "staging";
  const auto state_entries = [&] {
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(paths.state_dir)) {
      names.insert(item.path().filename().string());
    }
    return names;
  };
  write_text(staging / "3.tmp", "half a file of a killed run");
  Events finished = install({mod_a, mod_b});
  ASSERT_EQ(finished.finished, 1);
  EXPECT_FALSE(std::filesystem::exists(staging));
  EXPECT_EQ(state_entries(), (std::set<std::string>{"installed.json", "install.lock", "pack.mrpack"}));

  write_text(staging / "3.tmp", "half a file of a killed run");
  server.route("/mods/b.jar", Reply::fixed("gone", 404));
  Events failed = install({mod_a, mod_b});
  ASSERT_EQ(failed.failures.size(), 1u);
  std::string left;
  if (std::filesystem::is_directory(staging)) {
    for (const auto& item : std::filesystem::directory_iterator(staging))
      left += item.path().filename().string() + " ";
  }
  EXPECT_FALSE(std::filesystem::exists(staging)) << "left in it: " << left;
  EXPECT_EQ(state_entries(), (std::set<std::string>{"installed.json", "installing.json", "install.lock",
                                                    "install.log", "pack.mrpack"}));
}

// The installer puts only files into staging: a folder found there is
// removed as an entry when empty, and never entered when not.
TEST_F(PipelineTest, AFolderInTheStagingFolderIsNeverEntered) {
  const auto staging = paths.state_dir / "staging";
  write_text(staging / "leftover/x.tmp", "someone's");
  std::filesystem::create_directories(staging / "empty");
  Events finished = install({mod_a});
  ASSERT_EQ(finished.finished, 1);
  EXPECT_EQ(read_text(staging / "leftover/x.tmp"), "someone's");
  EXPECT_FALSE(std::filesystem::exists(staging / "empty"));
}

// The pack is downloaded into staging and replaces the previous one only
// once proven: a hard link at pack.mrpack is replaced as a name, and the
// file it shares stays byte for byte; a corrupted download leaves the
// previous pack.
TEST_F(PipelineTest, ThePackReplacesOnlyItsNameAndOnlyOnceProven) {
  const auto pack_file = paths.state_dir / "pack.mrpack";
  const auto elsewhere = appdata.path() / "elsewhere.bin";
  write_text(elsewhere, "a file with a second name");
  std::filesystem::create_directories(paths.state_dir);
  std::error_code error;
  std::filesystem::create_hard_link(elsewhere, pack_file, error);
  if (error) GTEST_SKIP() << "no hard links here: " << error.message();
  Events finished = install({mod_a});
  ASSERT_EQ(finished.finished, 1);
  EXPECT_EQ(read_text(elsewhere), "a file with a second name");
  const std::string proven = read_text(pack_file);

  Events corrupted = install({mod_a}, std::string(40, '0'));
  EXPECT_EQ(corrupted.failures,
            std::vector<std::string>{"The modpack download was corrupted. Please retry."});
  EXPECT_TRUE(read_text(pack_file) == proven);
}

// Every file below `folder` with its content, for checks that nothing there
// changed.
std::map<std::string, std::string> files_below(const std::filesystem::path& folder) {
  std::map<std::string, std::string> found;
  if (!std::filesystem::is_directory(folder)) return found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (item.is_regular_file())
      found[item.path().lexically_relative(folder).generic_string()] = read_text(item);
  }
  return found;
}

// A run that cannot hold its own folder, a link there, a folder or FIFO at
// its lock, fails at once with a sentence that says what to do: no request,
// nothing changed, no wait for a FIFO's other end, and a line in the log
// where the state folder itself is the installer's.
TEST_F(PipelineTest, AStateFolderThatCannotBeHeldFailsBeforeAnythingChanges) {
  namespace fs = std::filesystem;
  const fs::path elsewhere = appdata / "elsewhere";
  struct Case {
    const char* what;
    std::function<std::error_code(const InstallPaths&, const fs::path& elsewhere)> make;
    std::string_view message;
    bool logged;
  };
  const auto link_to = [](const fs::path& target) {
    return [target](const InstallPaths& paths, const fs::path& elsewhere) {
      std::error_code error;
      fs::create_directories(paths.game_dir);
      fs::create_directory_symlink(elsewhere / target, paths.state_dir, error);
      // Wine's CreateSymbolicLinkW reports success without making a link.
      if (!error && !fs::is_symlink(fs::symlink_status(paths.state_dir)))
        error = std::make_error_code(std::errc::not_supported);
      return error;
    };
  };
  const std::vector<Case> cases = {
      {"a symbolic link at .varnelclient", link_to("."), english_of(Text::state_folder_link), false},
      {"a dangling link at .varnelclient", link_to("gone"), english_of(Text::state_folder_link), false},
      {"a file at .varnelclient",
       [](const InstallPaths& paths, const fs::path&) {
         write_text(paths.state_dir, "a file");
         return std::error_code();
       },
       english_of(Text::state_folder_unusable), false},
      {"a folder at install.lock",
       [](const InstallPaths& paths, const fs::path&) {
         write_text(paths.state_dir / "install.lock/inside.txt", "kept");
         return std::error_code();
       },
       english_of(Text::state_folder_unusable), true},
#ifndef _WIN32
      {"a FIFO at install.lock",
       [](const InstallPaths& paths, const fs::path&) {
         fs::create_directories(paths.state_dir);
         return ::mkfifo((paths.state_dir / "install.lock").c_str(), 0644) == 0
                    ? std::error_code()
                    : std::error_code(errno, std::generic_category());
       },
       english_of(Text::state_folder_unusable), true},
#endif
  };
  for (const Case& each : cases) {
    fs::remove_all(paths.game_dir);
    fs::remove_all(elsewhere);
    write_text(elsewhere / "install.log", "another program's log\n");
    write_text(elsewhere / "staging/0.tmp", "another program's file");
    if (std::error_code error = each.make(paths, elsewhere)) {
      std::cout << each.what << ": not made here (" << error.message() << ")\n";
      continue;
    }
    const auto outside_before = files_below(elsewhere);
    const auto game_before = files_below(paths.game_dir);
    const std::size_t requests_before = server.requests().size();

    Events events = install({mod_a});
    EXPECT_EQ(events.failures, std::vector<std::string>{std::string(each.message)}) << each.what;
    EXPECT_EQ(events.statuses, std::vector<std::string>{"Checking your Minecraft installation…"})
        << each.what;
    EXPECT_EQ(server.requests().size(), requests_before) << each.what;
    EXPECT_EQ(files_below(elsewhere), outside_before) << each.what;
    auto game_after = files_below(paths.game_dir);
    if (each.logged) {
      EXPECT_EQ(
          game_after[".varnelclient/install.log"].rfind("[install error] " + std::string(each.message), 0),
          0u)
          << each.what;
      game_after.erase(".varnelclient/install.log");
    }
    EXPECT_EQ(game_after, game_before) << each.what;
    EXPECT_EQ(read_text(paths.launcher_profiles), launcher_profiles_before) << each.what;
  }
}

#ifndef _WIN32
// A FIFO at a name of the installer's own is never opened to wait for its
// other end: at the record and the note it counts as no record and is
// replaced, at the log a failure is shown without its line.
TEST_F(PipelineTest, AFifoAtAFileOfTheInstallersOwnNeverHoldsARunUp) {
  std::filesystem::create_directories(paths.state_dir);
  for (const char* name : {"installed.json", "installing.json", "install.log"}) {
    ASSERT_EQ(::mkfifo((paths.state_dir / name).c_str(), 0644), 0) << name;
  }
  EXPECT_FALSE(read_installed(paths.state_dir));

  Events corrupted = install({mod_a}, std::string(40, '0'));
  EXPECT_EQ(corrupted.failures,
            std::vector<std::string>{"The modpack download was corrupted. Please retry."});
  EXPECT_EQ(std::filesystem::status(paths.state_dir / "install.log").type(),
            std::filesystem::file_type::fifo);

  Events finished = install({mod_a});
  ASSERT_EQ(finished.finished, 1) << (finished.failures.empty() ? "" : finished.failures[0]);
  auto record = read_installed(paths.state_dir);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mods, std::vector<std::string>{"mods/a.jar"});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(paths.state_dir / "installing.json")));
}
#endif

// A link at the record or at the Fabric version profile, symbolic or hard,
// is replaced as a name: the file it led to stays byte for byte.
TEST_F(PipelineTest, TheRecordAndTheVersionProfileReplaceALinkNeverItsTarget) {
  namespace fs = std::filesystem;
  const std::string id = "fabric-loader-0.16.10-1.21.1";
  const std::vector<fs::path> names = {paths.state_dir / "installed.json",
                                       paths.versions_dir / id / (id + ".json")};
  struct Kind {
    const char* name;
    bool hard;
  };
  for (const Kind& kind : {Kind{"symbolic link", false}, Kind{"hard link", true}}) {
    fs::remove_all(paths.game_dir);
    fs::remove_all(paths.versions_dir);
    std::map<fs::path, fs::path> outside;
    bool made = true;
    for (const fs::path& name : names) {
      const fs::path target = appdata / "outside" / name.filename();
      write_text(target, "another program's " + name.filename().string());
      fs::create_directories(name.parent_path());
      std::error_code error;
      if (kind.hard) {
        fs::create_hard_link(target, name, error);
      } else {
        fs::create_symlink(target, name, error);
      }
      // Wine's CreateSymbolicLinkW reports success without making a link.
      made = made && !error && (kind.hard ? fs::exists(name) : fs::is_symlink(fs::symlink_status(name)));
      outside[name] = target;
    }
    if (!made) {
      std::cout << kind.name << ": not made here\n";
      continue;
    }
    Events events = install({mod_a});
    ASSERT_EQ(events.finished, 1) << kind.name << ": " << (events.failures.empty() ? "" : events.failures[0]);
    for (const auto& [name, target] : outside) {
      EXPECT_EQ(read_text(target), "another program's " + name.filename().string()) << kind.name;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << kind.name << ": " << name;
    }
    EXPECT_EQ(read_text(names[1]), fabric_profile) << kind.name;
    EXPECT_TRUE(read_installed(paths.state_dir)) << kind.name;
  }
}

// Players move their folders to another drive and leave a link behind: a
// game folder and a Minecraft folder that are links to folders elsewhere
// install and update as the folders themselves would.
TEST_F(PipelineTest, LinkedGameAndMinecraftFoldersInstallAndUpdate) {
  namespace fs = std::filesystem;
  const fs::path moved = appdata / "D-drive";
  fs::create_directories(moved / "VarnelClient");
  fs::rename(paths.minecraft_dir, moved / ".minecraft");
  std::error_code error;
  fs::create_directory_symlink(moved / ".minecraft", paths.minecraft_dir, error);
  if (!error) fs::create_directory_symlink(moved / "VarnelClient", paths.game_dir, error);
  if (error || !fs::is_symlink(fs::symlink_status(paths.game_dir))) {
    GTEST_SKIP() << "no symbolic links to folders here";
  }
  Events first = install({mod_a, mod_b});
  ASSERT_EQ(first.finished, 1) << (first.failures.empty() ? "" : first.failures[0]);
  Events update = install({mod_b});
  ASSERT_EQ(update.finished, 1) << (update.failures.empty() ? "" : update.failures[0]);
  EXPECT_FALSE(fs::exists(moved / "VarnelClient/mods/a.jar"));
  EXPECT_EQ(read_text(moved / "VarnelClient/mods/b.jar"), jar_b);
  auto record = read_installed(moved / "VarnelClient/.varnelclient");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mods, std::vector<std::string>{"mods/b.jar"});
  const std::string id = "fabric-loader-0.16.10-1.21.1";
  EXPECT_EQ(read_text(moved / ".minecraft/versions" / id / (id + ".json")), fabric_profile);
  EXPECT_NE(read_text(moved / ".minecraft/launcher_profiles.json").find("ombrix-varnel-client"),
            std::string::npos);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(paths.game_dir)));
}

// A run cut off after it placed a mod leaves no record of its own, only its
// note: the next run, of another pack, removes that mod as one of the
// previous installation's, and its record replaces the note.
TEST_F(PipelineTest, AModThatACutOffRunPlacedIsRemovedByTheNextRunOfAnotherPack) {
  server.route("/mods/b.jar", Reply::fixed("gone", 404));
  Events cut_off = install({mod_a, mod_b});
  ASSERT_EQ(cut_off.failures.size(), 1u);
  ASSERT_TRUE(std::filesystem::exists(paths.game_dir / "mods/a.jar"));
  ASSERT_FALSE(std::filesystem::exists(paths.state_dir / "installed.json"));
  write_text(paths.game_dir / "mods/mine.jar", "the player's own");

  server.route("/mods/b.jar", Reply::fixed(jar_b));
  Events other_pack = install({mod_b});
  ASSERT_EQ(other_pack.finished, 1) << (other_pack.failures.empty() ? "" : other_pack.failures[0]);
  EXPECT_FALSE(std::filesystem::exists(paths.game_dir / "mods/a.jar"));
  EXPECT_EQ(read_text(paths.game_dir / "mods/mine.jar"), "the player's own");
  auto record = read_installed(paths.state_dir);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mods, std::vector<std::string>{"mods/b.jar"});
  EXPECT_FALSE(std::filesystem::exists(paths.state_dir / "installing.json"));
}

// An update whose pack turns out hostile only in an override entry: the
// whole pack is tested before the first deletion or download.
TEST_F(PipelineTest, APackWithAnUnsafeOverrideEntryDeletesAndDownloadsNothing) {
  write_text(
      paths.state_dir / "installed.json",
      R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": ["mods/old.jar", "mods/a.jar"]})");
  write_text(paths.game_dir / "mods/old.jar", "old");
  write_text(paths.game_dir / "mods/a.jar", "previous a");
  pack.add_file("overrides/config/z.txt", "late").add_file("client-overrides/config/../../escape.txt", "x");
  Events events = install({mod_a, mod_b});
  EXPECT_EQ(events.failures, std::vector<std::string>{"The modpack contains an unsafe file path and was "
                                                      "rejected: config/../../escape.txt"});
  EXPECT_FALSE(requested("/mods/a.jar"));
  EXPECT_FALSE(requested("/mods/b.jar"));
  EXPECT_EQ(read_text(paths.game_dir / "mods/old.jar"), "old");
  EXPECT_EQ(read_text(paths.game_dir / "mods/a.jar"), "previous a");
  EXPECT_FALSE(std::filesystem::exists(paths.game_dir / "config"));
  EXPECT_FALSE(std::filesystem::exists(appdata / "escape.txt"));
}

// A pack's path can hold any character: shown and logged, a line break or
// an escape sequence must not start a line of its own.
TEST_F(PipelineTest, APathWithALineBreakLogsOneLine) {
  const std::string path = "../x\n[install error] forged\x1b[2J.jar";
  Events events = install({mod_a, ManifestFile::with_content(path, "x", {server.url("/mods/a.jar")})});
  const std::string shown = "../x\\n[install error] forged\\u001b[2J.jar";
  EXPECT_EQ(events.failures,
            std::vector<std::string>{"The modpack contains an unsafe file path and was rejected: " + shown});
  EXPECT_EQ(log(),
            "[install error] The modpack contains an unsafe file path and was rejected: " + shown + "\n");
}

struct LinkKind {
  const char* name;
  void (*make)(const std::filesystem::path& to, const std::filesystem::path& link, std::error_code& error);
};

void PrintTo(const LinkKind& kind, std::ostream* out) { *out << kind.name; }

class InstallLogLinkTest : public PipelineTest, public ::testing::WithParamInterface<LinkKind> {};

// A link planted at install.log would have a pack's path text appended to
// whatever it leads to, a shell's start-up file for one: the link is
// replaced by a log of its own, and the failure is shown as ever.
TEST_P(InstallLogLinkTest, ALinkAtTheLogIsReplacedNeverWrittenThrough) {
  const auto elsewhere = appdata.path() / "start-up.sh";
  const std::string content = "export PATH=/usr/bin\n";
  write_text(elsewhere, content);
  const auto log_file = paths.state_dir / "install.log";
  ASSERT_TRUE(create_folders(paths.state_dir));
  std::error_code error;
  GetParam().make(elsewhere, log_file, error);
  // Wine's CreateSymbolicLinkW reports success without making a link.
  const bool made = std::filesystem::exists(std::filesystem::symlink_status(log_file));
  if (error || !made) {
    GTEST_SKIP() << "this system cannot make a " << GetParam().name << ": "
                 << (error ? error.message() : "nothing was made");
  }

  Events events = install({mod_a}, std::string(40, '0'));
  EXPECT_EQ(events.failures, std::vector<std::string>{"The modpack download was corrupted. Please retry."});
  EXPECT_EQ(read_text(elsewhere), content);
  EXPECT_EQ(std::filesystem::hard_link_count(elsewhere), 1u);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(log_file)));
  EXPECT_EQ(log(), "[install error] The modpack download was corrupted. Please retry.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Links, InstallLogLinkTest,
    ::testing::Values(
        LinkKind{"hard link",
                 [](const std::filesystem::path& to, const std::filesystem::path& link,
                    std::error_code& error) { std::filesystem::create_hard_link(to, link, error); }},
        LinkKind{"symbolic link",
                 [](const std::filesystem::path& to, const std::filesystem::path& link,
                    std::error_code& error) { std::filesystem::create_symlink(to, link, error); }}),
    [](const auto& info) { return info.index == 0 ? "HardLink" : "SymbolicLink"; });

TEST_F(PipelineTest, TriesTheNextAddressAfterAFailureButNeverAfterAWrongDigest) {
  ManifestFile two_addresses = ManifestFile::with_content(
      "mods/a.jar", jar_a, {server.url("/missing/a.jar"), server.url("/mods/a.jar")});
  Events recovered = install({two_addresses});
  EXPECT_EQ(recovered.finished, 1);
  EXPECT_EQ(read_text(paths.game_dir / "mods/a.jar"), jar_a);

  server.route("/wrong/a.jar", Reply::fixed("not the jar"));
  ManifestFile corrupted = ManifestFile::with_content(
      "mods/a.jar", jar_a, {server.url("/wrong/a.jar"), server.url("/mods/c.jar")});
  Events failed = install({corrupted});
  EXPECT_EQ(failed.failures,
            std::vector<std::string>{"A mod download was corrupted (mods/a.jar). Please retry."});
  EXPECT_FALSE(requested("/mods/c.jar"));
  // The corrupted download never reached mods/: the jar of the earlier run
  // stays byte for byte, and the staging folder is left empty.
  EXPECT_TRUE(read_text(paths.game_dir / "mods/a.jar") == jar_a);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(paths.game_dir / "mods"), {}), 1);
  EXPECT_FALSE(std::filesystem::exists(paths.state_dir / "staging"));
}

// The most the staging folder held at any moment a piece was written.
class StagingHighWater {
 public:
  explicit StagingHighWater(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::uintmax_t most() const { return most_; }

 private:
  void look(std::string_view point) {
    if (point != "file piece written") return;
    std::uintmax_t held = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder_, error)) {
      if (item.is_regular_file(error)) held += item.file_size(error);
    }
    most_ = std::max(most_, held);
  }
  std::filesystem::path folder_;
  std::uintmax_t most_ = 0;
  testing::FaultPointWatch watch_{[this](std::string_view point) { look(point); }};
};

const std::vector<testing::Misbehaviour> endless_forms = {testing::Misbehaviour::endless_unannounced,
                                                          testing::Misbehaviour::endless_chunked,
                                                          testing::Misbehaviour::endless_announced};

// A mod that the manifest declares at 33,000 bytes, served without end:
// that address fails at the declared size, and the next one is tried as
// after a failed connection. Before, the disk filled up, and with a good
// second address the player never learnt of it.
TEST_F(PipelineTest, AnEndlessModFailsItsAddressAtTheDeclaredSize) {
  const std::string iris(33000, 'i');
  server.route("/mods/iris.jar", Reply::fixed(iris));
  for (testing::Misbehaviour form : endless_forms) {
    SCOPED_TRACE(testing::name_of(form));
    std::filesystem::remove(paths.state_dir / "install.log");
    server.route("/endless/iris.jar", testing::misbehaving(form));
    StagingHighWater staging(paths.state_dir / "staging");

    Events recovered = install({ManifestFile::with_content(
        "mods/iris.jar", iris, {server.url("/endless/iris.jar"), server.url("/mods/iris.jar")})});
    EXPECT_EQ(recovered.failures, std::vector<std::string>{});
    EXPECT_EQ(read_text(paths.game_dir / "mods/iris.jar"), iris);

    Events failed =
        install({ManifestFile::with_content("mods/iris.jar", iris, {server.url("/endless/iris.jar")})});
    EXPECT_EQ(failed.failures,
              std::vector<std::string>{"Couldn't download mods/iris.jar. Check your connection and retry."});
    EXPECT_EQ(log(),
              "[install error] Couldn't download mods/iris.jar. Check your connection and retry.: GET " +
                  server.url("/endless/iris.jar") +
                  ": the response is longer than the manifest's 33000 bytes\n");
    // The jar of the run before stays as it was.
    EXPECT_EQ(read_text(paths.game_dir / "mods/iris.jar"), iris);
    EXPECT_LE(staging.most(), 33000u);
  }
}

// The pack declares no size; its bound (lowered here from the program's
// 1 GiB) holds it.
TEST_F(PipelineTest, AnEndlessPackFailsAtTheBoundForPacks) {
  bounds.pack = 256 * 1024;
  pack_replaced = true;
  for (testing::Misbehaviour form : endless_forms) {
    SCOPED_TRACE(testing::name_of(form));
    std::filesystem::remove(paths.state_dir / "install.log");
    server.route(pack_path, testing::misbehaving(form));
    StagingHighWater staging(paths.state_dir / "staging");

    Events events = install({mod_a});
    EXPECT_EQ(events.failures,
              std::vector<std::string>{"Couldn't download the modpack. Check your connection and retry."});
    EXPECT_EQ(log(), "[install error] Couldn't download the modpack. Check your connection and retry.: GET " +
                         server.url(pack_path) +
                         ": the response is longer than 262144 bytes, the most a modpack may have\n");
    EXPECT_LE(staging.most(), 256u * 1024);
    EXPECT_FALSE(std::filesystem::exists(paths.state_dir / "pack.mrpack"));
  }
}

// Whatever arrived used to become the version the launcher starts, and the
// window said "Done!"; the player then pressed Play in vain.
TEST_F(PipelineTest, AnythingButTheProfileAskedForFailsTheFabricStepAndWritesNothing) {
  for (testing::Misbehaviour answer :
       {testing::Misbehaviour::portal_page, testing::Misbehaviour::partial_content,
        testing::Misbehaviour::not_modified, testing::Misbehaviour::empty,
        testing::Misbehaviour::unasked_gzip, testing::Misbehaviour::corrupted,
        testing::Misbehaviour::endless_chunked}) {
    SCOPED_TRACE(testing::name_of(answer));
    std::filesystem::remove(paths.state_dir / "install.log");
    server.route(fabric_path, testing::misbehaving(answer, fabric_profile));

    Events events = install({mod_a});
    EXPECT_EQ(events.failures,
              std::vector<std::string>{"Couldn't set up Fabric. Check your connection and retry."});
    // The cause follows in the log.
    const std::string logged = log();
    EXPECT_TRUE(
        logged.starts_with("[install error] Couldn't set up Fabric. Check your connection and retry.: "))
        << logged;
    EXPECT_GT(logged.size(), 80u) << logged;
    EXPECT_FALSE(std::filesystem::exists(paths.versions_dir));
    EXPECT_FALSE(requested(pack_path));
    EXPECT_EQ(read_text(paths.launcher_profiles), launcher_profiles_before);
  }
}

// The profile of another pair, or one that names no Minecraft version to
// build on, is refused as well; one that is right is kept byte for byte,
// members the installer does not know included.
TEST_F(PipelineTest, TheProfileMustNameTheVersionAskedFor) {
  struct Case {
    std::string profile;
    std::string cause;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {R"({"id": "fabric-loader-0.16.9-1.21.1", "inheritsFrom": "1.21.1"})",
       R"(the answer is not a Fabric version profile: its "id" is "fabric-loader-0.16.9-1.21.1", not )"
       R"("fabric-loader-0.16.10-1.21.1")"},
      {R"({"id": "fabric-loader-0.16.10-1.21.1", "inheritsFrom": "1.20.4"})",
       R"(the answer is not a Fabric version profile: its "inheritsFrom" is "1.20.4", not "1.21.1")"},
      {R"({"id": "fabric-loader-0.16.10-1.21.1"})",
       R"(the answer is not a Fabric version profile: its "inheritsFrom" is missing, not "1.21.1")"},
      {R"({"id": 1, "inheritsFrom": "1.21.1"})",
       R"(the answer is not a Fabric version profile: its "id" is a JSON number, not )"
       R"("fabric-loader-0.16.10-1.21.1")"},
      {R"(["fabric-loader-0.16.10-1.21.1"])",
       "the answer is not a Fabric version profile: it is a JSON array, not an object"},
      {"{\n  \"inheritsFrom\": \"1.21.1\",\n  \"id\": \"fabric-loader-0.16.10-1.21.1\",\n  \"libraries\": "
       "[]\n}",
       ""},
  };
  const std::string id = "fabric-loader-0.16.10-1.21.1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    std::filesystem::remove(paths.state_dir / "install.log");
    server.route(fabric_path, Reply::fixed(c.profile, 200, "application/json"));
    Events events = install({mod_a});
    if (c.cause.empty()) {
      EXPECT_EQ(events.finished, 1);
      EXPECT_EQ(read_text(paths.versions_dir / id / (id + ".json")), c.profile);
    } else {
      EXPECT_EQ(log(), "[install error] Couldn't set up Fabric. Check your connection and retry.: " +
                           c.cause + "\n");
      EXPECT_FALSE(std::filesystem::exists(paths.versions_dir));
    }
  }
}

// Staging names start again at 0.tmp every run, and what an earlier run
// left there and could not remove (a hard link to a file elsewhere, a file
// another program holds) is passed over by a download, never emptied or
// written through.
TEST_F(PipelineTest, AModDownloadPassesOverWhatLiesAtAStagingName) {
  auto staging = StagingFolder::prepare(paths.state_dir / "staging");
  ASSERT_TRUE(staging);
  const auto elsewhere = appdata.path() / "elsewhere.txt";
  write_text(elsewhere, "a second name");
  std::error_code error;
  std::filesystem::create_hard_link(elsewhere, staging->folder() / "0.tmp", error);
  if (error) write_text(staging->folder() / "0.tmp", "a second name");
  write_text(staging->folder() / "1.tmp", "left by an earlier run");

  IndexFile file{.path = "mods/a.jar",
                 .hashes = {.sha512 = digest_hex(DigestKind::sha512, jar_a)},
                 .downloads = {server.url("/mods/a.jar")}};
  auto client = build_http_client({server.base_url()});
  ASSERT_TRUE(client);
  auto [sender, receiver] = make_channel<InstallEvent>();
  Status downloaded = download_verified_file(file, 1, 1, paths.game_dir, *staging, **client, sender);
  ASSERT_TRUE(downloaded) << downloaded.error().whole_chain();
  EXPECT_TRUE(read_text(paths.game_dir / "mods/a.jar") == jar_a);
  EXPECT_EQ(read_text(staging->folder() / "0.tmp"), "a second name");
  EXPECT_EQ(read_text(elsewhere), "a second name");
  EXPECT_EQ(read_text(staging->folder() / "1.tmp"), "left by an earlier run");
}

TEST_F(PipelineTest, AManifestWithoutClientFilesSkipsTheModStep) {
  Events events = install({});
  EXPECT_EQ(events.finished, 1);
  EXPECT_EQ(std::count_if(events.statuses.begin(), events.statuses.end(),
                          [](const auto& s) { return s.starts_with("Downloading mods"); }),
            0);
  EXPECT_EQ(events.progress_by_status[5], std::vector<float>{});  // after "Reading the modpack…"
}

TEST_F(PipelineTest, APackWithoutAnnouncedSizeReportsNoFraction) {
  ZipBuilder archive = pack;
  archive.add_manifest(testing::manifest_json({}));
  std::string bytes = archive.bytes();
  server.route(pack_path, Reply::chunked(bytes, 64));
  pack_replaced = true;
  Events events = install({}, digest_hex(DigestKind::sha1, bytes));
  EXPECT_EQ(events.finished, 1);
  ASSERT_FALSE(events.progress_by_status[3].empty());
  for (float p : events.progress_by_status[3]) EXPECT_FLOAT_EQ(p, -1.0F);
}

// Virus scanners, indexers, sync clients and the launcher open files for
// moments without sharing their deletion; Windows then refuses to replace or
// delete those files at once, and the installer waits for them a little.
class BusyFilesTest : public PipelineTest {
 public:
  void look(std::string_view point) {
    // The modpack's download writes the run's first piece of a file.
    if (point == "file piece written" && at_modpack_download) std::exchange(at_modpack_download, nullptr)();
    auto temporary = paths.launcher_profiles;
    temporary += ".tmp";
    if (point == "replacement flushed" && profiles_hold && !profiles_holder &&
        std::filesystem::exists(temporary)) {
      profiles_holder = testing::hold_files({paths.launcher_profiles}, *profiles_hold);
    }
  }

  std::function<void()> at_modpack_download;
  // Held from just before its replacement is renamed into place.
  std::optional<std::chrono::milliseconds> profiles_hold;
  std::unique_ptr<testing::TestProcess> profiles_holder;
  testing::FaultPointWatch watch{[this](std::string_view point) { look(point); }};
};

TEST_F(BusyFilesTest, FilesHeldForAMomentAreDeletedAndReplacedOnceLetGo) {
  using namespace std::chrono_literals;
  write_text(
      paths.state_dir / "installed.json",
      R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": ["mods/a.jar", "mods/old.jar"]})");
  write_text(paths.game_dir / "mods/old.jar", "old");
  write_text(paths.game_dir / "mods/a.jar", "an earlier download");
  // From the modpack's download on: the stale mod is deleted right after it,
  // and mods/a.jar, held longer, is downloaded while it is still held.
  std::unique_ptr<testing::TestProcess> stale_holder, mod_holder;
  at_modpack_download = [&] {
    mod_holder = testing::hold_files({paths.game_dir / "mods/a.jar"}, 1500ms);
    stale_holder = testing::hold_files({paths.game_dir / "mods/old.jar"}, 400ms);
  };
  profiles_hold = 800ms;

  Events events = install({mod_a});
  ASSERT_TRUE(stale_holder && mod_holder && profiles_holder);
  EXPECT_EQ(events.failures, std::vector<std::string>{});
  EXPECT_EQ(events.finished, 1);
  EXPECT_FALSE(std::filesystem::exists(paths.game_dir / "mods/old.jar"));
  EXPECT_EQ(read_text(paths.game_dir / "mods/a.jar"), jar_a);
  auto profiles = parse_json_document(read_text(paths.launcher_profiles));
  ASSERT_TRUE(profiles);
  EXPECT_TRUE((*profiles)["profiles"].contains("ombrix-varnel-client"));
}

TEST_F(BusyFilesTest, AFileHeldLongerThanTheWaitFailsTheRunAndLosesNothing) {
#ifndef _WIN32
  GTEST_SKIP() << "a POSIX rename replaces a file whoever holds it open";
#endif
  const std::string record = R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": []})";
  write_text(paths.state_dir / "installed.json", record);
  profiles_hold = std::chrono::minutes(1);

  Events events = install({mod_a});
  ASSERT_TRUE(profiles_holder);
  // The message that any failed replacement of the file gives.
  EXPECT_EQ(events.failures,
            std::vector<std::string>{"replacing " + platform::path_text(paths.launcher_profiles)});
  EXPECT_TRUE(log().starts_with("[install error] " + events.failures.at(0) + ": ")) << log();
  EXPECT_EQ(read_text(paths.launcher_profiles), launcher_profiles_before);
  EXPECT_EQ(read_text(paths.state_dir / "installed.json"), record);
  // The new content waits, complete, beside the file.
  auto temporary = paths.launcher_profiles;
  temporary += ".tmp";
  auto waiting = parse_json_document(read_text(temporary));
  ASSERT_TRUE(waiting);
  EXPECT_TRUE((*waiting)["profiles"].contains("ombrix-varnel-client"));

  profiles_holder.reset();
  profiles_hold.reset();
  Events again = install({mod_a});
  EXPECT_EQ(again.finished, 1);
}

// A stale mod that cannot be removed now (the game holds it, or the
// system refuses) stays in the record, so that the next run tries again
// instead of leaving it beside its successor for good.
TEST_F(BusyFilesTest, AStaleModThatCannotBeRemovedStaysInTheRecordUntilARunRemovesIt) {
  write_text(paths.state_dir / "installed.json",
             R"({"modpack_version": "2.3.0", "mc_version": "1.21.1",
                 "mods": ["mods/a.jar", "mods/legacy/old.jar", "mods/gone.jar"]})");
  const auto stale = paths.game_dir / "mods/legacy/old.jar";
  write_text(stale, "old");
#ifdef _WIN32
  auto holder = testing::hold_files({stale}, std::chrono::minutes(1));
  ASSERT_TRUE(holder);
  auto let_go = [&] { holder.reset(); };
#else
  // The folder's permissions refuse the removal, except to root.
  const auto legacy = stale.parent_path();
  std::filesystem::permissions(legacy,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto let_go = [&] { std::filesystem::permissions(legacy, std::filesystem::perms::owner_all); };
  if (::geteuid() == 0) {
    let_go();
    GTEST_SKIP() << "running as root, whom a folder's permissions do not stop; the durability test "
                    "StaleModTest refuses the removal to an unprivileged run";
  }
#endif

  Events events = install({mod_a});
  let_go();
  ASSERT_EQ(events.finished, 1) << (events.failures.empty() ? "" : events.failures[0]);
  EXPECT_EQ(read_text(stale), "old");
  auto record = read_installed(paths.state_dir);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mods, (std::vector<std::string>{"mods/a.jar", "mods/legacy/old.jar"}));

  Events next = install({mod_a});
  ASSERT_EQ(next.finished, 1) << (next.failures.empty() ? "" : next.failures[0]);
  EXPECT_FALSE(std::filesystem::exists(stale));
  record = read_installed(paths.state_dir);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mods, std::vector<std::string>{"mods/a.jar"});
}

struct FailureCase {
  const char* name;
  std::function<void(PipelineTest&)> arrange;
  std::string message;
  std::string log_line;  // whole chain, without "[install error] " and LF; empty: not checked
  bool fabric_profile_written = false;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class PipelineFailureTest : public PipelineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PipelineFailureTest, FailsWithTheUsersTextAndLogsTheChain) {
  const auto& c = GetParam();
  write_text(paths.state_dir / "installed.json", R"({"modpack_version": "1", "mc_version": "1.20"})");
  c.arrange(*this);
  std::string profiles_before =
      std::filesystem::exists(paths.launcher_profiles) ? read_text(paths.launcher_profiles) : "";
  std::vector<ManifestFile> files = {mod_a, mod_b};
  if (std::string(c.name) == "UnsafeManifestPath") {
    files.push_back(ManifestFile::with_content("../outside.jar", "x", {server.url("/mods/a.jar")}));
  }
  if (std::string(c.name) == "ModWithoutAddress") files[1].downloads.clear();
  Events events = pack_replaced ? run() : install(files);

  EXPECT_EQ(events.finished, 0);
  EXPECT_EQ(events.failures, std::vector<std::string>{c.message});
  EXPECT_TRUE(events.ended_last);
  std::string expected_log = log();
  if (c.log_line.empty()) {
    // The parser's own words follow.
    EXPECT_TRUE(expected_log.starts_with("[install error] " + c.message + ": ")) << expected_log;
  } else {
    EXPECT_EQ(expected_log, "[install error] " + c.log_line + "\n");
  }
  // Nothing the launcher reads has changed, and the old record stays.
  if (!profiles_before.empty()) {
    EXPECT_EQ(read_text(paths.launcher_profiles), profiles_before);
  }
  EXPECT_EQ(std::filesystem::exists(paths.versions_dir), c.fabric_profile_written);
  if (std::string(c.name) == "UnsafeManifestPath") {
    // Rejected before anything was downloaded or deleted.
    EXPECT_FALSE(std::filesystem::exists(paths.game_dir / "mods"));
    EXPECT_FALSE(requested("/mods/a.jar"));
  }
  EXPECT_EQ(read_text(paths.state_dir / "installed.json"),
            R"({"modpack_version": "1", "mc_version": "1.20"})");

  // A second failed run appends a second line.
  if (pack_replaced) {
    run();
  } else {
    install(files);
  }
  EXPECT_EQ(log(), expected_log + expected_log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineFailureTest,
    ::testing::Values(
        FailureCase{"NoLauncherProfiles",
                    [](PipelineTest& t) { std::filesystem::remove(t.paths.launcher_profiles); },
                    "Run the Minecraft launcher once and sign in, then run this installer again.",
                    "Run the Minecraft launcher once and sign in, then run this installer again."},
        FailureCase{"FabricVersionUnknown",
                    [](PipelineTest& t) { t.server.route(fabric_path, Reply::fixed("no", 404)); },
                    "Couldn't set up Fabric. Check your connection and retry.",
                    "Couldn't set up Fabric. Check your connection and retry.: This Minecraft version isn't "
                    "available yet (Fabric 0.16.10 / MC 1.21.1)."},
        FailureCase{"ModpackMissingManifest",
                    [](PipelineTest& t) {
                      std::string bytes = t.pack.bytes();
                      t.server.route(pack_path, Reply::fixed(bytes));
                      t.entry.mrpack_sha1 = digest_hex(DigestKind::sha1, bytes);
                      t.pack_replaced = true;
                    },
                    "The modpack is missing its manifest.", "The modpack is missing its manifest."},
        FailureCase{"PackDigestDiffers",
                    [](PipelineTest& t) {
                      std::string bytes = t.pack.bytes();
                      t.server.route(pack_path, Reply::fixed(bytes));
                      t.entry.mrpack_sha1 = std::string(40, '0');
                      t.pack_replaced = true;
                    },
                    "The modpack download was corrupted. Please retry.",
                    "The modpack download was corrupted. Please retry."},
        FailureCase{"UnsafeManifestPath", [](PipelineTest&) {},
                    "The modpack contains an unsafe file path and was rejected: ../outside.jar",
                    "The modpack contains an unsafe file path and was rejected: ../outside.jar"},
        FailureCase{"ModWithoutAddress", [](PipelineTest&) {}, "Mod mods\\b.jar has no download URL.",
                    "Mod mods\\b.jar has no download URL."},
        FailureCase{
            "LauncherProfilesNotJson",
            [](PipelineTest& t) { write_text(t.paths.launcher_profiles, "{\"profiles\": {}} and more"); },
            "Couldn't read launcher_profiles.json.", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures whose inner messages come from the network client or the OS.
TEST_F(PipelineTest, NetworkFailuresAreWrappedUnderTheirStep) {
  server.route(fabric_path, Reply::fixed("oops", 500));
  Events fabric = install({mod_a});
  EXPECT_EQ(fabric.failures,
            std::vector<std::string>{"Couldn't set up Fabric. Check your connection and retry."});
  EXPECT_TRUE(
      log().starts_with("[install error] Couldn't set up Fabric. Check your connection and retry.: GET " +
                        server.url(fabric_path)));
  EXPECT_FALSE(requested(pack_path));

  server.route(fabric_path, Reply::fixed(fabric_profile));
  server.route(pack_path, Reply::fixed("gone", 404));
  pack_replaced = true;
  Events download = install({mod_a}, std::string(40, '0'));
  EXPECT_EQ(download.failures,
            std::vector<std::string>{"Couldn't download the modpack. Check your connection and retry."});

  pack_replaced = false;
  server.route("/mods/b.jar", Reply::fixed("gone", 404));
  Events mod = install({mod_a, mod_b});
  EXPECT_EQ(mod.failures,
            std::vector<std::string>{"Couldn't download mods\\b.jar. Check your connection and retry."});
  // Downloads before the failure stay; nothing the launcher reads was written.
  EXPECT_EQ(read_text(paths.game_dir / "mods/a.jar"), jar_a);
  EXPECT_FALSE(std::filesystem::exists(paths.versions_dir));
  EXPECT_EQ(read_text(paths.launcher_profiles), launcher_profiles_before);
  std::string last_line = log().substr(log().rfind("[install error]"));
  EXPECT_EQ(last_line,
            "[install error] Couldn't download mods\\b.jar. Check your connection and retry.: GET " +
                server.url("/mods/b.jar") + ": HTTP status 404\n");
}

// A library that throws (or a failed allocation) must end the run like any
// failure: logged, and shown in the window.
TEST_F(PipelineTest, AnExceptionFailsTheRunAndIsLogged) {
  class ThrowingNetClient : public NetClient {
   public:
    Result<std::string> fetch_bytes(const std::string&, const SizeLimit&) override {
      return fail("not used");
    }
    Result<std::string> fetch_fabric_profile(const std::string&, const std::string&) override {
      throw std::runtime_error("out of luck");
    }
    Status download_to_file(const std::string&, FileWriter&, const SizeLimit&,
                            const DownloadProgress&) override {
      return fail("not used");
    }
  } client;
  auto [sender, receiver] = make_channel<InstallEvent>();
  EXPECT_NO_THROW(run_install(entry, paths, client, std::move(sender)));
  InstallEvent event;
  std::optional<std::string> failed;
  while (receiver.try_receive(event) == Received::message) {
    if (auto* failure = std::get_if<install_event::Failed>(&event)) failed = failure->message.english();
  }
  EXPECT_EQ(failed, "The installation stopped unexpectedly. Please retry.");
  EXPECT_EQ(log(), "[install error] The installation stopped unexpectedly. Please retry.: out of luck\n");
}

// Launcher files as real players' folders hold them: an empty file, a
// trailing comma, an encrypted blob.
struct DamagedLauncherFile {
  const char* name;
  std::string content;
};
const DamagedLauncherFile damaged_launcher_files[] = {
    {"empty", ""},
    {"a trailing comma", R"({"profiles": {"mine": {"name": "Mine"}},})"},
    {"binary", std::string("Salted__\x8f\x03\x00\xff\xfe\x91\x1b{\x00\x7f", 18)},
};

// Every file below the folder with its content, install.log aside.
std::map<std::string, std::string> files_and_folders_but_the_log(const std::filesystem::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (item.path().filename() == "install.log") continue;
    found[item.path().lexically_relative(folder).generic_string()] =
        item.is_directory() ? "<folder>" : read_text(item.path());
  }
  return found;
}

// A file the registration could not read fails the run before anything is
// downloaded, deleted or written: with the message the registration would
// give, and a previous installation exactly as it was. But the current
// launcher never repairs the older launcher's file: beside a good file of
// the other name, a damaged one is left as it is and the entry goes into
// the good one.
TEST_F(PipelineTest, ADamagedLauncherFileFailsTheRunBeforeAnythingChangesUnlessTheOtherIsGood) {
  write_text(paths.state_dir / "installed.json",
             R"({"modpack_version": "2.3.0", "mc_version": "1.21.1", "mods": ["mods/old.jar"]})");
  write_text(paths.state_dir / "pack.mrpack", "the previous pack");
  write_text(paths.game_dir / "mods/old.jar", "old");
  write_text(paths.game_dir / "config/varnel.toml", "changed by the user");
  const auto game_folder_before = files_and_folders_but_the_log(paths.game_dir);
  const auto files = launcher_profile_files(paths);

  for (const auto& damage : damaged_launcher_files) {
    // Alone, then with the other file damaged as well: the first file's
    // failure, as the registration reads them in that order.
    for (const auto& damaged :
         {std::vector{files[0]}, std::vector{files[1]}, std::vector{files[1], files[0]}}) {
      const std::string name = platform::path_text(damaged.front().filename());
      SCOPED_TRACE(std::string(damage.name) + " at " + name + (damaged.size() == 2 ? " and the other" : ""));
      for (const auto& file : files) std::filesystem::remove(file);
      for (const auto& file : damaged) write_text(file, damage.content);
      const std::string log_before = log();

      Events events = install({mod_a});
      const std::string first = damaged.size() == 2 ? "launcher_profiles.json" : name;
      EXPECT_EQ(events.failures, std::vector<std::string>{"Couldn't read " + first + "."});
      EXPECT_EQ(events.statuses, std::vector<std::string>{"Checking your Minecraft installation…"});
      EXPECT_TRUE(server.requests().empty());
      EXPECT_TRUE(log().starts_with(log_before + "[install error] Couldn't read " + first + ".: ")) << log();
      EXPECT_EQ(files_and_folders_but_the_log(paths.game_dir), game_folder_before);
      EXPECT_EQ(files_and_folders_but_the_log(paths.minecraft_dir).size(), damaged.size());
      for (const auto& file : damaged) EXPECT_EQ(read_text(file), damage.content);
    }
  }

  const std::string log_before = log();
  for (const auto& damage : damaged_launcher_files) {
    for (std::size_t damaged = 0; damaged < files.size(); ++damaged) {
      const auto& good = files[1 - damaged];
      SCOPED_TRACE(std::string(damage.name) + " at " + platform::path_text(files[damaged].filename()));
      write_text(files[damaged], damage.content);
      write_text(good, launcher_profiles_before);

      Events events = install({mod_a});
      EXPECT_EQ(events.failures, std::vector<std::string>{});
      EXPECT_EQ(events.finished, 1);
      EXPECT_EQ(read_text(files[damaged]), damage.content);
      auto written = parse_json_document(read_text(good));
      ASSERT_TRUE(written);
      EXPECT_EQ((*written)["profiles"]["ombrix-varnel-client"]["lastVersionId"],
                "fabric-loader-0.16.10-1.21.1");
      EXPECT_EQ((*written)["profiles"]["b-vanilla"]["name"], "Latest release ✓");
      EXPECT_EQ(read_text(paths.game_dir / "mods/a.jar"), jar_a);
    }
  }
  EXPECT_EQ(log(), log_before);
}

#ifdef _WIN32
// `path`, on drive C:, as a path on a network share that holds drive C:
// (Windows' own administrative share C$, and under wine a folder of that
// name in the test prefix's dosdevices/unc/localhost); nothing where there
// is none.
std::optional<std::filesystem::path> on_network_share(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.size() < 3 || (text[0] != L'C' && text[0] != L'c') || text[1] != L':') return std::nullopt;
  std::filesystem::path share = L"\\\\localhost\\C$" + text.substr(2);
  if (GetFileAttributesW(share.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return share;
}

// Schools and companies redirect AppData to a network share: every file is
// read and written there as on a drive, and a failure names the share's
// paths as Windows writes them.
TEST_F(PipelineTest, OnANetworkShareAnInstallationAndAnUpdateFinishAndAFailureNamesTheSharesPaths) {
  auto share = on_network_share(appdata.path());
  if (!share) GTEST_SKIP() << "no network share of drive C: here";
  paths = derive_paths(*share / ".minecraft", *share);
  Events first = install({mod_a, mod_b});
  ASSERT_EQ(first.failures, std::vector<std::string>{});
  EXPECT_EQ(read_text(appdata / "VarnelClient/mods/b.jar"), jar_b);
  auto profiles = parse_json_document(read_text(appdata / ".minecraft/launcher_profiles.json"));
  ASSERT_TRUE(profiles);
  EXPECT_EQ((*profiles)["profiles"]["ombrix-varnel-client"]["gameDir"],
            platform::path_text(*share / "VarnelClient"));

  Events update = install({mod_a});
  ASSERT_EQ(update.failures, std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(appdata / "VarnelClient/mods/b.jar"));
  EXPECT_EQ(read_text(appdata / "VarnelClient/mods/a.jar"), jar_a);
  auto record = read_installed(appdata / "VarnelClient/.varnelclient");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mods, std::vector<std::string>{"mods/a.jar"});

  // A folder where a mod goes cannot be replaced. The pack names the mod
  // with a slash; Windows writes a backslash.
  std::filesystem::remove(appdata / "VarnelClient/mods/a.jar");
  write_text(appdata / "VarnelClient/mods/a.jar/inside.txt", "a folder");
  Events failed = install({mod_a});
  ASSERT_EQ(failed.failures,
            std::vector<std::string>{"Couldn't download mods/a.jar. Check your connection and retry."});
  const std::string placing = "placing " + platform::path_text(*share) + "\\VarnelClient\\mods\\a.jar: ";
  EXPECT_NE(log().find("[install error] " + failed.failures[0] + ": " + placing), std::string::npos) << log();
}
#endif

TEST_F(PipelineTest, AFolderWithoutLauncherProfilesMakesNoRequest) {
  std::filesystem::remove(paths.launcher_profiles);
  Events events = install({mod_a});
  EXPECT_EQ(events.statuses, std::vector<std::string>{"Checking your Minecraft installation…"});
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(std::filesystem::is_directory(paths.state_dir));
}

}  // namespace
}  // namespace varnel
