/*
 * Checks how a modpack is opened and read, against real zip files that ZipBuilder writes into a
 * temporary folder, some of them damaged on purpose. A test describes a pack, has it written to
 * disk, opens it with open_modpack and reads its entries by index through open_entry and
 * read_to_end. Failures come back as a chain of messages, outermost first. A file that the system
 * refuses to open gives the system's message alone, while a file that is no usable zip gives a
 * fixed outer message with one cause beneath it. A failing entry gives a single message of its
 * own.
 */
#include "modpack/modpack_archive.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/system_messages.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace varnel {
namespace {

using testing::system_message;
using testing::SystemFailure;
using testing::TempDir;
using testing::write_text;
using testing::ZipBuilder;
using testing::ZipEncryption;
using testing::ZipMethod;
using testing::ZipNameEncoding;

// Gives varied text that is the same on every call, so a test can build the expected content
// again. Each character lies between 'A' and 'r' (50 values), and the i / 13 term shifts the
// pattern so that it does not simply repeat every 50 characters. At i = 13 the sum is 91 + 1 = 92,
// and 92 % 50 = 42 gives 'k'.
std::string patterned_text(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + (i * 7 + i / 13) % 50);
  return text;
}

class ModpackArchiveTest : public ::testing::Test {
 protected:
  // Throws instead of asserting, because GoogleTest's ASSERT macros return without a value and
  // cannot be used in a function that returns one. The exception fails the test and shows the
  // whole error chain. Tests that expect opening to fail call open_modpack themselves.
  ModpackArchive open(const ZipBuilder& pack, const std::string& name = "pack.mrpack") {
    pack.write(dir_ / name);
    auto archive = open_modpack(dir_ / name);
    if (!archive) throw std::runtime_error(archive.error().whole_chain());
    return std::move(*archive);
  }

  // Every entry's name and, where it can be read, content.
  std::vector<std::pair<std::string, std::string>> read_all(ModpackArchive& archive) {
    std::vector<std::pair<std::string, std::string>> entries;
    // Walking by index keeps the directory's order and any duplicate names. An entry that cannot
    // be opened or read ends the walk with an exception, so this suits only packs whose entries
    // are all readable.
    for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
      auto entry = archive.open_entry(i);
      if (!entry) throw std::runtime_error(entry.error().whole_chain());
      auto bytes = entry->read_to_end();
      if (!bytes) throw std::runtime_error(bytes.error().whole_chain());
      entries.emplace_back(entry->name(), *bytes);
    }
    return entries;
  }

  // Must stay declared before pack_file_, whose initialiser uses it: members are initialised in
  // the order of their declaration.
  TempDir dir_;
  std::filesystem::path pack_file_ = dir_ / "pack.mrpack";
};

TEST_F(ModpackArchiveTest, AFileThatCannotBeOpenedGivesTheSystemsDescription) {
  auto missing = open_modpack(dir_ / "absent.mrpack");
  ASSERT_FALSE(missing);
  // The chain is exactly one message long, so a file that is not there is not also reported as an
  // unreadable modpack.
  EXPECT_EQ(missing.error().chain(), std::vector<std::string>{system_message(SystemFailure::no_such_file)});

  std::filesystem::create_directory(dir_ / "folder.mrpack");
  auto folder = open_modpack(dir_ / "folder.mrpack");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().chain(), std::vector<std::string>{system_message(SystemFailure::folder_as_file)});
}

TEST_F(ModpackArchiveTest, AnUnreadableFileGivesTheSystemsDescription) {
  ZipBuilder{}.add_manifest("{}").write(pack_file_);
#ifdef _WIN32
  // What keeps a file from being read on Windows: another program (a virus
  // scanner, say) holds it open without sharing.
  HANDLE held = CreateFileW(pack_file_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto archive = open_modpack(pack_file_);
  // Released before the assertions, because a failing ASSERT leaves the function at once and would
  // leave the handle open.
  CloseHandle(held);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().chain(), std::vector<std::string>{system_message(SystemFailure::in_use)});
#else
  std::filesystem::permissions(pack_file_, std::filesystem::perms::none);
  // Some users, root for one, can read a file whatever its permissions say. The probe finds that
  // out, since the refusal under test cannot happen then.
  if (std::ifstream(pack_file_)) GTEST_SKIP() << "permissions are not enforced for this user";
  auto archive = open_modpack(pack_file_);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().chain(), std::vector<std::string>{system_message(SystemFailure::access_denied)});
#endif
}

TEST_F(ModpackArchiveTest, AnythingButAZipArchiveIsUnreadable) {
  // The sound archive from which the two damaged cases below are made.
  std::string whole = ZipBuilder{}.add_manifest(R"({"files": []})").bytes();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"text", "this is not a zip archive\n"},
      {"an empty file", ""},
      {"an archive cut before its end record", whole.substr(0, whole.size() - 10)},
      {"an archive whose directory lies past the end",
       [&] {
         std::string damaged = whole;
         // The end record closes with a two-byte comment length, so the third byte from the end is
         // the highest of the little-endian offset before it. 0x7F there puts the directory at
         // 0x7F000000 or beyond, about 2 GiB into a file of a few hundred bytes.
         damaged[damaged.size() - 3] = '\x7F';  // top byte of the central directory's offset
         return damaged;
       }()},
  };
  for (const auto& [what, bytes] : cases) {
    write_text(pack_file_, bytes);
    auto archive = open_modpack(pack_file_);
    ASSERT_FALSE(archive) << what;
    EXPECT_EQ(archive.error().outermost(), "The modpack file was unreadable.") << what;
    // One cause beneath the fixed message, and not an empty one; its wording is pinned only for
    // the plain text case below.
    ASSERT_EQ(archive.error().chain().size(), 2u) << what;
    EXPECT_FALSE(archive.error().chain()[1].empty()) << what;
  }
  write_text(pack_file_, "this is not a zip archive\n");
  EXPECT_EQ(open_modpack(pack_file_).error().whole_chain(),
            "The modpack file was unreadable.: Not a zip archive");
}

// libzip answers "No such file" to some damaged directories; that is about
// the archive, not about pack.mrpack, which was there and readable.
TEST_F(ModpackArchiveTest, ADirectoryDeclaringA4GiBEntryWithoutZip64DataIsUnreadable) {
  ZipBuilder{}
      .add_manifest(R"({"files": []})")
      .add_file("overrides/config/a.txt", "small", {.declared_size = 0xFFFFFFFF})
      .write(pack_file_);
  auto archive = open_modpack(pack_file_);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().outermost(), "The modpack file was unreadable.");
  ASSERT_EQ(archive.error().chain().size(), 2u);
  EXPECT_NE(archive.error().chain()[1], system_message(SystemFailure::no_such_file));
}

TEST_F(ModpackArchiveTest, ReadsStoredAndDeflatedEntriesInDirectoryOrder) {
  std::string large = patterned_text(200 * 1024);
  ZipBuilder pack;
  // "b/" is put before "a/" so that a reader which sorted the names would fail. The folder and the
  // empty file must both read as empty content, not as errors.
  pack.add_file("b/stored.bin", large, {.method = ZipMethod::stored})
      .add_folder("a/")
      .add_file("a/deflated.txt", large, {.method = ZipMethod::deflate})
      .add_file("empty.txt", "");
  ModpackArchive archive = open(pack);
  EXPECT_EQ(read_all(archive),
            (std::vector<std::pair<std::string, std::string>>{
                {"b/stored.bin", large}, {"a/", ""}, {"a/deflated.txt", large}, {"empty.txt", ""}}));
}

TEST_F(ModpackArchiveTest, OpensAZip64Archive) {
  std::string bytes = ZipBuilder{}
                          .add_file("overrides/config/a.txt", "first", {.method = ZipMethod::stored})
                          .add_file("mods.txt", patterned_text(5000))
                          .force_zip64()
                          .bytes();
  // These are the signatures of the Zip64 end record and its locator. Without this check the test
  // could pass on an ordinary archive and prove nothing about Zip64.
  ASSERT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  ASSERT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
  write_text(pack_file_, bytes);
  auto archive = open_modpack(pack_file_);
  ASSERT_TRUE(archive) << archive.error().whole_chain();
  EXPECT_EQ(read_all(*archive),
            (std::vector<std::pair<std::string, std::string>>{{"overrides/config/a.txt", "first"},
                                                              {"mods.txt", patterned_text(5000)}}));
}

TEST_F(ModpackArchiveTest, DecodesNamesByTheirLanguageEncodingFlag) {
  ZipBuilder pack;
  // Byte 81 is "ü" in code page 437, so it comes out as the UTF-8 bytes C3 BC. The same C3 BC
  // without the flag is read as two characters of that code page, "├" and "╝", which take three
  // UTF-8 bytes each.
  pack.add_file("cp437-\x81.txt", "1", {.encoding = ZipNameEncoding::cp437})
      .add_file("utf8-\xC3\xBC.txt", "2", {.encoding = ZipNameEncoding::utf8})
      // Valid UTF-8 bytes without the flag are still code page 437.
      .add_file("unflagged-\xC3\xBC.txt", "3", {.encoding = ZipNameEncoding::cp437})
      .add_file("plain.txt", "4");
  ModpackArchive archive = open(pack);
  std::vector<std::string> names;
  for (const auto& entry : read_all(archive)) names.push_back(entry.first);
  EXPECT_EQ(names, (std::vector<std::string>{"cp437-\xC3\xBC.txt", "utf8-\xC3\xBC.txt",
                                             "unflagged-\xE2\x94\x9C\xE2\x95\x9D.txt", "plain.txt"}));
}

TEST_F(ModpackArchiveTest, TellsFoldersByATrailingSeparator) {
  ZipBuilder pack;
  // A trailing backslash counts as much as a slash. The separator inside "d/c" does not make it a
  // folder.
  pack.add_folder("a/").add_folder("b\\").add_file("c", "").add_file("d/c", "");
  ModpackArchive archive = open(pack);
  std::vector<bool> folders;
  for (std::uint64_t i = 0; i < archive.entry_count(); ++i)
    folders.push_back(archive.open_entry(i)->is_folder());
  EXPECT_EQ(folders, (std::vector<bool>{true, true, false, false}));
}

TEST_F(ModpackArchiveTest, FindsEntriesByTheirExactName) {
  ZipBuilder pack;
  pack.add_file("dir/x.json", "").add_file("x.json", "").add_file("X.JSON", "");
  ModpackArchive archive = open(pack);
  // The result is the entry's index in the directory. Neither a different case, nor the last part
  // of a longer path, nor a bare parent folder such as "dir" counts as a match.
  EXPECT_EQ(archive.find_entry("x.json"), 1u);
  EXPECT_EQ(archive.find_entry("X.JSON"), 2u);
  EXPECT_EQ(archive.find_entry("dir/x.json"), 0u);
  EXPECT_EQ(archive.find_entry("X.json"), std::nullopt);
  EXPECT_EQ(archive.find_entry("dir"), std::nullopt);
}

TEST_F(ModpackArchiveTest, ACrcMismatchFailsTheReadAfterTheData) {
  for (ZipMethod method : {ZipMethod::deflate, ZipMethod::stored}) {
    ZipBuilder pack;
    pack.add_file("damaged.txt", patterned_text(150 * 1024), {.method = method, .corrupt_crc = true});
    ModpackArchive archive = open(pack);
    // Opening succeeds, because the checksum can be compared only once all the data has been read.
    // A caller that handles the data in pieces therefore learns of the damage only at the end.
    auto entry = archive.open_entry(0);
    ASSERT_TRUE(entry) << entry.error().whole_chain();
    auto bytes = entry->read_to_end();
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().chain(), std::vector<std::string>{"CRC error"});
  }
}

TEST_F(ModpackArchiveTest, EncryptedEntriesAndUnknownMethodsCannotBeOpened) {
  // libzip here reads bzip2, but the Windows build's may not, and .mrpack
  // readers need only stored and deflate: a pack must fail alike everywhere.
  ZipBuilder pack;
  pack.add_file("aes.txt", "secret", {.encryption = ZipEncryption::aes256})
      .add_file("pkware.txt", "secret", {.encryption = ZipEncryption::traditional})
      .add_file("odd-method.txt", "data", {.method = ZipMethod::stored, .declared_method = 77})
      .add_file("bzip2.txt", patterned_text(5000), {.method = ZipMethod::bzip2})
      .add_file("fine.txt", "fine");
  ModpackArchive archive = open(pack);
  const std::vector<std::string> expected = {"No password provided", "No password provided",
                                             "Compression method not supported",
                                             "Compression method not supported"};
  for (std::uint64_t i = 0; i < expected.size(); ++i) {
    auto entry = archive.open_entry(i);
    ASSERT_FALSE(entry) << i;
    EXPECT_EQ(entry.error().chain(), std::vector<std::string>{expected[i]});
  }
  // Four failed openings leave the archive usable for the entries after them.
  auto fine = archive.open_entry(4);
  ASSERT_TRUE(fine) << fine.error().whole_chain();
  EXPECT_EQ(fine->read_to_end(), "fine");
}

TEST_F(ModpackArchiveTest, TheArchiveCanBeMovedWhileOpen) {
  ModpackArchive first = open(ZipBuilder{}.add_file("a.txt", "a"), "first.mrpack");
  ModpackArchive second = std::move(first);
  ModpackArchive third = open(ZipBuilder{}.add_file("b.txt", "b"), "third.mrpack");
  // Covers move assignment onto an archive that is itself open, after the move construction above.
  // Reading "a.txt" through the last object shows that the first archive came along through both
  // moves and replaced the one with "b.txt".
  third = std::move(second);
  EXPECT_EQ(read_all(third), (std::vector<std::pair<std::string, std::string>>{{"a.txt", "a"}}));
}

}  // namespace
}  // namespace varnel
