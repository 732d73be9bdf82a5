#ifndef _WIN32
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/files_internal.h"

namespace varnel {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (written == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_with_flags(const std::filesystem::path& file, std::string_view bytes, int flags) {
  FileDescriptor fd(::open(file.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  reach_fault_point("file opened");
  return write_all(fd.get(), bytes);
}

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

Result<std::string> read_file(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(Error::from_errno(errno));
  std::string bytes;
  char buffer[65536];
  while (true) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(Error::from_errno(errno));
    }
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

Status write_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_with_flags(file, bytes, O_TRUNC);
}

Status append_file(const std::filesystem::path& file, std::string_view bytes) {
  constexpr int append = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor opened(::open(file.c_str(), append, 0666));
  // ELOOP: a symbolic link at the name, never followed.
  bool linked = opened.get() < 0 && errno == ELOOP;
  if (opened.get() < 0 && !linked) return fail(Error::from_errno(errno));
  struct stat found {};
  if (!linked) {
    if (::fstat(opened.get(), &found) != 0) return fail(Error::from_errno(errno));
    // A file with another name too (a hard link) is another file's as well.
    linked = S_ISREG(found.st_mode) && found.st_nlink > 1;
  }
  if (!linked) {
    reach_fault_point("file opened");
    return write_all(opened.get(), bytes);
  }
  // The link goes and a file of its own takes its name; should anything
  // take the name in between, nothing is written.
  if (auto removed = remove_file(file); !removed) return removed;
  FileDescriptor created(::open(file.c_str(), append | O_EXCL, 0666));
  if (created.get() < 0) return fail(Error::from_errno(errno));
  reach_fault_point("file opened");
  return write_all(created.get(), bytes);
}

Result<FileReader> FileReader::open(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::from_errno(errno));
  return FileReader(fd);
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::size_t> FileReader::read(std::span<unsigned char> buffer) {
  while (true) {
    ssize_t count = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
}

std::FILE* FileReader::into_stream() && {
  int fd = static_cast<int>(std::exchange(handle_, -1));
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

Result<FileWriter> FileWriter::create(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(Error::from_errno(errno));
  return FileWriter(fd, file);
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

FileWriter::~FileWriter() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status FileWriter::write(std::string_view bytes) {
  Status written = write_all(static_cast<int>(handle_), bytes);
  reach_fault_point("file piece written");
  return written;
}

Status FileWriter::write_out() {
#ifdef __linux__
  // Starts the write to the device and returns: the data goes out while
  // the next download arrives, and the staging folder's syncfs waits for
  // what is left.
  if (::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
    return fail(Error::from_errno(errno));
#else
  // Without syncfs the staging folder's flush covers nothing: each file
  // has its own.
  if (::fsync(static_cast<int>(handle_)) != 0) return fail(Error::from_errno(errno));
#endif
  return {};
}

Status FileWriter::close() {
  if (handle_ < 0) return {};
  int fd = static_cast<int>(std::exchange(handle_, -1));
  // POSIX leaves the descriptor closed even when close() reports EINTR, so
  // it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return fail(Error::from_errno(errno));
  return {};
}

Status remove_file(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return {};
  return fail(Error::from_errno(errno));
}

// POSIX systems let a file be renamed or removed whoever holds it open:
// nothing is ever waited for.
BusyFileWaitLimit::BusyFileWaitLimit(std::chrono::milliseconds /*total*/) {}
BusyFileWaitLimit::~BusyFileWaitLimit() = default;

Result<std::optional<ExclusiveFileLock>> ExclusiveFileLock::try_acquire(const std::filesystem::path& file) {
  constexpr int flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(file.c_str(), flags, 0666);
  if (fd < 0 && errno == ELOOP) {
    if (auto removed = remove_file(file); !removed) return fail(removed.error());
    fd = ::open(file.c_str(), flags, 0666);
  }
  if (fd < 0) return fail(Error::from_errno(errno));
  ExclusiveFileLock lock(fd);
  // flock, not fcntl's record locks: those of one process do not exclude
  // each other, and closing any descriptor of the file would drop them.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<ExclusiveFileLock>();
    if (errno != EINTR) return fail(Error::from_errno(errno));
  }
  return std::optional<ExclusiveFileLock>(std::move(lock));
}

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

ExclusiveFileLock::~ExclusiveFileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

namespace {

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

FileReplacement::FileReplacement(const std::filesystem::path& target, Place place, StagingFolder* staging)
    : target_(final_link_target(target)), place_(place), staging_(staging), handle_(-1) {}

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
  // A file someone made private stays private.
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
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
