#ifdef _WIN32
#include "platform/windows/native_files.h"

namespace varnel::platform::windows {

const NativeCalls& native() {
  static const NativeCalls calls = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(ntdll, name)); };
    return NativeCalls{reinterpret_cast<NativeCalls::CreateFn>(find("NtCreateFile")),
                       reinterpret_cast<NativeCalls::SetInformationFn>(find("NtSetInformationFile")),
                       reinterpret_cast<NativeCalls::StatusToErrorFn>(find("RtlNtStatusToDosError"))};
  }();
  return calls;
}

HANDLE open_in_folder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, DWORD& error) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = folder;
  attributes.ObjectName = &text;
  attributes.Attributes = 0x00000040;  // OBJ_CASE_INSENSITIVE, as the Win32 calls open names
  IO_STATUS_BLOCK status_block{};
  HANDLE handle = nullptr;
  LONG status = native().create_file(
      &handle, access | SYNCHRONIZE, &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | nt_open_reparse_point | nt_synchronous_io_nonalert, nullptr, 0);
  if (status < 0) {
    error = native().status_to_error(status);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

bool mark_for_deletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

bool remove_in_folder(HANDLE folder, const std::wstring& name, DWORD& error) {
  HANDLE entry = open_in_folder(folder, name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nt_file_open, nt_non_directory_file, error);
  if (entry == INVALID_HANDLE_VALUE) return false;
  const bool removed = mark_for_deletion(entry);
  if (!removed) error = GetLastError();
  CloseHandle(entry);
  return removed;
}

bool is_link(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    BY_HANDLE_FILE_INFORMATION info{};
    // Where the tag cannot be read, any reparse point counts.
    return !GetFileInformationByHandle(handle, &info) ||
           (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool is_folder_itself(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !is_link(handle);
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
