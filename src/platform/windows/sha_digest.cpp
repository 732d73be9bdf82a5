#ifdef _WIN32
#include "platform/sha_digest.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdlib>

namespace varnel::platform {
namespace {

// The algorithm providers are opened once and shared by every thread; CNG
// allows concurrent hash objects on one provider.
BCRYPT_ALG_HANDLE provider(DigestKind kind) {
  static BCRYPT_ALG_HANDLE sha1 = nullptr;
  static BCRYPT_ALG_HANDLE sha512 = nullptr;
  static const bool opened = [] {
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) &&
           BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha512, BCRYPT_SHA512_ALGORITHM, nullptr, 0));
  }();
  if (!opened) std::abort();
  return kind == DigestKind::sha1 ? sha1 : sha512;
}

}  // namespace

struct ShaDigest::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ULONG length = 0;
  ~State() {
    if (hash) BCryptDestroyHash(hash);
  }
};

ShaDigest::ShaDigest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->length = kind == DigestKind::sha1 ? 20 : 64;
  // With a null object buffer CNG allocates the hash object itself.
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider(kind), &state_->hash, nullptr, 0, nullptr, 0, 0)))
    std::abort();
}

ShaDigest::ShaDigest(ShaDigest&&) noexcept = default;
ShaDigest& ShaDigest::operator=(ShaDigest&&) noexcept = default;
ShaDigest::~ShaDigest() = default;

void ShaDigest::update(std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    ULONG piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
    BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), piece, 0);
    bytes = bytes.subspan(piece);
  }
}

std::vector<unsigned char> ShaDigest::finish() {
  std::vector<unsigned char> digest(state_->length);
  BCryptFinishHash(state_->hash, digest.data(), state_->length, 0);
  return digest;
}

}  // namespace varnel::platform
#endif  // _WIN32
