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

Result<StagingFolder> StagingFolder::open_in(std::intptr_t state_folder,
                                             const std::filesystem::path& folder) {
  const int state = static_cast<int>(state_folder);
  const std::string name = entry_name(folder);
  struct stat existing {};
  if (::fstatat(state, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(existing.st_mode)) {
    if (::unlinkat(state, name.c_str(), 0) != 0 && errno != ENOENT) return fail(Error::from_errno(errno));
  }
  if (::mkdirat(state, name.c_str(), 0777) != 0 && errno != EEXIST) return fail(Error::from_errno(errno));
  int fd = ::openat(state, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  int own_state = ::fcntl(state, F_DUPFD_CLOEXEC, 0);
  if (own_state < 0) {
    int error = errno;
    ::close(fd);
    return fail(Error::from_errno(error));
  }
  StagingFolder staging(folder, fd, own_state);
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
      state_handle_(std::exchange(other.state_handle_, -1)),
      next_(other.next_),
      staged_since_flush_(other.staged_since_flush_) {
  std::copy(std::begin(other.identity_), std::end(other.identity_), identity_);
}

StagingFolder::~StagingFolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (state_handle_ >= 0) ::close(static_cast<int>(state_handle_));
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
  int fd = ::openat(static_cast<int>(handle_), entry_name(staged).c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  return FileReader(fd);
}

void StagingFolder::discard(const std::filesystem::path& staged) const {
  (void)::unlinkat(static_cast<int>(handle_), entry_name(staged).c_str(), 0);
}

Result<bool> StagingFolder::rename_out(const std::filesystem::path& staged,
                                       const std::filesystem::path& target, bool write_through) {
  // The state folder (the record's and the pack's) as opened, not whatever
  // its name, or the name of this folder, leads to now.
  const bool beside = target.parent_path() == folder_.parent_path();
  const int to_folder = beside ? static_cast<int>(state_handle_) : AT_FDCWD;
  const std::string to = beside ? target.filename().string() : target.string();
  if (::renameat(static_cast<int>(handle_), entry_name(staged).c_str(), to_folder, to.c_str()) != 0) {
    if (errno == EXDEV) return false;
    return fail(Error::from_errno(errno));
  }
  if (write_through) {
    // The rename is on the disk once its folder is.
    FileDescriptor folder(beside ? ::fcntl(to_folder, F_DUPFD_CLOEXEC, 0)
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
  return ::fstatat(static_cast<int>(state_handle_), entry_name(folder_).c_str(), &found,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         same_folder(found, identity_);
}

void StagingFolder::remove_self() const {
  if (!names_this_folder()) return;
  (void)::unlinkat(static_cast<int>(state_handle_), entry_name(folder_).c_str(), AT_REMOVEDIR);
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
