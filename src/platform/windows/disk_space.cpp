#ifdef _WIN32
#include "platform/disk_space.h"

#include <windows.h>

#include <vector>

#include "platform/windows/text_conversion.h"

namespace varnel::platform {

using windows::system_error;
using windows::to_utf8;

Result<VolumeSpace> volume_space(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{}, total{}, free{};
  // What the caller may use: the user's quota, where one is set, is counted.
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, &total, &free))
    return fail(system_error(GetLastError()));
  // A folder's path may be as long as the system allows, and so may its
  // volume's: a mount folder deep in another drive.
  std::vector<wchar_t> root(32768);
  if (!GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return fail(system_error(GetLastError()));
  }
  std::wstring name(root.data());
  // "C:\" as Explorer names the drive, "C:"; a volume mounted in a folder
  // by that folder.
  if (name.size() > 2 && name.back() == L'\\') name.pop_back();
  return VolumeSpace{available.QuadPart, to_utf8(name)};
}

}  // namespace varnel::platform
#endif  // _WIN32
