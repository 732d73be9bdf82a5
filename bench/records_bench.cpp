/*
 * Measures how fast a large manifest is read and how much memory the extraction of a large
 * override entry takes, each beside a reference. run_records_bench does the manifest part in this
 * process, on one generated text that all readers share. The extraction part writes two packs and
 * starts a new process for each run, either options.self with the extract-once arguments or unzip,
 * and takes its figures from run_measured. extract_once does a single extraction and reports its
 * outcome on standard output. The reports show medians over the runs.
 */
#include "records_bench.h"

#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "measured_process.h"
#include "modpack/manifest.h"
#include "modpack/modpack_archive.h"
#include "modpack/overrides.h"
#include "platform/files.h"
#include "statistics.h"

namespace varnel::bench {
namespace {

namespace fs = std::filesystem;
constexpr double mib = 1024.0 * 1024.0;
constexpr std::size_t manifest_files = 100'000;
// The targets only choose between "met" and "MISSED" in the report; a missed one does not change
// the return value.
constexpr double manifest_target_s = 1.0;
constexpr double entry_rss_target_mib = 40.0;

// nlohmann's parser with a handler that does nothing: the time the lexer
// alone takes over the bytes, the floor for any reader built on it.
struct IgnoringHandler {
  // True tells the parser to go on; a handler that returned false would end the parse early and
  // make the lexer's time too short.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(nlohmann::json::number_integer_t) { return true; }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }
};

// The work hands results out through what its lambda captures by reference. Objects made inside it
// are also destroyed inside it, so the time for a parsed document includes freeing it.
template <class Work>
double seconds_of(Work work) {
  auto started = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Gives the same text for the same arguments, so every benchmark run reads the same manifest.
// Modulo 16 the two factors are 1 and 7, so digit i is (seed + 7 * i) % 16: seed 1 starts with 1,
// 8, f, 6. Seeds 16 apart give equal texts, so nothing may rely on these being unique; the
// numbered path tells the files apart.
std::string hex_digits(std::size_t count, std::size_t seed) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(count, '0');
  for (std::size_t i = 0; i < count; ++i) text[i] = digits[(seed * 2654435761u + i * 40503u) % 16];
  return text;
}

// A manifest as Modrinth writes it, with real-sized digests and addresses.
std::string large_manifest(std::size_t files) {
  // The ordered variant keeps keys as they are inserted, where plain nlohmann::json would sort
  // them by name.
  nlohmann::ordered_json manifest;
  manifest["formatVersion"] = 1;
  manifest["game"] = "minecraft";
  manifest["versionId"] = "2.4.0";
  manifest["name"] = "Varnel Client";
  manifest["files"] = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < files; ++i) {
    char name[64];
    // Six padded digits keep every name at 29 characters for the 100,000 files, well within the
    // buffer.
    std::snprintf(name, sizeof name, "mods/generated-mod-%06zu.jar", i);
    nlohmann::ordered_json file;
    file["path"] = name;
    file["hashes"] = {{"sha1", hex_digits(40, i)}, {"sha512", hex_digits(128, i + 1)}};
    file["env"] = {{"client", "required"}, {"server", "required"}};
    // A braced list that is not made of key and value pairs becomes an array, here with one
    // address. `name + 5` skips "mods/", which leaves generated-mod-000042.jar for file 42.
    file["downloads"] = {std::string("https://cdn.modrinth.com/data/") + hex_digits(8, i) + "/versions/" +
                         hex_digits(8, i + 7) + "/" + (name + 5)};
    file["fileSize"] = 100'000 + i;
    manifest["files"].push_back(std::move(file));
  }
  manifest["dependencies"] = {{"minecraft", "1.21.1"}, {"fabric-loader", "0.16.10"}};
  // The indentation is part of what is measured, as each reader has to skip those blanks.
  return manifest.dump(2);
}

// A libzip source of `size` zero bytes, made as they are read.
struct ZeroSource {
  // Must be allocated with new: zero_source deletes it when libzip sends ZIP_SOURCE_FREE. `offset`
  // never passes `size`, so their difference cannot wrap around.
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  zip_error_t error{};
};

// libzip calls this with one command at a time, and `state` carries the position between calls.
// The meaning of `data` and `length` depends on the command: a buffer to fill for a read, a
// zip_stat_t for a stat.
zip_int64_t zero_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<ZeroSource*>(state);
  switch (command) {
    // Going back to the start lets libzip open and read the source more than once.
    case ZIP_SOURCE_OPEN: source->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      // The last piece may be shorter than asked for: with 100 bytes left and room for 8192 it
      // returns 100, and the next call returns 0, which means the end of the data.
      zip_uint64_t count = std::min<zip_uint64_t>(length, source->size - source->offset);
      std::memset(data, 0, count);
      source->offset += count;
      return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = source->size;
      stat->mtime = 1700000000;
      // libzip looks only at fields whose bit is set in `valid`, so the size and time above would
      // go unnoticed without this.
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof *stat;
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // The -1 ends the variable argument list. Seeking is not offered, so the data can only be
      // read from front to back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    // The -1 only signals the failure; libzip asks for the stored error with ZIP_SOURCE_ERROR.
    default: zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// A pack whose only override is overrides/world.bin, `size` bytes deflated.
bool write_pack_with_entry(const fs::path& file, std::uint64_t size) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  static const char manifest[] = R"({"files": []})";
  // The size leaves out the string's closing zero byte, which would not be valid JSON. The final 0
  // tells libzip not to free the array, which is static and outlasts the archive.
  zip_source_t* index = zip_source_buffer(archive, manifest, sizeof manifest - 1, 0);
  auto* state = new ZeroSource{size, 0, {}};
  zip_error_init(&state->error);
  // From here on the source owns `state`, and libzip releases it through the callback.
  zip_source_t* world = zip_source_function(archive, zero_source, state);
  bool added = index && world && zip_file_add(archive, "modrinth.index.json", index, 0) >= 0 &&
               zip_file_add(archive, "overrides/world.bin", world, 0) >= 0;
  // zip_close does the real work: it reads both sources, deflates them and writes the file. When
  // it fails the archive stays open, so it has to be discarded just as after a failed add.
  if (!added || zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  return true;
}

// The largest resident size of this process so far, or -1 when the line is missing. It never falls
// again by itself, so it covers everything done before the call.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

struct Extraction {
  double wall_s = 0;
  double peak_mib = 0;
};

// Runs one extraction in a process of its own, with unzip when `reference` is set and with
// options.self otherwise. Time and peak memory come from run_measured, so both programs are
// measured alike, process start included; the figures the child prints about itself are not read.
std::optional<Extraction> measure_extraction(const RecordsOptions& options, const fs::path& pack,
                                             bool reference) {
  const fs::path game_dir = options.work / "game";
  // Each run starts with an empty folder, so that none spends time replacing the files of the one
  // before.
  fs::remove_all(game_dir);
  fs::create_directories(game_dir);
  std::vector<std::string> argv =
      reference ? std::vector<std::string>{"unzip",          "-qq", "-o", pack.string(), "overrides/*", "-d",
                                           game_dir.string()}
                : std::vector<std::string>{options.self.string(), "extract-once", "--pack",
                                           pack.string(),         "--game-dir",   game_dir.string()};
  // Output is captured only from our own program, which prints its failure there. unzip's standard
  // output is thrown away, while its errors go straight to the inherited standard error.
  ProcessCost cost = run_measured(argv, !reference);
  // Any nonzero code counts, even the 1 that unzip returns for mere warnings, since a run that did
  // not go cleanly is no fair comparison.
  if (cost.exit_code != 0) {
    std::fprintf(stderr, "%s failed (exit %d): %s\n", argv[0].c_str(), cost.exit_code, cost.output.c_str());
    return std::nullopt;
  }
  return Extraction{cost.wall_s, cost.peak_rss_kib / 1024.0};
}

// Returns 1 only when parse_manifest rejects the generated text. options.runs has to be at least
// 1, or the medians have no values to work on.
int manifest_rows(const RecordsOptions& options) {
  std::string bytes = large_manifest(manifest_files);
  std::printf("\n== reading a manifest of %zu files (%.1f MiB), %d runs each ==\n", manifest_files,
              bytes.size() / mib, options.runs);
  std::vector<double> ours, lexer, library;
  for (int run = 0; run < options.runs; ++run) {
    // Alternating, so that a slow moment of the machine hits all alike.
    bool parsed = true;
    // The result is checked after the clock has stopped, and a rejected manifest ends the
    // benchmark, since a parse that broke off early would look fast.
    ours.push_back(seconds_of([&] { parsed = parse_manifest(bytes).has_value(); }));
    if (!parsed) {
      std::fprintf(stderr, "the generated manifest was not read\n");
      return 1;
    }
    lexer.push_back(seconds_of([&] {
      IgnoringHandler ignoring;
      nlohmann::json::sax_parse(bytes, &ignoring);
    }));
    library.push_back(seconds_of([&] { nlohmann::json document = nlohmann::json::parse(bytes); }));
  }
  // How the records were read before: nlohmann with a parser callback,
  // which walks the enclosing array after every object. Once is enough.
  double callback = seconds_of([&] {
    // Returning true keeps every value, so this builds the same document as the plain parse, and
    // the extra time is the cost of the callback.
    nlohmann::json document = nlohmann::json::parse(
        bytes, [](int, nlohmann::json::parse_event_t, nlohmann::json&) { return true; });
  });
  // Compares with the lexer on the same machine and bytes: 0.60 s against 0.30 s gives 2.00,
  // whatever the machine's own speed.
  double ratio = median(ours) / median(lexer);
  std::printf("  parse_manifest                        %8.3f s (median)\n", median(ours));
  std::printf("  nlohmann's lexer alone, same bytes    %8.3f s (median; SAX, a handler that does nothing)\n",
              median(lexer));
  std::printf("  nlohmann::json::parse into a document %8.3f s (median)\n", median(library));
  std::printf("  ratio parse_manifest/lexer: %.2f; parse_manifest %.3f s (target < %.1f s) %s\n", ratio,
              median(ours), manifest_target_s, median(ours) < manifest_target_s ? "met" : "MISSED");
  std::printf("  (the earlier reader, nlohmann with a parser callback: %.2f s, once)\n", callback);
  std::printf(
      "RESULT label=\"manifest %zu files\" parse_s=%.4f lexer_s=%.4f document_s=%.4f ratio=%.3f "
      "callback_s=%.3f\n",
      manifest_files, median(ours), median(lexer), median(library), ratio, callback);
  return 0;
}

int entry_rows(const RecordsOptions& options) {
  const fs::path small = options.work / "entry-16mib.mrpack";
  const fs::path large = options.work / "entry-1gib.mrpack";
  // The shifts give 16 MiB and 1 GiB, a factor of 64 between the entries. Zero bytes deflate
  // extremely well, so the packs stay small on disk although the extracted files are full size.
  if (!write_pack_with_entry(small, 16ull << 20) || !write_pack_with_entry(large, 1ull << 30)) {
    std::fprintf(stderr, "cannot write the packs with large entries\n");
    return 1;
  }
  std::printf("\n== extracting one override entry, each in a fresh process, %d runs each ==\n", options.runs);
  std::vector<double> small_peak, large_peak, large_wall, unzip_peak, unzip_wall;
  for (int run = 0; run < options.runs; ++run) {
    // The three kinds take turns within a run, so a slow spell does not fall on one of them alone.
    // The processes must be separate, as a peak never falls: after the 1 GiB entry, a 16 MiB one
    // in the same process would show the larger figure.
    auto a = measure_extraction(options, small, false);
    auto b = measure_extraction(options, large, false);
    auto c = measure_extraction(options, large, true);
    if (!a || !b || !c) return 1;
    small_peak.push_back(a->peak_mib);
    large_peak.push_back(b->peak_mib);
    large_wall.push_back(b->wall_s);
    unzip_peak.push_back(c->peak_mib);
    unzip_wall.push_back(c->wall_s);
  }
  std::printf("  pack with a 1 GiB entry: %.2f MiB on disk\n", fs::file_size(large) / mib);
  std::printf("  installer, 16 MiB entry: peak RSS %6.1f MiB\n", median(small_peak));
  std::printf("  installer, 1 GiB entry:  peak RSS %6.1f MiB, %.2f s\n", median(large_peak),
              median(large_wall));
  std::printf("  unzip,     1 GiB entry:  peak RSS %6.1f MiB, %.2f s\n", median(unzip_peak),
              median(unzip_wall));
  // A ratio near 1 shows that memory does not grow with the entry. A program that held the whole
  // entry in memory would need over 1024 MiB for the large one.
  std::printf("  peak RSS 1 GiB/16 MiB entry: %.2f; installer peak %.1f MiB (target < %.0f MiB) %s\n",
              median(large_peak) / median(small_peak), median(large_peak), entry_rss_target_mib,
              median(large_peak) < entry_rss_target_mib ? "met" : "MISSED");
  std::printf("  time installer/unzip for the 1 GiB entry: %.2f\n", median(large_wall) / median(unzip_wall));
  std::printf(
      "RESULT label=\"1 GiB override entry\" peak_mib=%.1f small_peak_mib=%.1f unzip_peak_mib=%.1f "
      "wall_s=%.3f unzip_wall_s=%.3f\n",
      median(large_peak), median(small_peak), median(unzip_peak), median(large_wall), median(unzip_wall));
  // The last run leaves a 1 GiB file behind. The two packs stay in the work folder and are
  // overwritten next time.
  fs::remove_all(options.work / "game");
  return 0;
}

}  // namespace

int run_records_bench(const RecordsOptions& options) {
  // The folder has to exist before entry_rows, since zip_open does not create missing parent
  // folders.
  fs::create_directories(options.work);
  if (int failed = manifest_rows(options); failed != 0) return failed;
  return entry_rows(options);
}

// Prints a single line, either failure= with the chain of errors or the figures, and returns 1 or
// 0 to match. The text goes to standard output because measure_extraction captures that and shows
// it when the code is not 0.
int extract_once(const fs::path& pack, const fs::path& game_dir) {
  auto started = std::chrono::steady_clock::now();
  auto archive = open_modpack(pack);
  if (!archive) {
    std::printf("failure=%s\n", archive.error().whole_chain().c_str());
    return 1;
  }
  // The staging folder lies inside the game folder and has to be ready before extract_overrides,
  // which is handed both.
  auto staging = StagingFolder::prepare(game_dir / ".varnelclient/staging");
  if (!staging) {
    std::printf("failure=%s\n", staging.error().whole_chain().c_str());
    return 1;
  }
  if (auto extracted = extract_overrides(*archive, game_dir, *staging); !extracted) {
    std::printf("failure=%s\n", extracted.error().whole_chain().c_str());
    return 1;
  }
  // Covers opening the pack, preparing the staging folder and extracting, but not the start of the
  // process, so it is shorter than the wall time the parent measures.
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("wall_s=%.4f peak_rss_kib=%ld\n", wall, peak_rss_kib());
  return 0;
}

}  // namespace varnel::bench
