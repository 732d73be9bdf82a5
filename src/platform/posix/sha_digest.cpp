#ifndef _WIN32
#include "platform/sha_digest.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace varnel::platform {

struct ShaDigest::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

ShaDigest::ShaDigest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  const EVP_MD* algorithm = kind == DigestKind::sha1 ? EVP_sha1() : EVP_sha512();
  // Only an exhausted heap makes these fail.
  if (!state_->context || EVP_DigestInit_ex(state_->context, algorithm, nullptr) != 1) std::abort();
}

ShaDigest::ShaDigest(ShaDigest&&) noexcept = default;
ShaDigest& ShaDigest::operator=(ShaDigest&&) noexcept = default;
ShaDigest::~ShaDigest() = default;

void ShaDigest::update(std::span<const unsigned char> bytes) {
  EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::vector<unsigned char> ShaDigest::finish() {
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  digest.resize(length);
  return digest;
}

}  // namespace varnel::platform
#endif  // _WIN32
