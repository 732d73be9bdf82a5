#include "modpack/modpack_archive.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/files.h"

namespace varnel {
namespace {

Error zip_error_value(zip_error_t* error) { return Error::message(zip_error_strerror(error)); }

Error zip_error_from_code(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  Error result = zip_error_value(&error);
  zip_error_fini(&error);
  return result;
}

// libzip takes file names as char strings: the native bytes here, UTF-8 on
// Windows, where it converts them to wide characters itself.
std::string libzip_file_name(const std::filesystem::path& file) {
#ifdef _WIN32
  auto text = file.u8string();
  return std::string(text.begin(), text.end());
#else
  return file.native();
#endif
}

// libzip folds file-system failures into wording of its own; opening and
// reading the first byte ourselves keeps the system's description. A folder
// opens fine on POSIX systems, and only the read tells it apart.
Status check_file_readable(const std::filesystem::path& file) {
  auto reader = FileReader::open(file);
  if (!reader) return fail(reader.error());
  unsigned char first_byte = 0;
  auto read = reader->read({&first_byte, 1});
  if (!read) return fail(read.error());
  return {};
}

}  // namespace

ModpackEntry::ModpackEntry(ModpackEntry&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      name_(std::move(other.name_)),
      declared_size_(other.declared_size_) {}

ModpackEntry::~ModpackEntry() {
  if (file_ != nullptr) zip_fclose(file_);
}

bool ModpackEntry::is_folder() const { return name_.ends_with('/') || name_.ends_with('\\'); }

Result<std::size_t> ModpackEntry::read(std::span<char> buffer) {
  if (file_ == nullptr) return fail(zip_error_from_code(ZIP_ER_INVAL));
  zip_int64_t count = zip_fread(file_, buffer.data(), buffer.size());
  if (count < 0) return fail(zip_error_value(zip_file_get_error(file_)));
  return static_cast<std::size_t>(count);
}

Result<std::string> ModpackEntry::read_to_end() {
  constexpr std::size_t chunk = 64 * 1024;
  std::string bytes;
  while (true) {
    std::size_t filled = bytes.size();
    bytes.resize(filled + chunk);
    // libzip delivers every byte before it reports a CRC-32 mismatch, which
    // then shows only as the last read failing.
    auto count = read({bytes.data() + filled, chunk});
    if (!count) return fail(count.error());
    bytes.resize(filled + *count);
    if (*count == 0) break;
  }
  int closed = zip_fclose(std::exchange(file_, nullptr));
  if (closed != 0) return fail(zip_error_from_code(closed));
  return bytes;
}

ModpackArchive::ModpackArchive(ModpackArchive&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)) {}

ModpackArchive& ModpackArchive::operator=(ModpackArchive&& other) noexcept {
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
  }
  return *this;
}

// Read-only archives have nothing to write back, so discarding is closing.
ModpackArchive::~ModpackArchive() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t ModpackArchive::entry_count() const {
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::optional<std::uint64_t> ModpackArchive::find_entry(std::string_view name) const {
  // Without ZIP_FL_NODIR (which would also find the name inside a folder),
  // compared with the raw stored names rather than libzip's guessed decoding.
  std::string wanted(name);
  zip_int64_t index = zip_name_locate(archive_, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<std::uint64_t>(index);
}

Result<ModpackEntry> ModpackArchive::open_entry(std::uint64_t index) {
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (file == nullptr) return fail(zip_error_value(zip_get_error(archive_)));
  ModpackEntry entry(file, {});
  // This build of libzip may read more methods (bzip2, xz, zstd) than the
  // one on another system; a pack must not install on one and fail on the
  // other, so only the two methods of every .mrpack reader are accepted.
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, 0, &stat) != 0) return fail(zip_error_value(zip_get_error(archive_)));
  if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
      (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
    return fail(zip_error_from_code(ZIP_ER_COMPNOTSUPP));
  }
  // ENC_STRICT follows the language-encoding flag instead of guessing, so a
  // name without it is always read as code page 437.
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_STRICT);
  if (name == nullptr) return fail(zip_error_value(zip_get_error(archive_)));
  entry.name_ = name;
  if (stat.valid & ZIP_STAT_SIZE) entry.declared_size_ = stat.size;
  return entry;
}

namespace {

// Takes the source: freed here when the archive cannot be opened.
Result<zip_t*> open_source(zip_source_t* source, zip_error_t& error) {
  zip_t* archive = nullptr;
  if (source != nullptr) {
    archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) zip_source_free(source);
  }
  if (archive == nullptr) {
    // The file was readable a moment ago, so whatever libzip says now (even
    // "No such file", its answer to some damaged directories) is about the
    // archive's content.
    return fail(zip_error_value(&error).wrap(Text::modpack_unreadable));
  }
  return archive;
}

}  // namespace

Result<ModpackArchive> open_modpack(const std::filesystem::path& file) {
  if (auto readable = check_file_readable(file); !readable) return fail(readable.error());

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(libzip_file_name(file).c_str(), 0, -1, &error);
  auto archive = open_source(source, error);
  zip_error_fini(&error);
  if (!archive) return fail(archive.error());
  return ModpackArchive(*archive);
}

Result<ModpackArchive> open_modpack(FileReader file) {
  unsigned char first_byte = 0;
  if (auto read = file.read({&first_byte, 1}); !read) return fail(read.error());
  std::FILE* stream = std::move(file).into_stream();
  if (stream == nullptr) return fail(Error::from_errno(errno));
  std::rewind(stream);

  zip_error_t error;
  zip_error_init(&error);
  // libzip closes the stream with the source.
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  if (source == nullptr) std::fclose(stream);
  auto archive = open_source(source, error);
  zip_error_fini(&error);
  if (!archive) return fail(archive.error());
  return ModpackArchive(*archive);
}

}  // namespace varnel
