#include "install/mod_list.h"

#include <algorithm>
#include <set>

#include "modpack/path_safety.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace varnel {

std::vector<std::string> build_mod_list(const std::vector<const IndexFile*>& files,
                                        const std::vector<std::string>& override_jars) {
  std::vector<std::string> mods;
  for (const IndexFile* file : files) {
    if (is_mod_jar(file->path)) mods.push_back(normalize_separators(file->path));
  }
  mods.insert(mods.end(), override_jars.begin(), override_jars.end());
  std::sort(mods.begin(), mods.end());
  mods.erase(std::unique(mods.begin(), mods.end()), mods.end());
  return mods;
}

std::optional<Installed> previous_installation(std::optional<Installed> record,
                                               const std::optional<Installed>& note) {
  if (!note) return record;
  if (!record) return note;
  record->mods = recorded_mods(std::move(record->mods), note->mods);
  return record;
}

std::vector<std::string> stale_mods(const std::optional<Installed>& previous,
                                    const std::vector<std::string>& mods) {
  std::vector<std::string> stale;
  if (!previous) return stale;
  std::set<std::string> kept(mods.begin(), mods.end());
  for (const auto& mod : previous->mods) {
    if (!kept.contains(mod)) stale.push_back(mod);
  }
  return stale;
}

std::vector<std::string> remove_stale_mods(const std::vector<std::string>& stale,
                                           const std::filesystem::path& game_dir) {
  std::vector<std::string> not_removed;
  for (const auto& mod : stale) {
    // The record lists only mod jars; anything else in it was not written by
    // this installer (a hand edit, a planted file) and is never deleted.
    if (!is_mod_jar(mod) || !is_safe_relative_path(mod)) continue;
    std::filesystem::path file = game_dir / platform::relative_path_from_text(mod);
    std::error_code ignored;
    // Only files go; a folder of that name is not a mod this installer placed.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file, ignored))) continue;
    // A removal that fails (held for longer than remove_file waits, or
    // refused) does not stop the installation; the jar stays in the record,
    // so that the next run tries again instead of leaving it beside its
    // successor for good. A file that is gone already counts as removed.
    if (!remove_file(file)) not_removed.push_back(mod);
  }
  return not_removed;
}

std::vector<std::string> recorded_mods(std::vector<std::string> mods,
                                       const std::vector<std::string>& not_removed) {
  mods.insert(mods.end(), not_removed.begin(), not_removed.end());
  std::sort(mods.begin(), mods.end());
  mods.erase(std::unique(mods.begin(), mods.end()), mods.end());
  return mods;
}

}  // namespace varnel
