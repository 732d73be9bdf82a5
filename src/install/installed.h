#pragma once
// The record of the last successful installation, installed.json in the
// state folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "support/error.h"

namespace varnel {

struct Installed {
  std::string modpack_version;
  std::string mc_version;
  // Mod jars placed in the game folder, "/"-separated, sorted, no duplicates.
  std::vector<std::string> mods;

  friend bool operator==(const Installed&, const Installed&) = default;
};

// The record's text, or an error when it is not a valid record.
Result<Installed> parse_installed(std::string_view bytes);
// The file form: the pretty JSON form, members in declaration order.
std::string installed_to_json(const Installed& record);

// The record in `state_dir`, or nothing when it is missing, unreadable or
// damaged: all of these look like a first installation.
std::optional<Installed> read_installed(const std::filesystem::path& state_dir);
// The same for the record already open.
std::optional<Installed> read_installed(FileReader record);

// Creates `state_dir` and replaces installed.json through a temporary file
// (in `staging` when one is given), flushed to the disk before the rename.
Status write_installed(const std::filesystem::path& state_dir, const Installed& record,
                       StagingFolder* staging = nullptr);

}  // namespace varnel
