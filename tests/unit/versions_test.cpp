/*
 * Checks CompareVersions on a table of version pairs, the texts it rewrites and the lines it logs,
 * and VersionText.
 */
#include "engine/versions.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kvo {
namespace {

TEST(CompareVersionsTest, Table) {
  using O = VersionOrder;
  struct Case {
    std::u16string_view first, second;
    O want;
  };
  // Fields compare as numbers, so 1.10 is newer than 1.9, and a missing field counts as 0, while
  // an empty field between stops is skipped, so 1..7 equals 1.7. Any text after the number makes a
  // version older than the bare number. Such texts compare without regard to case, and a text
  // alone is older than 0.0.
  const Case cases[] = {
      {u"1.2.3.4", u"1.2.3.4", O::Same},   {u"1.2.3.10", u"1.2.3.9", O::Newer}, {u"1.2", u"1.2.0.1", O::Older},
      {u"2.0", u"2.0 beta", O::Newer},     {u"2.0beta", u"2.0alpha", O::Newer}, {u"2.0alpha", u"2.0 beta", O::Older},
      {u"2.0rc1", u"2.0rc2", O::Older},    {u"2.0RC1", u"2.0rc1", O::Same},     {u"3", u"3.0", O::Same},
      {u"1.2.3.4.5", u"1.2.3.5", O::Older}, {u"1.10", u"1.9", O::Newer},         {u"", u"", O::Same},
      {u"1..7", u"1.7", O::Same},          {u"beta", u"0.0", O::Older},         {u"2.0 alpha", u"2.0", O::Older},
      {u"2.0beta", u"2.0", O::Older},      {u"2.0", u"2.0alpha", O::Newer},     {u"2.0x", u"2.0", O::Older},
      // Beyond four fields every field counts; a missing one is 0.
      {u"1.2.3.4.0", u"1.2.3.4", O::Same}, {u"1.2.3.4.5.6", u"1.2.3.4.5.7", O::Older}, {u"1.2.3.4.1", u"1.2.3.4", O::Newer},
      // Beyond the precision of a double the digits still decide.
      {u"1.0.0.12345678901234567", u"1.0.0.12345678901234568", O::Older},
      {u"20260101123456789.1", u"20260101123456788.1", O::Newer},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::u16string first(cases[i].first), second(cases[i].second);
    EXPECT_EQ(cases[i].want, CompareVersions(first, second)) << "case " << i;
  }
}

TEST(CompareVersionsTest, RewritesTextsWithoutAFullStopAndLogs) {
  std::u16string first = u"3";
  std::u16string second = u"beta";
  std::vector<std::u16string> log;
  // A text without a full stop gets .0 after its number part, so 3 becomes 3.0 and beta becomes
  // .0beta; the log shows each text with its stops removed.
  CompareVersions(first, second, [&](std::u16string_view line) { log.emplace_back(line); });
  EXPECT_EQ(u"3.0", first);
  EXPECT_EQ(u".0beta", second);
  EXPECT_EQ((std::vector<std::u16string>{u" - Source version compare: 30", u" - Target version compare: 0beta"}), log);
  // The four fields are joined with full stops.
  EXPECT_EQ(u"6.1.7601.17514", VersionText({6, 1, 7601, 17514}));

  // The numbers are written whole, without exponent or leading zeros.
  first = u"1.0.0.12345678901234567 rc";
  second = u"0.9";
  log.clear();
  CompareVersions(first, second, [&](std::u16string_view line) { log.emplace_back(line); });
  EXPECT_EQ((std::vector<std::u16string>{u" - Source version compare: 10012345678901234567 rc",
                                         u" - Target version compare: 9000000000000000000"}),
            log);
}

}  // namespace
}  // namespace kvo
