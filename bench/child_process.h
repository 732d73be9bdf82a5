#pragma once
// A program the window benchmark keeps running beside itself (Xvfb, the
// content server, the installer's window), stopped when the object goes.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace varnel::bench {

class ChildProcess {
 public:
  // Starts `argv` with `environment` added to this process's own; standard
  // output and error go to `log`.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
               const std::filesystem::path& log);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Sends SIGTERM and waits, then SIGKILL if it has not ended within 5 s.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool running();
  // User plus system CPU time so far, in seconds, all threads.
  double cpu_seconds() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// User plus system CPU time of any process so far, in seconds, all threads;
// 0 when it is gone.
double cpu_seconds_of(pid_t process);

}  // namespace varnel::bench
