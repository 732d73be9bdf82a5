#pragma once
// Processes and environment of tests, alike on Windows and POSIX systems.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel::testing {

// A program started by a test and killed when the object goes away.
class TestProcess {
 public:
  TestProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;
  ~TestProcess();
  bool started() const { return handle_ != 0; }

 private:
  std::intptr_t handle_ = 0;
};

// A helper program built beside the test programs.
std::filesystem::path test_program(const std::string& name);

// Copies the test sleeper program (it does nothing for a while) to `file`,
// so that a process of that name can be started.
void copy_sleeper(const std::filesystem::path& file);

// Starts the test file holder, which keeps `files` open for `duration` as a
// reader that shares neither their writing nor their deletion, and returns
// once all of them are open; nothing when that does not happen within a
// minute.
std::unique_ptr<TestProcess> hold_files(const std::vector<std::filesystem::path>& files,
                                        std::chrono::milliseconds duration);

// Sets an environment variable of this process, or removes it when `value`
// is nothing; the previous value is returned.
std::optional<std::filesystem::path> set_environment(const std::string& name,
                                                     const std::optional<std::filesystem::path>& value);

}  // namespace varnel::testing
