#include "install/launcher_profile.h"

#include <span>

#include "platform/files.h"
#include "platform/platform.h"
#include "support/base64.h"
#include "support/clock.h"
#include "support/json.h"

extern const unsigned char profile_icon_png[];
extern const std::size_t profile_icon_png_size;

namespace varnel {

Result<nlohmann::json> read_launcher_profiles(const std::filesystem::path& file) {
  auto bytes = read_file(file);
  if (!bytes) return fail(std::move(bytes.error()).wrap("reading " + platform::path_text(file)));
  return wrap_error(parse_json_document(*bytes), "launcher_profiles.json is not valid JSON");
}

void upsert_profile(nlohmann::json& document, const std::string& game_dir, const std::string& version_id,
                    const std::string& icon_data_url, std::string_view java_args, const std::string& now) {
  if (!document.is_object()) document = nlohmann::json::object();
  auto& profiles = document["profiles"];
  if (!profiles.is_object()) profiles = nlohmann::json::object();

  std::string created = now;
  auto previous = profiles.find(launcher_profile_key);
  if (previous != profiles.end() && previous->is_object()) {
    auto previous_created = previous->find("created");
    if (previous_created != previous->end() && previous_created->is_string()) {
      created = previous_created->get<std::string>();
    }
  }

  profiles[std::string(launcher_profile_key)] = nlohmann::json{
      {"created", created},      {"gameDir", game_dir},
      {"icon", icon_data_url},   {"javaArgs", std::string(java_args)},
      {"lastUsed", now},         {"lastVersionId", version_id},
      {"name", "Varnel Client"}, {"type", "custom"},
  };
}

Status write_json_atomically(const std::filesystem::path& target, const nlohmann::json& document) {
  // The temporary file reaches the disk before the rename, so that a crash
  // of the machine cannot leave an empty launcher_profiles.json behind.
  // The launcher knows this temporary name; whatever another program left
  // at it is removed, never written through.
  FileReplacement replacement = FileReplacement::with_fixed_temporary(target, ".tmp");
  if (auto written = replacement.write_whole(to_pretty_json(document)); !written) {
    return fail(std::move(written.error()).wrap("writing " + platform::path_text(replacement.temporary())));
  }
  if (auto replaced = replacement.commit(); !replaced) {
    return fail(std::move(replaced.error()).wrap("replacing " + platform::path_text(target)));
  }
  return {};
}

std::string profile_icon_data_url() {
  return "data:image/png;base64," + base64_encode(std::span(profile_icon_png, profile_icon_png_size));
}

Status register_launcher_profile(const InstallPaths& paths, const std::string& version_id) {
  auto document = read_launcher_profiles(paths.launcher_profiles);
  if (!document) return fail(std::move(document.error()).wrap("Couldn't read launcher_profiles.json."));
  upsert_profile(*document, platform::path_text(paths.game_dir), version_id, profile_icon_data_url(),
                 launcher_profile_java_args, now_rfc3339_utc());
  return write_json_atomically(paths.launcher_profiles, *document);
}

}  // namespace varnel
