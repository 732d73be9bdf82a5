#pragma once
// Errors are values: a chain of messages, outermost first.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/window_texts.h"

namespace varnel {

// Each message is English; where the outermost one is a text of the
// window's own, the error also carries it as a `WindowText`, so that the
// window can show it in the player's language.
class Error {
 public:
  // An error made from one message of our own: a text of the window's, or
  // a lower-level text that the window shows as it is.
  static Error message(WindowText text);
  static Error message(std::string text);
  // An operating-system error, carrying the system's own description.
  static Error from_errno(int code);
  static Error from_error_code(const std::error_code& code);
  // An operating-system error that says the volume has no room left
  // (ENOSPC and EDQUOT; on Windows ERROR_DISK_FULL and ERROR_HANDLE_DISK_FULL),
  // with the system's own description.
  static Error disk_full(std::string description);

  // This error placed under a context message of its own.
  [[nodiscard]] Error wrap(WindowText context) &&;
  [[nodiscard]] Error wrap(std::string context) &&;
  [[nodiscard]] Error wrap(std::string context) const&;

  // What the window shows: the outermost message alone, in English and as
  // the window's text.
  const std::string& outermost() const { return chain_.front(); }
  const WindowText& shown() const { return shown_; }
  // What the log records: every message, outermost first, joined by ": ".
  std::string whole_chain() const;
  const std::vector<std::string>& chain() const { return chain_; }
  // Whether the innermost cause is a full disk: whoever shows the error can
  // then ask for room instead of blaming the connection. Kept through wrap().
  bool is_disk_full() const { return disk_full_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(WindowText shown, bool disk_full = false)
      : chain_{shown.english()}, shown_(std::move(shown)), disk_full_(disk_full) {}
  std::vector<std::string> chain_;
  WindowText shown_;
  bool disk_full_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(WindowText message) {
  return std::unexpected(Error::message(std::move(message)));
}
inline std::unexpected<Error> fail(Text message) { return fail(WindowText(message)); }
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error::message(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// `text` with every control character written as an escape ("\n", "\t",
// "\u001b", C1 controls as "\u0085", the line and paragraph separators and
// the bidirectional controls as "\u2028", "\u202e"), so that a text from
// outside can neither break a line of a log nor forge one, nor reorder what
// the window shows. Other text is unchanged.
std::string escape_control_characters(std::string_view text);

// A result whose error, if any, is placed under `context`.
template <class T>
Result<T> wrap_error(Result<T> result, std::string context) {
  if (!result) return std::unexpected(std::move(result.error()).wrap(std::move(context)));
  return result;
}

}  // namespace varnel
