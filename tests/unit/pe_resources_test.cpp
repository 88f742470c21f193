/*
 * Checks that the version block is found in PE image bytes and read correctly. Images are built
 * with PeImageBuilder around blocks from VersionBlockBuilder, read back through
 * VersionBlockOfImage and VersionResource::Parse, and compared as dotted file-version text.
 * Language choice, PE32 and PE32+ images, the wrong resource type, truncated images and images
 * with corrupted header offsets are covered. When Wine's 32-bit files are installed,
 * ReadFileVersion on the fake platform is also checked against a plain byte search for the fixed
 * version signature.
 */
#include "platform/pe_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/version_resource.h"
#include "engine/versions.h"
#include "pe_image_builder.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "version_block_builder.h"

namespace kvo {
namespace {

// A version block whose only chosen content is the fixed file version.
Bytes VersionBlock(FileVersionInfo version) {
  test::VersionBlockBuilder builder;
  builder.version = version;
  return builder.Build();
}

std::optional<std::u16string> VersionOf(const Bytes& image) {
  const auto block = VersionBlockOfImage(image);
  if (!block) return std::nullopt;
  const auto parsed = VersionResource::Parse(*block);
  if (!parsed || !parsed->FileVersion()) return std::nullopt;
  return VersionText(*parsed->FileVersion());
}

TEST(PeResourcesTest, BuiltImages) {
  const Bytes english = VersionBlock({2, 5, 300, 4}), neutral = VersionBlock({9, 0, 0, 1});
  const Bytes german = VersionBlock({7, 7, 7, 7});
  struct Case {
    bool pe32Plus;
    uint32_t type;
    std::vector<std::pair<uint16_t, Bytes>> versions;
    std::optional<std::u16string> want;
  };
  const Case cases[] = {
      {false, 16, {{0x0409, english}}, u"2.5.300.4"},
      {true, 16, {{0x0409, english}}, u"2.5.300.4"},
      // The neutral language first, then US English, then the first there is.
      {false, 16, {{0x0000, neutral}, {0x0409, english}}, u"9.0.0.1"},
      {false, 16, {{0x0407, german}, {0x0409, english}}, u"2.5.300.4"},
      {false, 16, {{0x0407, german}}, u"7.7.7.7"},
      // An icon is no version.
      {false, 3, {{0x0409, english}}, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    test::PeImageBuilder builder;
    builder.pe32Plus = cases[i].pe32Plus;
    builder.resourceType = cases[i].type;
    builder.versions = cases[i].versions;
    // A builder is made fresh for each case, so no setting carries over between cases.
    EXPECT_EQ(cases[i].want, VersionOf(builder.Build())) << "case " << i;
  }
}

TEST(PeResourcesTest, DamagedImagesHaveNoVersion) {
  test::PeImageBuilder builder;
  builder.versions = {{0x0409, VersionBlock({1, 2, 3, 4})}};
  const Bytes good = builder.Build();
  ASSERT_EQ(u"1.2.3.4", VersionOf(good));

  // Every cut of the image, and images whose header offsets point outside.
  for (size_t size = 0; size < good.size(); size += 7) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(std::nullopt, VersionBlockOfImage(cut)) << "cut at " << size;
  }
  // Setting the byte after each offset to 0x7F: at 60, 40 00 becomes 0x7F40, past the image; at
  // 0x40 the signature no longer matches; at 0xC8 the RVA 0x1000 becomes 0x7F00, outside the
  // section.
  for (const size_t at : {size_t{60}, size_t{0x40}, size_t{0xC8}}) {  // PE offset, signature, resource address
    Bytes bad = good;
    bad[at + 1] = 0x7F;
    EXPECT_EQ(std::nullopt, VersionOf(bad)) << "byte " << at;
  }
  // Bytes that do not start with MZ.
  EXPECT_EQ(std::nullopt, VersionBlockOfImage(Bytes{'P', 'K', 3, 4}));
}

// Wine's own files: real images that nobody here wrote, with and without a
// version resource. A plain search for the fixed part's signature is the
// independent witness of the numbers.
FileVersionInfo FixedVersionBySignature(const Bytes& file) {
  // The fixed file info signature 0xFEEF04BD, stored little-endian.
  const uint8_t signature[] = {0xBD, 0x04, 0xEF, 0xFE};
  const auto at = std::search(file.begin(), file.end(), std::begin(signature), std::end(signature)) - file.begin();
  // A missing signature leaves at equal to the file size, so the check fails and an empty version
  // is returned.
  if (static_cast<size_t>(at) + 16 > file.size()) return {};
  const auto word = [&](size_t offset) { return static_cast<uint16_t>(file[offset] | file[offset + 1] << 8); };
  // The file version's high dword is at +8 and its low dword at +12, with the high word of each
  // first: major +10, minor +8, build +14, revision +12.
  return {word(at + 10), word(at + 8), word(at + 14), word(at + 12)};
}

TEST(PeResourcesTest, WineFiles) {
  const std::filesystem::path folder = "/usr/lib/i386-linux-gnu/wine/i386-windows";
  // Skipped on machines without Wine's 32-bit files.
  if (!std::filesystem::exists(folder / "kernel32.dll")) GTEST_SKIP() << "Wine's 32-bit files are not installed";
  const auto read = [&](const char* name) {
    std::ifstream file(folder / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  };

  fake::FakePlatform fake;
  for (const char* name : {"kernel32.dll", "msvcrt.dll", "user32.dll"}) {
    const std::u16string path = u"C:\\Windows\\system32\\" + FromUtf8(name);
    const Bytes bytes = read(name);
    fake.files.AddFile(path, bytes);
    // The bytes are read through the fake's resources from a path on the fake file system, not
    // from disk.
    const auto version = ReadFileVersion(fake.resources, path);
    ASSERT_TRUE(version) << name;
    EXPECT_EQ(VersionText(FixedVersionBySignature(bytes)), VersionText(*version)) << name;
  }
  fake.files.AddFile(u"C:\\Windows\\notepad.exe", read("notepad.exe"));
  // notepad.exe has no version resource, and a missing file also gives nullopt.
  EXPECT_EQ(std::nullopt, ReadFileVersion(fake.resources, u"C:\\Windows\\notepad.exe"));
  EXPECT_EQ(std::nullopt, ReadFileVersion(fake.resources, u"C:\\Windows\\missing.dll"));
}

}  // namespace
}  // namespace kvo
