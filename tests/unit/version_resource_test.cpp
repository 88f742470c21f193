/*
 * Checks that VersionResource reads a block built by VersionBlockBuilder, that
 * ReadOwnVersionString takes strings from the first translation's table, and that damaged blocks
 * are turned away.
 */
#include "engine/version_resource.h"

#include <gtest/gtest.h>

#include "startup/startup.h"
#include "test_support.h"
#include "version_block_builder.h"

namespace kvo {
namespace {

test::VersionBlockBuilder DescribedEngine() {
  test::VersionBlockBuilder b;
  b.version = {2, 5, 0, 7};
  // With two translations the strings must come from 040904B0, the first, not from 040704E4.
  b.translations = {{0x0409, 0x04B0}, {0x0407, 0x04E4}};
  b.tables = {{u"040904B0", {{u"FileDescription", u"Editor Setup"}, {u"Comments", u"built with KVO Setup v3.1b x"}}},
              {u"040704E4", {{u"FileDescription", u"Editor Installation"}}}};
  return b;
}

TEST(VersionResourceTest, ReadsFixedVersionTranslationAndStrings) {
  const auto parsed = VersionResource::Parse(DescribedEngine().Build());
  ASSERT_TRUE(parsed);
  const auto version = parsed->FileVersion();
  ASSERT_TRUE(version);
  EXPECT_EQ(2, version->major);
  EXPECT_EQ(5, version->minor);
  EXPECT_EQ(7, version->revision);
  const auto t = parsed->FirstTranslation();
  ASSERT_TRUE(t);
  EXPECT_EQ(u"040904B0", TranslationKey(*t));
  // The query path matches section and value names without regard to case.
  EXPECT_EQ(u"Editor Setup", parsed->QueryString(u"\\stringfileinfo\\040904b0\\FILEDESCRIPTION"));
  EXPECT_EQ(std::nullopt, parsed->QueryString(u"\\StringFileInfo\\040904B0\\Missing"));
}

TEST(VersionResourceTest, ReadOwnVersionStringUsesTheFirstTranslation) {
  test::EngineFixture f;
  f.fake.resources.SetVersionBlock(u"C:\\pkg\\setup.exe", DescribedEngine().Build());
  // The file is found despite the path's different case; a string missing from the first
  // translation's table and a file with no block both give an empty string.
  EXPECT_EQ(u"Editor Setup", ReadOwnVersionString(f.fake.Get(), u"C:\\pkg\\SETUP.exe", u"FileDescription"));
  EXPECT_EQ(u"", ReadOwnVersionString(f.fake.Get(), u"C:\\pkg\\setup.exe", u"ProductName"));
  EXPECT_EQ(u"", ReadOwnVersionString(f.fake.Get(), u"C:\\other.exe", u"FileDescription"));
}

TEST(VersionResourceTest, MalformedBlocksAreRejectedWithoutReadingPastTheEnd) {
  const Bytes good = DescribedEngine().Build();
  // Every seventh length is tried with the length bytes restored, so each piece claims more than
  // it holds; Parse may fail or succeed, but a query must stay within the bytes given.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    Bytes truncated(good.begin(), good.begin() + cut);
    if (truncated.size() >= 2) truncated[0] = good[0], truncated[1] = good[1];  // claims the full length
    const auto parsed = VersionResource::Parse(truncated);
    if (parsed) (void)parsed->QueryString(u"\\StringFileInfo\\040904B0\\Comments");
  }
  Bytes lying = good;
  // 40 is the root's 6-byte header and 32 key bytes padded, and the 52-byte fixed part follows, so
  // the StringFileInfo node's length starts here; 0x7FFF exceeds the root's whole size.
  const size_t firstChild = 40 + 52;  // header and key, then the fixed part
  lying[firstChild] = 0xFF;  // a child longer than its parent
  lying[firstChild + 1] = 0x7F;
  EXPECT_FALSE(VersionResource::Parse(lying));
}

}  // namespace
}  // namespace kvo
