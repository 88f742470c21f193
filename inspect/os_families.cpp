/*
 * Holds fixed tables of the product lines that share version 10.0, with their releases in build
 * order. InFamily matches a system on product type, version and build range; FamilyOf returns the
 * first family in table order that passes, as a pointer into static storage.
 */
#include "inspect/os_families.h"

#include <array>
#include <limits>

namespace kvo {

namespace {

// Open ends for the build ranges of the first and the newest families.
constexpr int32_t kNoBound = std::numeric_limits<int32_t>::max();
constexpr int32_t kNoFloor = std::numeric_limits<int32_t>::min();

constexpr std::array<Release, 14> kWindows10{{
    {10240, u"RTM"},
    {10586, u"Version 1511"},
    {14393, u"Version 1607"},
    {15063, u"Version 1703"},
    {16299, u"Version 1709"},
    {17134, u"Version 1803"},
    {17763, u"Version 1809"},
    {18362, u"Version 1903"},
    {18363, u"Version 1909"},
    {19041, u"Version 2004"},
    {19042, u"Version 20H2"},
    {19043, u"Version 21H1"},
    {19044, u"Version 21H2"},
    {19045, u"Version 22H2"},
}};
constexpr std::array<Release, 2> kWindows11{{{22000, u"RTM"}, {22621, u"22H2"}}};
constexpr std::array<Release, 3> kServer2016{{{14393, u"RTM"}, {16299, u"Version 1709"}, {17134, u"Version 1803"}}};
constexpr std::array<Release, 1> kServer2019{{{17763, u"RTM"}}};
constexpr std::array<Release, 1> kServer2022{{{20348, u"RTM"}}};

// Within each product type the build ranges neither overlap nor leave gaps: workstations up to
// 21999 and then from 22000, servers up to 17134, then 17135 to 19550, then from 19551. Only the
// first family of each type takes 6.4 systems.
const std::array<OsFamily, 5> kFamilies{{
    {u"Windows 10", u"10", false, kNoFloor, 21999, true, kWindows10},
    {u"Windows 11", u"11", false, 22000, kNoBound, false, kWindows11},
    {u"Windows Server 2016", u"2016", true, kNoFloor, 17134, true, kServer2016},
    {u"Windows Server 2019", u"2019", true, 17135, 19550, false, kServer2019},
    {u"Windows Server 2022", u"2022", true, 19551, kNoBound, false, kServer2022},
}};

}  // namespace

std::span<const OsFamily> OsFamilies() { return kFamilies; }

bool InFamily(const OsInfo& os, const OsFamily& family) {
  // A server system never matches a workstation family, and a workstation system never matches a
  // server family.
  if (IsWorkstation(os) == family.server) return false;
  if (IsVersion(os, 6, 4)) return family.includesVersion64;
  // For example, a server at 10.0 build 17763 falls in the 17135 to 19550 range.
  return IsVersion(os, 10, 0) && os.BuildNumber >= family.lowestBuild && os.BuildNumber <= family.highestBuild;
}

const OsFamily* FamilyOf(const OsInfo& os) {
  for (const auto& family : kFamilies)
    if (InFamily(os, family)) return &family;
  return nullptr;
}

}  // namespace kvo
