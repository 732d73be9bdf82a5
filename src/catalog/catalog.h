#pragma once
// The installer catalog: which Minecraft versions the modpack exists for.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace varnel {

struct VersionEntry {
  std::string mc_version;
  std::string label;
  std::string modpack_version;
  std::string loader;
  std::string loader_version;
  std::string mrpack_url;
  std::string mrpack_sha1;
  bool recommended = false;

  friend bool operator==(const VersionEntry&, const VersionEntry&) = default;
};

struct Catalog {
  std::string client;
  std::vector<VersionEntry> versions;

  friend bool operator==(const Catalog&, const Catalog&) = default;
};

// Where the catalog lives below the content server's base address.
inline constexpr std::string_view catalog_path = "/modpacks/varnel-client/installer-catalog.json";

// A catalog lists a few dozen versions in a few KiB; the bound keeps a body
// that never ends from filling the memory while it is fetched.
inline constexpr std::uint64_t catalog_size_limit = 4 * 1024 * 1024;

// The catalog address of this build.
std::string catalog_url();

// Non-empty, and only ASCII letters, digits, ".", "-" and "_". These texts
// become parts of a URL path, a folder name and a file name.
bool is_valid_token(std::string_view text);

// Reads and validates the catalog document; a catalog is never accepted in part.
Result<Catalog> parse_catalog(std::string_view bytes);

}  // namespace varnel
