// Starts a Windows program with APPDATA set to a folder of the caller's
// choice, waits for it and returns its exit code:
//   varnel_appdata_launcher.exe <appdata> <program> [arguments…]
// Wine sets APPDATA for every program from its own prefix, so a sandbox
// folder can only be handed over from inside.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  if (!SetEnvironmentVariableW(L"APPDATA", argv[1])) return 3;
  std::wstring command;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) command += L' ';
    command += L'"';
    command += argv[i];
    command += L'"';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[2], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 4;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
