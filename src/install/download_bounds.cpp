#include "install/download_bounds.h"

#include <string>

namespace varnel {

SizeLimit pack_size_limit(const DownloadBounds& bounds) { return SizeLimit::most(bounds.pack, "a modpack"); }

SizeLimit file_size_limit(const IndexFile& file, const DownloadBounds& bounds) {
  if (file.file_size > 0)
    return {file.file_size, "the manifest's " + std::to_string(file.file_size) + " bytes"};
  return SizeLimit::most(bounds.undeclared_file, "a file without a declared size");
}

}  // namespace varnel
