#pragma once
// Whole-file operations whose errors carry the system's own description.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

namespace varnel {

Result<std::string> read_file(const std::filesystem::path& file);
// Creates the file or replaces its whole content.
Status write_file(const std::filesystem::path& file, std::string_view bytes);
// Opens for appending (creating it when missing), writes, closes.
Status append_file(const std::filesystem::path& file, std::string_view bytes);
// Creates the folder and every missing parent; an existing folder is fine.
Status create_folders(const std::filesystem::path& folder);

// Reads a file piece by piece.
class FileReader {
 public:
  static Result<FileReader> open(const std::filesystem::path& file);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  ~FileReader();
  // Up to buffer.size() bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<unsigned char> buffer);

 private:
  explicit FileReader(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Writes a file piece by piece, straight into place.
class FileWriter {
 public:
  // Creates the file, or empties it when it exists.
  static Result<FileWriter> create(const std::filesystem::path& file);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&&) = delete;
  // Closes without reporting; call close() to learn of a late failure.
  ~FileWriter();
  // Writes all of `bytes`, or fails.
  Status write(std::string_view bytes);
  Status close();

 private:
  explicit FileWriter(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace varnel
