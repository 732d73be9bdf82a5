#pragma once
// JSON reading and writing.
//
// Two ways to read: the strict record reader for the system's own documents
// (catalog, modpack manifest, installation record), and the generic document
// model for files of other programs (launcher_profiles.json). One writer, the
// pretty form, for every file the system writes.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace varnel {

// ---- Generic document model ----------------------------------------------
// Objects keep their keys sorted by byte order and the last duplicate wins;
// non-negative integers are unsigned 64-bit, negative ones signed 64-bit, all
// other numbers doubles. Only whitespace may surround the value; a byte-order
// mark is an error, and so is nesting deeper than 128 levels. The error
// carries the parser's own description.
Result<nlohmann::json> parse_json_document(std::string_view bytes);

// ---- Pretty form ------------------------------------------------------------
// Two-space indentation, ": " after keys, one member or element per line,
// "{}" and "[]" when empty, raw UTF-8, no final line feed. Doubles in their
// shortest round-trip form, always with "." or an exponent (1.5, 3.0, 1e300);
// non-finite ones as null. Object members come in the order of the
// document's map: sorted for nlohmann::json, insertion order for
// nlohmann::ordered_json (the system's own records).
std::string to_pretty_json(const nlohmann::json& document);
std::string to_pretty_json(const nlohmann::ordered_json& document);

// ---- Framing --------------------------------------------------------------
// Every reader here refuses documents nested deeper than this. The parser
// reads and builds iteratively, but the writer and copies of the document
// recurse once per level; a hostile file nested a million levels deep would
// exhaust the stack. Real documents nest a handful of levels.
inline constexpr int json_nesting_limit = 128;
// What every reader here refuses before it parses: a byte-order mark and a
// NUL byte (nlohmann would take it for the end of the input). For readers
// that run nlohmann's SAX parser themselves and count the nesting as they go.
Status check_json_framing(std::string_view bytes);
Error nested_too_deeply_error();

// ---- Strict record reader ---------------------------------------------------
// The parsed document, together with every object key that occurred twice.
struct StrictDocument {
  nlohmann::json value;
  std::set<std::string> duplicate_keys;  // JSON pointers of repeated keys
};

// Parses with the rules of the system's records: whitespace only around the
// value, no byte-order mark, the same nesting limit, duplicates remembered
// rather than merged away.
Result<StrictDocument> parse_strict_json(std::string_view bytes);

// A view of one JSON object of a strict document that reads listed keys with
// their required types. A listed key given twice, a missing required key or a
// value of another type (null included, unless allowed) is an error; keys that
// are never asked for are ignored.
class RecordObject {
 public:
  // The document's root, which must be an object.
  static Result<RecordObject> root(const StrictDocument& document);
  // Views point into the document, so a temporary one would leave them dangling.
  static Result<RecordObject> root(const StrictDocument&&) = delete;

  Result<std::string> required_string(std::string_view key) const;
  Result<std::string> optional_string(std::string_view key, std::string fallback = {}) const;
  Result<bool> optional_bool(std::string_view key, bool fallback) const;
  // A whole number of at least 0 (a negative one, a fraction or a text is
  // of the wrong type).
  Result<std::uint64_t> optional_unsigned(std::string_view key, std::uint64_t fallback) const;
  Result<std::vector<std::string>> required_string_array(std::string_view key) const;
  Result<std::vector<std::string>> optional_string_array(std::string_view key) const;
  Result<RecordObject> required_object(std::string_view key) const;
  // Absent and null both give no object.
  Result<std::optional<RecordObject>> optional_nullable_object(std::string_view key) const;
  Result<std::vector<RecordObject>> required_object_array(std::string_view key) const;

 private:
  RecordObject(const StrictDocument& document, const nlohmann::json& value, std::string pointer)
      : document_(&document), value_(&value), pointer_(std::move(pointer)) {}
  // The value under `key`, nullptr when absent; an error when repeated.
  Result<const nlohmann::json*> lookup(std::string_view key) const;
  Result<const nlohmann::json*> require(std::string_view key) const;
  std::string child_pointer(std::string_view segment) const;

  const StrictDocument* document_;
  const nlohmann::json* value_;
  std::string pointer_;
};

}  // namespace varnel
