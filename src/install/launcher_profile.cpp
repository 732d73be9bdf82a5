#include "install/launcher_profile.h"

#include <optional>
#include <span>

#include "environment/readiness.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "support/base64.h"
#include "support/clock.h"
#include "support/json.h"

// Declared without a bound, so sizeof cannot give the length; the separate size has to match the
// array.
extern const unsigned char profile_icon_png[];
extern const std::size_t profile_icon_png_size;

namespace varnel {

Result<nlohmann::json> read_launcher_profiles(const std::filesystem::path& file) {
  auto bytes = read_file(file);
  if (!bytes) return fail(std::move(bytes.error()).wrap("reading " + platform::path_text(file)));
  return wrap_error(parse_json_document(*bytes), platform::path_text(file.filename()) + " is not valid JSON");
}

void upsert_profile(nlohmann::json& document, const std::string& game_dir, const std::string& version_id,
                    const std::string& icon_data_url, std::string_view java_args, const std::string& now) {
  // Indexing an array or a number by a key throws in nlohmann::json, so a root of another type
  // gives way to an empty object first.
  if (!document.is_object()) document = nlohmann::json::object();
  // A missing "profiles" is inserted here as null, which the next check turns into an object.
  auto& profiles = document["profiles"];
  if (!profiles.is_object()) profiles = nlohmann::json::object();

  // The current time stands unless the old entry holds a string: a "created" of 5, or an entry
  // that is not an object, gets `now`.
  std::string created = now;
  auto previous = profiles.find(launcher_profile_key);
  if (previous != profiles.end() && previous->is_object()) {
    auto previous_created = previous->find("created");
    if (previous_created != previous->end() && previous_created->is_string()) {
      created = previous_created->get<std::string>();
    }
  }

  // The entry is replaced as a whole, so of its old members only "created" carries over. That text
  // was copied out above, because this assignment destroys the value `previous` points to.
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
  // A failed write returns before the commit, so the target is not replaced by an incomplete file.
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

namespace {

// A failure here is what the player sees of a damaged launcher file, before
// the run and at its registration alike.
Result<nlohmann::json> read_for_registration(const std::filesystem::path& file) {
  auto document = read_launcher_profiles(file);
  if (!document) {
    return fail(std::move(document.error())
                    .wrap(WindowText(Text::file_unreadable, {platform::path_text(file.filename())})));
  }
  return document;
}

Status register_in(const std::filesystem::path& file, const std::string& game_dir,
                   const std::string& version_id, const std::string& icon_data_url, const std::string& now) {
  auto document = read_for_registration(file);
  if (!document) return fail(document.error());
  upsert_profile(*document, game_dir, version_id, icon_data_url, launcher_profile_java_args, now);
  return write_json_atomically(file, *document);
}

}  // namespace

Result<std::vector<std::filesystem::path>> launcher_files_to_register(const InstallPaths& paths) {
  std::vector<std::filesystem::path> readable;
  std::optional<Error> first_damaged;
  bool any = false;
  for (const auto& file : launcher_profile_files(paths)) {
    if (!is_launcher_profiles_file(file)) continue;
    any = true;
    if (auto document = read_for_registration(file); document) {
      readable.push_back(file);
    } else if (!first_damaged) {
      first_damaged = std::move(document.error());
    }
  }
  if (!any) return fail(Text::launcher_never_run);
  if (readable.empty()) return fail(std::move(*first_damaged));
  return readable;
}

Status register_launcher_profile(const InstallPaths& paths, std::span<const std::filesystem::path> files,
                                 const std::string& version_id) {
  const std::string game_dir = platform::path_text(paths.game_dir);
  const std::string icon = profile_icon_data_url();
  const std::string now = now_rfc3339_utc();
  bool any = false;
  for (const auto& file : files) {
    if (!is_launcher_profiles_file(file)) continue;
    any = true;
    if (auto registered = register_in(file, game_dir, version_id, icon, now); !registered) return registered;
  }
  if (!any) return fail(Text::launcher_never_run);
  return {};
}

Status register_launcher_profile(const InstallPaths& paths, const std::string& version_id) {
  return register_launcher_profile(paths, launcher_profile_files(paths), version_id);
}

}  // namespace varnel
