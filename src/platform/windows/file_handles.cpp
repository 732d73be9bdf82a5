#ifdef _WIN32
#include "platform/windows/file_handles.h"

#include <winternl.h>

#include "platform/windows/text_conversion.h"

namespace varnel::platform::windows {

Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD piece = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) return fail(system_error(GetLastError()));
    if (written == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(written);
  }
  return {};
}

BOOL write_out_data(HANDLE file) {
  using FlushBuffersFileEx = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, IO_STATUS_BLOCK*);
  constexpr ULONG flush_file_data_only = 0x00000001;
  static const auto flush_ex = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    FARPROC found = ntdll ? GetProcAddress(ntdll, "NtFlushBuffersFileEx") : nullptr;
    return reinterpret_cast<FlushBuffersFileEx>(reinterpret_cast<void*>(found));
  }();
  if (flush_ex == nullptr) return FlushFileBuffers(file);
  IO_STATUS_BLOCK status{};
  if (flush_ex(file, flush_file_data_only, nullptr, 0, &status) >= 0) return TRUE;
  return FlushFileBuffers(file);
}

}  // namespace varnel::platform::windows
#endif  // _WIN32
