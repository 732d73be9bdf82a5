#ifndef _WIN32
#include "platform/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/file_test_hooks.h"
#include "platform/posix/file_descriptor.h"

namespace varnel {
namespace {

using platform::posix::FileDescriptor;
using platform::posix::require_regular_file;
using platform::posix::write_all;

std::unexpected<StateFolder::OpenError> refuse(StateFolder::Failure failure, Error error) {
  return std::unexpected(StateFolder::OpenError{failure, std::move(error)});
}

}  // namespace

std::expected<StateFolder, StateFolder::OpenError> StateFolder::open(const std::filesystem::path& folder) {
  if (auto created = create_folders(folder.parent_path()); !created) {
    return refuse(Failure::other, std::move(created.error()));
  }
  // The folders above are reached as their names lead: players leave links
  // behind where they moved a folder.
  FileDescriptor parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return refuse(Failure::other, Error::from_errno(errno));
  const std::string name = folder.filename().string();
  // mkdirat does not follow a link at the name: it fails, and the open
  // below names the link.
  if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    return refuse(Failure::other, Error::from_errno(errno));
  }
  int fd = ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat found {};
    if (error == ELOOP ||
        (::fstatat(parent.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(found.st_mode))) {
      return refuse(Failure::link, Error::message("a link to another place, not a folder"));
    }
    return refuse(Failure::other, Error::from_errno(error));
  }
  return StateFolder(folder, fd);
}

StateFolder::StateFolder(StateFolder&& other) noexcept
    : folder_(std::move(other.folder_)), handle_(std::exchange(other.handle_, -1)) {}

StateFolder::~StateFolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::optional<ExclusiveFileLock>> StateFolder::lock(std::string_view name) const {
  return ExclusiveFileLock::try_acquire_in(handle_, name);
}

Result<FileReader> StateFolder::open_file(std::string_view name) const {
  int fd = ::openat(static_cast<int>(handle_), std::string(name).c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  FileReader reader(fd);
  if (auto regular = require_regular_file(fd); !regular) return fail(regular.error());
  return reader;
}

Status StateFolder::append(std::string_view name, std::string_view bytes) const {
  const int folder = static_cast<int>(handle_);
  const std::string entry(name);
  // Without blocking: a FIFO at the name with nobody reading fails at once
  // (ENXIO), one with a reader is refused below.
  constexpr int append = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  FileDescriptor opened(::openat(folder, entry.c_str(), append, 0666));
  // ELOOP: a symbolic link at the name, never followed.
  bool linked = opened.get() < 0 && errno == ELOOP;
  if (opened.get() < 0 && !linked) return fail(Error::from_errno(errno));
  if (!linked) {
    if (auto regular = require_regular_file(opened.get()); !regular) return regular;
    struct stat found {};
    if (::fstat(opened.get(), &found) != 0) return fail(Error::from_errno(errno));
    // A file with another name too (a hard link) is another file's as well.
    linked = found.st_nlink > 1;
  }
  if (!linked) {
    reach_fault_point("file opened");
    return write_all(opened.get(), bytes);
  }
  // The link goes and a file of its own takes its name; should anything
  // take the name in between, nothing is written.
  if (::unlinkat(folder, entry.c_str(), 0) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  FileDescriptor created(::openat(folder, entry.c_str(), append | O_EXCL, 0666));
  if (created.get() < 0) return fail(Error::from_errno(errno));
  reach_fault_point("file opened");
  return write_all(created.get(), bytes);
}

Status StateFolder::remove(std::string_view name) const {
  if (::unlinkat(static_cast<int>(handle_), std::string(name).c_str(), 0) == 0 || errno == ENOENT) return {};
  return fail(Error::from_errno(errno));
}

Result<StagingFolder> StateFolder::prepare_staging(std::string_view name) const {
  return StagingFolder::open_in(handle_, folder_ / std::string(name));
}

}  // namespace varnel
#endif  // _WIN32
