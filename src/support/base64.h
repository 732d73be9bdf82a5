#pragma once

#include <span>
#include <string>

namespace varnel {

// Standard alphabet (RFC 4648), padded with "=", no line breaks.
std::string base64_encode(std::span<const unsigned char> bytes);

}  // namespace varnel
