#include "support/catalog_builder.h"

#include <cstdint>

namespace varnel::testing {

std::vector<unsigned char> compiled_catalog(const std::vector<std::pair<std::string, std::string>>& entries,
                                            bool big_endian) {
  std::vector<unsigned char> bytes;
  auto word = [&](std::uint32_t value, std::size_t at) {
    if (bytes.size() < at + 4) bytes.resize(at + 4);
    for (std::size_t i = 0; i < 4; ++i) {
      std::size_t shift = big_endian ? 24 - 8 * i : 8 * i;
      bytes[at + i] = static_cast<unsigned char>(value >> shift);
    }
  };
  auto count = static_cast<std::uint32_t>(entries.size());
  std::uint32_t originals = 28;
  std::uint32_t translations = originals + 8 * count;
  std::uint32_t strings = translations + 8 * count;
  word(0x950412de, 0);
  word(0, 4);
  word(count, 8);
  word(originals, 12);
  word(translations, 16);
  word(0, 20);
  word(strings, 24);
  bytes.resize(strings);
  for (std::uint32_t i = 0; i < count; ++i) {
    for (auto [table, text] :
         {std::pair{originals, &entries[i].first}, std::pair{translations, &entries[i].second}}) {
      word(static_cast<std::uint32_t>(text->size()), table + 8 * i);
      word(static_cast<std::uint32_t>(bytes.size()), table + 8 * i + 4);
      bytes.insert(bytes.end(), text->begin(), text->end());
      bytes.push_back(0);
    }
  }
  return bytes;
}

}  // namespace varnel::testing
