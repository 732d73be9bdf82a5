// The tests every path from a pack passes: a path that passes stays inside
// the folder it is joined to, and never reaches the installer's own folder.

#include <filesystem>

#include "fuzz_check.h"
#include "modpack/overrides.h"
#include "modpack/path_safety.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  std::string_view path = fuzz::as_text(data, size);
  std::string normalized = normalize_separators(path);
  FUZZ_CHECK(normalized.size() == path.size());
  FUZZ_CHECK(normalized.find('\\') == std::string::npos);
  FUZZ_CHECK(is_safe_relative_path(path) == is_safe_relative_path(normalized));
  // Windows compares names without regard to ASCII case, so neither may the
  // tests: "NUL.jar" and "VARNEL~1" are no safer than their lower case.
  std::string upper(path);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  FUZZ_CHECK(is_safe_pack_path(path) == is_safe_pack_path(upper));
  if (is_mod_jar(path)) FUZZ_CHECK(normalized.starts_with("mods/") && normalized.ends_with(".jar"));

  if (auto relative = override_relative_path(path)) {
    FUZZ_CHECK(normalized.ends_with(*relative));
    FUZZ_CHECK(normalized.starts_with("overrides/") || normalized.starts_with("client-overrides/"));
  }

  if (!is_safe_relative_path(path)) {
    FUZZ_CHECK(!is_safe_pack_path(path));
    return 0;
  }
  const std::filesystem::path base = "/base/game";
  std::filesystem::path joined = (base / platform::relative_path_from_text(path)).lexically_normal();
  auto inside = joined.lexically_relative(base);
  FUZZ_CHECK(!inside.empty() && *inside.begin() != "..");
  for (const auto& component : inside) {
    FUZZ_CHECK(component != ".." && component.string().find(':') == std::string::npos);
  }
  if (is_safe_pack_path(path)) FUZZ_CHECK(!leads_into_state_folder(path));
  return 0;
}
