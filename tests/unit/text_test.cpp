/*
 * Checks the text helpers the engine relies on. UTF-8 round trips must hold across planes, with
 * U+FFFD replacing broken input. Comparison and search ignore case, including non-Latin scripts
 * and ß. Trimming is space-only, and numbers format as fixed-width hex or signed decimal.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

namespace kvo {
namespace {

TEST(TextTest, Utf8RoundTripKeepsEveryPlane) {
  const std::string samples[] = {"", "plain", "Größe", "Ελληνικά", "日本語", "\xF0\x9F\x98\x80 emoji"};
  for (const auto& s : samples) EXPECT_EQ(s, ToUtf8(FromUtf8(s))) << s;
  // A lone 0xC3 starts a two-byte sequence that never finishes, so the whole input becomes one
  // replacement character.
  EXPECT_EQ(u"\xFFFD", FromUtf8("\xC3"));  // cut sequence
  // A stray continuation byte yields one replacement character, and decoding resumes with the
  // following 'a'.
  EXPECT_EQ(u"\xFFFD" u"a", FromUtf8("\x80" "a"));
}

TEST(TextTest, CaseInsensitiveHelpersFoldLikeWindows) {
  EXPECT_TRUE(EqualsNoCase(u"KVOset.dat", u"kvoSET.DAT"));
  EXPECT_TRUE(EqualsNoCase(u"größe", u"GRÖßE"));
  EXPECT_TRUE(EqualsNoCase(u"ελλάδα", u"ΕΛΛΆΔΑ"));
  EXPECT_TRUE(EqualsNoCase(u"привет", u"ПРИВЕТ"));
  EXPECT_FALSE(EqualsNoCase(u"abc", u"abd"));
  EXPECT_EQ(3u, FindNoCase(u"C:\\kvoset.dat", u"KVOSET"));
  EXPECT_EQ(std::u16string_view::npos, FindNoCase(u"short", u"longer needle"));
  EXPECT_TRUE(ContainsNoCase(u"/datdiag2", u"/DATDIAG"));
  EXPECT_TRUE(StartsWithNoCase(u"Setup.EXE", u"setup"));
  EXPECT_TRUE(EndsWithNoCase(u"Setup.EXE", u".exe"));
}

TEST(TextTest, TrimmingTouchesSpacesOnly) {
  EXPECT_EQ(u"a b", TrimSpaces(u"  a b  "));
  // Only the space character counts as trimmable, so the outer spaces go while the tabs inside
  // them stay.
  EXPECT_EQ(u"\ta\t", TrimSpaces(u" \ta\t "));
  EXPECT_EQ(u"", TrimSpaces(u"   "));
  // Every trailing backslash is removed, not only the last one.
  EXPECT_EQ(u"C:\\pkg", WithoutTrailingBackslash(u"C:\\pkg\\\\"));
}

TEST(TextTest, NumbersFormat) {
  // Hex pads to the given width with uppercase digits: 0x04B0 with width 4 gives 04B0, and 0 gives
  // 0000.
  EXPECT_EQ(u"040904B0", Hex(0x0409, 4) + Hex(0x04B0, 4));
  EXPECT_EQ(u"0000", Hex(0, 4));
  EXPECT_EQ(u"-2147220991", Decimal(-2147220991));
}

}  // namespace
}  // namespace kvo
