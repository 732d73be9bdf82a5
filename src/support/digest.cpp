#include "support/digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "platform/files.h"

namespace varnel {
namespace {

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

const EVP_MD* algorithm(DigestKind kind) { return kind == DigestKind::sha1 ? EVP_sha1() : EVP_sha512(); }

DigestContext start(DigestKind kind) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), algorithm(kind), nullptr) != 1) std::abort();
  return context;
}

std::string finish(EVP_MD_CTX* context) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest.data(), &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 0x0F];
  }
  return text;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string digest_hex(DigestKind kind, std::span<const unsigned char> bytes) {
  auto context = start(kind);
  EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
  return finish(context.get());
}

std::string digest_hex(DigestKind kind, std::string_view bytes) {
  return digest_hex(kind, std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

Result<std::string> file_digest_hex(DigestKind kind, const std::filesystem::path& file) {
  auto reader = FileReader::open(file);
  if (!reader) return fail(reader.error());
  auto context = start(kind);
  std::array<unsigned char, 65536> buffer{};
  while (true) {
    auto count = reader->read(buffer);
    if (!count) return fail(count.error());
    if (*count == 0) return finish(context.get());
    EVP_DigestUpdate(context.get(), buffer.data(), *count);
  }
}

bool digests_match(std::string_view actual, std::string_view expected) {
  if (actual.size() != expected.size()) return false;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (ascii_lower(actual[i]) != ascii_lower(expected[i])) return false;
  }
  return true;
}

}  // namespace varnel
