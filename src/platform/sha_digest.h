#pragma once
// Incremental SHA-1 and SHA-512: the system's own hashing on Windows (CNG),
// libcrypto elsewhere; and the digests of bytes and of files as lower-case
// hexadecimal text.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/digest.h"
#include "support/error.h"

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

namespace varnel {

class FileReader;

std::string digest_hex(DigestKind kind, std::span<const unsigned char> bytes);
std::string digest_hex(DigestKind kind, std::string_view bytes);

// Digest of a file on disk, read in pieces so that memory use does not grow
// with the size of the file. A read failure carries the system's description.
Result<std::string> file_digest_hex(DigestKind kind, const std::filesystem::path& file);
// The same for a file already open, read from where the reader stands.
Result<std::string> file_digest_hex(DigestKind kind, FileReader& reader);

}  // namespace varnel
