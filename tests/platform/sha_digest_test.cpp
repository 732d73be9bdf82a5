#include "platform/sha_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "support/system_messages.h"
#include "support/temp_dir.h"

namespace varnel {
namespace {

TEST(ShaDigestTest, KnownVectors) {
  struct Case {
    DigestKind kind;
    std::string input;
    std::string hex;
  };
  const Case cases[] = {
      {DigestKind::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestKind::sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {DigestKind::sha512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {DigestKind::sha512, "",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
  };
  for (const auto& c : cases) EXPECT_EQ(digest_hex(c.kind, c.input), c.hex) << '"' << c.input << '"';
}

TEST(ShaDigestTest, FileDigestEqualsInMemoryDigestAcrossPieceBoundaries) {
  testing::TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{65537}, std::size_t{200 * 1024}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
    auto file = dir / ("pattern-" + std::to_string(size));
    testing::write_text(file, bytes);
    for (auto kind : {DigestKind::sha1, DigestKind::sha512}) {
      auto digest = file_digest_hex(kind, file);
      ASSERT_TRUE(digest) << digest.error().whole_chain();
      EXPECT_EQ(*digest, digest_hex(kind, bytes)) << size << " bytes";
    }
  }
}

TEST(ShaDigestTest, MissingFileGivesTheSystemsDescription) {
  testing::TempDir dir;
  auto digest = file_digest_hex(DigestKind::sha512, dir / "absent.jar");
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error().whole_chain(), testing::system_message(testing::SystemFailure::no_such_file));
}

}  // namespace
}  // namespace varnel
