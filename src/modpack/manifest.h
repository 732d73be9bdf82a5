#pragma once
// The modpack manifest, modrinth.index.json: how it is found in the archive,
// how it is parsed, and which of its files a client installation keeps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace varnel {

class ModpackArchive;

inline constexpr std::string_view manifest_entry_name = "modrinth.index.json";
// Real manifests stay far below this even for thousands of files; anything
// larger is refused before it is held in memory.
inline constexpr std::size_t manifest_size_limit = 64 * 1024 * 1024;
inline constexpr std::string_view manifest_too_large_message = "modrinth.index.json is larger than 64 MiB";

// Every member has a default initialiser so that designated initialisers
// (IndexFile{.path = ...}) leave the rest empty without a compiler warning.
struct Hashes {
  std::string sha1{};
  std::string sha512{};
  friend bool operator==(const Hashes&, const Hashes&) = default;
};

struct Env {
  std::string client{};
  std::string server{};
  friend bool operator==(const Env&, const Env&) = default;
};

struct IndexFile {
  std::string path{};  // as the manifest wrote it, relative to the game folder
  Hashes hashes{};
  std::optional<Env> env{};  // absent and null alike
  std::vector<std::string> downloads{};
  // "fileSize": the bytes the download must not exceed; 0 when the manifest
  // declares none (absent, or 0 as some real packs have it).
  std::uint64_t file_size = 0;
  friend bool operator==(const IndexFile&, const IndexFile&) = default;
};

struct Index {
  std::string name{};
  std::string version_id{};
  std::vector<IndexFile> files{};
  friend bool operator==(const Index&, const Index&) = default;
};

// The bytes of the entry named exactly "modrinth.index.json" at the archive's
// root, or nothing when there is none. Failures to open or read it (encrypted,
// unsupported method, CRC-32 mismatch) carry the ZIP reader's description;
// more than manifest_size_limit inflated bytes fail with
// manifest_too_large_message.
Result<std::optional<std::string>> read_manifest(ModpackArchive& archive);

// Fails with "modrinth.index.json was not valid JSON" over the reader's
// description: malformed JSON, text after the value, a byte-order mark, a
// missing or repeated listed key, or a value of the wrong type. Read
// straight from the parser's events, without a document in between.
Result<Index> parse_manifest(std::string_view bytes);

// The files whose "env" does not mark the client as exactly "unsupported",
// in manifest order. The pointers refer into `index`.
std::vector<const IndexFile*> client_files(const Index& index);

}  // namespace varnel
