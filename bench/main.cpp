// The installer's benchmarks. Each subcommand is one scenario; bench/run.sh
// runs them all and sets up what they need (servers, the delay link, the
// network namespaces, the virtual display).
//
//   varnel_bench throughput --server URL --label TEXT [--runs N] --work DIR [--ca FILE]
//                           [--rss-target-mib M] [--link-counts FILE --rtt-ms MS
//                           [--path-per-request-ms MS]]
//   varnel_bench window --demo PROGRAM --bare PROGRAM --server PROGRAM --work DIR [--runs N]
//                       [--windows-demo EXE --windows-bare EXE --wine SCRIPT --launcher EXE
//                        --wine-prefix DIR]
//   varnel_bench fonts [--runs N]
//   varnel_bench records --work DIR [--runs N]
//   varnel_bench extract-once --pack FILE --game-dir DIR                           (internal)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "font_atlas_bench.h"
#include "records_bench.h"
#include "throughput_bench.h"
#include "window_bench.h"

namespace {

using namespace varnel::bench;

// "--name value" pairs; false on anything else.
bool read_options(int argc, char** argv, std::map<std::string, std::string>& options) {
  for (int i = 2; i < argc; i += 2) {
    std::string_view name = argv[i];
    if (!name.starts_with("--") || i + 1 >= argc) return false;
    options[std::string(name.substr(2))] = argv[i + 1];
  }
  return true;
}

int usage() {
  std::fputs(
      "usage:\n"
      "  varnel_bench throughput --server URL --label TEXT [--runs N] --work DIR [--ca FILE]\n"
      "                          [--rss-target-mib M] [--link-counts FILE --rtt-ms MS\n"
      "                          [--path-per-request-ms MS]]\n"
      "  varnel_bench window --demo PROGRAM --bare PROGRAM --server PROGRAM --work DIR [--runs N]\n"
      "                      [--windows-demo EXE --windows-bare EXE --wine SCRIPT --launcher EXE\n"
      "                       --wine-prefix DIR]\n"
      "  varnel_bench fonts [--runs N]\n"
      "  varnel_bench records --work DIR [--runs N]\n"
      "  varnel_bench extract-once --pack FILE --game-dir DIR\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  std::map<std::string, std::string> options;
  if (!read_options(argc, argv, options)) return usage();
  auto given = [&](const char* name) { return options.contains(name); };
  auto option = [&](const char* name) { return given(name) ? options[name] : std::string(); };

  if (command == "throughput" && given("server") && given("label") && given("work")) {
    ThroughputOptions throughput;
    throughput.server = option("server");
    throughput.label = option("label");
    throughput.work = option("work");
    throughput.ca_file = option("ca");
    if (given("runs")) throughput.runs = std::atoi(option("runs").c_str());
    if (given("rss-target-mib")) throughput.rss_target_mib = std::atof(option("rss-target-mib").c_str());
    throughput.link_counts = option("link-counts");
    if (given("rtt-ms")) throughput.rtt_ms = std::atof(option("rtt-ms").c_str());
    if (given("path-per-request-ms")) {
      throughput.path_per_request_ms = std::atof(option("path-per-request-ms").c_str());
    }
    return run_throughput(throughput);
  }
  if (command == "records" && given("work")) {
    RecordsOptions records{.work = option("work")};
    if (given("runs")) records.runs = std::atoi(option("runs").c_str());
    // The measured child is this program again.
    records.self = std::filesystem::read_symlink("/proc/self/exe");
    return run_records_bench(records);
  }
  if (command == "extract-once" && given("pack") && given("game-dir")) {
    return extract_once(option("pack"), option("game-dir"));
  }
  if (command == "window" && given("demo") && given("bare") && given("server") && given("work")) {
    WindowBenchOptions window;
    window.linux_build.demo = option("demo");
    window.linux_build.bare = option("bare");
    window.server = option("server");
    window.work = option("work");
    if (given("runs")) window.runs = std::atoi(option("runs").c_str());
    if (given("windows-demo")) {
      if (!given("windows-bare") || !given("wine") || !given("launcher") || !given("wine-prefix"))
        return usage();
      window.windows_build = {option("windows-demo"), option("windows-bare"), option("wine"),
                              option("launcher"), option("wine-prefix")};
    }
    return run_window_bench(window);
  }
  if (command == "fonts") return run_font_atlas_bench(given("runs") ? std::atoi(option("runs").c_str()) : 9);
  return usage();
}
