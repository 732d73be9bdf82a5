/*
 * Reads figures about processes from the text files and links under /proc. The queries keep
 * nothing between calls, so a result describes one moment, and a process that is already gone
 * yields no value or is passed over. The search for a wine program drops processes of other
 * network namespaces before it looks at their command lines.
 */
#include "process_figures.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace varnel::bench {
namespace {

std::string proc_file(pid_t process, const char* name) {
  return "/proc/" + std::to_string(process) + "/" + name;
}

bool is_renderer_library(const std::string& path) {
  static const char* const names[] = {"libLLVM",       "libgallium",  "_dri.so",  "libGLX_mesa",
                                      "libglapi",      "libEGL_mesa", "libGL.so", "libGLX.so",
                                      "libGLdispatch", "libdrm",      "libvulkan"};
  return std::any_of(std::begin(names), std::end(names),
                     [&](const char* name) { return path.find(name) != std::string::npos; });
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char may hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<Memory> memory_of(pid_t process) {
  std::ifstream status(proc_file(process, "status"));
  if (!status) return std::nullopt;
  Memory memory;
  for (std::string line; std::getline(status, line);) {
    // stol skips the blanks and stops at the unit: "VmRSS:   2048 kB" gives 2048.
    if (line.starts_with("VmRSS:")) memory.resident_kib = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) memory.peak_kib = std::stol(line.substr(6));
  }
  // A kernel thread or a zombie has no VmHWM line, which leaves the 0.
  if (memory.peak_kib == 0) return std::nullopt;
  return memory;
}

std::optional<ResidentShares> resident_shares_of(pid_t process) {
  std::ifstream smaps(proc_file(process, "smaps"));
  if (!smaps) return std::nullopt;
  ResidentShares shares;
  // Points at the share of the mapping being read: a header line moves it, and the Rss line that
  // follows adds to it.
  long* current = &shares.anonymous_kib;
  for (std::string line; std::getline(smaps, line);) {
    if (line.starts_with("Rss:")) {
      *current += std::stol(line.substr(4));
      continue;
    }
    // A mapping's first line: "start-end perms offset device inode [path]";
    // the lines of its figures start with a name and a colon.
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    // Five words alone do not make a header: "VmFlags: rd ex mr mw" has them too, but no dash in
    // the first and a colon at its end.
    if (!(fields >> range >> perms >> offset >> device >> inode) || range.find('-') == std::string::npos ||
        range.back() == ':') {
      continue;
    }
    // Takes the rest of the line, as a path may contain spaces.
    std::getline(fields >> std::ws, path);
    // Names in brackets, such as [heap] and [stack], are the kernel's labels and not files.
    if (path.empty() || path.starts_with("[")) {
      current = &shares.anonymous_kib;
    } else if (is_renderer_library(path)) {
      current = &shares.renderer_libraries_kib;
    } else {
      current = &shares.other_files_kib;
    }
  }
  return shares;
}

bool shares_network_namespace(pid_t process) {
  std::error_code own_error, error;
  auto own = std::filesystem::read_symlink("/proc/self/ns/net", own_error);
  // The link's text holds the namespace's number, so equal texts mean the same namespace. A link
  // that cannot be read counts as not shared.
  auto its = std::filesystem::read_symlink(proc_file(process, "ns/net"), error);
  return !own_error && !error && own == its;
}

std::optional<pid_t> wine_process(const std::string& exe_name) {
  std::string wanted = lower(exe_name);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (!shares_network_namespace(static_cast<pid_t>(std::stol(name)))) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    std::string first;
    // Arguments in cmdline end with a zero byte, so this reads the program alone.
    std::getline(file, first, '\0');
    first = lower(first);
    // Both separators count, for Windows and Linux paths: "C:\Games\Program.exe" in quotes becomes
    // program.exe" here and loses its last quote below.
    auto slash = first.find_last_of("/\\");
    std::string file_name = slash == std::string::npos ? first : first.substr(slash + 1);
    // Wine shows the Windows command line; its program may be quoted.
    if (!file_name.empty() && file_name.back() == '"') file_name.pop_back();
    if (file_name == wanted) return static_cast<pid_t>(std::stol(name));
  }
  return std::nullopt;
}

}  // namespace varnel::bench
