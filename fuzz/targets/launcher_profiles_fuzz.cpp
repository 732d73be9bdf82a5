// launcher_profiles.json: read, add the installer's profile, write, read
// again. The written form reads back to itself, and keeps every profile of
// the player's and every other member.

#include "fuzz_check.h"
#include "install/launcher_profile.h"
#include "support/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  auto document = parse_json_document(fuzz::as_text(data, size));
  if (!document) return 0;
  // upsert_profile changes the document in place, so the comparison needs a copy from before.
  const nlohmann::json before = *document;
  // Fixed arguments, the time included, make a reported input replay in the same way.
  upsert_profile(*document, "C:\\Users\\Player\\AppData\\Roaming\\VarnelClient",
                 "fabric-loader-0.16.10-1.21.1", "data:image/png;base64,AAAA", launcher_profile_java_args,
                 "2025-03-14T09:26:53.589Z");

  std::string written = to_pretty_json(*document);
  auto again = parse_json_document(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(to_pretty_json(*again) == written);
  FUZZ_CHECK(written.empty() || written.back() != '\n');

  const auto& profiles = (*again)["profiles"];
  FUZZ_CHECK(profiles.is_object());
  FUZZ_CHECK(profiles[std::string(launcher_profile_key)]["name"] == "Varnel Client");
  if (before.is_object()) {
    // At most one top-level member may be added: {"a":1} grows from 1 to 2, while
    // {"a":1,"profiles":{}} stays at 2.
    FUZZ_CHECK(again->size() == before.size() + (before.contains("profiles") ? 0 : 1));
    const auto& old_profiles = before.contains("profiles") ? before["profiles"] : nlohmann::json();
    // Where "profiles" was missing or no object, there are no earlier keys to look for.
    if (old_profiles.is_object()) {
      for (const auto& [key, profile] : old_profiles.items()) {
        // Only the key's presence is checked, not the profile's content. The installer's own key
        // is left out, as it is checked by name above.
        if (key != launcher_profile_key) FUZZ_CHECK(profiles.contains(key));
      }
    }
  }
  return 0;
}
