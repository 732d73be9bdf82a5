#include "install/pipeline.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "environment/readiness.h"
#include "install/fabric_profile.h"
#include "install/fabric_profile_check.h"
#include "install/free_space.h"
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

constexpr std::string_view lock_file_name = "install.lock";
constexpr std::string_view log_file_name = "install.log";

Status append_log_line(const StateFolder& state, const Error& error) {
  // A path from a pack may hold a line break: escaped, one failure stays one line.
  return state.append(log_file_name,
                      "[install error] " + escape_control_characters(error.whole_chain()) + "\n");
}

class Pipeline {
 public:
  Pipeline(const VersionEntry& entry, const InstallPaths& paths, NetClient& client,
           const Sender<InstallEvent>& events, const DownloadBounds& bounds)
      : entry_(entry), paths_(paths), client_(client), events_(events), bounds_(bounds) {}

  // The run, then its end while the state folder and its lock are still
  // held: the staging folder emptied, and a failure logged.
  Status run_to_end() {
    Status outcome = run_catching();
    end();
    if (outcome) return outcome;
    Error error = std::move(outcome.error());
    // Whichever write it was, the player's remedy is the same: room.
    if (error.is_disk_full()) error = name_full_disk(std::move(error), paths_.game_dir);
    log(error);
    return fail(std::move(error));
  }

  // Nothing stays of the staging folder after a run, finished or failed.
  ~Pipeline() { end(); }

 private:
  // An exception from a library (or a failed allocation) ends the run like
  // any other failure, logged and shown, instead of the worker's thread.
  Status run_catching() {
    try {
      return run();
    } catch (const std::exception& exception) {
      return fail(Error::message(exception.what()).wrap(Text::installation_stopped));
    } catch (...) {
      return fail(Text::installation_stopped);
    }
  }

  Status run() {
    status(Text::checking_installation);
    if (!launcher_was_run(paths_)) return fail(Text::launcher_never_run);
    if (is_launcher_running()) return fail(Text::launcher_running_at_install);
    // Read now, so that a file the registration could not read fails the run
    // before anything is downloaded or deleted; read again at registration.
    auto launcher_files = launcher_files_to_register(paths_);
    if (!launcher_files) return fail(launcher_files.error());
    if (auto held = hold_state_folder(); !held) return held;

    status(Text::installing_fabric);
    std::string version_id = fabric_version_id(entry_.loader_version, entry_.mc_version);
    auto profile = fetch_fabric_profile(version_id);
    if (!profile) return fail(profile.error());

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
    std::optional<Installed> previous =
        previous_installation(read_own_record(record_file_name), read_own_record(placement_note_name));
    // Still nothing has changed in the game folder, so a run that cannot
    // fit stops here.
    if (auto room = check_room(files, *archive, *profile, mods.size()); !room) return room;
    if (auto noted = note_placement(previous, mods); !noted) return noted;
    std::vector<std::string> not_removed = remove_stale_mods(stale_mods(previous, mods), paths_.game_dir);

    if (auto downloaded = download_mods(files, paths_.game_dir, *staging_, client_, events_, bounds_);
        !downloaded) {
      return downloaded;
    }

    status(Text::applying_configuration);
    if (auto extracted = extract_overrides(*archive, paths_.game_dir, *staging_); !extracted)
      return extracted;

    status(Text::adding_installation);
    if (auto written = install_fabric_profile(paths_.versions_dir, version_id, *profile, &*staging_);
        !written) {
      return fail(written.error());
    }
    if (auto registered = register_launcher_profile(paths_, *launcher_files, version_id); !registered)
      return registered;
    if (auto recorded = write_installed(
            paths_.state_dir,
            Installed{entry_.modpack_version, entry_.mc_version, recorded_mods(std::move(mods), not_removed)},
            &*staging_);
        !recorded) {
      return recorded;
    }
    // Every mod the note lists is in the record now, or removed: should
    // the note stay (a crash just here, a file held open), the next run
    // counts mods that are gone, which changes nothing.
    (void)state_->remove(placement_note_name);
    return {};
  }

  // The failure path's log line, through the state folder this run holds.
  // A run that failed its first checks holds none yet: log_install_error
  // opens one then, created when missing; where it cannot be opened (a
  // link at its name) or the line cannot be written, there is no line.
  void log(const Error& error) {
    if (state_)
      (void)append_log_line(*state_, error);
    else
      log_install_error(paths_, error);
  }

  void end() {
    if (staging_) staging_->remove();
    staging_.reset();
  }

  void status(Text text) { events_.send(install_event::Status{text}); }

  // Everything of the installer's own is reached through one handle of
  // the state folder, taken before anything in it is looked at and held to
  // the end of the run, so that nothing put at a name there redirects a
  // write. One installation at a time per game folder: a second one would
  // empty this run's staging folder and rewrite its pack under it. The lock
  // is taken before anything is written and released when the run ends, or
  // by the system when the process dies; a lock that cannot be had, for
  // whatever reason, ends the run before anything changes. The staging
  // folder is prepared with it, so that a state folder that cannot be
  // written fails here too, with the same sentence.
  Status hold_state_folder() {
    // A failure here shows up as the state folder's.
    (void)create_folders(paths_.game_dir);
    auto opened = StateFolder::open(paths_.state_dir);
    if (!opened) {
      const bool link = opened.error().failure == StateFolder::Failure::link;
      return fail(std::move(opened.error().error)
                      .wrap("opening " + platform::path_text(paths_.state_dir))
                      .wrap(link ? Text::state_folder_link : Text::state_folder_unusable));
    }
    state_.emplace(std::move(*opened));
    auto unusable = [&](Error cause, const std::string& what, std::string_view name) {
      return fail(std::move(cause)
                      .wrap(what + " " + platform::path_text(paths_.state_dir / std::string(name)))
                      .wrap(Text::state_folder_unusable));
    };
    auto lock = state_->lock(lock_file_name);
    if (!lock) return unusable(std::move(lock.error()), "locking", lock_file_name);
    if (!*lock) return fail(Text::another_installation);
    lock_.emplace(std::move(**lock));
    auto staging = state_->prepare_staging(staging_folder_name);
    if (!staging) return unusable(std::move(staging.error()), "preparing", staging_folder_name);
    staging_.emplace(std::move(*staging));
    return {};
  }

  // The record, or the note, of an earlier run: read through the state
  // folder held, never through a link; missing, unreadable or damaged is
  // none.
  std::optional<Installed> read_own_record(std::string_view name) const {
    auto record = state_->open_file(name);
    if (!record) return std::nullopt;
    return read_installed(std::move(*record));
  }

  // Before the first mod changes: what the previous installation placed and
  // what this run will, on the disk, so that the next run removes what
  // this one placed should it be cut off before its record.
  Status note_placement(const std::optional<Installed>& previous, const std::vector<std::string>& mods) {
    Installed note{entry_.modpack_version, entry_.mc_version,
                   recorded_mods(mods, previous ? previous->mods : std::vector<std::string>{})};
    return write_placement_note(paths_.state_dir, note, *staging_);
  }

  // Checked before it is kept: whatever arrives becomes the version the
  // launcher starts, and a web page there would end in "Done!".
  Result<std::string> fetch_fabric_profile(const std::string& version_id) {
    auto profile = client_.fetch_fabric_profile(entry_.mc_version, entry_.loader_version);
    Status checked = profile ? check_fabric_profile(*profile, version_id, entry_.mc_version)
                             : Status(fail(std::move(profile.error())));
    if (!checked) {
      return fail(std::move(checked.error()).wrap(Text::fabric_failed));
    }
    return profile;
  }

  // A full disk is named by the failure path, not blamed on the connection.
  static Error fail_pack_download(Error cause) {
    if (cause.is_disk_full()) return std::move(cause).wrap("downloading the modpack");
    return std::move(cause).wrap(Text::modpack_download_failed);
  }

  // What the rest of the run writes, in its order: the mods (each replacing
  // the file at its path once whole), the override files (all staged before
  // any is renamed), the version profile, the launcher's files (each
  // through a copy beside it) and the record. Sizes as declared; a file
  // that declares none counts nothing.
  Status check_room(const std::vector<const IndexFile*>& files, ModpackArchive& archive,
                    const std::string& profile, std::size_t mod_count) {
    std::vector<PlannedWrite> writes;
    for (const IndexFile* file : files) {
      writes.push_back({file->file_size,
                        existing_file_size(paths_.game_dir / platform::relative_path_from_text(file->path))});
    }
    auto overrides = planned_override_writes(archive, paths_.game_dir);
    if (!overrides) return fail(overrides.error());
    for (const OverrideWrite& file : *overrides) writes.push_back({file.size, 0});
    writes.push_back({profile.size(), 0});
    for (const auto& launcher_file : launcher_profile_files(paths_)) {
      // The new entry is a few hundred bytes.
      if (std::uint64_t size = existing_file_size(launcher_file); size > 0)
        writes.push_back({size + 4096, 0});
    }
    // About a line per mod.
    writes.push_back({256 + 128 * mod_count, 0});
    return check_free_space(paths_.game_dir, space_needed(writes));
  }

  // Into the staging folder, written through the handle that created it.
  Result<std::filesystem::path> download_modpack() {
    auto created = staging_->create_file();
    if (!created) {
      return fail(fail_pack_download(
          std::move(created.error()).wrap("creating a file in " + platform::path_text(staging_->folder()))));
    }
    auto report = [&](std::uint64_t written, std::uint64_t total) {
      events_.send(install_event::Progress{pack_progress(written, total)});
    };
    Status downloaded =
        client_.download_to_file(entry_.mrpack_url, *created, pack_size_limit(bounds_), report);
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
  const DownloadBounds& bounds_;
  // A run that meets many held files still ends soon.
  BusyFileWaitLimit busy_file_waits_{std::chrono::seconds(10)};
  std::optional<StateFolder> state_;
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
  auto state = StateFolder::open(paths.state_dir);
  if (state) (void)append_log_line(*state, error);
}

void run_install(VersionEntry entry, InstallPaths paths, NetClient& client, Sender<InstallEvent> events,
                 const DownloadBounds& bounds) {
  // The pipeline is gone, and with it its hold on the state folder and the
  // lock, before the last event goes out: the window offers Retry the
  // moment it shows, and that run must find the folder free.
  Status outcome = Pipeline(entry, paths, client, events, bounds).run_to_end();
  if (outcome) {
    events.send(install_event::Finished{});
    return;
  }
  events.send(install_event::Failed{outcome.error().shown().escaped()});
}

}  // namespace varnel
