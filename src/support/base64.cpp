#include "support/base64.h"

#include <openssl/evp.h>

namespace varnel {

std::string base64_encode(std::span<const unsigned char> bytes) {
  // EVP_EncodeBlock writes no line breaks, unlike the BIO filter, but ends
  // with a NUL of its own: room for it, then trimmed off.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(written));
  return text;
}

}  // namespace varnel
