#pragma once
// Reading the pack's records and extracting its large entries: the time to
// read a manifest of 100,000 files beside the JSON library's lexer alone on
// the same bytes, and the peak memory of extracting one override entry of
// 1 GiB beside one of 16 MiB and beside unzip.

#include <filesystem>

namespace varnel::bench {

struct RecordsOptions {
  std::filesystem::path work{};
  int runs = 5;
  std::filesystem::path self{};  // this program, to extract in a fresh process
};

int run_records_bench(const RecordsOptions& options);

// Opens `pack` and extracts its override trees into `game_dir`, then prints
// "wall_s=… peak_rss_kib=…" (or "failure=…"). Run in a fresh process so that
// the peak memory is this extraction's alone.
int extract_once(const std::filesystem::path& pack, const std::filesystem::path& game_dir);

}  // namespace varnel::bench
