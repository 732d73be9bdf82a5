#pragma once
// The modpack's ZIP archive, open for the length of one installation.
//
// Entry names are decoded as the ZIP format says: UTF-8 when the entry's
// language-encoding flag is set, code page 437 otherwise. Only the stored and
// deflate methods can be read, and nothing encrypted: no password is ever given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "support/error.h"

struct zip;
struct zip_file;

namespace varnel {

// One entry of an open archive, ready to be read. It must not outlive the
// archive it came from.
class ModpackEntry {
 public:
  ModpackEntry(ModpackEntry&& other) noexcept;
  ModpackEntry& operator=(ModpackEntry&&) = delete;
  ~ModpackEntry();

  // The entry's name as UTF-8 text.
  const std::string& name() const { return name_; }
  // True when the name ends with a slash or a backslash.
  bool is_folder() const;
  // The size the archive states for the entry's content, which reading does
  // not trust (0 when it states none).
  std::uint64_t declared_size() const { return declared_size_; }
  // The next bytes of the entry, up to buffer.size() of them; 0 at its end.
  // Fails with the ZIP reader's description on damaged data, and on a CRC-32
  // mismatch when the end is reached (after every byte was delivered).
  Result<std::size_t> read(std::span<char> buffer);
  // Every byte of the entry. Fails like read(); the entry cannot be read
  // again.
  Result<std::string> read_to_end();

 private:
  friend class ModpackArchive;
  ModpackEntry(zip_file* file, std::string name) : file_(file), name_(std::move(name)) {}
  zip_file* file_;
  std::string name_;
  std::uint64_t declared_size_ = 0;
};

class ModpackArchive {
 public:
  ModpackArchive(ModpackArchive&& other) noexcept;
  ModpackArchive& operator=(ModpackArchive&& other) noexcept;
  ~ModpackArchive();

  // Entries are numbered 0 to entry_count() - 1 in central-directory order.
  std::uint64_t entry_count() const;
  // The first entry whose stored name is exactly `name`, byte for byte.
  std::optional<std::uint64_t> find_entry(std::string_view name) const;
  // Fails with the ZIP reader's description for an encrypted entry, a
  // method other than stored and deflate, or a damaged local header.
  Result<ModpackEntry> open_entry(std::uint64_t index);

 private:
  friend Result<ModpackArchive> open_modpack(const std::filesystem::path& file);
  friend Result<ModpackArchive> open_modpack(FileReader file);
  explicit ModpackArchive(zip* archive) : archive_(archive) {}
  zip* archive_;
};

// Opens `file` read-only and reads its central directory. A file that cannot
// be opened or read fails with the system's own description; anything the
// ZIP reader rejects fails under "The modpack file was unreadable.", with
// the reader's own description beneath.
Result<ModpackArchive> open_modpack(const std::filesystem::path& file);
// The same for a file already open, read from its start; the archive keeps
// it open.
Result<ModpackArchive> open_modpack(FileReader file);

}  // namespace varnel
