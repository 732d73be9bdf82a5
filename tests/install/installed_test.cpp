/*
 * Checks the record of an installation, installed.json: its exact text, its replacement without a
 * damaged state in between, its write errors, and which documents count as a record. Writing
 * reports failure through a result with a chain of causes, while reading gives an optional that is
 * empty for a missing or a damaged file alike. The tests share no state, since each makes its own
 * temporary folder.
 */
#include "install/installed.h"

#include <gtest/gtest.h>

#include "support/fault_points.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(InstalledTest, WritesThePrettyFormInDeclarationOrder) {
  TempDir dir;
  auto state_dir = dir / "VarnelClient/.varnelclient";
  ASSERT_TRUE(write_installed(state_dir, {"2.4.0", "1.21.1", {"mods/a.jar", "mods/sub/b\xC3\xA9.jar"}}));
  EXPECT_EQ(read_text(state_dir / "installed.json"),
            "{\n"
            "  \"modpack_version\": \"2.4.0\",\n"
            "  \"mc_version\": \"1.21.1\",\n"
            "  \"mods\": [\n"
            "    \"mods/a.jar\",\n"
            "    \"mods/sub/b\xC3\xA9.jar\"\n"
            "  ]\n"
            "}");
  // The second write replaces the longer first record; an empty list is written as [] on one line.
  ASSERT_TRUE(write_installed(state_dir, {"1", "1.20", {}}));
  EXPECT_EQ(read_text(state_dir / "installed.json"),
            "{\n  \"modpack_version\": \"1\",\n  \"mc_version\": \"1.20\",\n  \"mods\": []\n}");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(read_installed(state_dir), (Installed{"1", "1.20", {}}));
}

// An empty or cut record would look like no record at all, and the next
// update would then leave the old mods behind.
TEST(InstalledTest, TheRecordIsTheOldOrTheNewOneAtEveryMomentOfItsWrite) {
  TempDir dir;
  const Installed old_record{"2.4.0", "1.21.1", {"mods/a.jar", "mods/old.jar"}};
  const Installed new_record{"2.5.0", "1.21.1", {"mods/a.jar", "mods/b.jar"}};
  ASSERT_TRUE(write_installed(dir.path(), old_record));
  // The watch is set after the old record is written, so the callback reads the folder only during
  // the second write. A missing or damaged file reads as an empty optional, which equals neither
  // record and fails the check.
  testing::FaultPointWatch watch([&](std::string_view point) {
    auto seen = read_installed(dir.path());
    EXPECT_TRUE(seen == old_record || seen == new_record) << "at " << point;
  });
  ASSERT_TRUE(write_installed(dir.path(), new_record));
  // Without a single point reached, the callback would have checked nothing and the test would
  // pass emptily.
  EXPECT_FALSE(watch.reached().empty());
  EXPECT_EQ(read_installed(dir.path()), new_record);
  EXPECT_FALSE(std::filesystem::exists(dir / "installed.json.tmp"));
}

TEST(InstalledTest, WriteFailuresNameWhatFailed) {
  TempDir dir;
  write_text(dir / "file", "x");
  auto blocked = write_installed(dir / "file/state", {"1", "1", {}});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().outermost(), "creating " + (dir / "file/state").string());
  EXPECT_EQ(blocked.error().chain().size(), 2u);

  // The state folder can be used here, but a folder lies where the file has to go, which moves the
  // failure to the later step.
  std::filesystem::create_directories(dir / "state/installed.json");
  auto unwritable = write_installed(dir / "state", {"1", "1", {}});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().outermost(), "writing installed.json");
}

TEST(InstalledTest, ReadsRecordsAndTreatsDamageAsNoRecord) {
  struct Case {
    const char* document;
    std::optional<Installed> expected;
  };
  // A missing "mods" gives an empty list, but null or a non-text item makes the whole record
  // invalid. Unknown keys and white space after the document are accepted; a repeated key, a byte
  // order mark or other trailing text is not.
  const Case cases[] = {
      {R"({"modpack_version": "2", "mc_version": "1.21", "mods": ["mods/a.jar"]})",
       Installed{"2", "1.21", {"mods/a.jar"}}},
      {R"({"modpack_version": "2", "mc_version": "1.21"})", Installed{"2", "1.21", {}}},
      {R"({"modpack_version": "2", "mc_version": "1.21", "extra": {"a": [1]}} )"
       "\n",
       Installed{"2", "1.21", {}}},
      {R"({"modpack_version": "2", "mc_version": "1.21", "mods": null})", std::nullopt},
      {R"({"modpack_version": "2", "mc_version": "1.21", "mods": [1]})", std::nullopt},
      {R"({"modpack_version": "2", "modpack_version": "3", "mc_version": "1.21"})", std::nullopt},
      {R"({"mc_version": "1.21"})", std::nullopt},
      {R"({"modpack_version": null, "mc_version": "1.21"})", std::nullopt},
      {R"({"modpack_version": "2", "mc_version": "1.21"} x)", std::nullopt},
      {"\xEF\xBB\xBF{\"modpack_version\": \"2\", \"mc_version\": \"1.21\"}", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "installed.json", c.document);
    EXPECT_EQ(read_installed(dir.path()), c.expected) << c.document;
  }
  TempDir empty;
  EXPECT_EQ(read_installed(empty / "missing"), std::nullopt);
}

}  // namespace
}  // namespace varnel
