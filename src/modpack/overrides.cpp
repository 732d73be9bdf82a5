#include "modpack/overrides.h"

#include <set>

#include "modpack/path_safety.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace varnel {
namespace {

constexpr std::string_view overrides_prefix = "overrides/";
constexpr std::string_view client_overrides_prefix = "client-overrides/";

// Anything at all, a dangling link included, counts as existing; when the
// question itself fails, the write that follows reports the real problem.
bool something_exists_at(const std::filesystem::path& target) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(target, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

// Configuration the user changed survives reinstalls; mod jars are ours to
// replace. `staged`: a file of this run is already on its way to `target`.
bool override_is_written(std::string_view relative_path, const std::filesystem::path& target, bool staged) {
  return is_mod_jar(relative_path) || !(something_exists_at(target) || staged);
}

// Every entry of both trees in directory order, with its place below the
// game folder, given to `visit` once its path has passed the test. The
// first entry that cannot be opened, unsafe path or failed visit ends the
// walk with its failure.
template <class Visit>
Status for_each_override(ModpackArchive& archive, Visit visit) {
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    auto entry = archive.open_entry(index);
    if (!entry) return fail(entry.error());
    auto relative = override_relative_path(entry->name());
    if (!relative || relative->empty()) continue;
    if (!is_safe_pack_path(*relative)) return fail(unsafe_path_rejection(*relative));
    if (Status visited = visit(*entry, std::move(*relative)); !visited) return visited;
  }
  return {};
}

// Piece by piece into the set's temporary file: memory stays the same
// however large the entry.
Status stage_entry(ModpackEntry& entry, const std::filesystem::path& target, ReplacementSet& set) {
  auto replacement = set.add(target);
  if (!replacement) return fail(replacement.error());
  std::vector<char> piece(64 * 1024);
  while (true) {
    auto count = entry.read(piece);
    if (!count) return fail(count.error());
    if (*count == 0) break;
    if (auto written = (*replacement)->write({piece.data(), *count}); !written) return written;
  }
  return (*replacement)->close_for_set();
}

class Extraction {
 public:
  Extraction(const std::filesystem::path& game_dir, StagingFolder& staging)
      : game_dir_(game_dir), set_(staging) {}

  Status entry(ModpackEntry& entry, const std::string& relative_path) {
    std::filesystem::path target = game_dir_ / platform::relative_path_from_text(relative_path);
    if (entry.is_folder()) return create_folders(target);

    // A file staged earlier in this run counts as existing, as it would had
    // it been written at once: names compared as the file system compares
    // them, so that on Windows "Config/A.txt" staged first keeps
    // "config/a.txt" out.
    std::filesystem::path key = platform::file_name_key(target);
    if (!override_is_written(relative_path, target, staged_.contains(key))) return {};
    if (target.has_parent_path()) {
      if (auto created = create_folders(target.parent_path()); !created) return created;
    }
    staged_.insert(std::move(key));
    return stage_entry(entry, target, set_);
  }

  Status finish() { return set_.commit(); }

 private:
  const std::filesystem::path& game_dir_;
  ReplacementSet set_;
  // file_name_key() of every target staged so far.
  std::set<std::filesystem::path> staged_;
};

}  // namespace

std::optional<std::string> override_relative_path(std::string_view entry_name) {
  std::string name = normalize_separators(entry_name);
  if (name.starts_with(overrides_prefix)) return name.substr(overrides_prefix.size());
  if (name.starts_with(client_overrides_prefix)) return name.substr(client_overrides_prefix.size());
  return std::nullopt;
}

Result<std::vector<std::string>> override_mod_jars(ModpackArchive& archive) {
  std::vector<std::string> jars;
  Status walked = for_each_override(archive, [&](ModpackEntry&, std::string relative) {
    if (is_mod_jar(relative)) jars.push_back(std::move(relative));
    return Status{};
  });
  if (!walked) return fail(walked.error());
  return jars;
}

Result<std::vector<OverrideWrite>> planned_override_writes(ModpackArchive& archive,
                                                           const std::filesystem::path& game_dir) {
  std::vector<OverrideWrite> writes;
  Status walked = for_each_override(archive, [&](ModpackEntry& entry, std::string relative) {
    // Of two entries for one file both count.
    std::filesystem::path target = game_dir / platform::relative_path_from_text(relative);
    if (!entry.is_folder() && override_is_written(relative, target, false))
      writes.push_back({std::move(relative), entry.declared_size()});
    return Status{};
  });
  if (!walked) return fail(walked.error());
  return writes;
}

Status extract_overrides(ModpackArchive& archive, const std::filesystem::path& game_dir,
                         StagingFolder& staging) {
  Extraction extraction(game_dir, staging);
  Status walked = for_each_override(archive, [&](ModpackEntry& entry, const std::string& relative) {
    return extraction.entry(entry, relative);
  });
  if (!walked) return walked;
  return extraction.finish();
}

}  // namespace varnel
