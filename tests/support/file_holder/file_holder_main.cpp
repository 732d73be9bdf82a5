// Opens files as a reader that lets others read them but neither write nor
// delete them, as virus scanners, indexers and the Minecraft launcher do;
// creates the marker file once all are open; keeps them open for the
// milliseconds given, then exits:
//   varnel_test_file_holder MILLISECONDS MARKER FILE…
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  for (int i = 3; i < argc; ++i) {
    HANDLE file = CreateFileW(argv[i], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;  // the handles close when the process ends
  }
  HANDLE marker =
      CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(marker);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::wcstol(argv[1], nullptr, 10)));
  return 0;
}

#else
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::vector<std::ifstream> files;
  for (int i = 3; i < argc; ++i) {
    files.emplace_back(argv[i], std::ios::binary);
    if (!files.back()) return 1;
  }
  if (!std::ofstream(argv[2])) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(argv[1], nullptr, 10)));
  return 0;
}
#endif
