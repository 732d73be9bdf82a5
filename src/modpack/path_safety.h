#pragma once
// The tests that every path from a modpack passes before anything is written
// at it. Paths are compared as bytes: exact and case-sensitive.

#include <span>
#include <string>
#include <string_view>

#include "modpack/manifest.h"
#include "support/error.h"

namespace varnel {

// A copy with every backslash turned into a slash, as Windows reads them.
std::string normalize_separators(std::string_view text);

// A relative path that stays inside the folder it is joined to: not empty, not
// absolute, and no component that is empty, ".", "..", or holds ":" (drives,
// alternate data streams) or NUL. Trailing separators are allowed.
bool is_safe_relative_path(std::string_view path);

// True when `path`, relative to the game folder, names the installer's own
// state folder or anything in it, read as Windows reads the name: without
// regard to ASCII case, and without the dots and spaces that Windows drops
// from the end of a name.
bool leads_into_state_folder(std::string_view path);

// What every path from a pack must be before anything is written at it:
// safe, and outside the state folder.
bool is_safe_pack_path(std::string_view path);

// "mods/" followed by a name ending in ".jar", after normalisation. Says
// nothing about safety.
bool is_mod_jar(std::string_view path);

// "The modpack contains an unsafe file path and was rejected: " + path.
Error unsafe_path_rejection(std::string_view path);

// Fails for the first kept file whose "path" is not a safe pack path,
// naming the path as the manifest wrote it.
Status check_manifest_paths(std::span<const IndexFile* const> files);

}  // namespace varnel
