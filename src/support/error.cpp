#include "support/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace varnel {

Error Error::message(WindowText text) { return Error(std::move(text)); }

Error Error::message(std::string text) { return Error(WindowText::verbatim(std::move(text))); }

namespace {

// A quota that is used up leaves the user as short of room as a full disk.
bool means_disk_full(const std::error_code& code) {
  if (code == std::errc::no_space_on_device) return true;
#if defined(EDQUOT) && !defined(_WIN32)
  return code.value() == EDQUOT &&
         (code.category() == std::generic_category() || code.category() == std::system_category());
#else
  return false;
#endif
}

}  // namespace

Error Error::from_errno(int code) {
  std::error_code as_code(code, std::generic_category());
  return Error(WindowText::verbatim(as_code.message()), means_disk_full(as_code));
}

Error Error::from_error_code(const std::error_code& code) {
  return Error(WindowText::verbatim(code.message()), means_disk_full(code));
}

Error Error::disk_full(std::string description) {
  return Error(WindowText::verbatim(std::move(description)), true);
}

Error Error::wrap(WindowText context) && {
  chain_.insert(chain_.begin(), context.english());
  shown_ = std::move(context);
  return std::move(*this);
}

Error Error::wrap(std::string context) && {
  return std::move(*this).wrap(WindowText::verbatim(std::move(context)));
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

namespace {

// The line and paragraph separators (U+2028, U+2029), which some views
// break a line at, and the bidirectional controls (U+202A to U+202E, U+2066
// to U+2069), which reorder what follows them on screen: the code point
// when one starts at `i`, else 0. All are three bytes in UTF-8.
unsigned layout_control_at(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || static_cast<unsigned char>(text[i]) != 0xe2) return 0;
  auto second = static_cast<unsigned char>(text[i + 1]);
  auto third = static_cast<unsigned char>(text[i + 2]);
  if ((second != 0x80 && second != 0x81) || (third & 0xc0) != 0x80) return 0;
  unsigned code = 0x2000 | ((second & 0x3fu) << 6) | (third & 0x3fu);
  if ((code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069)) return code;
  return 0;
}

}  // namespace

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
    } else if (unsigned code = layout_control_at(text, i); code != 0) {
      unicode_escape(code);
      i += 2;
    } else {
      escaped += text[i];
    }
  }
  return escaped;
}

}  // namespace varnel
