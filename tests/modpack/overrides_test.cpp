#include "modpack/overrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "support/fault_points.h"
#include "support/system_messages.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::SystemFailure;
using testing::TempDir;
using testing::write_text;
using testing::ZipBuilder;
using testing::ZipEncryption;
using testing::ZipEntryOptions;
using testing::ZipMethod;
using testing::ZipNameEncoding;

const std::string rejected = "The modpack contains an unsafe file path and was rejected: ";

std::string system_message(int code) { return std::generic_category().message(code); }

// Everything below `root`: files with their content, folders as "<folder>".
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string relative = item.path().lexically_relative(root).generic_string();
    found[relative] = item.is_directory() ? "<folder>" : read_text(item.path());
  }
  return found;
}

TEST(OverrideRelativePath, StripsEitherTreePrefix) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"overrides/config/a.txt", "config/a.txt"},
      {"overrides\\config\\a.txt", "config/a.txt"},
      {"client-overrides/options.txt", "options.txt"},
      {"client-overrides\\mods\\a.jar", "mods/a.jar"},
      {"overrides/", ""},
      {"client-overrides/", ""},
      {"overrides//a", "/a"},
      {"overrides", std::nullopt},
      {"overridesx/a", std::nullopt},
      {"Overrides/a", std::nullopt},
      {"server-overrides/config/a.txt", std::nullopt},
      {"x/overrides/a", std::nullopt},
      {"/overrides/a", std::nullopt},
      {"modrinth.index.json", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(override_relative_path(name), expected) << name;
}

class OverridesTest : public ::testing::Test {
 protected:
  ModpackArchive open(const ZipBuilder& pack) {
    pack.write(dir_ / "pack.mrpack");
    auto archive = open_modpack(dir_ / "pack.mrpack");
    if (!archive) throw std::runtime_error(archive.error().whole_chain());
    return std::move(*archive);
  }

  Status extract(const ZipBuilder& pack) {
    ModpackArchive archive = open(pack);
    return extract_overrides(archive, game_dir_, staging());
  }

  // Beside the game folder, on its volume; made on first use.
  StagingFolder& staging() {
    if (!staging_) staging_.emplace(*StagingFolder::prepare(dir_ / "staging"));
    return *staging_;
  }

  TempDir dir_;
  fs::path game_dir_ = dir_ / "VarnelClient";
  std::optional<StagingFolder> staging_;
};

TEST_F(OverridesTest, ModJarsComeFromBothTreesInDirectoryOrder) {
  ZipBuilder pack;
  pack.add_manifest("{}")
      .add_file("overrides/mods/a.jar", "a")
      .add_folder("overrides/mods/")
      .add_file("client-overrides/mods/b.jar", "b")
      .add_file("overrides\\mods\\sub\\c.jar", "c")
      .add_file("client-overrides/mods/a.jar", "a2")
      .add_file("overrides/mods/readme.txt", "r")
      .add_file("overrides/config/mods/d.jar", "d")
      .add_file("overrides/Mods/e.jar", "e")
      .add_file("mods/f.jar", "f")
      .add_file("server-overrides/mods/g.jar", "g")
      .add_file("overridesx/mods/h.jar", "h");
  ModpackArchive archive = open(pack);
  auto jars = override_mod_jars(archive);
  ASSERT_TRUE(jars) << jars.error().whole_chain();
  EXPECT_EQ(*jars, (std::vector<std::string>{"mods/a.jar", "mods/b.jar", "mods/sub/c.jar", "mods/a.jar"}));
}

// What the room check counts must be what the extraction writes: on an
// update the configuration is all there already and is not written again,
// so counting it would refuse an update that fits.
TEST_F(OverridesTest, ThePlannedWritesAreTheFilesTheExtractionWrites) {
  ZipBuilder pack;
  pack.add_manifest("{}")
      .add_folder("overrides/config/")
      .add_file("overrides/config/kept.toml", std::string(5000, 'k'))
      .add_file("overrides/config/new.toml", std::string(300, 'n'))
      .add_file("client-overrides/mods/a.jar", std::string(7000, 'a'))
      .add_file("overrides/resourcepacks/pack.zip", std::string(9000, 'r'))
      .add_file("server-overrides/mods/s.jar", "s");
  write_text(game_dir_ / "config/kept.toml", "the player's");
  write_text(game_dir_ / "mods/a.jar", "an older jar");
  ModpackArchive archive = open(pack);

  auto planned = planned_override_writes(archive, game_dir_);

  ASSERT_TRUE(planned) << planned.error().whole_chain();
  std::vector<std::pair<std::string, std::uint64_t>> found;
  for (const OverrideWrite& file : *planned) found.emplace_back(file.path, file.size);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {"config/new.toml", 300}, {"mods/a.jar", 7000}, {"resourcepacks/pack.zip", 9000}}));
}

TEST_F(OverridesTest, AnEntryThatCannotBeOpenedAnywhereFailsTheModJarList) {
  for (const char* name : {"notes.txt", "server-overrides/secret.txt", "overrides/config/a.txt"}) {
    ZipBuilder pack;
    pack.add_file("overrides/mods/a.jar", "a")
        .add_file(name, "hidden", {.encryption = ZipEncryption::aes256});
    ModpackArchive archive = open(pack);
    auto jars = override_mod_jars(archive);
    ASSERT_FALSE(jars) << name;
    EXPECT_EQ(jars.error().chain(), std::vector<std::string>{"No password provided"}) << name;
    auto extracted = extract_overrides(archive, game_dir_, staging());
    ASSERT_FALSE(extracted) << name;
    EXPECT_EQ(extracted.error().outermost(), "No password provided") << name;
  }
  for (ZipEntryOptions options : {ZipEntryOptions{.method = ZipMethod::stored, .declared_method = 77},
                                  ZipEntryOptions{.method = ZipMethod::bzip2}}) {
    ZipBuilder pack;
    pack.add_file("overrides/readme.txt", "x", options);
    ModpackArchive archive = open(pack);
    auto jars = override_mod_jars(archive);
    ASSERT_FALSE(jars);
    EXPECT_EQ(jars.error().outermost(), "Compression method not supported");
  }
}

TEST_F(OverridesTest, CopiesBothTreesAndNothingElse) {
  ZipBuilder pack;
  pack.add_manifest(R"({"files": []})")
      .add_folder("overrides/")
      .add_folder("overrides/config/")
      .add_file("overrides\\config\\a.txt", "backslashed")
      .add_folder("overrides\\resourcepacks\\")
      .add_folder("client-overrides/shaderpacks/empty/")
      .add_file("client-overrides/options.txt", "client options", {.method = ZipMethod::stored})
      .add_file("overrides/mods/a.jar", "jar")
      .add_file("overrides/config/deep/er/b.json", "{}")
      .add_file("overrides/\x81.txt", "cp437 name", {.encoding = ZipNameEncoding::cp437})
      .add_file("server-overrides/config/a.txt", "server")
      .add_file("server-overrides/server.properties", "server")
      .add_file("overridesx/a", "x")
      .add_file("config/loose.txt", "loose");
  ASSERT_TRUE(extract(pack));
  EXPECT_EQ(tree(game_dir_), (std::map<std::string, std::string>{
                                 {"config", "<folder>"},
                                 {"config/a.txt", "backslashed"},
                                 {"config/deep", "<folder>"},
                                 {"config/deep/er", "<folder>"},
                                 {"config/deep/er/b.json", "{}"},
                                 {"mods", "<folder>"},
                                 {"mods/a.jar", "jar"},
                                 {"options.txt", "client options"},
                                 {"resourcepacks", "<folder>"},
                                 {"shaderpacks", "<folder>"},
                                 {"shaderpacks/empty", "<folder>"},
                                 {"\xC3\xBC.txt", "cp437 name"},
                             }));
}

TEST_F(OverridesTest, KeepsExistingFilesButReplacesModJars) {
  write_text(game_dir_ / "config/a.txt", "changed by the user");
  write_text(game_dir_ / "mods/a.jar", "old jar");
  fs::create_directories(game_dir_ / "options.txt");  // a folder counts as existing
  // So does a dangling link, where the system lets a user make one (Windows
  // needs a privilege for it).
  std::error_code no_link;
  fs::create_symlink(dir_ / "nowhere", game_dir_ / "link.txt", no_link);
  ZipBuilder pack;
  pack.add_file("overrides/config/a.txt", "from the pack")
      .add_file("overrides/config/new.txt", "new")
      .add_file("overrides/mods/a.jar", "new jar")
      .add_file("overrides/options.txt", "options")
      .add_file("overrides/link.txt", "link");
  ASSERT_TRUE(extract(pack));
  EXPECT_EQ(read_text(game_dir_ / "config/a.txt"), "changed by the user");
  EXPECT_EQ(read_text(game_dir_ / "config/new.txt"), "new");
  EXPECT_EQ(read_text(game_dir_ / "mods/a.jar"), "new jar");
  EXPECT_TRUE(fs::is_directory(game_dir_ / "options.txt"));
  if (!no_link) {
    EXPECT_TRUE(fs::is_symlink(game_dir_ / "link.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  }
}

// A run stopped at any moment (killed, or the machine losing power) must
// leave every file absent, as it was, or complete: a later run keeps an
// existing non-jar file, so a part of one would stay for good.
TEST_F(OverridesTest, EveryFileIsAbsentOrCompleteAtEveryMomentOfTheExtraction) {
  const std::string config(300 * 1024, 'c');  // written in several pieces
  write_text(game_dir_ / "mods/a.jar", "old jar");
  ZipBuilder pack;
  pack.add_file("overrides/config/a.txt", config)
      .add_file("client-overrides/options.txt", "fov:90\n")
      .add_file("overrides/mods/a.jar", "new jar");
  const std::map<std::string, std::vector<std::string>> allowed = {
      {"config/a.txt", {config}}, {"options.txt", {"fov:90\n"}}, {"mods/a.jar", {"old jar", "new jar"}}};

  testing::FaultPointWatch watch([&](std::string_view point) {
    for (const auto& [path, contents] : allowed) {
      if (!fs::exists(game_dir_ / path)) continue;
      std::string content = read_text(game_dir_ / path);
      EXPECT_NE(std::find(contents.begin(), contents.end(), content), contents.end())
          << path << " holds " << content.size() << " bytes at " << point;
    }
  });
  ASSERT_TRUE(extract(pack));
  EXPECT_GE(watch.reached().size(), 3u);
  EXPECT_EQ(tree(game_dir_), (std::map<std::string, std::string>{{"config", "<folder>"},
                                                                 {"config/a.txt", config},
                                                                 {"mods", "<folder>"},
                                                                 {"mods/a.jar", "new jar"},
                                                                 {"options.txt", "fov:90\n"}}));
}

#ifdef __linux__
// Resident memory now, or its peak since the last reset, from the kernel.
long resident_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
  }
  return -1;
}

// A pack of a megabyte can inflate to gigabytes: extraction holds a piece
// of an entry at a time, never the whole of it.
TEST_F(OverridesTest, ExtractionMemoryDoesNotGrowWithTheEntry) {
  constexpr std::size_t entry_size = 128 * 1024 * 1024;
  ModpackArchive archive = open(ZipBuilder{}.add_file("overrides/world.bin", std::string(entry_size, 'w')));
  std::ofstream("/proc/self/clear_refs") << "5";  // peak := now
  long before = resident_kib("VmRSS:");
  ASSERT_GT(before, 0);
  ASSERT_TRUE(extract_overrides(archive, game_dir_, staging()));
  long grown = resident_kib("VmHWM:") - before;
  EXPECT_LT(grown, 32 * 1024) << "KiB more at the peak";
  EXPECT_EQ(fs::file_size(game_dir_ / "world.bin"), entry_size);
}
#endif

TEST_F(OverridesTest, FirstNonJarWinsLastModJarWins) {
  ZipBuilder pack;
  pack.add_file("client-overrides/options.txt", "client tree")
      .add_file("overrides/options.txt", "common tree")
      .add_file("overrides/mods/a.jar", "common jar")
      .add_file("client-overrides/mods/a.jar", "client jar");
  ASSERT_TRUE(extract(pack));
  EXPECT_EQ(read_text(game_dir_ / "options.txt"), "client tree");
  EXPECT_EQ(read_text(game_dir_ / "mods/a.jar"), "client jar");
}

// "First wins" among files that are one file to the file system: on
// Windows names differ from each other beyond their case only, by the
// system's case mapping (which knows "Ä" and "ä" too); on Linux they are
// files of their own.
TEST_F(OverridesTest, TheFirstOfNamesThatTheFileSystemTakesForOneFileWins) {
  ZipBuilder pack;
  pack.add_file("overrides/Config/A.txt", "first")
      .add_file("client-overrides/config/a.txt", "second")
      .add_file("overrides/config/\xC3\x84.txt", "first umlaut")
      .add_file("overrides/Config/\xC3\xA4.txt", "second umlaut");
  ASSERT_TRUE(extract(pack));
#ifdef _WIN32
  EXPECT_EQ(read_text(game_dir_ / "config/a.txt"), "first");
  EXPECT_EQ(read_text(game_dir_ / u8"config/\u00e4.txt"), "first umlaut");
  EXPECT_EQ(std::distance(fs::directory_iterator(game_dir_), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(game_dir_ / "config"), {}), 2);
#else
  EXPECT_EQ(read_text(game_dir_ / "Config/A.txt"), "first");
  EXPECT_EQ(read_text(game_dir_ / "config/a.txt"), "second");
  EXPECT_EQ(read_text(game_dir_ / "config/\xC3\x84.txt"), "first umlaut");
  EXPECT_EQ(read_text(game_dir_ / "Config/\xC3\xA4.txt"), "second umlaut");
#endif
}

// The jar list is made before anything is deleted or downloaded, so it
// tests every entry, not only the jars.
TEST_F(OverridesTest, TheModJarListRejectsTheFirstUnsafeEntryOfAnyKind) {
  for (const char* unsafe : {"overrides/mods/../../x.jar", "client-overrides/../options.txt",
                             "overrides/.varnelclient/installed.json", "overrides/C:/x/"}) {
    ZipBuilder pack;
    pack.add_file("overrides/mods/a.jar", "a")
        .add_file(unsafe, "escape")
        .add_file("overrides/mods/../b", "b");
    ModpackArchive archive = open(pack);
    auto jars = override_mod_jars(archive);
    ASSERT_FALSE(jars) << unsafe;
    EXPECT_EQ(jars.error().chain(), std::vector<std::string>{rejected + *override_relative_path(unsafe)});
  }
}

TEST_F(OverridesTest, AnUnsafeEntryIsRejectedWhenItsTurnComesBeforeAnyFileIsWritten) {
  ZipBuilder pack;
  pack.add_file("overrides/config/a.txt", "a")
      .add_file("overrides/mods/../../x.jar", "escape")
      .add_file("overrides/config/b.txt", "b");
  ModpackArchive archive = open(pack);
  auto extracted = extract_overrides(archive, game_dir_, staging());
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().chain(), std::vector<std::string>{rejected + "mods/../../x.jar"});
  EXPECT_EQ(tree(game_dir_), (std::map<std::string, std::string>{{"config", "<folder>"}}));
  EXPECT_FALSE(fs::exists(dir_ / "x.jar"));
  EXPECT_TRUE(fs::is_empty(staging().folder()));
}

// Temporary files never lie beside the player's files: a name ending in
// ".tmp" is just a name, whoever made it.
TEST_F(OverridesTest, FilesNamedLikeTemporaryFilesAreOrdinaryFiles) {
  for (bool tmp_first : {true, false}) {
    fs::remove_all(game_dir_);
    write_text(game_dir_ / "options.txt.tmp", "the player's own\n");
    ZipBuilder pack;
    if (tmp_first) pack.add_file("overrides/config/a.txt.tmp", "the pack's tmp");
    pack.add_file("overrides/config/a.txt", "the pack's a").add_file("overrides/options.txt", "fov:90\n");
    if (!tmp_first) pack.add_file("overrides/config/a.txt.tmp", "the pack's tmp");
    ASSERT_TRUE(extract(pack));
    EXPECT_EQ(tree(game_dir_),
              (std::map<std::string, std::string>{{"config", "<folder>"},
                                                  {"config/a.txt", "the pack's a"},
                                                  {"config/a.txt.tmp", "the pack's tmp"},
                                                  {"options.txt", "fov:90\n"},
                                                  {"options.txt.tmp", "the player's own\n"}}))
        << (tmp_first ? "a.txt.tmp first" : "a.txt first");
  }
}

// The temporary name is the staging folder's, not the file's name plus a
// suffix, so a name of the longest length the system allows installs.
TEST_F(OverridesTest, AFileNameOfTheLongestAllowedLengthInstalls) {
  const std::string name = std::string(251, 'n') + ".txt";  // 255 bytes
  ASSERT_TRUE(extract(ZipBuilder{}.add_file("overrides/config/" + name, "long")));
  EXPECT_EQ(read_text(game_dir_ / "config" / name), "long");
}

TEST_F(OverridesTest, RejectionsNameTheNormalisedOverridePath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"overrides\\..\\outside.txt", "../outside.txt"},
      {"client-overrides/C:/x.txt", "C:/x.txt"},
      {"overrides//etc/passwd", "/etc/passwd"},
      {"overrides/a//b", "a//b"},
      {"client-overrides/config/./a", "config/./a"},
      {"overrides/config\\..\\..\\..\\", "config/../../../"},
  };
  for (const auto& [name, shown] : cases) {
    ZipBuilder pack;
    pack.add_file(name, "x");
    auto extracted = extract(pack);
    ASSERT_FALSE(extracted) << name;
    EXPECT_EQ(extracted.error().outermost(), rejected + shown) << name;
  }
  EXPECT_EQ(tree(dir_.path()),
            (std::map<std::string, std::string>{{"pack.mrpack", read_text(dir_ / "pack.mrpack")},
                                                {"staging", "<folder>"}}));
}

TEST_F(OverridesTest, AnEntryIntoTheStateFolderIsRejected) {
  for (const char* name : {"overrides/.varnelclient/installed.json", "client-overrides\\.VarnelClient\\x",
                           "overrides/.varnelclient/"}) {
    ZipBuilder pack;
    pack.add_file("overrides/config/a.txt", "a").add_file(name, "planted");
    auto extracted = extract(pack);
    ASSERT_FALSE(extracted) << name;
    EXPECT_EQ(extracted.error().outermost(), rejected + *override_relative_path(name)) << name;
    EXPECT_FALSE(fs::exists(game_dir_ / ".varnelclient")) << name;
    EXPECT_FALSE(fs::exists(game_dir_ / ".VarnelClient")) << name;
  }
}

TEST_F(OverridesTest, AFolderEntryOverAnExistingFileFailsWithTheSystemsError) {
  write_text(game_dir_ / "config", "a file");
  ZipBuilder pack;
  pack.add_folder("overrides/config/");
  auto extracted = extract(pack);
  ASSERT_FALSE(extracted);
  ASSERT_EQ(extracted.error().chain().size(), 1u);
  EXPECT_TRUE(extracted.error().outermost() == system_message(ENOTDIR) ||
              extracted.error().outermost() == system_message(EEXIST))
      << extracted.error().outermost();
  EXPECT_EQ(read_text(game_dir_ / "config"), "a file");
}

TEST_F(OverridesTest, WriteFailuresCarryTheSystemsError) {
  // A folder where the jar goes: the jar is never skipped, so the write fails.
  fs::create_directories(game_dir_ / "mods/a.jar");
  auto extracted = extract(ZipBuilder{}.add_file("overrides/mods/a.jar", "jar"));
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().chain(),
            std::vector<std::string>{testing::system_message(SystemFailure::folder_as_file)});

  // A file where a parent folder goes.
  write_text(game_dir_ / "config", "a file");
  extracted = extract(ZipBuilder{}.add_file("overrides/config/a.txt", "x"));
  ASSERT_FALSE(extracted);
  ASSERT_EQ(extracted.error().chain().size(), 1u);
  EXPECT_TRUE(extracted.error().outermost() == system_message(ENOTDIR) ||
              extracted.error().outermost() == system_message(EEXIST))
      << extracted.error().outermost();
}

TEST_F(OverridesTest, ACrcMismatchStopsTheExtractionBeforeAnyFileIsWritten) {
  ZipBuilder pack;
  pack.add_file("overrides/config/first.txt", "first")
      .add_file("overrides/config/damaged.txt", std::string(10000, 'd'), {.corrupt_crc = true})
      .add_file("overrides/config/last.txt", "last");
  auto extracted = extract(pack);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().chain(), std::vector<std::string>{"CRC error"});
  EXPECT_EQ(tree(game_dir_), (std::map<std::string, std::string>{{"config", "<folder>"}}));
}

TEST_F(OverridesTest, ADamagedEntryThatIsKeptIsNeverRead) {
  write_text(game_dir_ / "config/damaged.txt", "mine");
  ZipBuilder pack;
  pack.add_file("overrides/config/damaged.txt", "pack", {.corrupt_crc = true});
  EXPECT_TRUE(extract(pack));
  EXPECT_EQ(read_text(game_dir_ / "config/damaged.txt"), "mine");
}

}  // namespace
}  // namespace varnel
