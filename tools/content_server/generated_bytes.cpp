#include "generated_bytes.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace varnel::content_server {
namespace {

// SplitMix64: one independent 64-bit word per 8-byte block of the content.
std::uint64_t block_word(std::uint64_t seed, std::uint64_t block) {
  std::uint64_t z = seed + (block + 1) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

DigestContext start_digest(const EVP_MD* kind) {
  DigestContext context(EVP_MD_CTX_new());
  EVP_DigestInit_ex(context.get(), kind, nullptr);
  return context;
}

std::string finish_digest(const DigestContext& context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  return hex(digest, size);
}

}  // namespace

std::uint64_t seed_of(std::string_view name) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;  // FNV-1a
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

void fill_generated(std::uint64_t seed, std::uint64_t offset, std::span<char> out) {
  std::size_t written = 0;
  while (written < out.size()) {
    std::uint64_t position = offset + written;
    std::uint64_t word = block_word(seed, position / 8);
    for (std::uint64_t byte = position % 8; byte < 8 && written < out.size(); ++byte) {
      out[written++] = static_cast<char>((word >> (byte * 8)) & 0xFF);
    }
  }
}

std::string generated_content(std::uint64_t seed, std::uint64_t size) {
  std::string content(size, '\0');
  fill_generated(seed, 0, content);
  return content;
}

ContentDigests generated_digests(std::uint64_t seed, std::uint64_t size) {
  DigestContext sha1 = start_digest(EVP_sha1());
  DigestContext sha512 = start_digest(EVP_sha512());
  std::vector<char> piece(256 * 1024);
  for (std::uint64_t offset = 0; offset < size; offset += piece.size()) {
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - offset));
    fill_generated(seed, offset, std::span<char>(piece.data(), length));
    EVP_DigestUpdate(sha1.get(), piece.data(), length);
    EVP_DigestUpdate(sha512.get(), piece.data(), length);
  }
  return {finish_digest(sha1), finish_digest(sha512)};
}

}  // namespace varnel::content_server
