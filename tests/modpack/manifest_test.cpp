#include "modpack/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modpack/modpack_archive.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace varnel {
namespace {

using testing::TempDir;
using testing::ZipBuilder;
using testing::ZipEncryption;
using testing::ZipMethod;

constexpr const char* invalid_json = "modrinth.index.json was not valid JSON";

// A manifest with one file whose members are spliced in, so that each case
// shows only what it changes.
std::string manifest_with_file(const std::string& members) {
  return R"({"formatVersion": 1, "game": "minecraft", "versionId": "1.2.0", "name": "Varnel",
             "files": [{"path": "mods/a.jar", )" +
         members + "}]}";
}

const std::string hashes = R"("hashes": {"sha1": "11", "sha512": "22"})";
const std::string downloads = R"("downloads": ["https://cdn.example/a.jar"])";

TEST(ParseManifest, ReadsTheListedFields) {
  auto index = parse_manifest(R"({
    "formatVersion": 1, "game": "minecraft", "versionId": "2.1.0", "name": "Varnel Client",
    "files": [
      {"path": "mods/a.jar", "hashes": {"sha1": "aa", "sha512": "bb", "sha256": "cc"},
       "env": {"client": "required", "server": "optional"},
       "downloads": ["https://one.example/a.jar", "https://two.example/a.jar"], "fileSize": 12},
      {"path": "config\\b.json", "hashes": {"sha512": "dd", "sha1": "ee"}, "downloads": []}
    ],
    "dependencies": {"minecraft": "1.20.1", "fabric-loader": "0.15.11"}
  })");
  ASSERT_TRUE(index) << index.error().whole_chain();
  EXPECT_EQ(index->name, "Varnel Client");
  EXPECT_EQ(index->version_id, "2.1.0");
  ASSERT_EQ(index->files.size(), 2u);

  const IndexFile& jar = index->files[0];
  EXPECT_EQ(jar.path, "mods/a.jar");
  EXPECT_EQ(jar.hashes.sha1, "aa");
  EXPECT_EQ(jar.hashes.sha512, "bb");
  ASSERT_TRUE(jar.env);
  EXPECT_EQ(jar.env->client, "required");
  EXPECT_EQ(jar.env->server, "optional");
  EXPECT_EQ(jar.downloads,
            (std::vector<std::string>{"https://one.example/a.jar", "https://two.example/a.jar"}));
  EXPECT_EQ(jar.file_size, 12u);

  const IndexFile& config = index->files[1];
  EXPECT_EQ(config.path, "config\\b.json");  // kept as written
  EXPECT_EQ(config.hashes.sha512, "dd");
  EXPECT_FALSE(config.env);
  EXPECT_TRUE(config.downloads.empty());
  EXPECT_EQ(config.file_size, 0u);  // declares none
}

TEST(ParseManifest, OptionalFieldsTakeTheirDefaults) {
  auto index = parse_manifest(R"({"files": [
      {"path": "a", "hashes": {"sha1": "1", "sha512": "2"}, "env": {}, "downloads": []},
      {"path": "b", "hashes": {"sha1": "1", "sha512": "2"}, "env": null, "downloads": []}]})");
  ASSERT_TRUE(index) << index.error().whole_chain();
  EXPECT_EQ(index->name, "");
  EXPECT_EQ(index->version_id, "");
  ASSERT_EQ(index->files.size(), 2u);
  ASSERT_TRUE(index->files[0].env);
  EXPECT_EQ(index->files[0].env->client, "");
  EXPECT_EQ(index->files[0].env->server, "");
  EXPECT_FALSE(index->files[1].env);
}

struct ManifestCase {
  const char* what;
  std::string json;
  bool valid;
};

TEST(ParseManifest, AcceptsOrRejectsDocuments) {
  const std::string file_ok = manifest_with_file(hashes + ", " + downloads);
  const std::vector<ManifestCase> cases = {
      {"a typical manifest", file_ok, true},
      {"no files at all", R"({"files": []})", true},
      {"no name or versionId", R"({"files": [{"path": "a", )" + hashes + ", " + downloads + "}]}", true},
      {"empty downloads", manifest_with_file(hashes + R"(, "downloads": [])"), true},
      {"extra digests",
       manifest_with_file(R"("hashes": {"sha1": "1", "sha512": "2", "sha256": "3", "md5": null}, )" +
                          downloads),
       true},
      {"unknown keys at every level",
       R"({"formatVersion": 1, "summary": null, "x": {"y": [1, 2.5, true, null]},
           "files": [{"path": "a", "fileSize": 3, "extra": {"path": 1},
                      "hashes": {"sha1": "1", "sha512": "2", "unknown": {}},
                      "env": {"client": "optional", "server": "required", "other": [null]},
                      "downloads": []}]})",
       true},
      {"a repeated unlisted key", R"({"game": "a", "game": "b", "files": []})", true},
      {"any client and server words",
       manifest_with_file(hashes + R"(, "env": {"client": "sometimes", "server": ""}, )" + downloads), true},
      {"whitespace around the document", " \t\r\n" + file_ok + " \n\r\t\n", true},
      {"a fileSize of 0", manifest_with_file(hashes + ", " + downloads + R"(, "fileSize": 0)"), true},

      {"not JSON", "{", false},
      {"empty input", "", false},
      {"a root that is not an object", "[]", false},
      {"text after the document", file_ok + " x", false},
      {"a second document", file_ok + "{}", false},
      {"a byte-order mark", "\xEF\xBB\xBF" + file_ok, false},
      {"missing files", R"({"name": "x"})", false},
      {"null files", R"({"files": null})", false},
      {"files as an object", R"({"files": {}})", false},
      {"a file that is not an object", R"({"files": [1]})", false},
      {"null name", R"({"name": null, "files": []})", false},
      {"numeric versionId", R"({"versionId": 3, "files": []})", false},
      {"a repeated files key", R"({"files": [], "files": []})", false},
      {"missing path", R"({"files": [{)" + hashes + ", " + downloads + "}]}", false},
      {"null path", R"({"files": [{"path": null, )" + hashes + ", " + downloads + "}]}", false},
      {"numeric path", R"({"files": [{"path": 7, )" + hashes + ", " + downloads + "}]}", false},
      {"a repeated path", manifest_with_file(R"("path": "mods/b.jar", )" + hashes + ", " + downloads), false},
      {"missing hashes", manifest_with_file(downloads), false},
      // A size the download is held to must be a whole number of bytes.
      {"a negative fileSize", manifest_with_file(hashes + ", " + downloads + R"(, "fileSize": -1)"), false},
      {"a fractional fileSize", manifest_with_file(hashes + ", " + downloads + R"(, "fileSize": 1.5)"),
       false},
      {"a fileSize as text", manifest_with_file(hashes + ", " + downloads + R"(, "fileSize": "12")"), false},
      {"a null fileSize", manifest_with_file(hashes + ", " + downloads + R"(, "fileSize": null)"), false},
      {"a repeated fileSize",
       manifest_with_file(hashes + ", " + downloads + R"(, "fileSize": 1, "fileSize": 2)"), false},
      {"hashes as an array", manifest_with_file(R"("hashes": [], )" + downloads), false},
      {"hashes without sha1", manifest_with_file(R"("hashes": {"sha512": "2"}, )" + downloads), false},
      {"hashes without sha512", manifest_with_file(R"("hashes": {"sha1": "1"}, )" + downloads), false},
      {"null sha1", manifest_with_file(R"("hashes": {"sha1": null, "sha512": "2"}, )" + downloads), false},
      {"a repeated sha512",
       manifest_with_file(R"("hashes": {"sha1": "1", "sha512": "2", "sha512": "3"}, )" + downloads), false},
      {"null client", manifest_with_file(hashes + R"(, "env": {"client": null}, )" + downloads), false},
      {"null server", manifest_with_file(hashes + R"(, "env": {"server": null}, )" + downloads), false},
      {"env as a text", manifest_with_file(hashes + R"(, "env": "client", )" + downloads), false},
      {"env as an array", manifest_with_file(hashes + R"(, "env": [], )" + downloads), false},
      {"a repeated client",
       manifest_with_file(hashes + R"(, "env": {"client": "required", "client": "unsupported"}, )" +
                          downloads),
       false},
      {"missing downloads", manifest_with_file(hashes), false},
      {"null downloads", manifest_with_file(hashes + R"(, "downloads": null)"), false},
      {"downloads as a text", manifest_with_file(hashes + R"(, "downloads": "https://a")"), false},
      {"a download that is not a text", manifest_with_file(hashes + R"(, "downloads": ["https://a", 1])"),
       false},
  };
  for (const auto& [what, json, valid] : cases) {
    auto index = parse_manifest(json);
    EXPECT_EQ(index.has_value(), valid) << what;
    if (!index) {
      EXPECT_EQ(index.error().outermost(), invalid_json) << what;
      ASSERT_GE(index.error().chain().size(), 2u) << what;
      EXPECT_FALSE(index.error().chain()[1].empty()) << what;
    }
  }
}

TEST(ParseManifest, ErrorsNameTheFieldAndWhatWasWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"files": [{"path": "a", "path": "b"}]})", "duplicate field `path`"},
      {R"({"files": [{"path": "a", "hashes": {"sha512": "2"}, "downloads": []}]})", "missing field `sha1`"},
      {R"({"files": [{"path": "a", "hashes": {"sha1": "1", "sha512": "2"}}]})", "missing field `downloads`"},
      {R"({"files": [{"path": 7}]})", "invalid type for `path`: a number, expected a string"},
      {R"({"files": [{"path": "a", "downloads": ["x", null]}]})",
       "invalid type for `downloads`: null, expected a string"},
      {R"({"files": [[]]})", "invalid type for `files`: an array, expected an object"},
      {R"({"files": [{"env": "client"}]})", "invalid type for `env`: a string, expected an object or null"},
      {"[]", "invalid type for `(root)`: an array, expected an object"},
      {"{\"files\": [], \"x\": " + std::string(200, '[') + std::string(200, ']') + "}",
       "document nested deeper than 128 levels"},
  };
  for (const auto& [json, inner] : cases) {
    auto index = parse_manifest(json);
    ASSERT_FALSE(index) << json;
    EXPECT_EQ(index.error().chain(), (std::vector<std::string>{invalid_json, inner})) << json;
  }
}

TEST(ClientFiles, SkipsOnlyFilesWhoseClientIsExactlyUnsupported) {
  struct EnvCase {
    std::string env;  // members spliced into the file object
    bool kept;
  };
  const std::vector<EnvCase> cases = {
      {"", true},
      {R"("env": null, )", true},
      {R"("env": {}, )", true},
      {R"("env": {"client": "optional"}, )", true},
      {R"("env": {"client": "required"}, )", true},
      {R"("env": {"client": ""}, )", true},
      {R"("env": {"server": "unsupported"}, )", true},
      {R"("env": {"client": "Unsupported"}, )", true},
      {R"("env": {"client": "unsupported "}, )", true},
      {R"("env": {"client": "unsupported"}, )", false},
      {R"("env": {"client": "unsupported", "server": "required"}, )", false},
  };
  for (const auto& [env, kept] : cases) {
    auto index = parse_manifest(manifest_with_file(env + hashes + ", " + downloads));
    ASSERT_TRUE(index) << env << ": " << index.error().whole_chain();
    EXPECT_EQ(client_files(*index).size(), kept ? 1u : 0u) << env;
  }
}

TEST(ClientFiles, KeepsManifestOrderAndPointsIntoTheIndex) {
  auto index = parse_manifest(R"({"files": [
      {"path": "mods/1.jar", "hashes": {"sha1": "", "sha512": ""}, "downloads": []},
      {"path": "mods/2.jar", "hashes": {"sha1": "", "sha512": ""}, "env": {"client": "unsupported"}, "downloads": []},
      {"path": "mods/3.jar", "hashes": {"sha1": "", "sha512": ""}, "env": {"client": "optional"}, "downloads": []}]})");
  ASSERT_TRUE(index) << index.error().whole_chain();
  auto kept = client_files(*index);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], &index->files[0]);
  EXPECT_EQ(kept[1], &index->files[2]);
}

// ---- finding and reading the manifest in a real archive ----

class ReadManifest : public ::testing::Test {
 protected:
  Result<std::optional<std::string>> read(const ZipBuilder& pack) {
    pack.write(dir_ / "pack.mrpack");
    auto archive = open_modpack(dir_ / "pack.mrpack");
    if (!archive) return fail(archive.error());
    return read_manifest(*archive);
  }

  TempDir dir_;
};

TEST_F(ReadManifest, ReadsTheRootEntryWhole) {
  std::string large(300 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 31 + i / 7) % 26);
  for (ZipMethod method : {ZipMethod::stored, ZipMethod::deflate}) {
    ZipBuilder pack;
    pack.add_file("overrides/modrinth.index.json", "nested").add_manifest(large, {.method = method});
    auto manifest = read(pack);
    ASSERT_TRUE(manifest) << manifest.error().whole_chain();
    ASSERT_TRUE(*manifest);
    EXPECT_EQ(**manifest, large);
  }
}

TEST_F(ReadManifest, OnlyTheExactRootNameCounts) {
  ZipBuilder pack;
  pack.add_file("config/modrinth.index.json", "{}")
      .add_file("overrides/modrinth.index.json", "{}")
      .add_file("sub\\modrinth.index.json", "{}")
      .add_file("Modrinth.index.json", "{}")
      .add_file("modrinth.index.json ", "{}")
      .add_folder("modrinth.index.json/");
  auto manifest = read(pack);
  ASSERT_TRUE(manifest) << manifest.error().whole_chain();
  EXPECT_FALSE(*manifest);

  auto empty = read(ZipBuilder{});
  ASSERT_TRUE(empty) << empty.error().whole_chain();
  EXPECT_FALSE(*empty);
}

TEST_F(ReadManifest, AnEncryptedManifestIsAnErrorNotAMissingOne) {
  for (ZipEncryption encryption : {ZipEncryption::aes256, ZipEncryption::traditional}) {
    ZipBuilder pack;
    pack.add_manifest(R"({"files": []})", {.encryption = encryption});
    auto manifest = read(pack);
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().chain(), std::vector<std::string>{"No password provided"});
  }
}

TEST_F(ReadManifest, ACorruptedManifestFailsItsCrcCheck) {
  ZipBuilder pack;
  pack.add_manifest(R"({"files": []})", {.corrupt_crc = true});
  auto manifest = read(pack);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().chain(), std::vector<std::string>{"CRC error"});
}

TEST_F(ReadManifest, ABzip2ManifestIsRefusedLikeAnyOtherMethodButStoredAndDeflate) {
  ZipBuilder pack;
  pack.add_manifest(R"({"files": []})", {.method = ZipMethod::bzip2});
  auto manifest = read(pack);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().chain(), std::vector<std::string>{"Compression method not supported"});
}

// A small pack can inflate to gigabytes; the manifest is held in memory, so
// it is refused past the limit, judged by what actually inflates.
TEST_F(ReadManifest, AManifestLargerThanTheLimitIsRefused) {
  constexpr std::size_t limit = 64 * 1024 * 1024;
  const std::string document = R"({"files": []})";
  std::string at_limit = document + std::string(limit - document.size(), ' ');
  auto accepted = read(ZipBuilder{}.add_manifest(at_limit));
  ASSERT_TRUE(accepted) << accepted.error().whole_chain();
  ASSERT_TRUE(*accepted);
  EXPECT_EQ((*accepted)->size(), limit);

  std::string over_limit = at_limit + " ";
  // The second archive declares 100 bytes.
  for (auto declared : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{100}}) {
    auto refused = read(ZipBuilder{}.add_manifest(over_limit, {.declared_size = declared}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain(), std::vector<std::string>{"modrinth.index.json is larger than 64 MiB"});
  }
}

}  // namespace
}  // namespace varnel
