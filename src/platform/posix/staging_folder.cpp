#ifndef _WIN32
#include "platform/staging_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/files_internal.h"
#include "platform/posix/file_descriptor.h"

namespace varnel {
namespace {

using platform::posix::FileDescriptor;

std::string entry_name(const std::filesystem::path& staged) { return staged.filename().string(); }

bool same_folder(const struct stat& found, const std::uint64_t (&identity)[3]) {
  return S_ISDIR(found.st_mode) && static_cast<std::uint64_t>(found.st_dev) == identity[0] &&
         static_cast<std::uint64_t>(found.st_ino) == identity[1];
}

}  // namespace

Result<StagingFolder> StagingFolder::prepare(const std::filesystem::path& folder) {
  if (auto created = create_folders(folder.parent_path()); !created) return fail(created.error());
  // The state folder that holds staging must be a folder itself, not a
  // link to somewhere else.
  FileDescriptor parent(
      ::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (parent.get() < 0) return fail(Error::from_errno(errno));
  const std::string name = entry_name(folder);
  struct stat existing {};
  if (::fstatat(parent.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISDIR(existing.st_mode)) {
    if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT)
      return fail(Error::from_errno(errno));
  }
  if (::mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
    return fail(Error::from_errno(errno));
  int fd = ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  StagingFolder staging(folder, fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return fail(Error::from_errno(errno));
  staging.identity_[0] = static_cast<std::uint64_t>(opened.st_dev);
  staging.identity_[1] = static_cast<std::uint64_t>(opened.st_ino);
  staging.empty();
  return staging;
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept
    : folder_(std::move(other.folder_)),
      handle_(std::exchange(other.handle_, -1)),
      parent_handle_(other.parent_handle_),
      next_(other.next_),
      staged_since_flush_(other.staged_since_flush_) {
  std::copy(std::begin(other.identity_), std::end(other.identity_), identity_);
}

StagingFolder::~StagingFolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::intptr_t> StagingFolder::create_entry(std::filesystem::path& chosen) {
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    chosen = next_name();
    fd = ::openat(static_cast<int>(handle_), entry_name(chosen).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return fail(Error::from_errno(errno));
  return fd;
}

Result<FileWriter> StagingFolder::create_file() {
  std::filesystem::path file;
  auto fd = create_entry(file);
  if (!fd) return fail(fd.error());
  return FileWriter(*fd, std::move(file));
}

Result<FileReader> StagingFolder::open_file(const std::filesystem::path& staged) const {
  int fd = ::openat(static_cast<int>(handle_), entry_name(staged).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  return FileReader(fd);
}

Result<FileReader> StagingFolder::open_beside(const std::filesystem::path& name) const {
  FileDescriptor parent(::openat(static_cast<int>(handle_), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return fail(Error::from_errno(errno));
  int fd = ::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  return FileReader(fd);
}

void StagingFolder::discard(const std::filesystem::path& staged) const {
  (void)::unlinkat(static_cast<int>(handle_), entry_name(staged).c_str(), 0);
}

Result<bool> StagingFolder::rename_out(const std::filesystem::path& staged,
                                       const std::filesystem::path& target, bool write_through) {
  // The folder that holds this one (the record's and the pack's) is its
  // ".." as opened, not whatever its name leads to now.
  const bool beside = target.parent_path() == folder_.parent_path();
  FileDescriptor parent(beside ? ::openat(static_cast<int>(handle_), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                               : AT_FDCWD);
  if (beside && parent.get() < 0) return fail(Error::from_errno(errno));
  const std::string to = beside ? target.filename().string() : target.string();
  if (::renameat(static_cast<int>(handle_), entry_name(staged).c_str(), parent.get(), to.c_str()) != 0) {
    if (errno == EXDEV) return false;
    return fail(Error::from_errno(errno));
  }
  if (write_through) {
    // The rename is on the disk once its folder is.
    FileDescriptor folder(beside ? ::dup(parent.get())
                                 : ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) return fail(Error::from_errno(errno));
  }
  return true;
}

void StagingFolder::empty() const {
  // A reading position of its own, apart from the handle's.
  int listing = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A folder goes only when empty: the installer puts none there, and
    // entering one would follow whatever it has become.
    if (::unlinkat(static_cast<int>(handle_), entry->d_name, 0) != 0 && (errno == EISDIR || errno == EPERM)) {
      (void)::unlinkat(static_cast<int>(handle_), entry->d_name, AT_REMOVEDIR);
    }
  }
  ::closedir(entries);
}

bool StagingFolder::names_this_folder() const {
  struct stat found {};
  return ::lstat(folder_.c_str(), &found) == 0 && same_folder(found, identity_);
}

void StagingFolder::remove_self() const {
  FileDescriptor parent(::openat(static_cast<int>(handle_), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return;
  const std::string name = entry_name(folder_);
  struct stat found {};
  if (::fstatat(parent.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_folder(found, identity_))
    return;
  (void)::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
}

namespace files_internal {

Status flush_staged_files(std::intptr_t staging_folder) {
#ifdef __linux__
  // syncfs writes every dirty page and all metadata of the file system out
  // and flushes the device's cache once: the data of every staged file is
  // durable when it returns, on any file system, for the price of one flush
  // instead of one per file.
  if (::syncfs(static_cast<int>(staging_folder)) != 0) return fail(Error::from_errno(errno));
#else
  // Each staged file had a flush of its own (see close_for_set, write_out).
  (void)staging_folder;
#endif
  return {};
}

}  // namespace files_internal

}  // namespace varnel
#endif  // _WIN32
