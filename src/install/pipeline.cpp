#include "install/pipeline.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "environment/readiness.h"
#include "install/fabric_profile.h"
#include "install/installed.h"
#include "install/launcher_profile.h"
#include "install/mod_downloads.h"
#include "install/mod_list.h"
#include "modpack/manifest.h"
#include "modpack/modpack_archive.h"
#include "modpack/overrides.h"
#include "modpack/path_safety.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/sha_digest.h"
#include "support/digest.h"

namespace varnel {
namespace {

class Pipeline {
 public:
  Pipeline(const VersionEntry& entry, const InstallPaths& paths, NetClient& client,
           const Sender<InstallEvent>& events)
      : entry_(entry), paths_(paths), client_(client), events_(events) {}

  Status run() {
    status(Text::checking_installation);
    if (!launcher_was_run(paths_)) return fail(Text::launcher_never_run);
    if (is_launcher_running()) return fail(Text::launcher_running_at_install);
    create_own_folders();
    if (auto locked = lock_game_folder(); !locked) return locked;

    status(Text::installing_fabric);
    std::string version_id = fabric_version_id(entry_.loader_version, entry_.mc_version);
    auto profile = client_.fetch_fabric_profile(entry_.mc_version, entry_.loader_version);
    if (!profile) return fail(std::move(profile.error()).wrap(Text::fabric_failed));

    status(Text::downloading_modpack);
    std::filesystem::path pack_file = paths_.state_dir / "pack.mrpack";
    auto staged_pack = download_modpack();
    if (!staged_pack) return fail(staged_pack.error());
    if (auto verified = verify_pack_digest(*staged_pack); !verified) return verified;
    // Read through the file proven, never again by a name; only a proven
    // pack replaces the previous one.
    auto pack = staging_->open_file(*staged_pack);
    if (!pack) return fail(pack.error());
    if (auto placed = staging_->place(*staged_pack, pack_file); !placed)
      return fail(fail_pack_download(placed.error()));

    status(Text::reading_modpack);
    auto archive = open_modpack(std::move(*pack));
    if (!archive) return fail(archive.error());
    auto manifest_bytes = read_manifest(*archive);
    if (!manifest_bytes) return fail(manifest_bytes.error());
    if (!*manifest_bytes) return fail(Text::manifest_missing);
    auto index = parse_manifest(**manifest_bytes);
    if (!index) return fail(index.error());
    std::vector<const IndexFile*> files = client_files(*index);

    // Every path the pack would write is tested before anything is deleted
    // or downloaded: a rejected pack changes nothing.
    if (auto checked = check_manifest_paths(files); !checked) return checked;
    auto override_jars = override_mod_jars(*archive);
    if (!override_jars) return fail(override_jars.error());

    std::vector<std::string> mods = build_mod_list(files, *override_jars);
    std::vector<std::string> not_removed =
        remove_stale_mods(stale_mods(previous_record(), mods), paths_.game_dir);

    if (auto downloaded = download_mods(files, paths_.game_dir, *staging_, client_, events_); !downloaded)
      return downloaded;

    status(Text::applying_configuration);
    if (auto extracted = extract_overrides(*archive, paths_.game_dir, *staging_); !extracted)
      return extracted;

    status(Text::adding_installation);
    if (auto written = install_fabric_profile(paths_.versions_dir, version_id, *profile, &*staging_);
        !written) {
      return fail(written.error());
    }
    if (auto registered = register_launcher_profile(paths_, version_id); !registered) return registered;
    return write_installed(
        paths_.state_dir,
        Installed{entry_.modpack_version, entry_.mc_version, recorded_mods(std::move(mods), not_removed)},
        &*staging_);
  }

  // Nothing stays of the staging folder after a run, finished or failed.
  ~Pipeline() {
    if (staging_) staging_->remove();
  }

 private:
  void status(Text text) { events_.send(install_event::Status{text}); }

  // A failure here shows up later, in the step that needs the folder.
  void create_own_folders() {
    (void)create_folders(paths_.game_dir);
    (void)create_folders(paths_.state_dir);
  }

  // One installation at a time per game folder: a second one would empty
  // this run's staging folder and rewrite its pack under it. Taken once the
  // state folder exists and before anything is written; released when the
  // run ends, or by the system when the process dies. A lock file that
  // cannot be made is a folder failure like those above, left to the step
  // that needs the folder.
  Status lock_game_folder() {
    auto lock = ExclusiveFileLock::try_acquire(paths_.state_dir / "install.lock");
    if (!lock) return {};
    if (!*lock) return fail(Text::another_installation);
    lock_.emplace(std::move(**lock));
    return {};
  }

  // Read beside the staging folder, as the record is written.
  std::optional<Installed> previous_record() const {
    auto record = staging_->open_beside("installed.json");
    if (!record) return std::nullopt;
    return read_installed(std::move(*record));
  }

  static Error fail_pack_download(Error cause) {
    return std::move(cause).wrap(Text::modpack_download_failed);
  }

  // Temporary files go to a folder of the installer's own beside its
  // record, on the game folder's volume. Emptied here, so whatever a killed
  // run left there goes now; removed when this run ends.
  Status prepare_staging() {
    const std::filesystem::path folder = paths_.state_dir / staging_folder_name;
    auto staging = StagingFolder::prepare(folder);
    if (!staging) return fail(std::move(staging.error()).wrap("preparing " + platform::path_text(folder)));
    staging_.emplace(std::move(*staging));
    return {};
  }

  // Into the staging folder, written through the handle that created it.
  Result<std::filesystem::path> download_modpack() {
    if (auto prepared = prepare_staging(); !prepared) return fail(fail_pack_download(prepared.error()));
    auto created = staging_->create_file();
    if (!created) {
      return fail(fail_pack_download(
          std::move(created.error()).wrap("creating a file in " + platform::path_text(staging_->folder()))));
    }
    auto report = [&](std::uint64_t written, std::uint64_t total) {
      events_.send(install_event::Progress{pack_progress(written, total)});
    };
    Status downloaded = client_.download_to_file(entry_.mrpack_url, *created, report);
    if (downloaded) downloaded = created->write_out();
    if (downloaded) downloaded = created->close();
    if (!downloaded) {
      (void)created->close();
      staging_->discard(created->path());
      return fail(fail_pack_download(downloaded.error()));
    }
    return created->path();
  }

  Status verify_pack_digest(const std::filesystem::path& staged_pack) {
    auto digest = staged_file_digest(DigestKind::sha1, *staging_, staged_pack);
    if (!digest) return fail(digest.error());
    if (!digests_match(*digest, entry_.mrpack_sha1)) {
      staging_->discard(staged_pack);
      return fail(Text::modpack_corrupted);
    }
    return {};
  }

  const VersionEntry& entry_;
  const InstallPaths& paths_;
  NetClient& client_;
  const Sender<InstallEvent>& events_;
  // A run that meets many held files still ends soon.
  BusyFileWaitLimit busy_file_waits_{std::chrono::seconds(10)};
  // Declared before the staging folder, so that it is released only once
  // the folder is emptied.
  std::optional<ExclusiveFileLock> lock_;
  std::optional<StagingFolder> staging_;
};

}  // namespace

float pack_progress(std::uint64_t written, std::uint64_t total) {
  return total > 0 ? static_cast<float>(written) / static_cast<float>(total) : -1.0F;
}

void log_install_error(const InstallPaths& paths, const Error& error) {
  // A path from a pack may hold a line break: escaped, one failure stays one line.
  (void)append_file(paths.state_dir / "install.log",
                    "[install error] " + escape_control_characters(error.whole_chain()) + "\n");
}

namespace {

// An exception from a library (or a failed allocation) ends the run like any
// other failure, logged and shown, instead of the worker's thread.
Status run_pipeline(const VersionEntry& entry, const InstallPaths& paths, NetClient& client,
                    const Sender<InstallEvent>& events) {
  try {
    return Pipeline(entry, paths, client, events).run();
  } catch (const std::exception& exception) {
    return fail(Error::message(exception.what()).wrap(Text::installation_stopped));
  } catch (...) {
    return fail(Text::installation_stopped);
  }
}

}  // namespace

void run_install(VersionEntry entry, InstallPaths paths, NetClient& client, Sender<InstallEvent> events) {
  auto outcome = run_pipeline(entry, paths, client, events);
  if (outcome) {
    events.send(install_event::Finished{});
    return;
  }
  // Steps 2 and 3 fail before the state folder exists.
  (void)create_folders(paths.state_dir);
  log_install_error(paths, outcome.error());
  events.send(install_event::Failed{outcome.error().shown().escaped()});
}

}  // namespace varnel
