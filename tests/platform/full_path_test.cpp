// Full paths of the Windows layer, by the system's own rules, for every form
// a path of the player's may take: a network share among them. Windows only
// (the test file compiles to nothing elsewhere).

#ifdef _WIN32
#include "platform/windows/full_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace varnel {
namespace {

using platform::windows::full_path;
using platform::windows::native_path;

std::wstring current_folder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  if (!folder.ends_with(L'\\')) folder += L'\\';
  return folder;
}

TEST(FullPath, KeepsEveryFormAndResolvesDotsAndSeparators) {
  struct Case {
    std::wstring path;
    std::wstring full;
    std::wstring native;
  };
  const std::vector<Case> cases = {
      {L"C:\\Users\\Zo\u00eb\\AppData\\Roaming\\VarnelClient\\mods\\a.jar",
       L"C:\\Users\\Zo\u00eb\\AppData\\Roaming\\VarnelClient\\mods\\a.jar",
       L"\\??\\C:\\Users\\Zo\u00eb\\AppData\\Roaming\\VarnelClient\\mods\\a.jar"},
      // A network share: both leading backslashes stay.
      {L"\\\\server\\share\\AppData\\VarnelClient\\mods\\a.jar",
       L"\\\\server\\share\\AppData\\VarnelClient\\mods\\a.jar",
       L"\\??\\UNC\\server\\share\\AppData\\VarnelClient\\mods\\a.jar"},
      // The namespace written out, for a drive and for a share.
      {L"\\\\?\\C:\\VarnelClient\\mods\\a.jar", L"\\\\?\\C:\\VarnelClient\\mods\\a.jar",
       L"\\??\\C:\\VarnelClient\\mods\\a.jar"},
      {L"\\\\?\\UNC\\server\\share\\VarnelClient\\a.jar", L"\\\\?\\UNC\\server\\share\\VarnelClient\\a.jar",
       L"\\??\\UNC\\server\\share\\VarnelClient\\a.jar"},
      // Mixed separators, as a modpack's relative path joined to a folder.
      {L"\\\\server\\share\\VarnelClient\\mods/a.jar", L"\\\\server\\share\\VarnelClient\\mods\\a.jar",
       L"\\??\\UNC\\server\\share\\VarnelClient\\mods\\a.jar"},
      {L"//server/share/VarnelClient/mods/a.jar", L"\\\\server\\share\\VarnelClient\\mods\\a.jar",
       L"\\??\\UNC\\server\\share\\VarnelClient\\mods\\a.jar"},
      {L"C:/Users/x/./VarnelClient/mods/a.jar", L"C:\\Users\\x\\VarnelClient\\mods\\a.jar",
       L"\\??\\C:\\Users\\x\\VarnelClient\\mods\\a.jar"},
      // "..", which never climbs above a share's root.
      {L"C:\\Users\\x\\..\\y\\a.jar", L"C:\\Users\\y\\a.jar", L"\\??\\C:\\Users\\y\\a.jar"},
      {L"\\\\server\\share\\x\\..\\y\\a.jar", L"\\\\server\\share\\y\\a.jar",
       L"\\??\\UNC\\server\\share\\y\\a.jar"},
      {L"\\\\server\\share\\..\\..\\a.jar", L"\\\\server\\share\\a.jar", L"\\??\\UNC\\server\\share\\a.jar"},
      {L"\\\\?\\UNC\\server\\share\\x\\..\\a.jar", L"\\\\?\\UNC\\server\\share\\a.jar",
       L"\\??\\UNC\\server\\share\\a.jar"},
      // Relative to the current folder.
      {L"mods\\..\\config\\a.txt", current_folder() + L"config\\a.txt",
       L"\\??\\" + current_folder() + L"config\\a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::path_text(c.path));
    EXPECT_EQ(full_path(c.path).native(), c.full);
    EXPECT_EQ(native_path(c.path), c.native);
  }
}

}  // namespace
}  // namespace varnel
#endif  // _WIN32
