#pragma once
// A translation catalog as msgfmt compiles it (a GNU .mo file), read from
// the bytes the build put into the program.

#include <map>
#include <optional>
#include <span>
#include <string>

namespace varnel {

// Each original text with its translation; the header entry (the empty
// original) is left out. Nothing when the bytes are not such a catalog or
// point outside themselves.
std::optional<std::map<std::string, std::string, std::less<>>> read_compiled_catalog(
    std::span<const unsigned char> bytes);

}  // namespace varnel
