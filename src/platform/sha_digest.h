#pragma once
// Incremental SHA-1 and SHA-512: the system's own hashing on Windows (CNG),
// libcrypto elsewhere.

#include <memory>
#include <span>
#include <vector>

#include "support/digest.h"

namespace varnel::platform {

class ShaDigest {
 public:
  explicit ShaDigest(DigestKind kind);
  ShaDigest(ShaDigest&&) noexcept;
  ShaDigest& operator=(ShaDigest&&) noexcept;
  ~ShaDigest();

  void update(std::span<const unsigned char> bytes);
  // The digest of everything given so far; the object is spent afterwards.
  std::vector<unsigned char> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varnel::platform
