#pragma once
// Whole-file operations whose errors carry the system's own description.

#include <cstdint>
#include <filesystem>
#include <functional>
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
// Deletes a file (a symbolic link itself, never a folder). On Windows a file
// that another program holds open for a moment is waited for, briefly.
Status remove_file(const std::filesystem::path& file);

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

// Replaces a whole file so that whoever reads it, a later run after a crash
// or a full disk included, finds the old file or the complete new one, never
// a part: the bytes go to "<name>.tmp" beside the file, reach the disk, and a
// rename puts them in place. A symbolic link at the target stays a link: the
// file it points to is the one replaced, its temporary file beside it. On
// POSIX systems the new file keeps the old one's permissions.
//
//   FileReplacement replacement(target);
//   open(), write() as often as needed, close(), commit()
class FileReplacement {
 public:
  // Resolves a symbolic link at `target`; touches nothing.
  explicit FileReplacement(const std::filesystem::path& target);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  // A temporary file whose writing failed or was abandoned is removed; one
  // that could not be renamed stays, complete, beside the target.
  ~FileReplacement();

  // The file that is replaced: the target, or the file its link points to.
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporary() const { return temporary_; }

  // Creates the temporary file, or empties one left by an earlier run.
  Status open();
  // Writes all of `bytes`, or fails.
  Status write(std::string_view bytes);
  // Waits until the temporary file is on the disk, and closes it.
  Status close();
  // Renames the closed temporary file onto the target.
  Status commit();
  // open(), write() and close() for a content held whole in memory.
  Status write_whole(std::string_view bytes);

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::intptr_t handle_;
  bool opened_ = false;
  bool commit_tried_ = false;
};

// `bytes` as the whole new content of `file`, through a FileReplacement.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

// Called at fixed moments inside the writes above and FileReplacement's
// steps, with the moment's name, so that a test can stop the process exactly
// there (as a crash or a killed process would). Never set in the program.
using FaultPointHook = std::function<void(std::string_view point)>;
void set_fault_point_hook(FaultPointHook hook);
// Runs the hook, if one is set.
void reach_fault_point(std::string_view point);

}  // namespace varnel
