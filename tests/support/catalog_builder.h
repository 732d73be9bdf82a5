#pragma once
// Compiled translation catalogs for tests, as msgfmt writes them.

#include <string>
#include <utility>
#include <vector>

namespace varnel::testing {

// A catalog of `entries`, each an original text and its translation: a
// header, then the originals' and the translations' tables of lengths and
// offsets, then the strings.
std::vector<unsigned char> compiled_catalog(const std::vector<std::pair<std::string, std::string>>& entries,
                                            bool big_endian = false);

}  // namespace varnel::testing
