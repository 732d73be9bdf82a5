#pragma once
// Writes a ZIP archive into memory, entry by entry in the order given.

#include <string>
#include <vector>

#include "support/error.h"

namespace varnel::content_server {

struct ZipEntry {
  // A name ending in "/" is a folder entry.
  std::string name;
  std::string content{};
};

// The archive's bytes. Every entry carries the same fixed time, so the same
// entries always give the same bytes (and the same SHA-1).
Result<std::string> write_zip(const std::vector<ZipEntry>& entries);

}  // namespace varnel::content_server
