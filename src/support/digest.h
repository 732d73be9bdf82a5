#pragma once
// SHA-1 and SHA-512 as lower-case hexadecimal text.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

namespace varnel {

class FileReader;

enum class DigestKind { sha1, sha512 };

std::string digest_hex(DigestKind kind, std::span<const unsigned char> bytes);
std::string digest_hex(DigestKind kind, std::string_view bytes);

// Digest of a file on disk, read in pieces so that memory use does not grow
// with the size of the file. A read failure carries the system's description.
Result<std::string> file_digest_hex(DigestKind kind, const std::filesystem::path& file);
// The same for a file already open, read from where the reader stands.
Result<std::string> file_digest_hex(DigestKind kind, FileReader& reader);

// Same length, and equal when ASCII letters are compared without regard to case.
bool digests_match(std::string_view actual, std::string_view expected);

}  // namespace varnel
