#include "platform/files.h"

namespace varnel {
namespace {

FaultPointHook& fault_point_hook() {
  static FaultPointHook hook;
  return hook;
}

}  // namespace

Status FileReplacement::write_whole(std::string_view bytes) {
  if (auto opened = open(); !opened) return opened;
  if (auto written = write(bytes); !written) return written;
  return close();
}

Status write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  FileReplacement replacement(file);
  if (auto written = replacement.write_whole(bytes); !written) return written;
  return replacement.commit();
}

void set_fault_point_hook(FaultPointHook hook) { fault_point_hook() = std::move(hook); }

void reach_fault_point(std::string_view point) {
  if (fault_point_hook()) fault_point_hook()(point);
}

// The standard library's folder creation serves every system alike.
Status create_folders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(Error::from_error_code(error));
  return {};
}

}  // namespace varnel
