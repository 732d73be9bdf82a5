#include "modpack/manifest.h"

#include "modpack/modpack_archive.h"
#include "support/json.h"

namespace varnel {
namespace {

// Moves a successful read into `field`.
template <class T>
Status take(Result<T> read, T& field) {
  if (!read) return fail(std::move(read.error()));
  field = std::move(*read);
  return {};
}

Result<Hashes> parse_hashes(const RecordObject& object) {
  Hashes hashes;
  if (auto s = take(object.required_string("sha1"), hashes.sha1); !s) return fail(s.error());
  if (auto s = take(object.required_string("sha512"), hashes.sha512); !s) return fail(s.error());
  return hashes;
}

Result<Env> parse_env(const RecordObject& object) {
  Env env;
  if (auto s = take(object.optional_string("client"), env.client); !s) return fail(s.error());
  if (auto s = take(object.optional_string("server"), env.server); !s) return fail(s.error());
  return env;
}

Result<IndexFile> parse_index_file(const RecordObject& object) {
  IndexFile file;
  if (auto s = take(object.required_string("path"), file.path); !s) return fail(s.error());

  auto hashes_object = object.required_object("hashes");
  if (!hashes_object) return fail(hashes_object.error());
  auto hashes = parse_hashes(*hashes_object);
  if (!hashes) return fail(hashes.error());
  file.hashes = std::move(*hashes);

  auto env = object.optional_nullable_object("env");
  if (!env) return fail(env.error());
  if (*env) {
    auto parsed = parse_env(**env);
    if (!parsed) return fail(parsed.error());
    file.env = std::move(*parsed);
  }

  if (auto s = take(object.required_string_array("downloads"), file.downloads); !s) return fail(s.error());
  return file;
}

Result<Index> parse_index(std::string_view bytes) {
  auto document = parse_strict_json(bytes);
  if (!document) return fail(document.error());
  auto root = RecordObject::root(*document);
  if (!root) return fail(root.error());

  Index index;
  if (auto s = take(root->optional_string("name"), index.name); !s) return fail(s.error());
  if (auto s = take(root->optional_string("versionId"), index.version_id); !s) return fail(s.error());
  auto files = root->required_object_array("files");
  if (!files) return fail(files.error());
  index.files.reserve(files->size());
  for (const RecordObject& object : *files) {
    auto file = parse_index_file(object);
    if (!file) return fail(file.error());
    index.files.push_back(std::move(*file));
  }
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
