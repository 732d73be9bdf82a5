#include "platform/plain_files.h"

#include <system_error>

namespace varnel {

// The standard library's folder creation serves every system alike.
Status create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(Error::from_error_code(error));
  return {};
}

}  // namespace varnel
