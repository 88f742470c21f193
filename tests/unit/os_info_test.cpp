/*
 * Tests DetectOs, which fills an OsInfo from a fake system's version report and details, or from a
 * simulated version string. It also tests the startup queries for theme, DEP policy and ghosting.
 * The naming table fixes the OsName for each release, service pack and product type. This includes
 * build-based names for Windows 10 and 11, and empty names for reports outside the rules. Other
 * tests cover which fields are taken, the six-part simulated string, and that a second detection
 * keeps what the startup queries set. The last test checks which versions the queries run on.
 */
#include <gtest/gtest.h>

#include "inspect/os_info.h"
#include "platform/fake/fake_system_info.h"
#include "platform/text.h"

namespace kvo {
namespace {

constexpr uint32_t k9x = 1;
constexpr uint32_t kNt = 2;
constexpr uint8_t kServer = 3;
constexpr uint8_t kDomainController = 2;

// What Windows 95, 98 and Millennium put into the build field.
constexpr uint32_t Packed(uint32_t major, uint32_t minor, uint32_t build) { return major << 24 | minor << 16 | build; }

struct Reported {
  OsVersionReport version;
  OsVersionDetails details{};
};

// Uses a fresh fake system each call, so no case inherits state from another.
OsInfo Detect(const Reported& r, std::u16string_view osDiag = {}) {
  fake::FakeSystemInfo system;
  system.version = r.version;
  system.details = r.details;
  OsInfo os;
  DetectOs(os, system, osDiag);
  return os;
}

TEST(OsNameTest, NamesEveryReleaseByTheRules) {
  const OsVersionDetails ws{0, 0, 0x100, kWorkstation};
  const OsVersionDetails server{0, 0, 0x110, kServer};
  // Details carrying only a service pack version and a product type, with no suite bits.
  const auto sp = [](uint16_t major, uint16_t minor, uint8_t type) { return OsVersionDetails{major, minor, 0, type}; };
  const struct {
    Reported reported;
    std::u16string_view want;
  } cases[] = {
      {{{4, 0, Packed(4, 0, 950), k9x, u""}}, u"Windows 95 A"},
      {{{4, 0, Packed(4, 0, 1111), k9x, u" B"}}, u"Windows 95 B"},
      {{{4, 0, Packed(4, 3, 1212), k9x, u" c "}}, u"Windows 95 C"},
      {{{4, 0, 950, k9x, u" B C"}}, u""},
      {{{4, 10, Packed(4, 10, 1998), k9x, u" "}}, u"Windows 98"},
      {{{4, 10, Packed(4, 10, 2222), k9x, u" A "}}, u"Windows 98 SE"},
      {{{4, 10, Packed(4, 90, 3000), k9x, u""}}, u"Windows ME"},
      {{{4, 90, Packed(4, 90, 3000), k9x, u" "}}, u"Windows ME"},
      {{{3, 51, 1057, kNt, u"Service Pack 5"}}, u"Windows NT 3.51"},
      {{{4, 0, 1381, kNt, u""}}, u"Windows NT 4.0 RTM"},
      {{{4, 0, 1381, kNt, u"Service Pack 3"}}, u"Windows NT 4.0 SP3"},
      {{{4, 0, 1381, kNt, u"Service Pack 6"}}, u"Windows NT 4.0 SP6"},
      {{{4, 0, 1381, kNt, u"Service Pack 6a"}, sp(6, 0, kWorkstation)}, u"Windows NT 4.0 SP6a"},
      {{{4, 0, 1381, kNt, u"Service Pack 7"}}, u"Windows NT 4.0 Unknown SP Level"},
      {{{5, 0, 2195, kNt, u""}, ws}, u"Windows 2000 RTM"},
      {{{5, 0, 2195, kNt, u"Service Pack 4"}, sp(4, 0, kWorkstation)}, u"Windows 2000 SP4"},
      {{{5, 1, 2600, kNt, u"Service Pack 3"}, sp(3, 0, kWorkstation)}, u"Windows XP SP3"},
      {{{5, 1, 2600, kNt, u""}, sp(2, 1, kWorkstation)}, u"Windows XP SP2.1"},
      {{{5, 2, 3790, kNt, u"Service Pack 2"}, sp(2, 0, kWorkstation)}, u"Windows Server 2003 SP2"},
      {{{6, 0, 6002, kNt, u"Service Pack 2"}, sp(2, 0, kWorkstation)}, u"Windows Vista SP2"},
      {{{6, 0, 6001, kNt, u""}, server}, u"Windows Server 2008 RTM"},
      {{{6, 1, 7600, kNt, u""}, ws}, u"Windows 7 RTM"},
      {{{6, 1, 7601, kNt, u"Service Pack 1"}, sp(1, 0, kWorkstation)}, u"Windows 7 SP1"},
      {{{6, 1, 7601, kNt, u"Service Pack 1"}, sp(1, 0, kServer)}, u"Windows Server 2008 R2 SP1"},
      {{{6, 2, 9200, kNt, u""}, ws}, u"Windows 8"},
      {{{6, 2, 9200, kNt, u""}, sp(0, 0, kDomainController)}, u"Windows Server 2012"},
      {{{6, 3, 9600, kNt, u""}, ws}, u"Windows 8.1"},
      {{{6, 3, 9600, kNt, u""}, server}, u"Windows Server 2012 R2"},
      {{{6, 4, 9926, kNt, u""}, ws}, u"Windows 10"},
      {{{6, 4, 9926, kNt, u""}, server}, u"Windows Server 2016"},
      {{{10, 0, 10240, kNt, u""}, ws}, u"Windows 10 RTM"},
      {{{10, 0, 17763, kNt, u""}, ws}, u"Windows 10 Version 1809"},
      {{{10, 0, 18000, kNt, u""}, ws}, u"Windows 10 Build 18000"},
      {{{10, 0, 19045, kNt, u""}, ws}, u"Windows 10 Version 22H2"},
      {{{10, 0, 19046, kNt, u""}, ws}, u"Windows 10 Build 19046"},
      {{{10, 0, 21999, kNt, u""}, ws}, u"Windows 10 Build 21999"},
      {{{10, 0, 22000, kNt, u""}, ws}, u"Windows 11 RTM"},
      {{{10, 0, 22621, kNt, u""}, ws}, u"Windows 11 22H2"},
      {{{10, 0, 22631, kNt, u""}, ws}, u"Windows 11 Build 22631"},
      {{{10, 0, 14393, kNt, u""}, server}, u"Windows Server 2016 RTM"},
      {{{10, 0, 16299, kNt, u""}, server}, u"Windows Server 2016 Version 1709"},
      {{{10, 0, 17134, kNt, u""}, server}, u"Windows Server 2016 Version 1803"},
      {{{10, 0, 17763, kNt, u""}, server}, u"Windows Server 2019 RTM"},
      {{{10, 0, 19550, kNt, u""}, server}, u"Windows Server 2019 Build 19550"},
      {{{10, 0, 20348, kNt, u""}, server}, u"Windows Server 2022 RTM"},
      {{{10, 0, 25398, kNt, u""}, server}, u"Windows Server 2022 Build 25398"},
      {{{10, 1, 1, kNt, u""}, ws}, u""},
      {{{12, 0, 30000, kNt, u""}, ws}, u""},
      {{{6, 5, 9999, kNt, u""}, ws}, u""},
      {{{10, 0, 19045, 3, u""}, ws}, u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].want, Detect(cases[i].reported).OsName) << "case " << i;
}

TEST(DetectOsTest, TakesTheFieldsAsTheRulesSay) {
  // Millennium reporting 4.10 with its signature; the packed build keeps its low half.
  OsInfo os = Detect({{4, 10, Packed(4, 90, 3000), k9x, u""}, {1, 0, 0, 1}});
  EXPECT_EQ(90, os.MinorVersion);
  EXPECT_EQ(3000, os.BuildNumber);
  EXPECT_FALSE(os.IsNt);
  EXPECT_EQ(0, os.ServicePackMajor);  // never asked below major 5
  EXPECT_EQ(0, os.ProductType);

  // The text ends at its first NUL.
  os = Detect({{6, 1, 7601, kNt, std::u16string(u"Service Pack 1\0junk", 19)}, {1, 0, 0x100, 1}});
  EXPECT_EQ(u"Service Pack 1", os.CsdVersion);
  EXPECT_TRUE(os.IsNt);
  // Is64BitOs follows the fake's wow64 flag, not the report; the flag is set false further down.
  EXPECT_TRUE(os.Is64BitOs);
  EXPECT_EQ(0x100, os.SuiteMask);
  // The detected ceiling is 11.9, the limit that admission compares against.
  EXPECT_EQ(11, os.MaxSupportedMajor);
  EXPECT_EQ(9, os.MaxSupportedMinor);

  // Failing queries leave their fields at the defaults; no product type
  // counts as a server.
  fake::FakeSystemInfo system;
  // Without details the product type stays unset, and the 6.1 name takes the server branch.
  system.details.reset();
  system.version = OsVersionReport{6, 1, 7600, kNt, u""};
  DetectOs(os, system, {});
  EXPECT_EQ(u"Windows Server 2008 R2 RTM", os.OsName);
  system.version.reset();
  system.wow64 = false;
  // The same OsInfo is reused, so a failed version query resets the version, name and bitness
  // rather than keeping the old ones.
  DetectOs(os, system, {});
  EXPECT_EQ(0, os.MajorVersion);
  EXPECT_EQ(u"", os.OsName);
  EXPECT_FALSE(os.Is64BitOs);
}

TEST(DetectOsTest, SimulatedSystemNeedsSixFittingParts) {
  const Reported windows7{{6, 1, 7601, kNt, u"Service Pack 1"}, {1, 0, 0, kWorkstation}};
  const struct {
    std::u16string_view osDiag;
    std::u16string_view wantName;
    bool want64;
    std::u16string_view wantCsd;
  } cases[] = {
      {u"10.0.22621.0.1.1", u"Windows 11 22H2", true, u""},
      {u"10.0.22000.0.1.0", u"Windows 11 RTM", false, u""},
      {u" 5. 1. 2600. 2. 1. 0", u"Windows XP SP2", false, u""},
      {u"10.0.17763.0.3.1", u"Windows Server 2019 RTM", true, u""},
      {u"10.0.x.0.1.1", u"Windows 10 Build 0", true, u""},
      // Anything else is the real system.
      {u"10.0.22621.0.1", u"Windows 7 SP1", true, u"Service Pack 1"},
      {u"10.0.22621.0.1.1.1", u"Windows 7 SP1", true, u"Service Pack 1"},
      {u"10", u"Windows 7 SP1", true, u"Service Pack 1"},
      {u"10.0.19045.0.256.1", u"Windows 7 SP1", true, u"Service Pack 1"},
      {u"10.0.19045.40000.1.1", u"Windows 7 SP1", true, u"Service Pack 1"},
      {u"10.0.99999999999.0.1.1", u"Windows 7 SP1", true, u"Service Pack 1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const OsInfo os = Detect(windows7, cases[i].osDiag);
    EXPECT_EQ(cases[i].wantName, os.OsName) << "case " << i;
    EXPECT_EQ(cases[i].want64, os.Is64BitOs) << "case " << i;
    EXPECT_EQ(cases[i].wantCsd, os.CsdVersion) << "case " << i;
  }
}

TEST(DetectOsTest, SecondDetectionKeepsTheStartupQueries) {
  fake::FakeSystemInfo system;
  OsInfo os;
  DetectOs(os, system, {});
  QueryThemeActive(os, system);
  QueryDepPolicy(os, system);
  // The second detection uses a simulated Windows 7 SP1 and still keeps the theme and DEP values
  // from the first pass.
  DetectOs(os, system, u"6.1.7601.1.1.0");
  EXPECT_EQ(u"Windows 7 SP1", os.OsName);
  EXPECT_TRUE(os.ThemeActive);
  EXPECT_EQ(2, os.DepPolicy);
}

TEST(StartupQueriesTest, AskOnlyTheSystemsThatKnowTheCall) {
  const struct {
    int major, minor, servicePack;
    std::optional<int32_t> policy;
    bool wantTheme;
    int32_t wantPolicy;
    int16_t wantDepOn;
    bool wantGhostingOff;
  } cases[] = {
      {4, 0, 0, 1, false, 4, 2, false},  {5, 0, 4, 1, false, 1, 1, false}, {5, 1, 0, 0, true, 0, 0, false},
      {5, 1, 1, 2, true, 2, 0, true},    {5, 2, 2, 3, true, 3, 1, false},  {6, 0, 0, {}, true, 4, 2, true},
      {10, 0, 0, 3, true, 3, 1, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    fake::FakeSystemInfo system;
    system.depPolicy = c.policy;
    OsInfo os;
    os.MajorVersion = c.major;
    os.MinorVersion = c.minor;
    os.ServicePackMajor = static_cast<int16_t>(c.servicePack);
    QueryThemeActive(os, system);
    QueryDepPolicy(os, system);
    DisableGhosting(os, system);
    EXPECT_EQ(c.wantTheme, os.ThemeActive) << "case " << i;
    EXPECT_EQ(c.wantPolicy, os.DepPolicy) << "case " << i;
    EXPECT_EQ(c.wantDepOn, os.DepOn) << "case " << i;
    EXPECT_EQ(c.wantGhostingOff, system.ghostingDisabled) << "case " << i;
  }
}

}  // namespace
}  // namespace kvo
