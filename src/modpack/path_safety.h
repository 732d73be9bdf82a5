#pragma once
// The tests that every path from a modpack passes before anything is written
// at it. Prefixes are compared as bytes, exact and case-sensitive; names that
// Windows reads in its own way (devices, the state folder) as Windows reads
// them.

#include <span>
#include <string>
#include <string_view>

#include "modpack/manifest.h"
#include "support/error.h"

namespace varnel {

// A copy with every backslash turned into a slash, as Windows reads them.
std::string normalize_separators(std::string_view text);

// A relative path that stays inside the folder it is joined to and names
// files there as Windows reads them, on every system: not empty, not
// absolute, and no component that is empty, ".", "..", ends in a dot or a
// space, holds a character Windows refuses in names (":" for drives and
// alternate data streams, < > " | ? *, NUL and the other characters below
// 0x20), or is a Windows device name alone or before a dot, in any case
// ("nul", "mods/NUL.jar", "com1.txt", "conout$"), or is longer than the 255
// UTF-16 units that Windows' file systems hold in a name. Trailing
// separators are allowed.
bool is_safe_relative_path(std::string_view path);

// True when `path`, relative to the game folder, names the installer's own
// state folder or anything in it, read as Windows reads the name: without
// regard to ASCII case, without the dots and spaces that Windows drops from
// the end of a name, and also by its short name ("VARNEL~1").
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
