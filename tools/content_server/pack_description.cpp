#include "pack_description.h"

#include <algorithm>
#include <cstdio>

namespace varnel::content_server {
namespace {

std::vector<MinecraftVersion> minecraft_versions() {
  return {
      {"1.21.1", "Minecraft 1.21.1 — recommended", "0.16.10", true},
      {"1.20.6", "Minecraft 1.20.6", "0.16.10", false},
      {"1.20.1", "Minecraft 1.20.1 (older worlds)", "0.15.11", false},
  };
}

// Sizes vary so that the progress bar moves at different speeds per mod.
std::vector<ModDescription> built_in_mods() {
  return {
      {"fabric-api-0.102.0.jar", 420'000},
      {"sodium-fabric-0.5.11.jar", 310'000},
      {"lithium-fabric-0.12.7.jar", 180'000},
      {"iris-1.7.3.jar", 360'000},
      {"indium-1.0.34.jar", 48'000},
      {"modmenu-11.0.2.jar", 95'000},
      {"entityculling-fabric-1.6.6.jar", 72'000},
      {"cloth-config-15.0.140-fabric.jar", 260'000},
      {"ferritecore-7.0.0-fabric.jar", 64'000},
      {"zoomify-2.13.5.jar", 130'000},
      {"lambdynamiclights-2.3.4.jar", 110'000},
      {"appleskin-fabric-3.0.5.jar", 38'000},
      {"varnel-server-sync-1.1.0.jar", 20'000, "unsupported"},
  };
}

std::vector<ModDescription> generated_mods(std::size_t count, std::uint64_t size) {
  std::vector<ModDescription> mods;
  mods.reserve(count + 1);
  for (std::size_t i = 1; i <= count; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "generated-mod-%05zu.jar", i);
    mods.push_back({name, size});
  }
  mods.push_back({"varnel-server-sync-1.1.0.jar", 20'000, "unsupported"});
  return mods;
}

// The mod that release 2 drops: the built-in Indium (Sodium took it in), or
// the last generated one.
std::size_t dropped_mod(const std::vector<ModDescription>& mods) {
  auto indium = std::find_if(mods.begin(), mods.end(),
                             [](const ModDescription& mod) { return mod.file_name.starts_with("indium-"); });
  if (indium != mods.end()) return static_cast<std::size_t>(indium - mods.begin());
  return mods.size() - 2;
}

constexpr const char* config_release_1 =
    R"(# Varnel Client settings. Your changes are kept when the pack updates.
[hud]
show_fps = true
show_coordinates = false

[zoom]
key = "c"
smooth = true
)";

constexpr const char* config_release_2 =
    R"(# Varnel Client settings. Your changes are kept when the pack updates.
[hud]
show_fps = true
show_coordinates = false
show_ping = true

[zoom]
key = "c"
smooth = true
)";

}  // namespace

PackDescription describe_pack(std::optional<std::size_t> mod_count, std::uint64_t mod_size) {
  PackDescription description;
  description.minecraft_versions = minecraft_versions();
  description.mods = mod_count ? generated_mods(*mod_count, mod_size) : built_in_mods();
  std::size_t dropped = dropped_mod(description.mods);
  PackRelease first{"2.4.0", {}, config_release_1};
  PackRelease second{"2.5.0", {}, config_release_2};
  for (std::size_t i = 0; i < description.mods.size(); ++i) {
    first.mods.push_back(i);
    if (i != dropped) second.mods.push_back(i);
  }
  description.releases = {first, second};
  return description;
}

}  // namespace varnel::content_server
