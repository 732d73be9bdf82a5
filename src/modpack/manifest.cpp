#include "modpack/manifest.h"

#include <initializer_list>
#include <utility>

#include "modpack/modpack_archive.h"
#include "support/json.h"

namespace varnel {
namespace {

enum class Kind { null, boolean, number, string, object, array };

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return "a boolean";
    case Kind::number: return "a number";
    case Kind::string: return "a string";
    case Kind::object: return "an object";
    case Kind::array: return "an array";
  }
  return "a value";
}

// Reads the manifest straight from the parser's events into an Index, with
// the rules of the system's records: listed keys with their types, a listed
// key at most once per object, unlisted keys skipped with their values. No
// document is built in between, so a manifest of 100,000 files takes a
// fraction of a second and little more memory than the Index itself.
class ManifestReader {
 public:
  explicit ManifestReader(Index& index) : index_(&index) {}

  bool null() { return scalar(Kind::null, nullptr); }
  bool boolean(bool) { return scalar(Kind::boolean, nullptr); }
  bool number_integer(nlohmann::json::number_integer_t) { return scalar(Kind::number, nullptr); }
  bool number_unsigned(nlohmann::json::number_unsigned_t value) {
    if (skip_depth_ == 0 && !frames_.empty() && target() == Field::file_size) {
      file().file_size = value;
      return true;
    }
    return scalar(Kind::number, nullptr);
  }
  bool number_float(nlohmann::json::number_float_t, const std::string&) {
    return scalar(Kind::number, nullptr);
  }
  bool string(std::string& text) { return scalar(Kind::string, &text); }
  bool binary(nlohmann::json::binary_t&) { return false; }  // never produced from JSON text
  bool start_object(std::size_t) { return open(Kind::object); }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key);
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // The containers the reader stands in.
  enum class Place { index, files, file, hashes, env, downloads };
  // The listed keys; `skipped` for any other.
  enum class Field {
    skipped,
    name,
    version_id,
    files,
    path,
    hashes,
    env,
    downloads,
    sha1,
    sha512,
    client,
    server,
    file_size
  };
  struct Frame {
    Place place;
    unsigned seen = 0;  // bit per Field
  };
  static constexpr unsigned bit(Field field) { return 1u << static_cast<unsigned>(field); }

  bool scalar(Kind kind, std::string* text);
  bool open(Kind kind);
  bool close();
  bool type_error(Field field, Kind actual, const char* expected);
  bool missing(Field field) { return fail_with("missing field `" + std::string(name_of(field)) + "`"); }
  bool fail_with(std::string message) {
    error_ = std::move(message);
    return false;
  }
  static std::string_view name_of(Field field);
  // The field whose value comes next: the listed key just read, or the
  // array's own field for an element.
  Field target() const;
  IndexFile& file() { return index_->files.back(); }

  Index* index_;
  std::vector<Frame> frames_;
  Field pending_ = Field::skipped;
  int skip_depth_ = 0;  // inside the value of an unlisted key
  std::string error_;
};

std::string_view ManifestReader::name_of(Field field) {
  switch (field) {
    case Field::name: return "name";
    case Field::version_id: return "versionId";
    case Field::files: return "files";
    case Field::path: return "path";
    case Field::hashes: return "hashes";
    case Field::env: return "env";
    case Field::downloads: return "downloads";
    case Field::sha1: return "sha1";
    case Field::sha512: return "sha512";
    case Field::client: return "client";
    case Field::server: return "server";
    case Field::file_size: return "fileSize";
    case Field::skipped: break;
  }
  return "";
}

ManifestReader::Field ManifestReader::target() const {
  switch (frames_.back().place) {
    case Place::files: return Field::files;
    case Place::downloads: return Field::downloads;
    default: return pending_;
  }
}

bool ManifestReader::type_error(Field field, Kind actual, const char* expected) {
  std::string key = frames_.empty() ? "(root)" : std::string(name_of(field));
  return fail_with("invalid type for `" + key + "`: " + kind_name(actual) + ", expected " + expected);
}

bool ManifestReader::key(std::string& key) {
  if (skip_depth_ > 0) return true;
  static constexpr std::pair<std::string_view, Field> listed[] = {
      {"name", Field::name},           {"versionId", Field::version_id},
      {"files", Field::files},         {"path", Field::path},
      {"hashes", Field::hashes},       {"env", Field::env},
      {"downloads", Field::downloads}, {"sha1", Field::sha1},
      {"sha512", Field::sha512},       {"client", Field::client},
      {"server", Field::server},       {"fileSize", Field::file_size},
  };
  static constexpr std::pair<Place, unsigned> keys_of[] = {
      {Place::index, bit(Field::name) | bit(Field::version_id) | bit(Field::files)},
      {Place::file, bit(Field::path) | bit(Field::hashes) | bit(Field::env) | bit(Field::downloads) |
                        bit(Field::file_size)},
      {Place::hashes, bit(Field::sha1) | bit(Field::sha512)},
      {Place::env, bit(Field::client) | bit(Field::server)},
  };
  Frame& frame = frames_.back();
  unsigned allowed = 0;
  for (const auto& [place, fields] : keys_of) {
    if (place == frame.place) allowed = fields;
  }
  pending_ = Field::skipped;
  for (const auto& [name, field] : listed) {
    if (name == key && (allowed & bit(field))) pending_ = field;
  }
  if (pending_ == Field::skipped) return true;
  if (frame.seen & bit(pending_)) return fail_with("duplicate field `" + key + "`");
  frame.seen |= bit(pending_);
  return true;
}

bool ManifestReader::scalar(Kind kind, std::string* text) {
  if (skip_depth_ > 0) return true;
  if (frames_.empty()) return type_error(Field::skipped, kind, "an object");
  Field field = target();
  switch (field) {
    case Field::skipped: return true;
    case Field::env:
      if (kind == Kind::null) return true;  // no statement, as if absent
      return type_error(field, kind, "an object or null");
    case Field::files:
      return type_error(field, kind, frames_.back().place == Place::files ? "an object" : "an array");
    case Field::hashes: return type_error(field, kind, "an object");
    // A whole number of bytes arrives through number_unsigned.
    case Field::file_size: return type_error(field, kind, "a non-negative integer");
    case Field::downloads:
      if (frames_.back().place != Place::downloads) return type_error(field, kind, "an array");
      if (kind != Kind::string) return type_error(field, kind, "a string");
      file().downloads.push_back(std::move(*text));
      return true;
    default: break;
  }
  if (kind != Kind::string) return type_error(field, kind, "a string");
  std::string& destination = field == Field::name         ? index_->name
                             : field == Field::version_id ? index_->version_id
                             : field == Field::path       ? file().path
                             : field == Field::sha1       ? file().hashes.sha1
                             : field == Field::sha512     ? file().hashes.sha512
                             : field == Field::client     ? file().env->client
                                                          : file().env->server;
  destination = std::move(*text);
  return true;
}

bool ManifestReader::open(Kind kind) {
  if (static_cast<int>(frames_.size()) + skip_depth_ >= json_nesting_limit) {
    return fail_with(nested_too_deeply_error().outermost());
  }
  if (skip_depth_ > 0) {
    ++skip_depth_;
    return true;
  }
  if (frames_.empty()) {
    if (kind != Kind::object) return type_error(Field::skipped, kind, "an object");
    frames_.push_back({Place::index});
    return true;
  }
  Field field = target();
  bool element = frames_.back().place == Place::files || frames_.back().place == Place::downloads;
  switch (field) {
    case Field::skipped: skip_depth_ = 1; return true;
    case Field::files:
      if (element) {
        if (kind != Kind::object) return type_error(field, kind, "an object");
        index_->files.emplace_back();
        frames_.push_back({Place::file});
        return true;
      }
      if (kind != Kind::array) return type_error(field, kind, "an array");
      frames_.push_back({Place::files});
      return true;
    case Field::hashes:
      if (kind != Kind::object) return type_error(field, kind, "an object");
      frames_.push_back({Place::hashes});
      return true;
    case Field::env:
      if (kind != Kind::object) return type_error(field, kind, "an object or null");
      file().env.emplace();
      frames_.push_back({Place::env});
      return true;
    case Field::downloads:
      if (element) return type_error(field, kind, "a string");
      if (kind != Kind::array) return type_error(field, kind, "an array");
      frames_.push_back({Place::downloads});
      return true;
    case Field::file_size: return type_error(field, kind, "a non-negative integer");
    default: return type_error(field, kind, "a string");
  }
}

bool ManifestReader::close() {
  if (skip_depth_ > 0) {
    --skip_depth_;
    return true;
  }
  Frame frame = frames_.back();
  frames_.pop_back();
  auto require = [&](std::initializer_list<Field> fields) {
    for (Field field : fields) {
      if (!(frame.seen & bit(field))) return missing(field);
    }
    return true;
  };
  switch (frame.place) {
    case Place::index: return require({Field::files});
    case Place::file: return require({Field::path, Field::hashes, Field::downloads});
    case Place::hashes: return require({Field::sha1, Field::sha512});
    default: return true;
  }
}

Result<Index> parse_index(std::string_view bytes) {
  if (auto framed = check_json_framing(bytes); !framed) return fail(framed.error());
  Index index;
  ManifestReader reader(index);
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader)) return fail(reader.error());
  return index;
}

}  // namespace

Result<std::optional<std::string>> read_manifest(ModpackArchive& archive) {
  auto index = archive.find_entry(manifest_entry_name);
  if (!index) return std::optional<std::string>{};
  // The archive is read-only, so the entry just found cannot have gone away
  // by the time it is opened.
  auto entry = archive.open_entry(*index);
  if (!entry) return fail(entry.error());
  // The size the archive declares is not trusted: what counts is what
  // inflates, and reading stops once that passes the limit.
  constexpr std::size_t piece = 64 * 1024;
  std::string bytes;
  while (true) {
    std::size_t filled = bytes.size();
    if (filled > manifest_size_limit) return fail(std::string(manifest_too_large_message));
    bytes.resize(filled + piece);
    auto count = entry->read({bytes.data() + filled, piece});
    if (!count) return fail(count.error());
    bytes.resize(filled + *count);
    if (*count == 0) break;
  }
  bytes.shrink_to_fit();
  return std::optional(std::move(bytes));
}

Result<Index> parse_manifest(std::string_view bytes) {
  return wrap_error(parse_index(bytes), "modrinth.index.json was not valid JSON");
}

std::vector<const IndexFile*> client_files(const Index& index) {
  std::vector<const IndexFile*> kept;
  for (const IndexFile& file : index.files) {
    if (file.env && file.env->client == "unsupported") continue;
    kept.push_back(&file);
  }
  return kept;
}

}  // namespace varnel
