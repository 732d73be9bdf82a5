#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace varnel::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A path from UTF-8 text on every system (a plain std::string would be read
// in the ANSI code page on Windows).
std::filesystem::path utf8_path(std::string_view text);

// Helpers for test files.
std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& bytes);

}  // namespace varnel::testing
