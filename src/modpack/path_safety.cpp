#include "modpack/path_safety.h"

namespace varnel {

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
    if (component.find(':') != std::string_view::npos) return false;
    if (component.find('\0') != std::string_view::npos) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

bool is_mod_jar(std::string_view path) {
  std::string normalized = normalize_separators(path);
  return normalized.size() >= 5 && normalized.starts_with("mods/") && normalized.ends_with(".jar");
}

Error unsafe_path_rejection(std::string_view path) {
  return Error::message("The modpack contains an unsafe file path and was rejected: " + std::string(path));
}

Status check_manifest_paths(std::span<const IndexFile* const> files) {
  for (const IndexFile* file : files) {
    if (!is_safe_relative_path(file->path)) return fail(unsafe_path_rejection(file->path));
  }
  return {};
}

}  // namespace varnel
