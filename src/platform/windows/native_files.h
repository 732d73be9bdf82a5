#pragma once
#ifdef _WIN32
// What the file layer does inside a folder it holds goes through the
// system's native call, which opens a name relative to an open folder: the folder's
// path is never looked up again, whatever is put at its name.

#include <windows.h>
#include <winternl.h>

#include <filesystem>
#include <string>

#include "platform/windows/full_path.h"

namespace varnel::platform::windows {

constexpr ULONG nt_file_open = 1;
constexpr ULONG nt_file_create = 2;
constexpr ULONG nt_file_open_if = 3;
constexpr ULONG nt_directory_file = 0x00000001;
constexpr ULONG nt_non_directory_file = 0x00000040;
constexpr ULONG nt_synchronous_io_nonalert = 0x00000020;
constexpr ULONG nt_sequential_only = 0x00000004;
constexpr ULONG nt_delete_on_close = 0x00001000;
constexpr ULONG nt_open_for_backup_intent = 0x00004000;
constexpr ULONG nt_open_reparse_point = 0x00200000;
constexpr ULONG nt_file_rename_information = 10;

struct NativeCalls {
  using CreateFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*,
                                ULONG, ULONG, ULONG, ULONG, void*, ULONG);
  using SetInformationFn = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
  using StatusToErrorFn = ULONG(NTAPI*)(LONG);
  CreateFn create_file;
  SetInformationFn set_information_file;
  StatusToErrorFn status_to_error;
};

const NativeCalls& native();

// Opens or creates `name` in the open `folder`, never following a link or
// junction there; INVALID_HANDLE_VALUE and `error` on failure.
HANDLE open_in_folder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, DWORD& error);

// Marks an open file or folder to be removed once its last handle closes.
bool mark_for_deletion(HANDLE handle);

// Removes the entry `name` of the open `folder` as itself (a link, never
// what it leads to); it goes once the last handle to it closes. A folder
// at the name fails. False and `error` on failure.
bool remove_in_folder(HANDLE folder, const std::wstring& name, DWORD& error);

// Whether the open file or folder is a link of some kind (a symbolic link,
// a junction: a reparse point that names another place), as opened with
// its reparse point as itself. Other reparse points (a cloud file's, a
// deduplicated file's) are the file itself.
bool is_link(HANDLE handle);

// Whether the open `handle`, whose information is `info`, is a folder, not
// a link or junction to one.
bool is_folder_itself(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace varnel::platform::windows
#endif  // _WIN32
