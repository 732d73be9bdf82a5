#ifdef _WIN32
#include "platform/platform.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <tlhelp32.h>
// clang-format on

#include <atomic>
#include <string>

#include "platform/windows/text_conversion.h"

namespace varnel::platform {

using windows::system_error;
using windows::to_utf8;
using windows::to_wide;

namespace {

std::atomic<HWND> main_window{nullptr};

// COM on the calling thread, apartment-threaded as the shell's calls
// (ShellExecuteW, the file dialog) ask, for the life of the scope; a thread
// that already has COM keeps it as it is.
class ComApartment {
 public:
  ComApartment()
      : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }

 private:
  bool initialized_;
};

}  // namespace

std::optional<std::filesystem::path> appdata_dir() {
  DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(L"APPDATA", value.data(), size);
  value.resize(length);
  return std::filesystem::path(value);
}

std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    names.push_back(to_utf8(entry.szExeFile));
  }
  CloseHandle(snapshot);
  return names;
}

void open_url(const std::string& url) {
  ComApartment com;
  ShellExecuteW(main_window.load(), L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void set_main_window(void* native_window) { main_window.store(static_cast<HWND>(native_window)); }

void show_error_message(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(title).c_str(), MB_OK | MB_ICONERROR);
}

std::optional<std::filesystem::path> pick_folder(const std::string& title) {
  ComApartment com;
  std::optional<std::filesystem::path> chosen;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(
          CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    DWORD options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    dialog->SetTitle(to_wide(title).c_str());
    IShellItem* item = nullptr;
    // Owned, the dialog stays in front of the window, which takes no input
    // until it closes.
    if (SUCCEEDED(dialog->Show(main_window.load())) && SUCCEEDED(dialog->GetResult(&item))) {
      PWSTR path = nullptr;
      if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        chosen = std::filesystem::path(path);
        CoTaskMemFree(path);
      }
      item->Release();
    }
    dialog->Release();
  }
  return chosen;
}

std::filesystem::path relative_path_from_text(std::string_view text) {
  // Windows itself treats "/" and "\" alike; messages name the file as
  // Windows writes it.
  return std::filesystem::path(to_wide(text)).make_preferred();
}

std::filesystem::path file_name_key(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  if (name.empty()) return path;
  // The invariant upper case is the mapping the system's case-blind
  // comparison of file names uses (CompareStringOrdinal, NTFS), the same
  // whatever the user's language; an upper-case mapping keeps the length.
  std::wstring upper(name.size(), L'\0');
  int length =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()),
                    upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return path;
  upper.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(std::move(upper));
}

std::string path_text(const std::filesystem::path& path) { return to_utf8(path.native()); }

}  // namespace varnel::platform
#endif  // _WIN32
