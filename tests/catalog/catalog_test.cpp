#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace varnel {
namespace {

std::string entry_json(const std::string& extra = "", const std::string& mc = "1.21.1",
                       const std::string& loader_version = "0.16.10", const std::string& loader = "fabric") {
  return R"({"mc_version": ")" + mc + R"j(", "label": "Minecraft 1.21.1 (latest)", "modpack_version": "2.4.0",
             "loader": ")j" +
         loader + R"(", "loader_version": ")" + loader_version +
         R"(", "mrpack_url": "https://cdn.example/a b.mrpack", "mrpack_sha1": "ABCDEF")" + extra + "}";
}

std::string catalog_json(const std::string& versions) {
  return R"({"client": "varnel-client", "versions": [)" + versions + "]}";
}

TEST(CatalogTest, ReadsEveryFieldUnchanged) {
  auto catalog = parse_catalog(
      catalog_json(entry_json(R"(, "recommended": true, "extra": [1, {"x": null}])") + "," + entry_json()) +
      " \r\n\t");
  ASSERT_TRUE(catalog) << catalog.error().whole_chain();
  EXPECT_EQ(catalog->client, "varnel-client");
  ASSERT_EQ(catalog->versions.size(), 2u);
  const auto& first = catalog->versions[0];
  EXPECT_EQ(first.mc_version, "1.21.1");
  EXPECT_EQ(first.label, "Minecraft 1.21.1 (latest)");
  EXPECT_EQ(first.modpack_version, "2.4.0");
  EXPECT_EQ(first.loader, "fabric");
  EXPECT_EQ(first.loader_version, "0.16.10");
  EXPECT_EQ(first.mrpack_url, "https://cdn.example/a b.mrpack");
  EXPECT_EQ(first.mrpack_sha1, "ABCDEF");
  EXPECT_TRUE(first.recommended);
  EXPECT_FALSE(catalog->versions[1].recommended);
}

struct RejectedCatalog {
  const char* name;
  std::string document;
  const char* message;
};

// Keeps test names short in listings; the name says which case it is.
void PrintTo(const RejectedCatalog& rejected, std::ostream* out) { *out << rejected.name; }

class CatalogRejectionTest : public ::testing::TestWithParam<RejectedCatalog> {};

TEST_P(CatalogRejectionTest, RejectsWithItsMessage) {
  auto catalog = parse_catalog(GetParam().document);
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error().outermost(), GetParam().message);
}

constexpr const char* invalid_json = "versions.json was not valid JSON";
constexpr const char* no_versions = "versions.json lists no versions";
constexpr const char* bad_token = "versions.json has an invalid version or loader token";

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogRejectionTest,
    ::testing::Values(
        RejectedCatalog{"NotJson", "<html>", invalid_json},
        RejectedCatalog{"TrailingText", catalog_json(entry_json()) + " x", invalid_json},
        RejectedCatalog{"ByteOrderMark", "\xEF\xBB\xBF" + catalog_json(entry_json()), invalid_json},
        RejectedCatalog{"DuplicateTopKey",
                        R"({"client": "a", "client": "b", "versions": [)" + entry_json() + "]}",
                        invalid_json},
        RejectedCatalog{"DuplicateEntryKey", catalog_json(entry_json(R"(, "label": "again")")), invalid_json},
        RejectedCatalog{"DuplicateUnknownKey", catalog_json(entry_json(R"(, "notes": 1, "notes": 2)")),
                        invalid_json},
        RejectedCatalog{"NullRecommended", catalog_json(entry_json(R"(, "recommended": null)")),
                        invalid_json},
        RejectedCatalog{"NumberAsText", catalog_json(entry_json(R"(, "recommended": 1)")), invalid_json},
        RejectedCatalog{"MissingClient", R"({"versions": [)" + entry_json() + "]}", invalid_json},
        RejectedCatalog{"VersionsNotArray", R"({"client": "c", "versions": {}})", invalid_json},
        RejectedCatalog{"RootArray", "[]", invalid_json},
        RejectedCatalog{"EmptyVersions", catalog_json(""), no_versions},
        RejectedCatalog{"TrailingSpaceInMc", catalog_json(entry_json("", "1.21.1 ")), bad_token},
        RejectedCatalog{"SlashInMc", catalog_json(entry_json("", "1.21/1")), bad_token},
        RejectedCatalog{"BackslashInLoaderVersion", catalog_json(entry_json("", "1.21.1", "0\\\\16")),
                        bad_token},
        RejectedCatalog{"EmptyLoader", catalog_json(entry_json("", "1.21.1", "0.16.10", "")), bad_token},
        RejectedCatalog{"NonAsciiInLaterEntry",
                        catalog_json(entry_json() + "," + entry_json("", "1.21.\xC3\xA9")), bad_token}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CatalogTest, ValidTokens) {
  EXPECT_TRUE(is_valid_token("1.21.1"));
  EXPECT_TRUE(is_valid_token("0.16.10-beta_2"));
  EXPECT_TRUE(is_valid_token("Fabric"));
  for (const char* bad : {"", " ", "a b", "a/b", "a\\b", "a:b", "%2e", "\xC3\xA9"}) {
    EXPECT_FALSE(is_valid_token(bad)) << bad;
  }
  EXPECT_FALSE(is_valid_token(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace varnel
