#pragma once
// The installer's own folder (.varnelclient), held open for a whole run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/plain_files.h"
#include "platform/staging_folder.h"
#include "support/error.h"

namespace varnel {

// The folder that holds the installer's own files: its lock, its log, its
// record and the pack. It is opened once, without following a link at its
// own name, and every file in it is reached relative to that handle (POSIX:
// the *at calls; Windows: the native calls relative to the handle, with
// reparse points opened as themselves), never by its path: a folder or link
// put at its name or at a name in it while a run is under way redirects
// nothing. On Windows the handle does not share deletion, so that Windows
// renames neither the folder nor, on NTFS, any folder above it while a run
// holds it.
//
// The folders above it may be links (players move their AppData folders to
// another drive and leave a link or junction behind); only the folder
// itself and what lies in it must not be.
//
// No open of a file in it can block: a FIFO or a device at a name there is
// an error.
class StateFolder {
 public:
  enum class Failure {
    // A symbolic link, junction or other link at the folder's name.
    link,
    // Anything else: no permission, a file at its name, a broken disk.
    other,
  };
  struct OpenError {
    Failure failure;
    Error error;
  };

  // Creates the folder when missing (its parents too, following links
  // there) and opens it.
  static std::expected<StateFolder, OpenError> open(const std::filesystem::path& folder);
  StateFolder(StateFolder&& other) noexcept;
  StateFolder& operator=(StateFolder&&) = delete;
  ~StateFolder();

  const std::filesystem::path& folder() const { return folder_; }

  // Locks the file `name` without waiting (see ExclusiveFileLock), creating
  // it when missing; a symbolic link at its name is replaced by a file,
  // never followed. Anything else that is not a file there is an error.
  // Nothing when another run holds the lock.
  Result<std::optional<ExclusiveFileLock>> lock(std::string_view name) const;
  // Reads the file `name`; a link there, or anything but a file, is an
  // error.
  Result<FileReader> open_file(std::string_view name) const;
  // Appends `bytes` to the file `name`, creating it when missing. A link at
  // the name, symbolic or hard (a file with another name too), is never
  // written through: it is replaced by a file of its own first, and where
  // that cannot be done nothing is written.
  Status append(std::string_view name, std::string_view bytes) const;
  // Removes the entry `name` if it is a file or a link (never what a link
  // points to); nothing there is fine.
  Status remove(std::string_view name) const;
  // The staging folder `name` in this folder, prepared (see
  // StagingFolder).
  Result<StagingFolder> prepare_staging(std::string_view name) const;

 private:
  StateFolder(std::filesystem::path folder, std::intptr_t handle)
      : folder_(std::move(folder)), handle_(handle) {}

  std::filesystem::path folder_;
  std::intptr_t handle_;
};

}  // namespace varnel
