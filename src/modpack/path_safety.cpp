#include "modpack/path_safety.h"

#include "environment/install_paths.h"
#include "support/ascii_text.h"

namespace varnel {
namespace {

// Windows drops the dots and spaces at the end of a name.
std::string_view as_windows_reads(std::string_view name) {
  while (name.ends_with('.') || name.ends_with(' ')) name.remove_suffix(1);
  return name;
}

// A name that Windows opens as a device in whatever folder it stands, so
// that writing there makes no file: the device's name alone or before the
// first dot, with spaces before that dot, in any case. "COM" and "LPT" take a
// digit from 1 to 9 or one of the superscripts ¹ ² ³, which Windows counts as
// digits; COM0 and LPT0 are ordinary names. The console's CONIN$ and
// CONOUT$ are devices too.
bool names_a_device(std::string_view component) {
  std::string_view stem = component.substr(0, component.find('.'));
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (equal_ignoring_case(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  std::string_view port = stem.substr(0, 3);
  if (!equal_ignoring_case(port, "com") && !equal_ignoring_case(port, "lpt")) return false;
  std::string_view number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// A name that Windows cannot hold as it stands: it drops the dots and
// spaces at the end of every name (so "a." and "a" are one file), and it
// refuses the characters below in names, where they would fail at the
// write, after the old mods had gone.
bool windows_refuses(std::string_view component) {
  if (component.ends_with('.') || component.ends_with(' ')) return true;
  for (char c : component) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
    if (std::string_view("<>\"|?*:").find(c) != std::string_view::npos) return true;
  }
  return false;
}

// NTFS, FAT and ReFS hold at most 255 UTF-16 units in a name; a longer one
// would fail at its write, after the old mods had gone.
constexpr std::size_t longest_windows_name = 255;

bool is_continuation(std::string_view text, std::size_t at, unsigned char low = 0x80,
                     unsigned char high = 0xBF) {
  if (at >= text.size()) return false;
  auto byte = static_cast<unsigned char>(text[at]);
  return byte >= low && byte <= high;
}

// The UTF-16 units of a UTF-8 text as Windows converts it: a character
// beyond U+FFFF takes two. A malformed sequence counts one unit per byte,
// never fewer than the U+FFFD that Windows puts in its place.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = is_continuation(text, at + 1) ? 2 : 0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      // No overlong forms below U+0800 and no surrogates.
      unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
      unsigned char high = lead == 0xED ? 0x9F : 0xBF;
      length = is_continuation(text, at + 1, low, high) && is_continuation(text, at + 2) ? 3 : 0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // No overlong forms below U+10000 and nothing beyond U+10FFFF.
      unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
      unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
      length = is_continuation(text, at + 1, low, high) && is_continuation(text, at + 2) &&
                       is_continuation(text, at + 3)
                   ? 4
                   : 0;
    }
    units += length == 4 ? 2 : 1;
    at += length == 0 ? 1 : length;
  }
  return units;
}

// The short (8.3) name that Windows gives the state folder on volumes that
// keep such names: ".varnelclient" becomes "VARNEL~1", or "~2" to "~4" when
// names alike were there first.
bool is_state_folder_short_name(std::string_view name) {
  constexpr std::string_view stem = "varnel~";
  return name.size() == stem.size() + 1 && equal_ignoring_case(name.substr(0, stem.size()), stem) &&
         name.back() >= '0' && name.back() <= '9';
}

}  // namespace

std::string normalize_separators(std::string_view text) {
  std::string normalized(text);
  for (char& c : normalized) {
    if (c == '\\') c = '/';
  }
  return normalized;
}

bool is_safe_relative_path(std::string_view path) {
  std::string normalized = normalize_separators(path);
  std::string_view rest = normalized;
  while (rest.ends_with('/')) rest.remove_suffix(1);
  // Empty covers texts of separators only; a leading separator covers rooted
  // paths and network paths ("\\server\share").
  if (rest.empty() || rest.front() == '/') return false;
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    if (component.empty() || component == "." || component == "..") return false;
    // ":" also names drives and alternate data streams; NUL ends a name early.
    if (windows_refuses(component)) return false;
    if (names_a_device(component)) return false;
    if (utf16_length(component) > longest_windows_name) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

bool leads_into_state_folder(std::string_view path) {
  std::string normalized = normalize_separators(path);
  std::string_view first = normalized;
  first = as_windows_reads(first.substr(0, first.find('/')));
  return equal_ignoring_case(first, state_folder_name) || is_state_folder_short_name(first);
}

bool is_safe_pack_path(std::string_view path) {
  return is_safe_relative_path(path) && !leads_into_state_folder(path);
}

bool is_mod_jar(std::string_view path) {
  std::string normalized = normalize_separators(path);
  return normalized.size() >= 5 && normalized.starts_with("mods/") && normalized.ends_with(".jar");
}

Error unsafe_path_rejection(std::string_view path) {
  return Error::message(WindowText(Text::unsafe_path, {std::string(path)}));
}

Status check_manifest_paths(std::span<const IndexFile* const> files) {
  for (const IndexFile* file : files) {
    if (!is_safe_pack_path(file->path)) return fail(unsafe_path_rejection(file->path));
  }
  return {};
}

}  // namespace varnel
