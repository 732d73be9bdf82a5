// Opening a modpack archive and everything that reads it: the manifest,
// the override mod jars and the extraction, which writes nothing outside
// the game folder.

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "fuzz_check.h"
#include "modpack/manifest.h"
#include "modpack/modpack_archive.h"
#include "modpack/overrides.h"
#include "modpack/path_safety.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each build folder the target runs in, on a memory
// file system where there is one (every extracted file is flushed to the
// disk). libFuzzer ends without running exit handlers, so the folder is
// emptied when the next run starts rather than removed at the end.
const fs::path& scratch() {
  static const fs::path folder = [] {
    fs::path root = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::size_t place = std::hash<std::string>{}(fs::current_path().string());
    fs::path made = root / ("varnel-archive-fuzz-" + std::to_string(place));
    fs::remove_all(made);
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnel;
  const fs::path pack = scratch() / "pack.mrpack";
  const fs::path game_dir = scratch() / "game";
  fs::remove_all(game_dir);
  fs::create_directories(game_dir);
  {
    std::ofstream out(pack, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  auto archive = open_modpack(pack);
  if (!archive) {
    FUZZ_CHECK(archive.error().outermost() == "The modpack file was unreadable." ||
               archive.error().chain().size() == 1);
    return 0;
  }
  auto manifest = read_manifest(*archive);
  if (manifest && *manifest) {
    FUZZ_CHECK((*manifest)->size() <= manifest_size_limit);
    (void)parse_manifest(**manifest);
  }
  auto jars = override_mod_jars(*archive);
  if (jars) {
    for (const auto& jar : *jars) FUZZ_CHECK(is_mod_jar(jar) && is_safe_pack_path(jar));
  }
  {
    auto staging = StagingFolder::prepare(scratch() / "staging");
    FUZZ_CHECK(staging.has_value());
    (void)extract_overrides(*archive, game_dir, *staging);
    // A failed extraction leaves no temporary file behind.
    FUZZ_CHECK(fs::is_empty(staging->folder()));
  }

  // Nothing but the pack, the game folder and the staging folder, and
  // nothing in the state folder.
  for (const auto& item : fs::directory_iterator(scratch())) {
    FUZZ_CHECK(item.path() == pack || item.path() == game_dir || item.path() == scratch() / "staging");
  }
  FUZZ_CHECK(!fs::exists(fs::symlink_status(game_dir / ".varnelclient")));
  return 0;
}
