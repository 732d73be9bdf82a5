#pragma once
// Builds real ZIP archives (.mrpack files) for tests, with libzip.
//
//   ZipBuilder pack;
//   pack.add_manifest(manifest_json({ManifestFile::with_content("mods/a.jar", jar, {url})}))
//       .add_folder("overrides/config/")
//       .add_file("overrides/config/a.txt", "x", {.method = ZipMethod::stored});
//   pack.write(dir / "pack.mrpack");
//
// Entries are written in the order they were added, which becomes the
// archive's directory order. Every failure throws std::runtime_error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::testing {

// bzip2 is for testing that only the other two are accepted.
enum class ZipMethod { stored, deflate, bzip2 };

// How the name's bytes are declared: `utf8` sets the language-encoding flag
// (general-purpose bit 11) and `cp437` clears it, whatever the bytes are;
// `guess` lets libzip decide, which sets it for valid non-ASCII UTF-8.
enum class ZipNameEncoding { guess, utf8, cp437 };

enum class ZipEncryption { none, aes256, traditional };

struct ZipEntryOptions {
  ZipMethod method = ZipMethod::deflate;
  ZipNameEncoding encoding = ZipNameEncoding::guess;
  ZipEncryption encryption = ZipEncryption::none;
  std::string password = "letmein";
  // Stores a wrong CRC-32 (in both headers), so reading the entry to its end
  // fails while every byte is still delivered.
  bool corrupt_crc = false;
  // Overwrites the compression method number in both headers after writing,
  // e.g. with one that no reader supports.
  std::optional<std::uint16_t> declared_method{};
  // Overwrites the uncompressed size in both headers after writing; the data
  // stays as it is. 0xFFFFFFFF without force_zip64 declares a 4 GiB entry
  // whose ZIP64 data is missing.
  std::optional<std::uint32_t> declared_size{};
};

class ZipBuilder {
 public:
  // `name` is taken as raw bytes; it cannot hold NUL, which libzip would cut at.
  ZipBuilder& add_file(std::string name, std::string content, ZipEntryOptions options = {});
  // A folder entry. A name ending in "/" is written as a real folder entry;
  // any other name (such as "overrides\config\") as an empty stored file.
  ZipBuilder& add_folder(std::string name);
  // "modrinth.index.json" at the root.
  ZipBuilder& add_manifest(std::string json, ZipEntryOptions options = {});
  // Writes ZIP64 records (extra fields, end record and locator) although the
  // archive is small enough to do without them.
  ZipBuilder& force_zip64(bool on = true);

  std::string bytes() const;
  void write(const std::filesystem::path& file) const;

 private:
  struct Entry {
    std::string name;
    std::string content;
    bool folder;
    ZipEntryOptions options;
  };
  std::vector<Entry> entries_;
  bool zip64_ = false;
};

// One element of a manifest's "files".
struct ManifestFile {
  std::string path{};
  std::string sha1{};
  std::string sha512{};
  std::vector<std::string> downloads{};
  // "env" is written only when one of these is given.
  std::optional<std::string> client{};
  std::optional<std::string> server{};
  std::optional<std::uint64_t> file_size{};

  // A file whose digests and size are those of `content`.
  static ManifestFile with_content(std::string path, std::string_view content,
                                   std::vector<std::string> downloads);
};

// A complete modrinth.index.json in the form Modrinth writes it.
std::string manifest_json(const std::vector<ManifestFile>& files, std::string_view version_id = "1.0.0",
                          std::string_view name = "Varnel Client");

}  // namespace varnel::testing
