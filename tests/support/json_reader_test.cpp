/*
 * Tests the two JSON readers: parse_json_document(), which yields a plain value where the last
 * duplicate wins, and parse_strict_json(), which also records repeated keys. Strict documents are
 * read through RecordObject, whose accessors report missing, mistyped or repeated keys only when
 * such a key is asked for. Both readers run against the same framing table, so a change to what
 * counts as one well-formed document has to hold for both. The document tests also write values
 * back with to_pretty_json() to pin down number kinds and key order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/json.h"

namespace varnel {
namespace {

using nlohmann::json;

// What both readers must accept or reject alike: one value, only space, tab,
// line feed and carriage return around it.
struct FramingCase {
  // A std::string rather than a C string, because some cases contain NUL bytes.
  std::string bytes;
  bool accepted;
};

// Cases with a NUL give their length explicitly, since construction from a literal alone would
// stop at the NUL: "{}\0" is two braces and one NUL, so 3. The byte order mark cases matter
// because nlohmann's own parser skips a leading mark, so handing it the bytes unchecked would
// accept the first of them. Form feed, vertical tab and the no-break space count as whitespace
// elsewhere but not in JSON.
const FramingCase framing_cases[] = {
    {"{}", true},
    {" \t\r\n{\"a\": [1, 2]} \n\r\t ", true},
    {"\xEF\xBB\xBF{}", false},
    {" \xEF\xBB\xBF{}", false},
    {"{} x", false},
    {"{}{}", false},
    {"{}]", false},
    {"{} // comment", false},
    {std::string("{}\0", 3), false},
    {std::string("{}\0garbage", 10), false},
    {std::string("{\"a\": \"x\0\"}", 11), false},
    {"\f{}", false},
    {"{}\v", false},
    {"{}\xC2\xA0", false},
    {"", false},
    {" \n", false},
    {"{", false},
    {"{\"a\": 1,}", false},
    {"{'a': 1}", false},
    {"{\"bad utf-8\": \"\xC3\"}", false},
};

// For depth 3 this gives "[[[]]]": arrays only, each holding the next, with the innermost empty.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDocumentTest, AcceptsOnlyOneValueSurroundedByWhitespace) {
  for (const auto& c : framing_cases) {
    auto document = parse_json_document(c.bytes);
    // PrintToString escapes control characters, so a failing case can be told apart in the output.
    EXPECT_EQ(document.has_value(), c.accepted) << testing::PrintToString(c.bytes);
    if (!document) {
      EXPECT_FALSE(document.error().outermost().empty());
    }
  }
}

// The later value replaces the earlier one whole, with no merging: "x" is first an array and then
// an object, and only {"y": 2} is left. The outer "a" changes from a number to a string in the
// same way.
TEST(JsonDocumentTest, LastDuplicateWinsAtEveryLevel) {
  auto document = parse_json_document(R"({"a": 1, "n": {"x": [1], "x": {"y": 2}}, "a": "last"})");
  ASSERT_TRUE(document) << document.error().whole_chain();
  EXPECT_EQ(*document, json::parse(R"({"a": "last", "n": {"x": {"y": 2}}})"));
}

// The spelling decides the kind. Without a fraction or exponent a number is unsigned, or signed if
// it has a minus, as long as it fits 64 bits; one step past either limit it becomes a double and
// loses digits. 3.0 and 1e2 stay doubles although their values are whole, and the writer keeps
// that visible by printing "3.0" and "100.0".
TEST(JsonDocumentTest, NumbersKeepTheirKind) {
  struct Case {
    std::string text;
    json::value_t kind;
    std::string written;
  };
  const Case cases[] = {
      {"3", json::value_t::number_unsigned, "3"},
      {"0", json::value_t::number_unsigned, "0"},
      {"-3", json::value_t::number_integer, "-3"},
      {"18446744073709551615", json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", json::value_t::number_float, "1.8446744073709552e19"},
      {"-9223372036854775808", json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", json::value_t::number_float, "-9.223372036854776e18"},
      {"1.50", json::value_t::number_float, "1.5"},
      {"3.0", json::value_t::number_float, "3.0"},
      {"1e2", json::value_t::number_float, "100.0"},
      {"1E+300", json::value_t::number_float, "1e300"},
      {"-0.0", json::value_t::number_float, "-0.0"},
  };
  for (const auto& c : cases) {
    auto document = parse_json_document(c.text);
    // ASSERT rather than EXPECT, because the lines below dereference the document.
    ASSERT_TRUE(document) << c.text << ": " << document.error().whole_chain();
    EXPECT_EQ(document->type(), c.kind) << c.text;
    EXPECT_EQ(to_pretty_json(*document), c.written) << c.text;
  }
}

// The limit is inclusive: 128 levels pass and 129 fail. The million levels show that the limit
// takes effect during reading, before recursion could exhaust the stack.
TEST(JsonDocumentTest, RejectsDeepNestingWithoutCrashing) {
  EXPECT_TRUE(parse_json_document(nested(128)));
  EXPECT_FALSE(parse_json_document(nested(129)));
  EXPECT_FALSE(parse_json_document(nested(1'000'000)));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parse_json_document("[\"" + std::string(1000, '[') + "\\\"{\"]"));
}

TEST(JsonDocumentTest, RoundTripSortsEveryObjectAndNormalisesNumbers) {
  const std::string launcher_profiles = R"({
    "settings" : { "enableSnapshots" : false, "crashAssistance" : true, "channel" : 1.50 },
    "profiles" : {
      "zeta" : { "type" : "latest-release", "name" : "", "lastUsed" : "2024-01-01T00:00:00.000Z" },
      "Alpha" : { "name" : "Spiel für Kinder — “Test”", "gameDir" : "C:\\Games\\MC", "javaArgs" : "-Xmx2G" }
    },
    "version" : 3,
    "offset" : -2,
    "extra" : [ {}, [], null, 1e21 ]
  })";
  auto document = parse_json_document(launcher_profiles);
  ASSERT_TRUE(document) << document.error().whole_chain();
  const std::string expected = R"({
  "extra": [
    {},
    [],
    null,
    1e21
  ],
  "offset": -2,
  "profiles": {
    "Alpha": {
      "gameDir": "C:\\Games\\MC",
      "javaArgs": "-Xmx2G",
      "name": "Spiel für Kinder — “Test”"
    },
    "zeta": {
      "lastUsed": "2024-01-01T00:00:00.000Z",
      "name": "",
      "type": "latest-release"
    }
  },
  "settings": {
    "channel": 1.5,
    "crashAssistance": true,
    "enableSnapshots": false
  },
  "version": 3
})";
  EXPECT_EQ(to_pretty_json(*document), expected);
  // Reading the output and writing it again must change nothing, so repeated saves leave the text
  // as it was.
  auto again = parse_json_document(expected);
  ASSERT_TRUE(again);
  EXPECT_EQ(to_pretty_json(*again), expected);
}

// ---- strict reader ----

Result<StrictDocument> strict(std::string_view bytes) { return parse_strict_json(bytes); }

TEST(StrictJsonTest, FramingRulesMatchTheDocumentReader) {
  for (const auto& c : framing_cases) {
    EXPECT_EQ(parse_strict_json(c.bytes).has_value(), c.accepted) << testing::PrintToString(c.bytes);
  }
  // The object is one level and the arrays are 127, which together reach the 128 that the document
  // reader also allows.
  EXPECT_TRUE(parse_strict_json("{\"a\": " + nested(127) + "}"));
  EXPECT_FALSE(parse_strict_json(nested(1'000'000)));
}

// Parsing accepts any kind of value at the top; it is RecordObject::root() that refuses everything
// but an object. Callers therefore have two results to check.
TEST(StrictJsonTest, RootMustBeAnObject) {
  for (const char* bytes : {"[]", "\"text\"", "null", "3"}) {
    auto document = strict(bytes);
    ASSERT_TRUE(document) << bytes;
    EXPECT_FALSE(RecordObject::root(*document)) << bytes;
  }
}

// An absent optional string gives the fallback, or an empty string when none is passed, and an
// absent optional array gives an empty one. "unused" is never asked for, so its contents cause no
// error.
TEST(StrictJsonTest, ReadsListedKeysWithTheirTypesAndDefaults) {
  auto document = strict(R"({"name": "pack", "recommended": true, "downloads": ["a", "b"],
      "hashes": {"sha1": "x"}, "files": [{"path": "p1"}, {"path": "p2"}], "unused": [null]})");
  ASSERT_TRUE(document) << document.error().whole_chain();
  auto root = RecordObject::root(*document);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->required_string("name").value(), "pack");
  // A key that is present wins over the fallback.
  EXPECT_EQ(root->optional_string("name", "fallback").value(), "pack");
  EXPECT_EQ(root->optional_string("versionId").value(), "");
  EXPECT_EQ(root->optional_string("versionId", "fallback").value(), "fallback");
  EXPECT_EQ(root->optional_bool("recommended", false).value(), true);
  EXPECT_EQ(root->optional_bool("absent", true).value(), true);
  EXPECT_EQ(root->required_string_array("downloads").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(root->optional_string_array("downloads").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(root->optional_string_array("mods").value(), std::vector<std::string>{});
  EXPECT_EQ(root->required_object("hashes")->required_string("sha1").value(), "x");
  auto files = root->required_object_array("files");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[1].required_string("path").value(), "p2");
}

// An explicit null is not treated as absent: the optional accessors tested here fail on it too. An
// array with a single element of the wrong type fails as a whole, instead of returning the
// elements that fit.
TEST(StrictJsonTest, MissingRequiredKeysAndWrongTypesAreErrors) {
  auto document = strict(R"({"text": "t", "null": null, "number": 1, "flag": false, "list": ["a", 1],
      "objects": [{}, 2], "object": {}, "empty_list": []})");
  ASSERT_TRUE(document);
  // The accessors are called while the table is built, so each one runs even if an earlier one
  // misbehaves, and the text beside it names the call in a failure.
  auto root = *RecordObject::root(*document);
  // Each call names a key that is missing or holds the wrong type.
  const std::pair<const char*, bool> accepted[] = {
      {"required_string absent", root.required_string("absent").has_value()},
      {"required_string null", root.required_string("null").has_value()},
      {"required_string number", root.required_string("number").has_value()},
      {"optional_string null", root.optional_string("null").has_value()},
      {"optional_string object", root.optional_string("object").has_value()},
      {"optional_bool null", root.optional_bool("null", false).has_value()},
      {"optional_bool text", root.optional_bool("text", false).has_value()},
      {"optional_bool number", root.optional_bool("number", false).has_value()},
      {"required_string_array absent", root.required_string_array("absent").has_value()},
      {"required_string_array null", root.required_string_array("null").has_value()},
      {"required_string_array text", root.required_string_array("text").has_value()},
      {"required_string_array mixed", root.required_string_array("list").has_value()},
      {"optional_string_array null", root.optional_string_array("null").has_value()},
      {"optional_string_array mixed", root.optional_string_array("list").has_value()},
      {"required_object absent", root.required_object("absent").has_value()},
      {"required_object null", root.required_object("null").has_value()},
      {"required_object array", root.required_object("empty_list").has_value()},
      {"required_object_array absent", root.required_object_array("absent").has_value()},
      {"required_object_array object", root.required_object_array("object").has_value()},
      {"required_object_array mixed", root.required_object_array("objects").has_value()},
  };
  for (const auto& [what, ok] : accepted) EXPECT_FALSE(ok) << what;
  EXPECT_EQ(root.required_string("absent").error().outermost(), "missing field `absent`");
  // Required means that the key is present, not that the array has elements.
  EXPECT_TRUE(root.required_string_array("empty_list"));
}

// There are two layers to the result: the outer one fails on a wrong type, and the inner one is
// empty for both an absent key and an explicit null. Checking only the outer layer does not prove
// that there is an object to read.
TEST(StrictJsonTest, OptionalNullableObject) {
  auto document = strict(R"({"null": null, "object": {"client": "unsupported"}, "text": "x", "list": []})");
  ASSERT_TRUE(document);
  auto root = *RecordObject::root(*document);
  auto absent = root.optional_nullable_object("absent");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  auto null = root.optional_nullable_object("null");
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->has_value());
  auto object = root.optional_nullable_object("object");
  ASSERT_TRUE(object);
  ASSERT_TRUE(object->has_value());
  EXPECT_EQ((*object)->optional_string("client").value(), "unsupported");
  EXPECT_FALSE(root.optional_nullable_object("text"));
  EXPECT_FALSE(root.optional_nullable_object("list"));
}

// Parsing succeeds in spite of the repeats; the error appears when a repeated key is read. That
// lets keys unknown to the caller repeat, as "ignored" does, without making the document unusable.
TEST(StrictJsonTest, DuplicateListedKeyIsAnErrorWhereverItStands) {
  auto document = strict(R"({
    "name": "a", "name": "b",
    "ignored": 1, "ignored": 2,
    "hashes": {"sha1": "x", "sha512": "y", "sha512": "z"},
    "files": [
      {"path": "first", "env": {"client": "a"}},
      {"path": "second", "path": "again", "env": {"client": "a", "client": "b"}}
    ],
    "other": {"sha512": "only once", "path": "once"}
  })");
  ASSERT_TRUE(document) << document.error().whole_chain();
  auto root = *RecordObject::root(*document);

  auto name = root.required_string("name");
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().outermost(), "duplicate field `name`");
  // Being optional does not excuse a repeat: the key is there, and which value is meant is
  // unclear.
  EXPECT_FALSE(root.optional_string("name"));
  EXPECT_TRUE(root.required_string("absent_but_optional").error().outermost().starts_with("missing"));

  // A repeated key that nobody asks for is skipped like any unknown key.
  auto hashes = root.required_object("hashes");
  ASSERT_TRUE(hashes);
  EXPECT_TRUE(hashes->required_string("sha1"));
  EXPECT_FALSE(hashes->required_string("sha512"));

  // Same-named keys in sibling objects are not duplicates of each other.
  auto other = root.required_object("other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->required_string("sha512").value(), "only once");
  EXPECT_EQ(other->required_string("path").value(), "once");

  auto files = root.required_object_array("files");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  // The two array elements use the same key names, so this passes only if repeats are kept apart
  // by element index and not by name alone.
  EXPECT_EQ((*files)[0].required_string("path").value(), "first");
  auto first_env = (*files)[0].optional_nullable_object("env");
  ASSERT_TRUE(first_env && first_env->has_value());
  EXPECT_EQ((*first_env)->optional_string("client").value(), "a");

  EXPECT_FALSE((*files)[1].required_string("path"));
  auto second_env = (*files)[1].optional_nullable_object("env");
  // "env" itself stands once in the second file, so the object can be read although "client"
  // inside it is repeated. Asking it for the absent "server" still gives the default.
  ASSERT_TRUE(second_env && second_env->has_value());
  EXPECT_FALSE((*second_env)->optional_string("client"));
  EXPECT_TRUE((*second_env)->optional_string("server"));
}

// Repeats are recorded by path, with array elements counted from zero, so the fourth element of
// "list" is 3. Keys that contain "/" or "~", or that are empty, could be confused in such a path,
// which is why one of each is included.
TEST(StrictJsonTest, DuplicatesAreTrackedThroughArraysOfArraysAndOddKeys) {
  auto document = strict(R"({"list": [[], [1, {"a": 1}], {"x": 0}, {"x": 1, "x": 2}],
      "a/b": {"k": 1}, "a~b": {"k": 1, "k": 2}, "": {"k": 1}})");
  ASSERT_TRUE(document);
  auto root = *RecordObject::root(*document);
  // Only the fourth element of "list" repeats a key.
  EXPECT_TRUE(document->duplicate_keys.contains("/list/3/x"))
      << testing::PrintToString(document->duplicate_keys);
  // The second entry belongs to "k" inside "a~b".
  EXPECT_EQ(document->duplicate_keys.size(), 2u) << testing::PrintToString(document->duplicate_keys);
  // "k" holds a number, so asking for a string must fail either way; the wording shows that the
  // type was the reason and that the repeat in "a~b" was not charged to "a/b".
  EXPECT_TRUE(root.required_object("a/b")->required_string("k").error().outermost().starts_with("invalid"));
  EXPECT_EQ(root.required_object("a~b")->required_string("k").error().outermost(), "duplicate field `k`");
  EXPECT_TRUE(root.required_object("")->optional_bool("k", false).error().outermost().starts_with("invalid"));
}

// Reading must take time in proportion to the document: nlohmann's
// callback parser walks the enclosing array after every object it closes,
// so a million files in a manifest never finished reading.
TEST(StrictJsonTest, ReadsAMillionObjectsInOneArray) {
  constexpr std::size_t count = 1'000'000;
  std::string bytes = "{\"files\": [";
  // Only the first element goes without a leading comma; a trailing one would be invalid JSON.
  for (std::size_t i = 0; i < count; ++i) bytes += i == 0 ? "{}" : ",{}";
  // The second "files" makes the large array itself a repeated key, so the test also covers
  // discarding a million elements already read.
  bytes += "], \"files\": []}";
  auto document = strict(bytes);
  ASSERT_TRUE(document) << document.error().whole_chain();
  // One path for the repeated key, and none for the empty objects inside the array it replaced.
  EXPECT_EQ(document->duplicate_keys, std::set<std::string>{"/files"});
  EXPECT_EQ(document->value["files"].size(), 0u);  // the last of a repeated key wins
}

// The second comma is the 13th byte of the input, which is the column in the message. The chain
// has that one entry, so the parser's wording arrives without added context. The text is
// nlohmann's own and may need adjusting when the library changes.
TEST(StrictJsonTest, ErrorsCarryTheParsersDescription) {
  auto document = strict(R"({"a": [1, 2,, 3]})");
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().chain(),
            std::vector<std::string>{"[json.exception.parse_error.101] parse error at line 1, column 13: "
                                     "syntax error while parsing value - unexpected ','; expected '[', '{', "
                                     "or a literal"});
}

}  // namespace
}  // namespace varnel
