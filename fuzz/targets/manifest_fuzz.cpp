// The modpack manifest: parsing, the client filter, the path check and the
// mod list built from what passes. The manifest's own streaming reader must
// agree with the generic record reader on every input.

#include <algorithm>

#include "fuzz_check.h"
#include "install/mod_list.h"
#include "modpack/manifest.h"
#include "modpack/path_safety.h"
#include "support/json.h"

namespace {

using namespace varnel;

// The manifest's rules through the generic record reader (a document first).
std::optional<Index> read_through_document(std::string_view bytes) {
  auto document = parse_strict_json(bytes);
  if (!document) return std::nullopt;
  auto root = RecordObject::root(*document);
  if (!root) return std::nullopt;
  Index index;
  auto name = root->optional_string("name");
  auto version_id = root->optional_string("versionId");
  auto files = root->required_object_array("files");
  if (!name || !version_id || !files) return std::nullopt;
  index.name = *name;
  index.version_id = *version_id;
  for (const RecordObject& object : *files) {
    IndexFile file;
    auto path = object.required_string("path");
    auto hashes = object.required_object("hashes");
    auto env = object.optional_nullable_object("env");
    auto downloads = object.required_string_array("downloads");
    auto file_size = object.optional_unsigned("fileSize", 0);
    if (!path || !hashes || !env || !downloads || !file_size) return std::nullopt;
    auto sha1 = hashes->required_string("sha1");
    auto sha512 = hashes->required_string("sha512");
    if (!sha1 || !sha512) return std::nullopt;
    file.path = *path;
    file.hashes = {*sha1, *sha512};
    if (*env) {
      auto client = (*env)->optional_string("client");
      auto server = (*env)->optional_string("server");
      if (!client || !server) return std::nullopt;
      file.env = Env{*client, *server};
    }
    file.downloads = *downloads;
    file.file_size = *file_size;
    index.files.push_back(std::move(file));
  }
  return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto index = parse_manifest(fuzz::as_text(data, size));
  auto through_document = read_through_document(fuzz::as_text(data, size));
  FUZZ_CHECK(index.has_value() == through_document.has_value());
  if (index) FUZZ_CHECK(*index == *through_document);
  if (!index) {
    FUZZ_CHECK(index.error().outermost() == "modrinth.index.json was not valid JSON");
    FUZZ_CHECK(index.error().chain().size() == 2);
    return 0;
  }
  std::vector<const IndexFile*> kept = client_files(*index);
  FUZZ_CHECK(kept.size() <= index->files.size());
  for (const IndexFile* file : kept) FUZZ_CHECK(!file->env || file->env->client != "unsupported");
  if (!check_manifest_paths(kept)) return 0;

  std::vector<std::string> mods = build_mod_list(kept, {});
  FUZZ_CHECK(std::is_sorted(mods.begin(), mods.end()));
  FUZZ_CHECK(std::adjacent_find(mods.begin(), mods.end()) == mods.end());
  for (const std::string& mod : mods) {
    FUZZ_CHECK(is_mod_jar(mod) && is_safe_pack_path(mod));
    FUZZ_CHECK(mod.find('\\') == std::string::npos);
  }
  return 0;
}
