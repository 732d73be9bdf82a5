#pragma once
// Files read, written, appended to and removed by name, and read or written
// piece by piece through one open handle. Errors carry the system's own
// description.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/error.h"

namespace varnel {

class StagingFolder;
class StateFolder;

// Reads a whole file; anything but a file at the name (a FIFO, a device) is
// an error, never waited for.
Result<std::string> read_file(const std::filesystem::path& file);
// Creates the file or replaces its whole content.
Status write_file(const std::filesystem::path& file, std::string_view bytes);
// Creates the folder and every missing parent; an existing folder is fine.
Status create_folders(const std::filesystem::path& folder);

// Removes a file or a symbolic link (never what it points to); nothing there
// is fine. On Windows a file that another program holds open for a moment is
// waited for, briefly (up to about two seconds, within the run's
// BusyFileWaitLimit); a read-only, hidden or system file that Windows
// refuses is not.
Status remove_file(const std::filesystem::path& file);

// Reads a file piece by piece.
class FileReader {
 public:
  // As read_file, anything but a file is an error.
  static Result<FileReader> open(const std::filesystem::path& file);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  ~FileReader();
  // Up to buffer.size() bytes; 0 at the end of the file.
  Result<std::size_t> read(std::span<unsigned char> buffer);
  // Hands the open file to the C library's streams, which own it from then
  // on; null (and errno) on failure, the file then closed.
  std::FILE* into_stream() &&;

 private:
  friend class StagingFolder;
  friend class StateFolder;
  explicit FileReader(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Writes a file piece by piece through the handle that created it.
class FileWriter {
 public:
  // Creates the file, or empties it when it exists; a symbolic link at its
  // name is an error, never followed.
  static Result<FileWriter> create(const std::filesystem::path& file);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&&) = delete;
  // Closes without reporting; call close() to learn of a late failure.
  ~FileWriter();
  // The name the file was created at, for messages.
  const std::filesystem::path& path() const { return path_; }
  // Writes all of `bytes`, or fails.
  Status write(std::string_view bytes);
  // Sends what was written on its way to the device, without a flush of the
  // device's cache or of the file system's records: the one flush of the
  // staging folder (StagingFolder::flush) makes it durable later, for all
  // such files at once.
  Status write_out();
  Status close();

 private:
  friend class StagingFolder;
  FileWriter(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  std::intptr_t handle_;
  std::filesystem::path path_;
};

}  // namespace varnel
