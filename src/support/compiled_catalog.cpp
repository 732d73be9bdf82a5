#include "support/compiled_catalog.h"

#include <cstdint>
#include <string_view>

namespace varnel {
namespace {

constexpr std::uint32_t magic = 0x950412de;
constexpr std::uint32_t swapped_magic = 0xde120495;

class Reader {
 public:
  Reader(std::span<const unsigned char> bytes, bool big_endian) : bytes_(bytes), big_endian_(big_endian) {}

  std::optional<std::uint32_t> word(std::size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      std::uint32_t byte = bytes_[offset + (big_endian_ ? i : 3 - i)];
      value = (value << 8) | byte;
    }
    return value;
  }

  // The `index`th string of the table at `table`: its length and offset,
  // followed in the file by a terminating NUL.
  std::optional<std::string_view> string(std::uint32_t table, std::uint32_t index) const {
    std::size_t entry = static_cast<std::size_t>(table) + static_cast<std::size_t>(index) * 8;
    auto length = word(entry);
    auto offset = word(entry + 4);
    if (!length || !offset) return std::nullopt;
    if (*offset > bytes_.size() || bytes_.size() - *offset <= *length) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes_.data()) + *offset, *length);
  }

 private:
  std::span<const unsigned char> bytes_;
  bool big_endian_;
};

}  // namespace

std::optional<std::map<std::string, std::string, std::less<>>> read_compiled_catalog(
    std::span<const unsigned char> bytes) {
  std::optional<std::uint32_t> first = Reader(bytes, false).word(0);
  if (!first || (*first != magic && *first != swapped_magic)) return std::nullopt;
  Reader reader(bytes, *first == swapped_magic);
  auto revision = reader.word(4);
  auto count = reader.word(8);
  auto originals = reader.word(12);
  auto translations = reader.word(16);
  // Revision 0 is the format; 1 adds system-dependent strings, which a
  // catalog of plain texts never has.
  if (!revision || (*revision >> 16) != 0 || !count || !originals || !translations) return std::nullopt;
  if (*count > bytes.size() / 16) return std::nullopt;
  std::map<std::string, std::string, std::less<>> texts;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto original = reader.string(*originals, i);
    auto translation = reader.string(*translations, i);
    if (!original || !translation) return std::nullopt;
    if (original->empty()) continue;
    texts.emplace(*original, *translation);
  }
  return texts;
}

}  // namespace varnel
