#include "modpack/overrides.h"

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

// Piece by piece through a temporary file: memory stays the same however
// large the entry, and a crash leaves the file absent or complete, so that
// the rule above never keeps a part of one.
Status copy_entry_to(ModpackEntry& entry, const std::filesystem::path& target, StagingFolder& staging) {
  FileReplacement replacement(target, staging);
  if (auto opened = replacement.open(); !opened) return opened;
  std::vector<char> piece(64 * 1024);
  while (true) {
    auto count = entry.read(piece);
    if (!count) return fail(count.error());
    if (*count == 0) break;
    if (auto written = replacement.write({piece.data(), *count}); !written) return written;
  }
  if (auto closed = replacement.close(); !closed) return closed;
  return replacement.commit();
}

Status extract_entry(ModpackEntry& entry, const std::string& relative_path,
                     const std::filesystem::path& game_dir, StagingFolder& staging) {
  std::filesystem::path target = game_dir / platform::relative_path_from_text(relative_path);
  if (entry.is_folder()) return create_folders(target);

  // Configuration the user changed survives reinstalls; mod jars are ours to replace.
  if (!is_mod_jar(relative_path) && something_exists_at(target)) return {};
  if (target.has_parent_path()) {
    if (auto created = create_folders(target.parent_path()); !created) return created;
  }
  return copy_entry_to(entry, target, staging);
}

}  // namespace

std::optional<std::string> override_relative_path(std::string_view entry_name) {
  std::string name = normalize_separators(entry_name);
  if (name.starts_with(overrides_prefix)) return name.substr(overrides_prefix.size());
  if (name.starts_with(client_overrides_prefix)) return name.substr(client_overrides_prefix.size());
  return std::nullopt;
}

Result<std::vector<std::string>> override_mod_jars(ModpackArchive& archive) {
  std::vector<std::string> jars;
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    auto entry = archive.open_entry(index);
    if (!entry) return fail(entry.error());
    auto relative = override_relative_path(entry->name());
    if (!relative || relative->empty()) continue;
    if (!is_safe_pack_path(*relative)) return fail(unsafe_path_rejection(*relative));
    if (is_mod_jar(*relative)) jars.push_back(std::move(*relative));
  }
  return jars;
}

Status extract_overrides(ModpackArchive& archive, const std::filesystem::path& game_dir,
                         StagingFolder& staging) {
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    auto entry = archive.open_entry(index);
    if (!entry) return fail(entry.error());
    auto relative = override_relative_path(entry->name());
    if (!relative || relative->empty()) continue;
    if (!is_safe_pack_path(*relative)) return fail(unsafe_path_rejection(*relative));
    if (auto extracted = extract_entry(*entry, *relative, game_dir, staging); !extracted) return extracted;
  }
  return {};
}

}  // namespace varnel
