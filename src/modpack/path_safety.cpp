#include "modpack/path_safety.h"

#include "environment/install_paths.h"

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

bool leads_into_state_folder(std::string_view path) {
  std::string normalized = normalize_separators(path);
  std::string_view first = normalized;
  first = first.substr(0, first.find('/'));
  while (first.ends_with('.') || first.ends_with(' ')) first.remove_suffix(1);
  if (first.size() != state_folder_name.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i) {
    char c = first[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != state_folder_name[i]) return false;
  }
  return true;
}

bool is_safe_pack_path(std::string_view path) {
  return is_safe_relative_path(path) && !leads_into_state_folder(path);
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
    if (!is_safe_pack_path(file->path)) return fail(unsafe_path_rejection(file->path));
  }
  return {};
}

}  // namespace varnel
