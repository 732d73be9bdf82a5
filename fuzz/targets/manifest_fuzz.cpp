// The modpack manifest: parsing, the client filter, the path check and the
// mod list built from what passes.

#include <algorithm>

#include "fuzz_check.h"
#include "install/mod_list.h"
#include "modpack/manifest.h"
#include "modpack/path_safety.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  auto index = parse_manifest(fuzz::as_text(data, size));
  if (!index) {
    FUZZ_CHECK(index.error().outermost() == "modrinth.index.json was not valid JSON");
    FUZZ_CHECK(index.error().chain().size() == 2);
    return 0;
  }
  std::vector<const IndexFile*> kept = client_files(*index);
  FUZZ_CHECK(kept.size() <= index->files.size());
  for (const IndexFile* file : kept) FUZZ_CHECK(!file->env || file->env->client != "unsupported");
  if (!check_manifest_paths(kept)) return 0;

  std::vector<std::string> mods = build_mod_list(kept, {});
  FUZZ_CHECK(std::is_sorted(mods.begin(), mods.end()));
  FUZZ_CHECK(std::adjacent_find(mods.begin(), mods.end()) == mods.end());
  for (const std::string& mod : mods) {
    FUZZ_CHECK(is_mod_jar(mod) && is_safe_pack_path(mod));
    FUZZ_CHECK(mod.find('\\') == std::string::npos);
  }
  return 0;
}
