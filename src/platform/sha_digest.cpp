#include "platform/sha_digest.h"

#include <array>

#include "platform/files.h"

namespace varnel {
namespace {

std::string hex(const std::vector<unsigned char>& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

}  // namespace

std::string digest_hex(DigestKind kind, std::span<const unsigned char> bytes) {
  platform::ShaDigest digest(kind);
  digest.update(bytes);
  return hex(digest.finish());
}

std::string digest_hex(DigestKind kind, std::string_view bytes) {
  return digest_hex(kind, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

Result<std::string> file_digest_hex(DigestKind kind, const std::filesystem::path& file) {
  auto reader = FileReader::open(file);
  if (!reader) return fail(reader.error());
  return file_digest_hex(kind, *reader);
}

Result<std::string> file_digest_hex(DigestKind kind, FileReader& reader) {
  platform::ShaDigest digest(kind);
  std::array<unsigned char, 65536> buffer{};
  while (true) {
    auto count = reader.read(buffer);
    if (!count) return fail(count.error());
    if (*count == 0) return hex(digest.finish());
    digest.update(std::span(buffer.data(), *count));
  }
}

}  // namespace varnel
