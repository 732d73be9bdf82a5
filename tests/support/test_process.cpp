#include "support/test_process.h"

#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
extern char** environ;
#endif

namespace varnel::testing {
namespace {

std::filesystem::path running_program() {
#ifdef _WIN32
  std::wstring file(32768, L'\0');
  file.resize(GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size())));
  return file;
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

}  // namespace

std::filesystem::path test_program(const std::string& name) { return running_program().parent_path() / name; }

void copy_sleeper(const std::filesystem::path& file) {
  std::filesystem::copy_file(test_program(VARNEL_TEST_SLEEPER), file);
}

std::unique_ptr<TestProcess> hold_files(const std::vector<std::filesystem::path>& files,
                                        std::chrono::milliseconds duration) {
  TempDir signals;
  std::filesystem::path marker = signals / "held";
  std::vector<std::string> arguments{std::to_string(duration.count()), marker.string()};
  for (const auto& file : files) arguments.push_back(file.string());
  auto holder = std::make_unique<TestProcess>(test_program(VARNEL_TEST_FILE_HOLDER), arguments);
  if (!holder->started()) return nullptr;
  // Starting a program under wine on a busy machine can take seconds.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(marker)) {
    if (std::chrono::steady_clock::now() > give_up) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return holder;
}

#ifdef _WIN32

TestProcess::TestProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring command = L"\"" + program.wstring() + L"\"";
  for (const auto& argument : arguments)
    command += L" \"" + std::filesystem::path(argument).wstring() + L"\"";
  // Without a console and without the test's standard handles: under wine a
  // console of its own would start a console host that outlives the test
  // and holds its output open.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                     nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    handle_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  }
}

TestProcess::~TestProcess() {
  if (handle_ == 0) return;
  HANDLE process = reinterpret_cast<HANDLE>(handle_);
  TerminateProcess(process, 1);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
}

std::optional<std::filesystem::path> set_environment(const std::string& name,
                                                     const std::optional<std::filesystem::path>& value) {
  std::wstring wide_name = std::filesystem::path(name).wstring();
  std::optional<std::filesystem::path> previous;
  if (DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0); size > 0) {
    std::wstring text(size, L'\0');
    text.resize(GetEnvironmentVariableW(wide_name.c_str(), text.data(), size));
    previous = text;
  }
  SetEnvironmentVariableW(wide_name.c_str(), value ? value->c_str() : nullptr);
  return previous;
}

#else

TestProcess::TestProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) handle_ = pid;
}

TestProcess::~TestProcess() {
  if (handle_ == 0) return;
  ::kill(static_cast<pid_t>(handle_), SIGKILL);
  ::waitpid(static_cast<pid_t>(handle_), nullptr, 0);
}

std::optional<std::filesystem::path> set_environment(const std::string& name,
                                                     const std::optional<std::filesystem::path>& value) {
  std::optional<std::filesystem::path> previous;
  if (const char* text = std::getenv(name.c_str())) previous = text;
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
  return previous;
}

#endif

}  // namespace varnel::testing
