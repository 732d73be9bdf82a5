#include "install/mod_downloads.h"

#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/sha_digest.h"
#include "support/digest.h"

namespace varnel {

float mod_progress(std::uint64_t written, std::uint64_t total, std::size_t index, std::size_t count) {
  float within = total > 0 ? static_cast<float>(written) / static_cast<float>(total) : 1.0F;
  // The files before this one count as whole, and each file weighs the same whatever its size: 50
  // of 200 bytes of file 3 of 4 give (0.25 + 2) / 4 = 0.5625. `index` starts at 1, as an unsigned
  // 0 would wrap around here, and `count` must not be 0.
  return (within + static_cast<float>(index - 1)) / static_cast<float>(count);
}

Result<std::string> staged_file_digest(DigestKind kind, const StagingFolder& staging,
                                       const std::filesystem::path& staged) {
  // Closed again before the file is renamed: Windows renames no file that
  // is open without shared deletion.
  auto reader = staging.open_file(staged);
  if (!reader) return fail(reader.error());
  return file_digest_hex(kind, *reader);
}

Status download_mods(const std::vector<const IndexFile*>& files, const std::filesystem::path& game_dir,
                     StagingFolder& staging, NetClient& client, const Sender<InstallEvent>& events,
                     const DownloadBounds& bounds) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (auto done =
            download_verified_file(*files[i], i + 1, files.size(), game_dir, staging, client, events, bounds);
        !done) {
      return done;
    }
  }
  return {};
}

Status download_verified_file(const IndexFile& file, std::size_t index, std::size_t count,
                              const std::filesystem::path& game_dir, StagingFolder& staging,
                              NetClient& client, const Sender<InstallEvent>& events,
                              const DownloadBounds& bounds) {
  events.send(install_event::Status{
      WindowText(Text::downloading_mods, {std::to_string(index), std::to_string(count)})});
  std::filesystem::path target = game_dir / platform::relative_path_from_text(file.path);
  if (file.downloads.empty()) return fail(WindowText(Text::mod_without_url, {file.path}));

  auto report = [&](std::uint64_t written, std::uint64_t total) {
    events.send(install_event::Progress{mod_progress(written, total, index, count)});
  };
  // A full disk is no matter of the connection: the run's failure path
  // names the disk instead.
  auto connection_failure = [&](Error error) {
    if (error.is_disk_full()) return fail(std::move(error).wrap("downloading " + file.path));
    return fail(std::move(error).wrap(WindowText(Text::mod_download_failed, {file.path})));
  };
  const SizeLimit limit = file_size_limit(file, bounds);
  std::optional<Error> last_error;
  std::filesystem::path staged;
  for (const auto& url : file.downloads) {
    // Created exclusively and written through the handle that created it,
    // so that whatever an earlier run left at a staging name is never
    // truncated or written through.
    auto created = staging.create_file();
    if (!created) {
      last_error =
          std::move(created.error()).wrap("creating a file in " + platform::path_text(staging.folder()));
      if (last_error->is_disk_full()) break;
      continue;
    }
    staged = created->path();
    Status attempt = client.download_to_file(url, *created, limit, report);
    // On its way to the disk now; the staging folder's one flush, before
    // the record names this installation, waits for it.
    if (attempt) attempt = created->write_out();
    if (attempt) attempt = created->close();
    if (attempt) {
      last_error.reset();
      break;
    }
    (void)created->close();
    staging.discard(staged);
    last_error = std::move(attempt.error());
    // Full whichever server answers.
    if (last_error->is_disk_full()) break;
  }
  if (last_error) return connection_failure(std::move(*last_error));

  auto digest = staged_file_digest(DigestKind::sha512, staging, staged);
  if (!digest) return fail(digest.error());
  if (!digests_match(*digest, file.hashes.sha512)) {
    staging.discard(staged);
    return fail(WindowText(Text::mod_corrupted, {file.path}));
  }
  Status placed = create_folders(target.parent_path());
  if (placed) placed = staging.place(staged, target);
  if (!placed) {
    staging.discard(staged);
    return connection_failure(std::move(placed.error()).wrap("placing " + platform::path_text(target)));
  }
  reach_fault_point("download placed");
  return {};
}

}  // namespace varnel
