#pragma once
// Whole-file operations whose errors carry the system's own description.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"

namespace varnel {

Result<std::string> read_file(const std::filesystem::path& file);
// Creates the file or replaces its whole content.
Status write_file(const std::filesystem::path& file, std::string_view bytes);
// Opens for appending (creating it when missing), writes, closes. A link at
// the name, symbolic or hard (a file with another name too), is never written
// through: it is replaced by a new file first, and where that cannot be
// done nothing is written.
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
  // Hands the open file to the C library's streams, which own it from then
  // on; null (and errno) on failure, the file then closed.
  std::FILE* into_stream() &&;

 private:
  friend class StagingFolder;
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

// Removes a file or a symbolic link (never what it points to); nothing there
// is fine. On Windows a file that another program holds open for a moment is
// waited for, briefly (up to about two seconds, within the run's
// BusyFileWaitLimit); a read-only, hidden or system file that Windows
// refuses is not.
Status remove_file(const std::filesystem::path& file);

// An exclusive lock on a file, held as long as the object lives and
// released by the system when the process ends, however it ends: a killed
// run leaves no lock behind. A second lock on the same file fails while one
// is held, in this process or in another.
class ExclusiveFileLock {
 public:
  // Creates `file` when missing (a symbolic link at its name is replaced by
  // a file, never followed; nothing is ever written to it) and locks it
  // without waiting. Nothing when the lock is held already.
  static Result<std::optional<ExclusiveFileLock>> try_acquire(const std::filesystem::path& file);
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&&) = delete;
  ~ExclusiveFileLock();

 private:
  explicit ExclusiveFileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// While one lives, the waits for files that another program holds open (on
// Windows, see remove_file) add up to at most `total`; past that such a
// file fails at once, with the message its operation gives. One for each
// installation run, so that a run that meets many held files still ends
// soon.
class BusyFileWaitLimit {
 public:
  explicit BusyFileWaitLimit(std::chrono::milliseconds total);
  BusyFileWaitLimit(const BusyFileWaitLimit&) = delete;
  BusyFileWaitLimit& operator=(const BusyFileWaitLimit&) = delete;
  ~BusyFileWaitLimit();
};

// The installer's own folder for temporary files, on the volume of the files
// they replace, so that a rename puts each in place in one step. Every
// installation empties it first, so what a killed run left there goes with
// the next run and never lies beside the player's files.
//
// The folder is opened once, without following a link, and everything in
// it is created, read, renamed and deleted through that handle, never by
// its path: a folder or link put at its name (or at its parent's) while a
// run is under way redirects nothing. Files in it are created exclusively:
// nothing at a name there is ever opened, followed or written through.
class StagingFolder {
 public:
  // Opens the folder (created when missing; whatever else is at its name,
  // a link included, is removed first) and empties it. Its parent folder
  // must not be a link.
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
  // Reads the file `name` of the folder that holds this one, reached as
  // place() reaches it.
  Result<FileReader> open_beside(const std::filesystem::path& name) const;
  // Removes a file of this folder that create_file() made; failures are
  // left for the end of the run.
  void discard(const std::filesystem::path& staged) const;
  // Puts the staged file at `target` (replacing what is there, a symbolic
  // link itself rather than the file it points to), as FileReplacement's
  // commit does. A target in the folder that holds this one is reached
  // through this folder's own parent, whatever its name now leads to.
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
  // its path still names the folder this object opened; otherwise leaves
  // both the path and the folder alone.
  void remove() const;

 private:
  friend class FileReplacement;
  StagingFolder(std::filesystem::path folder, std::intptr_t handle)
      : folder_(std::move(folder)), handle_(handle) {}
  std::filesystem::path next_name();
  // The handle of a new file, as create_file(); its name in `chosen`.
  Result<std::intptr_t> create_entry(std::filesystem::path& chosen);
  // Renames the staged file onto `target`; false where the target lies on
  // another volume. write_through waits until the rename is on the disk.
  Result<bool> rename_out(const std::filesystem::path& staged, const std::filesystem::path& target,
                          bool write_through);
  Status place_file(const std::filesystem::path& staged, const std::filesystem::path& target,
                    bool write_through);
  bool names_this_folder() const;
  // Removes the (emptied) folder from the folder that holds it.
  void remove_self() const;

  std::filesystem::path folder_;
  std::intptr_t handle_;
  // Windows: the folder that holds this one, opened with it, for the files
  // placed there (POSIX reaches it as this folder's "..").
  std::intptr_t parent_handle_ = -1;
  // The folder's identity: its device (volume) and its number there.
  std::uint64_t identity_[3] = {0, 0, 0};
  std::uint64_t next_ = 0;
  bool staged_since_flush_ = false;
};

// Replaces a whole file so that whoever reads it, a later run after a crash,
// a power loss or a full disk included, finds the old file or the complete
// new one, never a part: the bytes go to a temporary file, reach the disk,
// and a rename puts them in place. The temporary file is created
// exclusively, so nothing that is at its name is overwritten, followed or
// written through. A symbolic link at the target stays a link: the file it
// points to is the one replaced. On POSIX systems the new file keeps the old
// one's permissions.
//
//   FileReplacement replacement(target);
//   open(), write() as often as needed, close(), commit()
class FileReplacement {
 public:
  // The temporary file gets a unique name beside the target.
  explicit FileReplacement(const std::filesystem::path& target);
  // The temporary file lies in `staging` (which must outlive this object);
  // where a rename cannot reach the target from there, the file goes
  // through a uniquely named temporary file beside it.
  FileReplacement(const std::filesystem::path& target, StagingFolder& staging);
  // The temporary file is the target's name followed by `suffix`, for files
  // whose temporary name other programs know. Whatever is at that name is
  // removed first, never followed; a folder there is an error.
  static FileReplacement with_fixed_temporary(const std::filesystem::path& target, std::string_view suffix);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  // A temporary file whose writing failed, or that was never renamed, is
  // removed; one of a fixed name that could not be renamed stays, complete.
  ~FileReplacement();

  // The file that is replaced: the target, or the file its link points to.
  const std::filesystem::path& target() const { return target_; }
  // Known once open() has created it.
  const std::filesystem::path& temporary() const { return temporary_; }

  // Creates the temporary file.
  Status open();
  // Writes all of `bytes`, or fails.
  Status write(std::string_view bytes);
  // Waits until the temporary file is on the disk, and closes it.
  Status close();
  // Closes the temporary file without a flush of its own: a
  // ReplacementSet flushes all of its files at once.
  Status close_for_set();
  // Renames the closed temporary file onto the target.
  Status commit();
  // open(), write() and close() for a content held whole in memory.
  Status write_whole(std::string_view bytes);

 private:
  enum class Place { unique_beside, staged, fixed_name };
  FileReplacement(const std::filesystem::path& target, Place place, StagingFolder* staging);
  Status create_temporary();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  Place place_;
  StagingFolder* staging_;
  std::intptr_t handle_;
  bool opened_ = false;
  // Closed by close(): its own flush asks for a rename that reaches the
  // disk with it.
  bool flushed_ = false;
  bool commit_tried_ = false;
  bool committed_ = false;
};

// Many files replaced together, for the cost of one flush: each is written
// to a temporary file in the staging folder, all of them reach the disk
// together, and only then are they renamed into place, in the order they
// were added. A failure before commit() leaves every target as it was.
//
//   ReplacementSet set(staging);
//   for each file: auto* file = set.add(target); file->write(...); file->close_for_set();
//   set.commit();
class ReplacementSet {
 public:
  explicit ReplacementSet(StagingFolder& staging) : staging_(staging) {}
  // A new member of the set, its temporary file open for writing; the
  // pointer stays valid as long as the set.
  Result<FileReplacement*> add(const std::filesystem::path& target);
  // One flush for every closed member and whatever else the staging folder
  // holds unflushed (the mods placed before), then the renames; stops at
  // the first failure.
  Status commit();

 private:
  StagingFolder& staging_;
  std::deque<FileReplacement> members_;
};

// `bytes` as the whole new content of `file`, through a FileReplacement whose
// temporary file lies beside it.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes);
// The same with the temporary file in `staging`.
Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes,
                             StagingFolder& staging);

// Called at fixed moments inside the writes above and FileReplacement's
// steps, with the moment's name, so that a test can stop the process exactly
// there (as a crash or a killed process would). Never set in the program.
using FaultPointHook = std::function<void(std::string_view point)>;
void set_fault_point_hook(FaultPointHook hook);
// Runs the hook, if one is set.
void reach_fault_point(std::string_view point);

// Told of every flush the file layer makes, after it succeeded: the file
// that reached the disk, or for the one flush of a ReplacementSet the
// staging folder, meaning everything written so far on its volume. Lets a
// test model what a power loss would keep. Never set in the program.
using FlushHook = std::function<void(const std::filesystem::path& flushed)>;
void set_flush_hook(FlushHook hook);
void report_flush(const std::filesystem::path& flushed);

}  // namespace varnel
