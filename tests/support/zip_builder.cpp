/*
 * Builds ZIP archives in memory with libzip and then patches the finished bytes for what libzip
 * will not write itself, such as wrong checksums, false sizes or needless ZIP64 records. The add
 * methods just collect entries; bytes() does the work and write() stores its result. The patches
 * overwrite fields in place, so header offsets stay valid until the ZIP64 conversion, which
 * lengthens the central directory and therefore comes last. A separate function produces the JSON
 * manifest that such an archive can carry.
 */
#include "support/zip_builder.h"

#include <zip.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/sha_digest.h"

namespace varnel::testing {
namespace {

[[noreturn]] void throw_zip_error(const std::string& what, zip_error_t* error) {
  throw std::runtime_error("ZipBuilder: " + what + ": " + zip_error_strerror(error));
}

// ---- little-endian fields of an already written archive ----

constexpr std::uint32_t central_header_signature = 0x02014b50;
constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;

std::uint64_t read_le(const std::string& bytes, std::size_t at, int width) {
  // Every read is checked here, so a wrong offset or length in the archive ends in an exception
  // instead of a read past the end.
  if (at + static_cast<std::size_t>(width) > bytes.size())
    throw std::runtime_error("ZipBuilder: archive too short");
  std::uint64_t value = 0;
  // Goes from the last byte to the first: 50 4b 01 02 becomes 0x02014b50. The cast to unsigned
  // char keeps bytes from 0x80 up from being sign-extended into the higher bits.
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}
std::uint16_t read_u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(read_le(bytes, at, 2));
}
std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(read_le(bytes, at, 4));
}

// Overwrites bytes that already exist and never grows the string, so the caller must make sure
// that `at` + `width` lies inside it. Bits of `value` beyond `width` bytes are dropped.
void put_le(std::string& bytes, std::size_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}
void append_le(std::string& bytes, std::uint64_t value, int width) {
  // Makes room first, because put_le() can only overwrite.
  bytes.append(static_cast<std::size_t>(width), '\0');
  put_le(bytes, bytes.size() - static_cast<std::size_t>(width), value, width);
}

struct EndRecord {
  std::size_t offset;
  std::uint16_t entry_count;
  std::uint32_t directory_offset;
};

EndRecord find_end_record(const std::string& zip) {
  // The builder never writes an archive comment, so the record ends the file.
  constexpr std::size_t length = 22;
  if (zip.size() < length || read_u32(zip, zip.size() - length) != end_record_signature)
    throw std::runtime_error("ZipBuilder: no end-of-central-directory record");
  std::size_t offset = zip.size() - length;
  // Offset 10 holds the total number of entries and offset 16 the start of the central directory.
  return {offset, read_u16(zip, offset + 10), read_u32(zip, offset + 16)};
}

// Offsets of the central-directory headers, in directory order.
std::vector<std::size_t> central_headers(const std::string& zip, const EndRecord& end) {
  std::vector<std::size_t> headers;
  std::size_t at = end.directory_offset;
  for (std::uint16_t i = 0; i < end.entry_count; ++i) {
    // Checking each signature catches a wrong step from the header before it.
    if (read_u32(zip, at) != central_header_signature)
      throw std::runtime_error("ZipBuilder: damaged central directory");
    headers.push_back(at);
    // A header is 46 fixed bytes followed by name, extra field and comment, whose lengths are at
    // 28, 30 and 32. With the name "a.txt" and nothing else the next header is 51 bytes further
    // on.
    at += 46 + read_u16(zip, at + 28) + read_u16(zip, at + 30) + read_u16(zip, at + 32);
  }
  return headers;
}

// libzip refuses names that do not fit the encoding they are declared in, so
// the flag is set or cleared in the written headers instead.
void set_utf8_flag(std::string& zip, std::size_t central_header, bool on) {
  // The central header stores at offset 42 where the entry's local header begins. The two layouts
  // differ, so the same field has a different offset in each.
  std::size_t local_header = read_u32(zip, central_header + 42);
  for (std::size_t flags_at : {central_header + 8, local_header + 6}) {
    std::uint16_t flags = read_u16(zip, flags_at);
    // Changes bit 11 alone: flags of 0x0002 become 0x0802 when it is switched on, and the other
    // bits survive.
    flags = on ? static_cast<std::uint16_t>(flags | 0x0800u) : static_cast<std::uint16_t>(flags & ~0x0800u);
    put_le(zip, flags_at, flags, 2);
  }
}

// Changes the number in both headers but not the data, which stays compressed as libzip wrote it.
void declare_method(std::string& zip, std::size_t central_header, std::uint16_t method) {
  std::size_t local_header = read_u32(zip, central_header + 42);
  put_le(zip, central_header + 10, method, 2);
  put_le(zip, local_header + 8, method, 2);
}

// Replaces the uncompressed size; the compressed size next to it keeps its true value, so a reader
// can still find the end of the data.
void declare_size(std::string& zip, std::size_t central_header, std::uint32_t size) {
  std::size_t local_header = read_u32(zip, central_header + 42);
  put_le(zip, central_header + 24, size, 4);
  put_le(zip, local_header + 22, size, 4);
}

void corrupt_crc(std::string& zip, std::size_t central_header) {
  std::size_t local_header = read_u32(zip, central_header + 42);
  // Inverting every bit is certain to give a different value: 0x12345678 becomes 0xEDCBA987.
  put_le(zip, central_header + 16, read_u32(zip, central_header + 16) ^ 0xFFFFFFFFu, 4);
  put_le(zip, local_header + 14, read_u32(zip, local_header + 14) ^ 0xFFFFFFFFu, 4);
}

// Rewrites the central directory with ZIP64 extra fields and ends the file
// with a ZIP64 end record and its locator; local headers and data stay.
std::string convert_to_zip64(const std::string& zip) {
  EndRecord end = find_end_record(zip);
  // Everything before the directory is copied unchanged, so the local header offsets stay correct.
  std::string out = zip.substr(0, end.directory_offset);
  for (std::size_t header : central_headers(zip, end)) {
    std::uint16_t name_length = read_u16(zip, header + 28);
    std::uint16_t extra_length = read_u16(zip, header + 30);
    std::uint16_t comment_length = read_u16(zip, header + 32);
    std::string fixed = zip.substr(header, 46);
    put_le(fixed, 6, 45, 2);  // version needed to extract: ZIP64
    // All ones in the two sizes and the local header offset tell a reader to take the real values
    // from the ZIP64 extra field.
    put_le(fixed, 20, 0xFFFFFFFFu, 4);
    put_le(fixed, 24, 0xFFFFFFFFu, 4);
    put_le(fixed, 42, 0xFFFFFFFFu, 4);
    // The new field takes 28 bytes, 4 for its id and length and 24 for its data, so an extra
    // length of 9 becomes 37.
    put_le(fixed, 30, extra_length + 28u, 2);
    out += fixed;
    out += zip.substr(header + 46, name_length);
    // The ZIP64 field goes ahead of any extra fields the entry already had. Its id is 0x0001 and
    // its data three 8-byte numbers.
    append_le(out, 0x0001, 2);
    append_le(out, 24, 2);
    // The values come from `zip`, since `fixed` now holds the markers. The format puts the
    // uncompressed size first here, although the header has the compressed size first.
    append_le(out, read_u32(zip, header + 24), 8);  // uncompressed size
    append_le(out, read_u32(zip, header + 20), 8);  // compressed size
    append_le(out, read_u32(zip, header + 42), 8);  // local header offset
    out += zip.substr(header + 46 + name_length, extra_length + comment_length);
  }
  // The directory starts where it did but is 28 bytes longer for each entry: 102 bytes for two
  // entries become 158. Both values must be taken before the end records are appended.
  std::uint64_t directory_size = out.size() - end.directory_offset;
  std::uint64_t zip64_end_offset = out.size();

  append_le(out, zip64_end_record_signature, 4);
  // The record has 56 bytes, and its size field leaves out the signature and itself: 56 - 12 = 44.
  append_le(out, 44, 8);  // size of the rest of this record
  append_le(out, 45, 2);  // version made by
  append_le(out, 45, 2);  // version needed
  append_le(out, 0, 4);   // this disk
  append_le(out, 0, 4);   // disk of the central directory
  // The count is written twice, for this disk and for the whole archive, which are the same here.
  append_le(out, end.entry_count, 8);
  append_le(out, end.entry_count, 8);
  append_le(out, directory_size, 8);
  append_le(out, end.directory_offset, 8);

  // The locator has to sit directly before the ordinary end record, because readers look for it
  // there. It points them to the ZIP64 record.
  append_le(out, zip64_locator_signature, 4);
  append_le(out, 0, 4);  // disk of the ZIP64 end record
  append_le(out, zip64_end_offset, 8);
  append_le(out, 1, 4);  // number of disks

  append_le(out, end_record_signature, 4);
  append_le(out, 0, 2);
  append_le(out, 0, 2);
  // The counts, directory size and directory offset hold markers that send the reader to the ZIP64
  // record. find_end_record() would now report 65535 entries, so the result cannot go through
  // central_headers() again.
  append_le(out, 0xFFFF, 2);
  append_le(out, 0xFFFF, 2);
  append_le(out, 0xFFFFFFFFu, 4);
  append_le(out, 0xFFFFFFFFu, 4);
  append_le(out, 0, 2);  // comment length
  return out;
}

std::uint16_t encryption_method(ZipEncryption encryption) {
  switch (encryption) {
    case ZipEncryption::aes256: return ZIP_EM_AES_256;
    case ZipEncryption::traditional: return ZIP_EM_TRAD_PKWARE;
    case ZipEncryption::none: break;
  }
  return ZIP_EM_NONE;
}

// The bytes of a closed in-memory archive.
std::string read_source(zip_source_t* source) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) < 0) throw_zip_error("stat", zip_source_error(source));
  if (zip_source_open(source) < 0) throw_zip_error("open", zip_source_error(source));
  std::string bytes(stat.size, '\0');
  zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  // The whole archive is expected from one read, so a short one counts as a failure and is not
  // continued.
  if (read < 0 || static_cast<std::uint64_t>(read) != stat.size)
    throw_zip_error("read", zip_source_error(source));
  return bytes;
}

}  // namespace

ZipBuilder& ZipBuilder::add_file(std::string name, std::string content, ZipEntryOptions options) {
  // Nothing is checked here; a name or content that libzip refuses shows up as an exception from
  // bytes().
  entries_.push_back({std::move(name), std::move(content), false, std::move(options)});
  return *this;
}

ZipBuilder& ZipBuilder::add_folder(std::string name) {
  entries_.push_back({std::move(name), {}, true, {.method = ZipMethod::stored}});
  return *this;
}

ZipBuilder& ZipBuilder::add_manifest(std::string json, ZipEntryOptions options) {
  return add_file("modrinth.index.json", std::move(json), std::move(options));
}

ZipBuilder& ZipBuilder::force_zip64(bool on) {
  zip64_ = on;
  return *this;
}

// Builds a new archive on each call and leaves the entries as they are, so it can be called
// repeatedly and more entries can be added in between.
std::string ZipBuilder::bytes() const {
  if (entries_.empty()) {
    // libzip writes nothing at all for an archive without entries.
    std::string empty;
    append_le(empty, end_record_signature, 4);
    // 4 + 18 bytes make a complete 22-byte end record with no entries, which convert_to_zip64()
    // accepts like any other.
    empty.append(18, '\0');
    return zip64_ ? convert_to_zip64(empty) : empty;
  }

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) throw_zip_error("buffer", &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller, so it is freed here.
    zip_source_free(buffer);
    throw_zip_error("open", &error);
  }
  zip_source_keep(buffer);  // still needed after zip_close, which drops one reference

  auto discard = [&](const std::string& what) {
    // The message is copied first, because zip_strerror() returns text that belongs to the
    // archive. Then the archive goes, and last the reference kept above. This always throws, so no
    // caller goes on after it.
    std::string message = "ZipBuilder: " + what + ": " + zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(buffer);
    throw std::runtime_error(message);
  };

  for (const Entry& entry : entries_) {
    zip_flags_t flags = ZIP_FL_ENC_GUESS;
    zip_int64_t index = -1;
    // zip_dir_add() appends a slash where one is missing, so a name ending otherwise takes the
    // other branch to keep its exact bytes.
    if (entry.folder && entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.c_str(), flags);
    } else {
      // The final 0 leaves the content with entries_. libzip does not copy it and reads it when
      // the archive is closed, so the entries must not change before then.
      zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (data == nullptr) discard("source for " + entry.name);
      // Without the overwrite flag libzip refuses a name that is already in the archive, so a
      // duplicate ends in an exception.
      index = zip_file_add(archive, entry.name.c_str(), data, flags);
      // The archive takes over the source only when the call succeeds.
      if (index < 0) zip_source_free(data);
    }
    if (index < 0) discard("adding " + entry.name);
    auto entry_index = static_cast<zip_uint64_t>(index);

    // A fixed time keeps the archive's bytes, and so its digest, the same
    // from run to run (AES salts aside).
    if (zip_file_set_mtime(archive, entry_index, 1700000000, 0) < 0) discard("time of " + entry.name);
    zip_int32_t method = entry.options.method == ZipMethod::stored  ? ZIP_CM_STORE
                         : entry.options.method == ZipMethod::bzip2 ? ZIP_CM_BZIP2
                                                                    : ZIP_CM_DEFLATE;
    // A libzip without bzip2 (the Windows build's) writes the bytes stored
    // and the entry only declares bzip2.
    if (method == ZIP_CM_BZIP2 && !zip_compression_method_supported(ZIP_CM_BZIP2, 1)) method = ZIP_CM_STORE;
    if (zip_set_file_compression(archive, entry_index, method, 0) < 0) discard("method of " + entry.name);
    if (entry.options.encryption != ZipEncryption::none &&
        zip_file_set_encryption(archive, entry_index, encryption_method(entry.options.encryption),
                                entry.options.password.c_str()) < 0) {
      discard("encryption of " + entry.name);
    }
  }
  // The entries are compressed and written here. A failed close leaves the archive open, so it can
  // still be discarded.
  if (zip_close(archive) < 0) discard("writing");

  std::string zip = read_source(buffer);
  zip_source_free(buffer);

  // Directory order is the order of adding and each entry has one header, so headers[i] belongs to
  // entries_[i].
  std::vector<std::size_t> headers = central_headers(zip, find_end_record(zip));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const ZipEntryOptions& options = entries_[i].options;
    if (options.encoding != ZipNameEncoding::guess)
      set_utf8_flag(zip, headers.at(i), options.encoding == ZipNameEncoding::utf8);
    if (options.corrupt_crc) corrupt_crc(zip, headers.at(i));
    if (options.declared_method) declare_method(zip, headers.at(i), *options.declared_method);
    if (options.method == ZipMethod::bzip2 && !zip_compression_method_supported(ZIP_CM_BZIP2, 1))
      declare_method(zip, headers.at(i), ZIP_CM_BZIP2);
    if (options.declared_size) declare_size(zip, headers.at(i), *options.declared_size);
  }
  // Converting after the patches carries them along: a declared size of 100 ends up as the 8-byte
  // size in the ZIP64 field.
  return zip64_ ? convert_to_zip64(zip) : zip;
}

void ZipBuilder::write(const std::filesystem::path& file) const {
  // Built before the file is opened, so a failed build leaves an existing file untouched.
  std::string zip = bytes();
  // A bare file name has an empty parent path, for which there is no folder to create.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
  if (!out) throw std::runtime_error("ZipBuilder: cannot write " + file.string());
}

ManifestFile ManifestFile::with_content(std::string path, std::string_view content,
                                        std::vector<std::string> downloads) {
  return ManifestFile{.path = std::move(path),
                      .sha1 = digest_hex(DigestKind::sha1, content),
                      .sha512 = digest_hex(DigestKind::sha512, content),
                      .downloads = std::move(downloads),
                      .client = std::nullopt,
                      .server = std::nullopt,
                      .file_size = content.size()};
}

std::string manifest_json(const std::vector<ManifestFile>& files, std::string_view version_id,
                          std::string_view name) {
  // The ordered variant keeps keys in the order they are set here; the plain one would sort them.
  nlohmann::ordered_json manifest;
  manifest["formatVersion"] = 1;
  manifest["game"] = "minecraft";
  manifest["versionId"] = version_id;
  manifest["name"] = name;
  // Set explicitly so that an empty list is written as [].
  manifest["files"] = nlohmann::ordered_json::array();
  for (const ManifestFile& file : files) {
    nlohmann::ordered_json element;
    element["path"] = file.path;
    // nlohmann turns a list of pairs that each start with a string into an object, not an array of
    // arrays.
    element["hashes"] = {{"sha1", file.sha1}, {"sha512", file.sha512}};
    if (file.client || file.server) {
      nlohmann::ordered_json env = nlohmann::ordered_json::object();
      if (file.client) env["client"] = *file.client;
      if (file.server) env["server"] = *file.server;
      element["env"] = env;
    }
    element["downloads"] = file.downloads;
    // Tests whether a size was given, not its value, so a size of 0 is still written.
    if (file.file_size) element["fileSize"] = *file.file_size;
    manifest["files"].push_back(std::move(element));
  }
  manifest["dependencies"] = {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}};
  // Indents by two spaces. The strings must be valid UTF-8, as dump() throws on anything else.
  return manifest.dump(2);
}

}  // namespace varnel::testing
