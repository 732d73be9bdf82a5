#ifndef _WIN32
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_test_hooks.h"
#include "platform/files_internal.h"
#include "platform/plain_files.h"
#include "platform/posix/file_descriptor.h"

namespace varnel {
namespace {

using platform::posix::FileDescriptor;
using platform::posix::write_all;

// The file that a chain of symbolic links at `file` ends in; `file` itself
// when it is no link. A dangling link gives the path it points to, so that
// writing creates the file there, as writing through the link would.
std::filesystem::path final_link_target(const std::filesystem::path& file) {
  std::filesystem::path current = file;
  // The kernel's own limit for following links.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
    std::filesystem::path next = std::filesystem::read_symlink(current, error);
    if (error) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

int create_exclusive(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Creates a file at the first of the names `next_name` gives that nothing
// at all is at; a taken name is passed over, never opened. -1 and errno on
// failure; `chosen` holds the last name tried.
template <typename NextName>
int create_at_free_name(NextName next_name, std::filesystem::path& chosen) {
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    chosen = next_name();
    fd = create_exclusive(chosen);
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd;
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& target, Place place, StagingFolder* staging)
    : target_(place == Place::fixed_name ? final_link_target(target) : target),
      place_(place),
      staging_(staging),
      handle_(-1) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      place_(other.place_),
      staging_(other.staging_),
      handle_(std::exchange(other.handle_, -1)),
      opened_(std::exchange(other.opened_, false)),
      flushed_(other.flushed_),
      commit_tried_(other.commit_tried_),
      committed_(other.committed_) {}

FileReplacement::~FileReplacement() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (!opened_ || committed_ || (place_ == Place::fixed_name && commit_tried_)) return;
  if (place_ == Place::staged) {
    staging_->discard(temporary_);
  } else {
    ::unlink(temporary_.c_str());
  }
}

Status FileReplacement::create_temporary() {
  int fd = -1;
  switch (place_) {
    case Place::fixed_name: {
      struct stat existing {};
      if (::lstat(temporary_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return fail("a folder has the name of the temporary file");
      }
      if (auto removed = remove_file(temporary_); !removed) return removed;
      fd = create_exclusive(temporary_);
      break;
    }
    case Place::staged: {
      auto created = staging_->create_entry(temporary_);
      if (!created) return fail(created.error());
      fd = static_cast<int>(*created);
      break;
    }
    case Place::unique_beside:
      fd = create_at_free_name(
          [this] { return target_.parent_path() / files_internal::unique_temporary_name(); }, temporary_);
      break;
  }
  if (fd < 0) return fail(Error::from_errno(errno));
  handle_ = fd;
  opened_ = true;
  return {};
}

Status FileReplacement::open() {
  if (auto created = create_temporary(); !created) return created;
  // A file someone made private stays private. (Only a launcher file's
  // target is one a link led to; a link at any other target is replaced,
  // and what it points to is no guide.)
  struct stat existing {};
  if (::lstat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(static_cast<int>(handle_), existing.st_mode & 07777) != 0)
      return fail(Error::from_errno(errno));
  }
  reach_fault_point("replacement opened");
  return {};
}

Status FileReplacement::write(std::string_view bytes) {
  Status written = write_all(static_cast<int>(handle_), bytes);
  reach_fault_point("replacement written");
  return written;
}

Status FileReplacement::close() {
  int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return fail(Error::from_errno(error));
  }
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::from_errno(errno));
  flushed_ = true;
  report_flush(temporary_);
  reach_fault_point("replacement flushed");
  return {};
}

Status FileReplacement::close_for_set() {
  int fd = static_cast<int>(std::exchange(handle_, -1));
#ifndef __linux__
  // Without syncfs the set's flush is this file's own.
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    return fail(Error::from_errno(error));
  }
#endif
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::from_errno(errno));
  reach_fault_point("replacement written out");
  return {};
}

namespace files_internal {

Result<Renamed> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool write_through) {
  // rename(2) replaces the target in one step.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (errno == EXDEV) return Renamed::other_volume;
    return fail(Error::from_errno(errno));
  }
  if (write_through) {
    // The rename is on the disk once its folder is.
    FileDescriptor folder(::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) return fail(Error::from_errno(errno));
  }
  return Renamed::done;
}

}  // namespace files_internal

}  // namespace varnel
#endif  // _WIN32
