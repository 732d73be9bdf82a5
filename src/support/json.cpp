#include "support/json.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

namespace varnel {
namespace {

bool nested_too_deeply(std::string_view bytes) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : bytes) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > json_nesting_limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Faults that nlohmann would let through.
std::optional<Error> framing_error(std::string_view bytes) {
  // nlohmann skips a byte-order mark silently.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return Error::message("byte-order mark at the start of the document");
  // nlohmann takes a NUL byte for the end of the input, so "{}" followed by a
  // NUL and anything else would pass. No valid document holds a raw NUL.
  if (bytes.find('\0') != std::string_view::npos) return Error::message("NUL byte in the document");
  return std::nullopt;
}

// The same, and faults that would hurt us later.
std::optional<Error> rejected_before_parsing(std::string_view bytes) {
  if (auto error = framing_error(bytes)) return error;
  if (nested_too_deeply(bytes)) return nested_too_deeply_error();
  return std::nullopt;
}

std::string escape_pointer_segment(std::string_view segment) {
  std::string escaped;
  for (char c : segment) {
    if (c == '~')
      escaped += "~0";
    else if (c == '/')
      escaped += "~1";
    else
      escaped += c;
  }
  return escaped;
}

// Builds the document from nlohmann's SAX events and remembers every key
// that an object repeats, by its JSON pointer; the last value of a repeated
// key stays, as nlohmann's own reader keeps it. Unlike a parse with a
// callback, whose reader walks the enclosing array after each object it
// closes, every event costs the same, so time grows with the document alone.
class StrictDocumentBuilder {
 public:
  explicit StrictDocumentBuilder(StrictDocument& document) : document_(&document) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(nlohmann::json::number_integer_t value) { return add(value); }
  bool number_unsigned(nlohmann::json::number_unsigned_t value) { return add(value); }
  bool number_float(nlohmann::json::number_float_t value, const std::string&) { return add(value); }
  bool string(std::string& value) { return add(std::move(value)); }
  bool binary(nlohmann::json::binary_t&) { return false; }  // never produced from JSON text

  bool start_object(std::size_t) { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) { return open(nlohmann::json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    auto& members = open_.back()->get_ref<nlohmann::json::object_t&>();
    auto [member, inserted] = members.try_emplace(key);
    if (!inserted) document_->duplicate_keys.insert(pointer() + "/" + escape_pointer_segment(key));
    member_ = &member->second;
    member_segment_ = &member->first;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  // Places a value where the parser stands and returns it.
  nlohmann::json* place(nlohmann::json value, std::string& segment) {
    if (open_.empty()) {
      document_->value = std::move(value);
      return &document_->value;
    }
    nlohmann::json& container = *open_.back();
    if (container.is_array()) {
      auto& elements = container.get_ref<nlohmann::json::array_t&>();
      segment = std::to_string(elements.size());
      elements.push_back(std::move(value));
      return &elements.back();
    }
    segment = escape_pointer_segment(*member_segment_);
    *member_ = std::move(value);
    return member_;
  }

  template <class Value>
  bool add(Value&& value) {
    std::string unused;
    place(nlohmann::json(std::forward<Value>(value)), unused);
    return true;
  }

  // Elements of an open container are only ever appended after it closes,
  // so the pointers kept here stay valid.
  bool open(nlohmann::json container) {
    std::string segment;
    nlohmann::json* placed = place(std::move(container), segment);
    if (!open_.empty()) segments_.push_back(std::move(segment));
    open_.push_back(placed);
    return true;
  }

  bool close() {
    open_.pop_back();
    if (!open_.empty()) segments_.pop_back();
    return true;
  }

  // Pointer of the innermost open container; made only for a repeated key.
  std::string pointer() const {
    std::string text;
    for (const auto& segment : segments_) text += "/" + segment;
    return text;
  }

  StrictDocument* document_;
  std::vector<nlohmann::json*> open_;
  // How each open container but the root is reached from its parent.
  std::vector<std::string> segments_;
  nlohmann::json* member_ = nullptr;
  const std::string* member_segment_ = nullptr;
  std::string error_;
};

const char* type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    default: return "a number";
  }
}

std::unexpected<Error> type_error(std::string_view key, const nlohmann::json& value,
                                  std::string_view expected) {
  return fail("invalid type for `" + std::string(key) + "`: " + type_name(value) + ", expected " +
              std::string(expected));
}

// ---- pretty writer ----

void append_string(std::string& out, std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += digits[byte >> 4];
          out += digits[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The shortest digits that read back to the same value, laid out as ryu and
// JavaScript do: plain decimals for moderate magnitudes, otherwise an exponent
// without "+" or leading zeros ("1e300", not to_chars' "1e+300"); always with
// a "." or an exponent so that the value reads back as a double.
void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (text.starts_with('-')) {
    out += '-';
    text.remove_prefix(1);
  }
  // text is now "d[.ddd]e<sign><exponent>".
  auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  auto exponent_text = text.substr(e + 1);
  if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
  }
}

void append_indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

template <class Json>
void append_value(std::string& out, const Json& value, int depth) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, depth + 1);
        append_string(out, it.key());
        out += ": ";
        append_value(out, it.value(), depth + 1);
      }
      out += '\n';
      append_indent(out, depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, depth + 1);
        append_value(out, element, depth + 1);
      }
      out += '\n';
      append_indent(out, depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(value.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float: append_double(out, value.template get<double>()); return;
    default: out += "null"; return;  // null, discarded and binary values
  }
}

}  // namespace

Status check_json_framing(std::string_view bytes) {
  if (auto error = framing_error(bytes)) return fail(std::move(*error));
  return {};
}

Error nested_too_deeply_error() {
  return Error::message("document nested deeper than " + std::to_string(json_nesting_limit) + " levels");
}

Result<nlohmann::json> parse_json_document(std::string_view bytes) {
  if (auto rejection = rejected_before_parsing(bytes)) return fail(std::move(*rejection));
  try {
    return nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

std::string to_pretty_json(const nlohmann::json& document) {
  std::string out;
  append_value(out, document, 0);
  return out;
}

std::string to_pretty_json(const nlohmann::ordered_json& document) {
  std::string out;
  append_value(out, document, 0);
  return out;
}

Result<StrictDocument> parse_strict_json(std::string_view bytes) {
  if (auto rejection = rejected_before_parsing(bytes)) return fail(std::move(*rejection));
  StrictDocument document;
  StrictDocumentBuilder builder(document);
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder)) return fail(builder.error());
  return document;
}

Result<RecordObject> RecordObject::root(const StrictDocument& document) {
  if (!document.value.is_object()) return type_error("(root)", document.value, "an object");
  return RecordObject(document, document.value, "");
}

std::string RecordObject::child_pointer(std::string_view segment) const {
  return pointer_ + "/" + escape_pointer_segment(segment);
}

Result<const nlohmann::json*> RecordObject::lookup(std::string_view key) const {
  if (document_->duplicate_keys.contains(child_pointer(key)))
    return fail("duplicate field `" + std::string(key) + "`");
  auto it = value_->find(key);
  if (it == value_->end()) return nullptr;
  return &*it;
}

Result<const nlohmann::json*> RecordObject::require(std::string_view key) const {
  auto found = lookup(key);
  if (found && *found == nullptr) return fail("missing field `" + std::string(key) + "`");
  return found;
}

Result<std::string> RecordObject::required_string(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(found.error());
  if (!(*found)->is_string()) return type_error(key, **found, "a string");
  return (*found)->get<std::string>();
}

Result<std::string> RecordObject::optional_string(std::string_view key, std::string fallback) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return fallback;
  if (!(*found)->is_string()) return type_error(key, **found, "a string");
  return (*found)->get<std::string>();
}

Result<bool> RecordObject::optional_bool(std::string_view key, bool fallback) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return fallback;
  if (!(*found)->is_boolean()) return type_error(key, **found, "a boolean");
  return (*found)->get<bool>();
}

Result<std::uint64_t> RecordObject::optional_unsigned(std::string_view key, std::uint64_t fallback) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return fallback;
  if (!(*found)->is_number_unsigned()) return type_error(key, **found, "a non-negative integer");
  return (*found)->get<std::uint64_t>();
}

namespace {
Result<std::vector<std::string>> string_array(const nlohmann::json& value, std::string_view key) {
  if (!value.is_array()) return type_error(key, value, "an array");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return type_error(key, element, "a string");
    texts.push_back(element.get<std::string>());
  }
  return texts;
}
}  // namespace

Result<std::vector<std::string>> RecordObject::required_string_array(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(found.error());
  return string_array(**found, key);
}

Result<std::vector<std::string>> RecordObject::optional_string_array(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  if (*found == nullptr) return std::vector<std::string>{};
  return string_array(**found, key);
}

Result<RecordObject> RecordObject::required_object(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(found.error());
  if (!(*found)->is_object()) return type_error(key, **found, "an object");
  return RecordObject(*document_, **found, child_pointer(key));
}

Result<std::optional<RecordObject>> RecordObject::optional_nullable_object(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return fail(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<RecordObject>{};
  if (!(*found)->is_object()) return type_error(key, **found, "an object or null");
  return std::optional(RecordObject(*document_, **found, child_pointer(key)));
}

Result<std::vector<RecordObject>> RecordObject::required_object_array(std::string_view key) const {
  auto found = require(key);
  if (!found) return fail(found.error());
  if (!(*found)->is_array()) return type_error(key, **found, "an array");
  std::vector<RecordObject> objects;
  std::string array_pointer = child_pointer(key);
  std::size_t index = 0;
  for (const auto& element : **found) {
    if (!element.is_object()) return type_error(key, element, "an object");
    objects.push_back(RecordObject(*document_, element, array_pointer + "/" + std::to_string(index++)));
  }
  return objects;
}

}  // namespace varnel
