#pragma once
// A file's bytes mapped into memory, read-only: only the parts that are read
// take memory, shared with the system's file cache. For large files of which
// little is read, such as a font of a whole script.

#include <cstddef>
#include <filesystem>
#include <span>

#include "support/error.h"

namespace varnel::platform {

class MappedFile {
 public:
  // Fails when the file cannot be opened or is empty.
  static Result<MappedFile> open(const std::filesystem::path& file);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();

  // Valid while this object lives; moving it keeps the bytes in place.
  std::span<const unsigned char> bytes() const { return {data_, size_}; }

 private:
  MappedFile(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  const unsigned char* data_;
  std::size_t size_;
};

}  // namespace varnel::platform
