#pragma once
// What the server offers, before anything is generated: the Minecraft
// versions, the mods, and the two releases of the pack.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::content_server {

struct MinecraftVersion {
  std::string mc_version;
  std::string label;
  std::string loader_version;
  bool recommended = false;
};

// A mod whose content is generated from its name.
struct ModDescription {
  std::string file_name;  // below mods/ in the game folder
  std::uint64_t size = 0;
  // "unsupported" for a file that a client installation must skip.
  std::optional<std::string> client_env{};
};

struct PackRelease {
  std::string modpack_version;
  // Indices into PackDescription::mods.
  std::vector<std::size_t> mods;
  // overrides/config/varnel-client.toml; a user's edited copy is kept.
  std::string client_config;
};

struct PackDescription {
  std::vector<MinecraftVersion> minecraft_versions;
  std::vector<ModDescription> mods;
  // Release 2 drops a mod that release 1 had, to show an update's clean-up.
  std::vector<PackRelease> releases;
};

// The built-in dozen mods, or `mod_count` generated ones of `mod_size` bytes.
PackDescription describe_pack(std::optional<std::size_t> mod_count, std::uint64_t mod_size);

}  // namespace varnel::content_server
