#pragma once
// Whole files replaced so that a reader finds the old file or the complete
// new one, one at a time or many for the cost of one flush.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string_view>

#include "platform/staging_folder.h"
#include "support/error.h"

namespace varnel {

// Replaces a whole file so that whoever reads it, a later run after a crash,
// a power loss or a full disk included, finds the old file or the complete
// new one, never a part: the bytes go to a temporary file, reach the disk,
// and a rename puts them in place. The temporary file is created
// exclusively, so nothing that is at its name is overwritten, followed or
// written through. A link at the target, symbolic or hard, is replaced as a
// name: what it points to stays as it is. Only a replacement with a fixed
// temporary name (the launcher's own files, which players link elsewhere)
// keeps a symbolic link at the target and replaces the file it points to.
// On POSIX systems the new file keeps the old one's permissions.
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
  // of other programs that know that temporary name. A symbolic link at the
  // target leads to the file replaced. Whatever is at the temporary name is
  // removed first, never followed; a folder there is an error.
  static FileReplacement with_fixed_temporary(const std::filesystem::path& target, std::string_view suffix);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  // A temporary file whose writing failed, or that was never renamed, is
  // removed; one of a fixed name that could not be renamed stays, complete.
  ~FileReplacement();

  // The file that is replaced: the target, or with a fixed temporary name
  // the file a link there points to.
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

}  // namespace varnel
