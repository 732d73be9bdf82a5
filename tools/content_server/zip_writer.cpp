/*
 * Builds an archive in a growable memory buffer with libzip and returns its bytes as a string.
 * Entries are only registered in the loop; the compressed data is produced by zip_close, so the
 * buffer can be read back only after that call succeeds.
 */
#include "zip_writer.h"

#include <zip.h>

#include <ctime>
#include <memory>

namespace varnel::content_server {
namespace {

constexpr std::time_t fixed_time = 1'735'689'600;  // 2025-01-01 00:00 UTC

Error zip_failure(const char* what, zip_error_t* error) {
  return Error::message(std::string(what) + ": " + zip_error_strerror(error));
}

Result<std::string> read_source(zip_source_t* source) {
  zip_stat_t stat;
  if (zip_source_open(source) < 0) return fail(zip_failure("opening the archive", zip_source_error(source)));
  if (zip_source_stat(source, &stat) < 0) {
    zip_source_close(source);
    return fail(zip_failure("measuring the archive", zip_source_error(source)));
  }
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  // A short read counts as a failure too, so a caller gets the complete archive or an error.
  if (read < 0 || static_cast<std::size_t>(read) != bytes.size()) {
    return fail("reading the archive back");
  }
  return bytes;
}

}  // namespace

Result<std::string> write_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!source) return fail(zip_failure("creating the archive", &error));
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> owned(source, zip_source_free);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (!archive) return fail(zip_failure("creating the archive", &error));
  // The archive takes a reference of its own; ours keeps the bytes after zip_close.
  zip_source_keep(source);

  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    // For a name such as "mods/" the entry's content is ignored.
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The final 0 leaves the buffer with the caller: libzip reads entry.content during
      // zip_close, so entries must stay unchanged until then.
      zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (data) index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
      // zip_file_add takes over the data source only when it succeeds.
      if (index < 0 && data) zip_source_free(data);
    }
    if (index < 0 || zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), fixed_time, 0) < 0) {
      // The message is built before zip_discard, which destroys the error it reads.
      Error failure = zip_failure(("adding " + entry.name).c_str(), zip_get_error(archive));
      zip_discard(archive);
      return fail(failure);
    }
  }
  if (zip_close(archive) < 0) {
    Error failure = zip_failure("writing the archive", zip_get_error(archive));
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    return fail(failure);
  }
  return read_source(source);
}

}  // namespace varnel::content_server
