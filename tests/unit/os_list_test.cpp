/*
 * Tests OsListMatches, which decides whether a comma-separated list of OS codes covers an OsInfo.
 * It also tests ExpandServicePackCodes and MergePrerequisiteOsLists, which build such lists. A
 * code names a release and may end in SP and a number. For older releases that number is a service
 * pack compared as text. For Windows 10, 11 and the 2016 to 2022 servers it is a build that
 * reaches back to the previous listed build or release. The Os helper builds an NT OsInfo from
 * version, service pack, product type and bitness, and ExpectMatches reports each failing case
 * with its list and version.
 */
#include <gtest/gtest.h>

#include "inspect/os_list.h"
#include "platform/text.h"

namespace kvo {
namespace {

constexpr uint8_t kServer = 3;

// Defaults to a 64-bit workstation with no service pack.
OsInfo Os(int major, int minor, int build, int servicePack = 0, uint8_t productType = kWorkstation, bool is64 = true) {
  OsInfo os;
  os.MajorVersion = major;
  os.MinorVersion = minor;
  os.BuildNumber = build;
  os.ServicePackMajor = static_cast<int16_t>(servicePack);
  os.ProductType = productType;
  os.PlatformId = kPlatformNt;
  os.IsNt = true;
  os.Is64BitOs = is64;
  return os;
}

OsInfo Win10(int build) { return Os(10, 0, build); }
OsInfo Server10(int build) { return Os(10, 0, build, 0, kServer); }

struct MatchCase {
  OsInfo os;
  std::u16string_view list;
  bool want;
};

// Failure messages carry the case index, the list as UTF-8 and the version, so a bad row can be
// found in the table.
void ExpectMatches(std::span<const MatchCase> cases) {
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].want, OsListMatches(cases[i].os, cases[i].list))
        << "case " << i << ": " << ToUtf8(cases[i].list) << " on " << cases[i].os.MajorVersion << "."
        << cases[i].os.MinorVersion << "." << cases[i].os.BuildNumber;
}

TEST(OsListTest, VersionCodesWithAndWithoutServicePacks) {
  const MatchCase cases[] = {
      {Os(5, 0, 2195, 4), u"2000", true},
      {Os(5, 0, 2195, 4), u"2000SP4", true},
      {Os(5, 0, 2195, 4), u"2000SP3", false},
      {Os(5, 0, 2195, 0), u"2000SP0", true},
      {Os(5, 1, 2600, 3), u"XP", true},
      {Os(5, 1, 2600, 3), u"XPSP3", true},
      {Os(5, 1, 2600, 3), u"XPSP2", false},
      {Os(5, 1, 2600, 3), u"XPORIG", false},
      {Os(5, 1, 2600, 0), u"XPORIG", true},
      {Os(5, 2, 3790, 2), u"2003", true},
      {Os(5, 2, 3790, 2, kServer), u"2003SP2", true},
      {Os(6, 0, 6002, 2), u"VISTA", true},
      {Os(6, 0, 6002, 2), u"VISTASP2", true},
      {Os(6, 0, 6002, 2, kServer), u"VISTA", false},
      {Os(6, 0, 6002, 2, kServer), u"2008", true},
      {Os(6, 0, 6002, 2, kServer), u"2008SP2", true},
      {Os(6, 0, 6001, 1, kServer), u"2008R2SP1", false},  // only the 2008R2 row reads it
      {Os(6, 1, 7601, 1, kServer), u"2008R2SP1", true},
      {Os(6, 1, 7601, 1, kServer), u"2008", false},
      {Os(6, 1, 7601, 1), u"7", true},
      {Os(6, 1, 7601, 1), u"7SP1", true},
      {Os(6, 1, 7601, 1), u"7SP01", false},  // service packs compare as text
      {Os(6, 1, 7601, 1), u"7SP0", false},
      {Os(6, 1, 7601, 1, kServer), u"7", false},
      {Os(6, 2, 9200), u"8", true},
      {Os(6, 2, 9200), u"81SP0", false},  // only the 81 row reads it
      {Os(6, 3, 9600), u"8", false},
      {Os(6, 3, 9600), u"81", true},
      {Os(6, 3, 9600), u"81SP0", true},
      {Os(6, 2, 9200, 0, 2), u"2012", true},
      {Os(6, 2, 9200, 0, 2), u"2012R2", false},
      {Os(6, 3, 9600, 0, kServer), u"2012R2SP0", true},
      {Os(6, 3, 9600, 0, kServer), u"2012", false},
      {Win10(19045), u"10", true},
      {Os(6, 4, 9926), u"10", true},
      {Win10(22621), u"10", false},
      {Win10(22621), u"11", true},
      {Server10(14393), u"2016", true},
      {Server10(17763), u"2019", true},
      {Server10(17763), u"2019SP0", true},
      {Server10(17763), u"2016", false},
      {Server10(20348), u"2022", true},
      {Win10(19045), u"2016,2019,2022", false},
  };
  ExpectMatches(cases);
}

TEST(OsListTest, BuildRangesReachBackToThePreviousReleaseOrListedBuild) {
  const MatchCase cases[] = {
      // The largest listed build at the end of the table is open upwards:
      // from 19045, not from the 18363 that a lower bound of 17763 would suggest.
      {Win10(17134), u"10SP17763,10SP19045", false},
      {Win10(17135), u"10SP17763,10SP19045", true},
      {Win10(17763), u"10SP17763,10SP19045", true},
      {Win10(18363), u"10SP17763,10SP19045", false},
      {Win10(19044), u"10SP17763,10SP19045", false},
      {Win10(19045), u"10SP17763,10SP19045", true},
      {Win10(21999), u"10SP17763,10SP19045", true},
      {Win10(22000), u"10SP17763,10SP19045", false},
      {Win10(19044), u"10SP19045", false},
      {Win10(19044), u"10SP19044,10SP19045", true},
      {Win10(19046), u"10SP19044,10SP19045", true},
      {Win10(19046), u"10SP19043", false},
      {Win10(18000), u"10SP18362", true},
      {Win10(17763), u"10SP18362", false},
      {Server10(19045), u"10SP19045", false},
      // n of 0 or up to the base: the first release and what came before it.
      {Win10(10240), u"10SP0", true},
      {Win10(10586), u"10SP0", false},
      {Os(6, 4, 9926), u"10SP0", true},
      {Win10(10240), u"10SP10240", true},
      {Win10(22000), u"11SP0", true},
      {Win10(22000), u"11SP22621", false},
      {Win10(22621), u"11SP22621", true},
      {Win10(22631), u"11SP22621", true},
      {Win10(22631), u"11SP22000,11SP22621", true},
      {Server10(14393), u"2016SP0", true},
      {Server10(14393), u"2016SP16299", false},
      {Server10(15000), u"2016SP16299", true},
      {Server10(17134), u"2016SP17134", true},
      {Server10(17135), u"2016SP17134", false},
      {Server10(17763), u"2019SP17763", true},
      {Server10(18000), u"2019SP18000", true},
      {Server10(19550), u"2019SP18000", true},
      {Server10(19551), u"2019SP18000", false},
      {Server10(20348), u"2022SP20348", true},
      {Server10(30000), u"2022SP25000", true},
  };
  ExpectMatches(cases);
}

TEST(OsListTest, SimulatedWindows11) {
  // The same fields a simulated 10.0.22621 string yields.
  const OsInfo os = Os(10, 0, 22621, 0, kWorkstation, true);
  EXPECT_TRUE(OsListMatches(os, u"11"));
  EXPECT_TRUE(OsListMatches(os, u"11SP22621"));
  EXPECT_FALSE(OsListMatches(os, u"10"));
}

TEST(OsListTest, BadListsMatchNothingAndNeverFail) {
  const OsInfo windows7 = Os(6, 1, 7601, 1, kWorkstation, false);
  const MatchCase cases[] = {
      {windows7, u"", false},
      {windows7, u"   ", false},
      {windows7, u",,", false},
      {windows7, u"FOO,,BAR, ,WINDOWS", false},
      {windows7, u"FOO,,BAR, ,7", true},
      {windows7, u" xp , 7sp1 ", true},
      {windows7, u"10SP,11SPX,2016SP-5,SP,7SP", false},
      {windows7, u"10SP99999999999999999999", false},
      {windows7, u"ALL32BIT", true},
      {windows7, u"xp,all64bit", false},
      {Win10(19045), u"xp,all64bit", true},
      {Win10(19045), u"ALL32BIT", false},
      {OsInfo{}, u"ALL32BIT", false},  // unknown system
  };
  ExpectMatches(cases);
}

TEST(ExpandServicePackCodesTest, LaterServicePacksJoinTheList) {
  const struct {
    std::u16string_view list, want;
  } cases[] = {
      {u"7SP1", u"7SP1,7SP2,7SP3"},
      {u"7sp1,7SP2", u"7sp1,7SP2"},
      {u"2008R2SP1", u"2008R2SP1,2008R2SP2,2008R2SP3"},
      {u"2008SP0", u"2008SP0,8SP1,8SP2,8SP3"},  // "8SP0" is found anywhere
      {u"81SP0", u"81SP0,81SP1,81SP2,81SP3"},
      {u"2012SP0", u"2012SP0,2012SP1,2012SP2,2012SP3"},
      {u"2012R2SP0", u"2012R2SP0,2012R2SP1,2012R2SP2,2012R2SP3"},
      {u"XP,VISTASP1", u"XP,VISTASP1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].want, ExpandServicePackCodes(cases[i].list)) << "case " << i;

  // "7SP1" on Windows 7 SP1 and on a later service pack refuses; on RTM it does not.
  const std::u16string expanded = ExpandServicePackCodes(u"7SP1");
  EXPECT_TRUE(OsListMatches(Os(6, 1, 7601, 1), expanded));
  EXPECT_TRUE(OsListMatches(Os(6, 1, 7602, 2), expanded));
  EXPECT_FALSE(OsListMatches(Os(6, 1, 7600, 0), expanded));
}

TEST(MergePrerequisiteOsListsTest, AddsEachMissingCodeOnce) {
  const struct {
    std::u16string_view global;
    std::vector<std::u16string> own;
    std::u16string_view want;
  } cases[] = {
      {u"", {u"7, xp"}, u"7,XP"},
      {u"7", {u"xp,7", u"", u"vista,,XP"}, u"7,XP,VISTA"},
      {u"xp ", {u"XP"}, u"xp "},
      {u"10SP19045", {}, u"10SP19045"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::u16string list(cases[i].global);
    MergePrerequisiteOsLists(list, cases[i].own);
    EXPECT_EQ(cases[i].want, list) << "case " << i;
  }
}

}  // namespace
}  // namespace kvo
