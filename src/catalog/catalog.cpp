#include "catalog/catalog.h"

#include "support/build_config.h"
#include "support/json.h"

namespace varnel {
namespace {

Result<VersionEntry> read_entry(const RecordObject& object) {
  VersionEntry entry;
  struct TextField {
    const char* key;
    std::string VersionEntry::*member;
  };
  static constexpr TextField text_fields[] = {
      {"mc_version", &VersionEntry::mc_version},           {"label", &VersionEntry::label},
      {"modpack_version", &VersionEntry::modpack_version}, {"loader", &VersionEntry::loader},
      {"loader_version", &VersionEntry::loader_version},   {"mrpack_url", &VersionEntry::mrpack_url},
      {"mrpack_sha1", &VersionEntry::mrpack_sha1},
  };
  for (const auto& field : text_fields) {
    auto text = object.required_string(field.key);
    if (!text) return fail(text.error());
    entry.*field.member = std::move(*text);
  }
  auto recommended = object.optional_bool("recommended", false);
  if (!recommended) return fail(recommended.error());
  entry.recommended = *recommended;
  return entry;
}

Result<Catalog> read_catalog(std::string_view bytes) {
  auto document = parse_strict_json(bytes);
  if (!document) return fail(document.error());
  // Unlike the other records, the catalog may not repeat any key, listed or not.
  if (!document->duplicate_keys.empty()) return fail("duplicate key at " + *document->duplicate_keys.begin());
  auto root = RecordObject::root(*document);
  if (!root) return fail(root.error());
  Catalog catalog;
  auto client = root->required_string("client");
  if (!client) return fail(client.error());
  catalog.client = std::move(*client);
  auto versions = root->required_object_array("versions");
  if (!versions) return fail(versions.error());
  for (const auto& object : *versions) {
    auto entry = read_entry(object);
    if (!entry) return fail(entry.error());
    catalog.versions.push_back(std::move(*entry));
  }
  return catalog;
}

}  // namespace

std::string catalog_url() {
  return std::string(build_config::content_server_url) + std::string(catalog_path);
}

bool is_valid_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

Result<Catalog> parse_catalog(std::string_view bytes) {
  auto catalog = wrap_error(read_catalog(bytes), "versions.json was not valid JSON");
  if (!catalog) return catalog;
  if (catalog->versions.empty()) return fail("versions.json lists no versions");
  for (const auto& entry : catalog->versions) {
    if (!is_valid_token(entry.mc_version) || !is_valid_token(entry.loader_version) ||
        !is_valid_token(entry.loader)) {
      return fail("versions.json has an invalid version or loader token");
    }
  }
  return catalog;
}

}  // namespace varnel
