// One headless installation in a process of its own, timed by the
// throughput benchmark from start to exit like each process of the
// reference. Prints one line of figures (InstallRunResult).
//
//   varnel_bench_install --server URL --catalog FILE --appdata DIR [--ca FILE]

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "install_run.h"

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    if (name.starts_with("--")) options[std::string(name.substr(2))] = argv[i + 1];
  }
  if (argc % 2 != 1 || !options.contains("server") || !options.contains("catalog") ||
      !options.contains("appdata")) {
    std::fputs("usage: varnel_bench_install --server URL --catalog FILE --appdata DIR [--ca FILE]\n", stderr);
    return 2;
  }
  auto result = varnel::bench::run_one_installation(
      {options["server"], options["catalog"], options["appdata"], options["ca"]});
  std::puts(result.to_line().c_str());
  return result.failure.empty() ? 0 : 1;
}
