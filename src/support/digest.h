#pragma once
// The two digests the installer checks, and how their texts are compared.
// Computing them is the platform's (platform/sha_digest.h).

#include <string_view>

namespace varnel {

enum class DigestKind { sha1, sha512 };

// Same length, and equal when ASCII letters are compared without regard to case.
bool digests_match(std::string_view actual, std::string_view expected);

}  // namespace varnel
