#pragma once
// The installer's folder for the temporary files of one installation.

#include <cstdint>
#include <filesystem>

#include "platform/plain_files.h"
#include "support/error.h"

namespace varnel {

class FileReplacement;
class StateFolder;

// The installer's own folder for temporary files, on the volume of the files
// they replace, so that a rename puts each in place in one step. Every
// installation empties it first, so what a killed run left there goes with
// the next run and never lies beside the player's files.
//
// The folder lies in the state folder (StateFolder::prepare_staging) and is
// opened once, through the state folder's handle and without following a
// link, and everything in it is created, read, renamed and deleted through
// that handle, never by its path: a folder or link put at its name (or at
// the state folder's) while a run is under way redirects nothing. Files in
// it are created exclusively: nothing at a name there is ever opened,
// followed or written through.
class StagingFolder {
 public:
  // Opens the state folder that holds `folder` (see StateFolder::open) and
  // prepares the staging folder in it, for a caller that needs nothing
  // else of the state folder.
  static Result<StagingFolder> prepare(const std::filesystem::path& folder);
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  // Closes the handle; the folder and what is in it stay.
  ~StagingFolder();

  const std::filesystem::path& folder() const { return folder_; }
  // A new empty file at the first of this run's names that nothing is at,
  // for a writer that fills it; what a killed run left at a name and this
  // run could not remove is passed over, never opened.
  Result<FileWriter> create_file();
  // Reads a file of this folder that create_file() made. Renaming it with
  // place() while it is open is fine.
  Result<FileReader> open_file(const std::filesystem::path& staged) const;
  // Removes a file of this folder that create_file() made; failures are
  // left for the end of the run.
  void discard(const std::filesystem::path& staged) const;
  // Puts the staged file at `target` (replacing what is there, a symbolic
  // link itself rather than the file it points to), as FileReplacement's
  // commit does. A target in the state folder is reached through the state
  // folder's handle, whatever its name, or this folder's, now leads to.
  // Where a rename cannot reach the target (another volume), the file goes
  // through a uniquely named, flushed temporary file beside it.
  Status place(const std::filesystem::path& staged, const std::filesystem::path& target);
  // One flush for everything staged since the last one, whether already
  // placed or not: it all reaches the disk together. Does nothing when
  // nothing was staged.
  Status flush();
  bool holds_unflushed() const { return staged_since_flush_; }
  // Removes every entry of the folder as an entry: a folder or link found
  // there is never entered; what cannot be removed stays for the next run.
  void empty() const;
  // At the end of a run: empties the folder and removes it, but only while
  // its name in the state folder still names the folder this object
  // opened; otherwise leaves both the name and the folder alone.
  void remove() const;

 private:
  friend class FileReplacement;
  friend class StateFolder;
  StagingFolder(std::filesystem::path folder, std::intptr_t handle, std::intptr_t state_handle)
      : folder_(std::move(folder)), handle_(handle), state_handle_(state_handle) {}
  // The staging folder `folder`, whose state folder is open as
  // `state_folder`, prepared as StateFolder::prepare_staging describes.
  static Result<StagingFolder> open_in(std::intptr_t state_folder, const std::filesystem::path& folder);
  std::filesystem::path next_name();
  // The handle of a new file, as create_file(); its name in `chosen`.
  Result<std::intptr_t> create_entry(std::filesystem::path& chosen);
  // Renames the staged file onto `target`; false where the target lies on
  // another volume. write_through waits until the rename is on the disk.
  Result<bool> rename_out(const std::filesystem::path& staged, const std::filesystem::path& target,
                          bool write_through);
  Status place_file(const std::filesystem::path& staged, const std::filesystem::path& target,
                    bool write_through);
  // Whether the entry at this folder's name in the state folder is still
  // this folder.
  bool names_this_folder() const;
  // Removes the (emptied) folder from the state folder.
  void remove_self() const;

  std::filesystem::path folder_;
  std::intptr_t handle_;
  // A handle of its own of the state folder that holds this one, for the
  // files placed there and for this folder's own entry.
  std::intptr_t state_handle_;
  // The folder's identity: its device (volume) and its number there.
  std::uint64_t identity_[3] = {0, 0, 0};
  std::uint64_t next_ = 0;
  bool staged_since_flush_ = false;
};

}  // namespace varnel
