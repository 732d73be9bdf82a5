#include "modpack/path_safety.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modpack/manifest.h"

namespace varnel {
namespace {

using namespace std::string_literals;

// Shows control bytes in failure messages.
std::string visible(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\0')
      shown += "\\0";
    else
      shown += c;
  }
  return "\"" + shown + "\"";
}

struct PathCase {
  std::string path;
  bool expected;
};

std::string repeated(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result += text;
  return result;
}

TEST(IsSafeRelativePath, ClassifiesPaths) {
  const std::vector<PathCase> cases = {
      // Ordinary relative paths, trailing separators included.
      {"mods/a.jar", true},
      {"config/sub/x.json", true},
      {"config/", true},
      {"config//", true},
      {"config\\", true},
      {"a\\b", true},
      {"a", true},
      // Only the listed faults count: odd but harmless names pass.
      {".hidden", true},
      {"..a", true},
      {" a", true},
      {"a b.txt", true},
      {"mods/a .jar", true},
      {"a.b.", false},
      {"\xC3\xBCml\xC3\xA4ut/\xE2\x82\xAC.txt", true},
      {"#[]{}%&'=+,;!@$^~`()", true},
      {"\x7F", true},  // DEL is a character Windows allows
      // Windows drops the dots and spaces at the end of any name: "a." is
      // "a" there, and "mods/x.jar." is "mods/x.jar" without being a jar.
      {"...", false},
      {"a/.../b", false},
      {"....", false},
      {"a.", false},
      {"a..", false},
      {"mods/x.jar.", false},
      {"mods/x.jar ", false},
      {"config/a /b.txt", false},
      {"config./b.txt", false},
      {"a. ", false},
      {"a .", false},
      {" ", false},
      {"config/ /x", false},
      // Characters Windows refuses in names, in any component.
      {"a?*<>|\"", false},
      {"config/a?.txt", false},
      {"config/a*.txt", false},
      {"config/<a>.txt", false},
      {"config/a>b", false},
      {"con|fig/a.txt", false},
      {"config/\"a\".txt", false},
      {"mods/a\x01.jar", false},
      {"config/tab\there.txt", false},
      {"config/line\nbreak.txt", false},
      {"x\x1F/a", false},
      {"esc\x1b[2J", false},
      // Nothing left once the trailing separators are gone.
      {"", false},
      {"/", false},
      {"//", false},
      {"\\", false},
      {"\\/\\", false},
      // Rooted and network paths.
      {"/a", false},
      {"\\a", false},
      {"/etc/x", false},
      {"\\Windows\\x", false},
      {"\\\\server\\x", false},
      {"//server/x", false},
      // Drive letters and alternate data streams.
      {"C:/a", false},
      {"C:\\a", false},
      {"C:a", false},
      {"a:b/c", false},
      {"a.txt:s", false},
      {"config/a.txt:stream", false},
      {":", false},
      // Empty components.
      {"a//b", false},
      {"a\\\\b", false},
      {"a/\\b", false},
      // "." and "..".
      {".", false},
      {"./a", false},
      {"a/./b", false},
      {"a/.", false},
      {"..", false},
      {"../a", false},
      {"a/../b", false},
      {"a/..", false},
      {"a/../", false},
      {"..\\a", false},
      {"a\\..\\..\\b", false},
      {"mods/../../x.jar", false},
      // Windows device names, which Windows opens as the device in any folder:
      // alone or before the first dot, with spaces before it, in any case.
      {"nul", false},
      {"mods/nul.jar", false},
      {"mods\\NUL.jar", false},
      {"config/Con.txt", false},
      {"aux/x", false},
      {"a/prn", false},
      {"nul.tar.gz", false},
      {"nul.", false},
      {"nul ", false},
      {"mods/nul .jar", false},
      {"COM1", false},
      {"mods/com9.jar", false},
      {"lpt1.txt", false},
      {"LPT9/x", false},
      {"com\xC2\xB9.jar", false},  // superscript digits count as digits
      {"LPT\xC2\xB2", false},
      {"lpt\xC2\xB3.log", false},
      {"conin$", false},
      {"mods/CONOUT$.jar", false},
      // Names that only begin like one.
      {"console.txt", true},
      {"mods/nullify.jar", true},
      {"mods/nul-x.jar", true},
      {"mods/x.nul", true},
      {"com0.txt", true},
      {"lpt10", true},
      {"com", true},
      {"comA.jar", true},
      {"com\xC2\xB4.jar", true},  // an acute accent, no digit
      {"conin", true},
      {"conout$x", true},
      // Windows holds at most 255 UTF-16 units in a name, whatever the
      // bytes: "€" is three bytes and one unit, "😀" four bytes and two.
      {repeated("a", 255), true},
      {repeated("a", 256), false},
      {"config/" + repeated("a", 256) + "/x.txt", false},
      {"mods/" + repeated("a", 251) + ".jar", true},
      {"mods/" + repeated("a", 252) + ".jar", false},
      {repeated("\xE2\x82\xAC", 255), true},
      {repeated("\xE2\x82\xAC", 256), false},
      {repeated("\xF0\x9F\x98\x80", 127) + "a", true},
      {repeated("\xF0\x9F\x98\x80", 128), false},
      // Malformed UTF-8 counts at least as much as its replacement.
      {repeated("\x80", 256), false},
      {repeated("\xF0\x9F", 128), false},
      // NUL anywhere.
      {"a\0b"s, false},
      {"mods/x.jar\0"s, false},
      {"\0"s, false},
      {"a/\0/b"s, false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(is_safe_relative_path(path), expected) << visible(path);
  }
}

TEST(IsModJar, MatchesOnlyJarsDirectlyBelowTheModsFolderTree) {
  const std::vector<PathCase> cases = {
      {"mods/a.jar", true},       {"mods\\a.jar", true},
      {"mods/sub/a.jar", true},   {"mods/.jar", true},
      {"mods/../../x.jar", true},  // says nothing about safety
      {"Mods/a.jar", false},      {"mods/a.JAR", false},
      {"mod/a.jar", false},       {"config/mods/a.jar", false},
      {"mods/a.jar/", false},     {"mods/a.jar.disabled", false},
      {"mods/", false},           {"mods.jar", false},
      {"/mods/a.jar", false},     {"", false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(is_mod_jar(path), expected) << visible(path);
  }
}

TEST(NormalizeSeparators, TurnsEveryBackslashIntoASlashAndKeepsTheRest) {
  EXPECT_EQ(normalize_separators("a\\b\\\\c/d\\"), "a/b//c/d/");
  EXPECT_EQ(normalize_separators("\xC3\xBC\\x"), "\xC3\xBC/x");
  EXPECT_EQ(normalize_separators("x\0\\y"s), "x\0/y"s);
  EXPECT_EQ(normalize_separators(""), "");
}

IndexFile file_at(std::string path) { return IndexFile{.path = std::move(path)}; }

TEST(CheckManifestPaths, RejectsTheFirstUnsafePathAsTheManifestWroteIt) {
  IndexFile safe = file_at("mods/a.jar");
  IndexFile outside = file_at("../outside.jar");
  IndexFile rooted = file_at("/etc/passwd");
  std::vector<const IndexFile*> files = {&safe, &outside, &rooted};

  auto checked = check_manifest_paths(files);
  ASSERT_FALSE(checked);
  EXPECT_EQ(
      checked.error().chain(),
      std::vector<std::string>{"The modpack contains an unsafe file path and was rejected: ../outside.jar"});

  IndexFile backslashed = file_at("mods\\..\\..\\x.jar");
  std::vector<const IndexFile*> written_with_backslashes = {&safe, &backslashed};
  checked = check_manifest_paths(written_with_backslashes);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().outermost(),
            "The modpack contains an unsafe file path and was rejected: mods\\..\\..\\x.jar");

  IndexFile config = file_at("config\\x.json");
  std::vector<const IndexFile*> all_safe = {&safe, &config};
  EXPECT_TRUE(check_manifest_paths(all_safe));
  EXPECT_TRUE(check_manifest_paths({}));
}

// A pack that could write into the installer's own folder could plant an
// installation record, and the next run would delete what it lists.
TEST(CheckManifestPaths, RejectsPathsIntoTheStateFolderAsWindowsReadsThem) {
  for (const char* path : {".varnelclient/installed.json", ".varnelclient\\installed.json", ".varnelclient",
                           ".varnelclient/", ".VarnelClient/installed.json", ".VARNELCLIENT/x",
                           ".varnelclient./installed.json", ".varnelclient. . /x",
                           // Its short name, on volumes that keep 8.3 names.
                           "VARNEL~1/installed.json", "varnel~1", "Varnel~2\\x", "varnel~4./x"}) {
    IndexFile planted = file_at(path);
    std::vector<const IndexFile*> files = {&planted};
    auto checked = check_manifest_paths(files);
    ASSERT_FALSE(checked) << path;
    EXPECT_EQ(checked.error().chain(),
              std::vector<std::string>{"The modpack contains an unsafe file path and was rejected: " +
                                       std::string(path)});
  }
  for (const char* path :
       {"config/.varnelclient/x", "varnelclient/x", ".varnelclient2/x", "x.varnelclient", " .varnelclient/x",
        "config/varnel~1/x", "varnel~/x", "varnel~12/x", "varnel~a/x", "varnel~1.jar", "varnel1/x"}) {
    IndexFile elsewhere = file_at(path);
    std::vector<const IndexFile*> files = {&elsewhere};
    EXPECT_TRUE(check_manifest_paths(files)) << path;
  }
}

TEST(CheckManifestPaths, SkippedServerFilesAreNotTested) {
  auto index = parse_manifest(R"({"files": [
      {"path": "../server-only.jar", "hashes": {"sha1": "a", "sha512": "b"},
       "env": {"client": "unsupported", "server": "required"}, "downloads": []},
      {"path": "mods/a.jar", "hashes": {"sha1": "a", "sha512": "b"}, "downloads": []}]})");
  ASSERT_TRUE(index) << index.error().whole_chain();
  EXPECT_TRUE(check_manifest_paths(client_files(*index)));
}

}  // namespace
}  // namespace varnel
