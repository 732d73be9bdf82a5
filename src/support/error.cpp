#include "support/error.h"

#include <cstdio>
#include <cstring>

namespace varnel {

Error Error::message(std::string text) { return Error({std::move(text)}); }

Error Error::from_errno(int code) { return Error({std::generic_category().message(code)}); }

Error Error::from_error_code(const std::error_code& code) { return Error({code.message()}); }

Error Error::wrap(std::string context) && {
  chain_.insert(chain_.begin(), std::move(context));
  return std::move(*this);
}

Error Error::wrap(std::string context) const& { return Error(*this).wrap(std::move(context)); }

std::string Error::whole_chain() const {
  std::string text;
  for (const auto& message : chain_) {
    if (!text.empty()) text += ": ";
    text += message;
  }
  return text;
}

std::string escape_control_characters(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  auto unicode_escape = [&](unsigned code) {
    char digits[7];
    std::snprintf(digits, sizeof digits, "\\u%04x", code);
    escaped += digits;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      escaped += "\\n";
    } else if (byte == '\r') {
      escaped += "\\r";
    } else if (byte == '\t') {
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      unicode_escape(byte);
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F in UTF-8: the C1 controls (NEL among them).
      unicode_escape(static_cast<unsigned char>(text[++i]));
    } else {
      escaped += text[i];
    }
  }
  return escaped;
}

}  // namespace varnel
