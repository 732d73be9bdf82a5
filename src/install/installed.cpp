#include "install/installed.h"

#include <array>

#include "platform/files.h"
#include "platform/platform.h"
#include "support/json.h"

namespace varnel {

Result<Installed> parse_installed(std::string_view bytes) {
  auto document = parse_strict_json(bytes);
  if (!document) return fail(document.error());
  auto root = RecordObject::root(*document);
  if (!root) return fail(root.error());
  auto modpack_version = root->required_string("modpack_version");
  if (!modpack_version) return fail(modpack_version.error());
  auto mc_version = root->required_string("mc_version");
  if (!mc_version) return fail(mc_version.error());
  auto mods = root->optional_string_array("mods");
  if (!mods) return fail(mods.error());
  return Installed{std::move(*modpack_version), std::move(*mc_version), std::move(*mods)};
}

std::string installed_to_json(const Installed& record) {
  nlohmann::ordered_json document;
  document["modpack_version"] = record.modpack_version;
  document["mc_version"] = record.mc_version;
  document["mods"] = nlohmann::ordered_json::array();
  for (const auto& mod : record.mods) document["mods"].push_back(mod);
  return to_pretty_json(document);
}

std::optional<Installed> read_installed(const std::filesystem::path& state_dir) {
  auto bytes = read_file(state_dir / std::string(record_file_name));
  if (!bytes) return std::nullopt;
  auto record = parse_installed(*bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::optional<Installed> read_installed(FileReader record) {
  std::string bytes;
  std::array<unsigned char, 16 * 1024> piece{};
  while (true) {
    auto count = record.read(piece);
    if (!count) return std::nullopt;
    if (*count == 0) break;
    bytes.append(reinterpret_cast<const char*>(piece.data()), *count);
  }
  auto parsed = parse_installed(bytes);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

namespace {

// Never in place: a record cut short by a crash would read as no record,
// and the next update would leave the old mods behind.
Status write_record(const std::filesystem::path& state_dir, std::string_view name, const Installed& record,
                    StagingFolder* staging) {
  const std::filesystem::path file = state_dir / std::string(name);
  const std::string bytes = installed_to_json(record);
  Status written;
  if (staging) {
    written = write_file_atomically(file, bytes, *staging);
  } else if (auto created = create_folders(state_dir); !created) {
    return fail(std::move(created.error()).wrap("creating " + platform::path_text(state_dir)));
  } else {
    written = write_file_atomically(file, bytes);
  }
  if (!written) return fail(std::move(written.error()).wrap("writing " + std::string(name)));
  return {};
}

}  // namespace

Status write_installed(const std::filesystem::path& state_dir, const Installed& record,
                       StagingFolder* staging) {
  return write_record(state_dir, record_file_name, record, staging);
}

Status write_placement_note(const std::filesystem::path& state_dir, const Installed& note,
                            StagingFolder& staging) {
  return write_record(state_dir, placement_note_name, note, &staging);
}

}  // namespace varnel
