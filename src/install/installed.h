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

// The record in the state folder.
inline constexpr std::string_view record_file_name = "installed.json";
// A note in the state folder, in the record's form, written and flushed
// before a run changes the first mod: the mods that the previous
// installation (its record and any note a cut-off run left) and this run
// may place. The next run counts them as the previous installation's, so
// that a run cut off before its record leaves no jar that no later run
// removes. The run's record replaces it.
inline constexpr std::string_view placement_note_name = "installing.json";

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

// Replaces installed.json through a temporary file, flushed to the disk
// before the rename: in `staging` when one is given (the state folder is
// then the one it lies in, held open), otherwise beside it, `state_dir`
// created first.
Status write_installed(const std::filesystem::path& state_dir, const Installed& record,
                       StagingFolder* staging = nullptr);
// The placement note, as write_installed writes the record.
Status write_placement_note(const std::filesystem::path& state_dir, const Installed& note,
                            StagingFolder& staging);

}  // namespace varnel
