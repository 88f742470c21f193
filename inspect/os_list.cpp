/*
 * Decides whether the running system is named by an OS list, and edits such lists. OsListMatches
 * upper-cases the list and splits it into trimmed codes. It first gathers, for each family, the
 * builds that its "<family>SP<n>" codes name. It then tries each code against the fixed version
 * table and against every family, and falls back to the ALL32BIT and ALL64BIT words.
 * ExpandServicePackCodes and MergePrerequisiteOsLists only edit list text and never look at the
 * system.
 */
#include "inspect/os_list.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include "definition/value_forms.h"
#include "inspect/os_families.h"
#include "platform/text.h"

namespace kvo {

namespace {

enum class Product { Any, Workstation, Server };

struct VersionCode {
  std::u16string_view prefix;
  std::u16string_view excluded;  // a longer code that has its own row
  int32_t major;
  int32_t minor;
  Product product;
};

// A code matches a row when it starts with the row's prefix, so "7SP1" falls under "7". The
// excluded text keeps a short prefix off a longer code with its own row: "81" starts with "8", and
// "2008R2" starts with "2008". Rows that share a version, such as VISTA and 2008 at 6.0, are told
// apart by product type.
constexpr std::array<VersionCode, 11> kVersionCodes{{
    {u"2000", {}, 5, 0, Product::Any},
    {u"XP", {}, 5, 1, Product::Any},
    {u"2003", {}, 5, 2, Product::Any},
    {u"VISTA", {}, 6, 0, Product::Workstation},
    {u"2008", u"2008R2", 6, 0, Product::Server},
    {u"2008R2", {}, 6, 1, Product::Server},
    {u"7", {}, 6, 1, Product::Workstation},
    {u"8", u"81", 6, 2, Product::Workstation},
    {u"81", {}, 6, 3, Product::Workstation},
    {u"2012", u"2012R2", 6, 2, Product::Server},
    {u"2012R2", {}, 6, 3, Product::Server},
}};

// XP without any service pack.
constexpr std::u16string_view kXpOriginal = u"XPORIG";

constexpr std::u16string_view kServicePack = u"SP";

// The builds that a list names for one family ("10SP17763,10SP19045").
struct ListedBuilds {
  std::vector<double> builds;
  double largest = -std::numeric_limits<double>::infinity();
};

bool ProductMatches(const OsInfo& os, Product product) {
  switch (product) {
    case Product::Any: return true;
    case Product::Workstation: return IsWorkstation(os);
    case Product::Server: return !IsWorkstation(os);
  }
  return false;
}

// The text after the first "SP", when the code has one.
std::optional<std::u16string_view> ServicePackText(std::u16string_view code) {
  const size_t at = code.find(kServicePack);
  if (at == std::u16string_view::npos) return std::nullopt;
  return code.substr(at + kServicePack.size());
}

bool MatchesVersionCode(const OsInfo& os, const VersionCode& row, std::u16string_view code) {
  if (!code.starts_with(row.prefix)) return false;
  if (!row.excluded.empty() && code.find(row.excluded) != std::u16string_view::npos) return false;
  if (!IsVersion(os, row.major, row.minor) || !ProductMatches(os, row.product)) return false;
  // A service pack in the code must equal the system's major service pack written in decimal, so
  // "XPSP2" matches only when ServicePackMajor is 2.
  if (const auto servicePack = ServicePackText(code)) return Decimal(os.ServicePackMajor) == *servicePack;
  // "XPORIG" holds no "SP", so it reaches this line, and it stands for XP with service pack 0.
  if (row.prefix == u"XP" && code.find(kXpOriginal) != std::u16string_view::npos) return os.ServicePackMajor == 0;
  return true;
}

// "10SP<n>" names release n and the builds since the release or listed
// build before it; the largest listed build at the end of the table also
// names every later build of the family.
bool MatchesBuildRange(const OsInfo& os, const OsFamily& family, const ListedBuilds& listed,
                       std::u16string_view servicePack) {
  const double n = LeadingNumber(servicePack);
  const int32_t base = family.BaseBuild();
  const double build = os.BuildNumber;
  // "SP0", or any number at or below the family's base build, names the base release: any family
  // member whose build is not above the base.
  if (servicePack == u"0" || n <= base) return InFamily(os, family) && build <= base;
  // Only version 10.0 is checked further, and the product type must agree with the family: a
  // server family never matches a workstation, and a workstation family never matches a server.
  if (!IsVersion(os, 10, 0) || IsWorkstation(os) == family.server) return false;

  // The range below n starts just above the highest of three values: the base, the family's
  // release builds below n, and the other listed builds below n. With releases at 100 and 200 and
  // a list that also names 150, "SP200" covers builds 151 to 200.
  double lower = base;
  for (const auto& release : family.releases)
    if (release.build < n) lower = std::max<double>(lower, release.build);
  for (const double other : listed.builds)
    if (other < n) lower = std::max(lower, other);
  if (build > lower && build <= n) return true;
  // A build above n matches only under three conditions: n is the largest listed build, n reaches
  // the family's last known build, and the build is in the family. A list that ends at the last
  // release therefore keeps naming newer builds.
  return n == listed.largest && n >= family.LastBuild() && build >= n && InFamily(os, family);
}

bool MatchesFamilyCode(const OsInfo& os, const OsFamily& family, const ListedBuilds& listed,
                       std::u16string_view code) {
  if (!code.starts_with(family.code)) return false;
  if (const auto servicePack = ServicePackText(code)) return MatchesBuildRange(os, family, listed, *servicePack);
  return InFamily(os, family);
}

std::vector<std::u16string_view> Codes(std::u16string_view upperList) {
  auto codes = SplitAt(upperList, u',');
  for (auto& code : codes) code = TrimSpaces(code);
  return codes;
}

}  // namespace

bool OsListMatches(const OsInfo& os, std::u16string_view list) {
  if (TrimSpaces(list).empty() || os.MajorVersion == 0) return false;
  const std::u16string upper = ToUpper(list);
  // The codes are views into `upper`, which must outlive them.
  const auto codes = Codes(upper);
  const auto families = OsFamilies();

  // These are filled before any matching, because a range code needs every other listed build of
  // its family to find its lower bound.
  std::vector<ListedBuilds> listed(families.size());
  for (size_t f = 0; f < families.size(); ++f) {
    const std::u16string prefix = std::u16string(families[f].code) + std::u16string(kServicePack);
    for (const auto code : codes) {
      if (!code.starts_with(prefix)) continue;
      const double build = LeadingNumber(code.substr(prefix.size()));
      listed[f].builds.push_back(build);
      listed[f].largest = std::max(listed[f].largest, build);
    }
  }

  for (const auto code : codes) {
    for (const auto& row : kVersionCodes)
      if (MatchesVersionCode(os, row, code)) return true;
    for (size_t f = 0; f < families.size(); ++f)
      if (MatchesFamilyCode(os, families[f], listed[f], code)) return true;
  }
  // These words are searched for in the whole upper-cased text, not code by code, and they count
  // only when no code has matched.
  const bool all64 = upper.find(u"ALL64BIT") != std::u16string::npos;
  const bool all32 = upper.find(u"ALL32BIT") != std::u16string::npos;
  return (all64 && os.Is64BitOs) || (all32 && !os.Is64BitOs);
}

std::u16string ExpandServicePackCodes(std::u16string_view list) {
  // A code, the next service pack's code, and what the code stands for beyond itself.
  static constexpr std::array<std::tuple<std::u16string_view, std::u16string_view, std::u16string_view>, 6> kLater{{
      {u"7SP1", u"7SP2", u"7SP2,7SP3"},
      {u"2008R2SP1", u"2008R2SP2", u"2008R2SP2,2008R2SP3"},
      {u"8SP0", u"8SP1", u"8SP1,8SP2,8SP3"},
      {u"2012SP0", u"2012SP1", u"2012SP1,2012SP2,2012SP3"},
      {u"81SP0", u"81SP1", u"81SP1,81SP2,81SP3"},
      {u"2012R2SP0", u"2012R2SP1", u"2012R2SP1,2012R2SP2,2012R2SP3"},
  }};
  std::u16string expanded(list);
  // The text is upper-cased again for each row, because the input may be in any case and earlier
  // rows may have grown it. A row adds nothing when the next pack's code is already present. For
  // example, "7sp1" becomes "7sp1,7SP2,7SP3".
  for (const auto& [code, next, later] : kLater) {
    const std::u16string upper = ToUpper(expanded);
    if (upper.find(code) == std::u16string::npos || upper.find(next) != std::u16string::npos) continue;
    expanded += u',';
    expanded += later;
  }
  return expanded;
}

void MergePrerequisiteOsLists(std::u16string& list, std::span<const std::u16string> prerequisiteLists) {
  for (const auto& own : prerequisiteLists) {
    const std::u16string upperOwn = ToUpper(own);
    // The list is re-read for each code, so a code that several prerequisites share, or that one
    // list repeats, is added only once.
    for (const auto code : Codes(upperOwn)) {
      if (code.empty()) continue;
      const std::u16string upperList = ToUpper(list);
      const auto present = Codes(upperList);
      if (std::find(present.begin(), present.end(), code) != present.end()) continue;
      if (!list.empty()) list += u',';
      list += code;
    }
  }
}

}  // namespace kvo
