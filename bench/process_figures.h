#pragma once
// What /proc tells about a running process: its memory, what its resident
// memory is made of, and which process is a Windows program under wine.

#include <sys/types.h>

#include <optional>
#include <string>

namespace varnel::bench {

struct Memory {
  long resident_kib = 0;  // VmRSS
  long peak_kib = 0;      // VmHWM: the largest VmRSS since the program started
};
std::optional<Memory> memory_of(pid_t process);

// Resident memory by kind of mapping.
struct ResidentShares {
  long renderer_libraries_kib = 0;  // Mesa's drivers, LLVM, the GL dispatch libraries
  long other_files_kib = 0;         // the program, other libraries, mapped fonts
  long anonymous_kib = 0;           // heap, stacks, anonymous mappings
};
std::optional<ResidentShares> resident_shares_of(pid_t process);

// Whether `process` runs in this process's network namespace. Other people's
// tests may run the same programs (under wine too) at the same time, in
// namespaces of their own.
bool shares_network_namespace(pid_t process);

// The Linux process of the Windows program `exe_name` (a file name such as
// "program.exe") running under wine in this process's network namespace:
// the one whose command line starts with that program. Another process that
// merely names it as an argument, such as the launcher that started it, does
// not count, nor does one in another namespace.
std::optional<pid_t> wine_process(const std::string& exe_name);

}  // namespace varnel::bench
