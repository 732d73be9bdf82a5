#ifndef _WIN32
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

extern char** environ;

namespace varnel::platform {
namespace {

// Replaces every byte sequence that is not valid UTF-8 by U+FFFD.
std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid && length > 1) {
      // Reject overlong forms, surrogates and values above U+10FFFF.
      auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      if (length == 2) valid = byte >= 0xC2;
      if (length == 3) valid = !(byte == 0xE0 && b1 < 0xA0) && !(byte == 0xED && b1 >= 0xA0);
      if (length == 4) valid = !(byte == 0xF0 && b1 < 0x90) && !(byte == 0xF4 && b1 >= 0x90) && byte <= 0xF4;
    }
    if (valid) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      text += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return text;
}

// Runs a program found on PATH with the given arguments, without a shell.
// Returns the child's standard output when `capture` is set, or nothing when
// the program could not be started or failed.
std::optional<std::string> run_program(const std::vector<std::string>& arguments, bool capture, bool wait) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  }
  pid_t child = 0;
  int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (capture) ::close(pipe_fds[1]);
  if (spawned != 0) {
    if (capture) ::close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string output;
  if (capture) {
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0) {
      if (count < 0) {
        if (errno == EINTR) continue;
        break;
      }
      output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe_fds[0]);
  }
  if (!wait) {
    // Reap the child in the background so that it leaves no zombie.
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return output;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace

std::optional<std::filesystem::path> appdata_dir() {
  const char* value = std::getenv("APPDATA");
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return names;
  while (dirent* entry = ::readdir(proc.get())) {
    std::string_view pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // The executable's file name. /proc/<pid>/comm is cut at 15 bytes, which
    // would hide "minecraftlauncher.exe", so the first word of the command
    // line is used when there is one.
    std::ifstream cmdline(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    if (first.empty()) {
      std::ifstream comm(std::string("/proc/") + entry->d_name + "/comm");
      std::getline(comm, first);
    } else {
      auto slash = first.find_last_of('/');
      if (slash != std::string::npos) first.erase(0, slash + 1);
    }
    if (!first.empty()) names.push_back(to_valid_utf8(first));
  }
  return names;
}

void open_url(const std::string& url) { run_program({"xdg-open", url}, false, false); }

void set_main_window(void*) {}

void show_error_message(const std::string&, const std::string&) {}

std::optional<std::filesystem::path> pick_folder(const std::string& title) {
  auto output = run_program({"zenity", "--file-selection", "--directory", "--title=" + title}, true, true);
  if (!output) return std::nullopt;
  while (!output->empty() && (output->back() == '\n' || output->back() == '\r')) output->pop_back();
  if (output->empty()) return std::nullopt;
  return std::filesystem::path(*output);
}

std::filesystem::path relative_path_from_text(std::string_view text) {
  std::string normalized(text);
  for (char& c : normalized) {
    if (c == '\\') c = '/';
  }
  return std::filesystem::path(normalized);
}

// The file systems the program meets on Linux tell names apart byte for
// byte.
std::filesystem::path file_name_key(const std::filesystem::path& path) { return path; }

std::string path_text(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

}  // namespace varnel::platform
#endif  // _WIN32
