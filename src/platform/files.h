#pragma once
// Whole-file operations whose errors carry the system's own description.

#include <chrono>
#include <cstdint>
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

 private:
  explicit FileReader(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Writes a file piece by piece, straight into place.
class FileWriter {
 public:
  // Creates the file, or empties it when it exists; a symbolic link at its
  // name is an error, never followed.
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
// the next run and never lies beside the player's files. Files in it are
// created exclusively: nothing at a name there is ever opened, followed or
// written through.
class StagingFolder {
 public:
  // Creates the folder (whatever else is at its name is removed first) and
  // empties it.
  static Result<StagingFolder> prepare(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  // A name in the folder that this run has not handed out before.
  std::filesystem::path next_name();
  // An empty file created exclusively at the first of next_name()'s names
  // that nothing is at, for a writer that fills it afterwards; what a
  // killed run left at a name and this run could not remove is passed
  // over, never opened.
  Result<std::filesystem::path> create_file();
  // Removes everything in the folder, never following a link; what cannot
  // be removed stays for the next run.
  void empty() const;

 private:
  explicit StagingFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  std::uint64_t next_ = 0;
};

// Puts the finished file `staged` at `target` (replacing what is there, a
// symbolic link itself rather than the file it points to). A rename that
// cannot reach the target (another volume) copies the file to a uniquely
// named temporary file beside the target, flushes and renames that.
Status move_into_place(const std::filesystem::path& staged, const std::filesystem::path& target);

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
  // One flush for every closed member, then the renames; stops at the first
  // failure.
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
