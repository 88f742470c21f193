/*
 * Fills OsInfo from the platform's version queries, can override it from an OSDIAG string, and
 * derives a display name such as "Windows 10 Version 22H2" or "Windows XP SP3". DetectOs builds a
 * fresh OsInfo and carries over only the DEP and theme fields that QueryDepPolicy and
 * QueryThemeActive set, so those queries keep their results whether they run before or after
 * detection. Names split 9x from NT by platform id; names and release suffixes for 10.0 come from
 * the os_families tables.
 */
#include "inspect/os_info.h"

#include <array>
#include <limits>
#include <optional>

#include "definition/value_forms.h"
#include "inspect/os_families.h"
#include "platform/system_info.h"
#include "platform/text.h"

namespace kvo {

namespace {

// 4.90.3000 packed into the build field: how Millennium answers when it
// reports itself as 4.10.
constexpr uint32_t kMillenniumSignature = (4u << 24) | (90u << 16) | 3000u;
constexpr size_t kMaxCsdLength = 128;

// The piece's number when it fits the field's type; a simulated system with
// a value its field cannot hold is no system at all.
template <typename T>
std::optional<T> FieldValue(std::u16string_view piece) {
  // The negated range test also rejects a NaN; "70000" does not fit an int16_t, so the whole
  // simulation is dropped.
  const double value = LeadingNumber(piece);
  if (!(value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(value);
}

// OSDIAG "major.minor.build.servicePack.productType.64bit".
void Simulate(OsInfo& os, std::u16string_view osDiag) {
  // Anything other than six dot-separated parts, or any field that does not fit its type, leaves
  // the system unchanged.
  const auto parts = SplitAt(osDiag, u'.');
  if (parts.size() != 6) return;
  const auto major = FieldValue<int32_t>(parts[0]);
  const auto minor = FieldValue<int32_t>(parts[1]);
  const auto build = FieldValue<int32_t>(parts[2]);
  const auto servicePack = FieldValue<int16_t>(parts[3]);
  const auto productType = FieldValue<uint8_t>(parts[4]);
  if (!major || !minor || !build || !servicePack || !productType) return;
  os.MajorVersion = *major;
  os.MinorVersion = *minor;
  os.BuildNumber = *build;
  os.ServicePackMajor = *servicePack;
  os.ProductType = *productType;
  // Counts as 64-bit only when the sixth part reads as exactly 1.
  os.Is64BitOs = LeadingNumber(parts[5]) == 1;
  // The CSD text is cleared so that names come from the simulated service-pack number alone.
  os.CsdVersion.clear();
}

// Searches the upper-case CSD for " A", " B" or " C". At 4.0, a CSD holding both " B" and " C"
// gives no name, and so does any other 9x version.
std::u16string Name9x(const OsInfo& os) {
  const std::u16string csd = ToUpper(os.CsdVersion);
  const bool b = csd.find(u" B") != std::u16string::npos;
  const bool c = csd.find(u" C") != std::u16string::npos;
  std::u16string name;
  if (IsVersion(os, 4, 0)) {
    if (!b && !c) name = u"Windows 95 A";
    if (b && !c) name = u"Windows 95 B";
    if (c && !b) name = u"Windows 95 C";
  }
  if (IsVersion(os, 4, 10)) name = csd.find(u" A") == std::u16string::npos ? u"Windows 98" : u"Windows 98 SE";
  if (IsVersion(os, 4, 90)) name = u"Windows ME";
  return name;
}

std::u16string_view BaseNameNt(const OsInfo& os) {
  struct Named {
    int32_t major, minor;
    std::u16string_view workstation, server;
  };
  static constexpr std::array<Named, 9> kNames{{
      {3, 51, u"Windows NT 3.51", u"Windows NT 3.51"},
      {5, 0, u"Windows 2000", u"Windows 2000"},
      {5, 1, u"Windows XP", u"Windows XP"},
      {5, 2, u"Windows Server 2003", u"Windows Server 2003"},
      {6, 0, u"Windows Vista", u"Windows Server 2008"},
      {6, 1, u"Windows 7", u"Windows Server 2008 R2"},
      {6, 2, u"Windows 8", u"Windows Server 2012"},
      {6, 3, u"Windows 8.1", u"Windows Server 2012 R2"},
      {6, 4, u"Windows 10", u"Windows Server 2016"},
  }};
  // Every NT system with major version 4 is named NT 4.0, whatever its minor version.
  if (os.MajorVersion == 4) return u"Windows NT 4.0";
  // A 10.0 system that matches no family gets an empty name.
  if (IsVersion(os, 10, 0)) {
    const OsFamily* family = FamilyOf(os);
    return family ? family->name : std::u16string_view();
  }
  for (const auto& named : kNames)
    if (IsVersion(os, named.major, named.minor)) return IsWorkstation(os) ? named.workstation : named.server;
  return {};
}

// "SERVICE PACK 6A" also holds "SERVICE PACK 6": the last hit wins.
std::u16string_view Nt4ServicePackLevel(std::u16string_view upperCsd) {
  static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 7> kLevels{{
      {u"SERVICE PACK 1", u"SP1"},
      {u"SERVICE PACK 2", u"SP2"},
      {u"SERVICE PACK 3", u"SP3"},
      {u"SERVICE PACK 4", u"SP4"},
      {u"SERVICE PACK 5", u"SP5"},
      {u"SERVICE PACK 6", u"SP6"},
      {u"SERVICE PACK 6A", u"SP6a"},
  }};
  // Stays "Unknown SP Level" when no listed text appears; the table order puts 6A after 6 so that
  // 6A wins.
  std::u16string_view level = u"Unknown SP Level";
  for (const auto& [text, name] : kLevels)
    if (upperCsd.find(text) != std::u16string_view::npos) level = name;
  return level;
}

std::u16string SuffixNt(const OsInfo& os) {
  if (os.MajorVersion == 4) {
    const std::u16string csd = ToUpper(os.CsdVersion);
    // An NT 4 system whose CSD does not mention a service pack is called RTM.
    if (csd.find(u"SERVICE PACK") == std::u16string::npos) return u" RTM";
    return u" " + std::u16string(Nt4ServicePackLevel(csd));
  }
  if (os.MajorVersion >= 5 && os.MajorVersion <= 9) {
    // Gives " SP3", or " SP1.1" when there is a minor number.
    if (os.ServicePackMajor != 0) {
      std::u16string suffix = u" SP" + Decimal(os.ServicePackMajor);
      if (os.ServicePackMinor != 0) suffix += u"." + Decimal(os.ServicePackMinor);
      return suffix;
    }
    // Without a service pack, only 5.x, 6.0 and 6.1 get " RTM"; 6.2 and later get no suffix.
    const bool rtm = os.MajorVersion == 5 || IsVersion(os, 6, 0) || IsVersion(os, 6, 1);
    return rtm ? u" RTM" : u"";
  }
  if (IsVersion(os, 10, 0)) {
    // SuffixNt is reached only through OsNameOf once BaseNameNt has found a family, so FamilyOf
    // returns one here. Build 19045 gives " Version 22H2", and a build missing from the table,
    // such as 19046, gives " Build 19046".
    if (os.BuildNumber >= 1)
      for (const auto& release : FamilyOf(os)->releases)
        if (release.build == os.BuildNumber) return u" " + std::u16string(release.label);
    return u" Build " + Decimal(os.BuildNumber);
  }
  return {};
}

}  // namespace

bool IsWorkstation(const OsInfo& os) { return os.ProductType == kWorkstation; }

bool IsVersion(const OsInfo& os, int32_t major, int32_t minor) {
  return os.MajorVersion == major && os.MinorVersion == minor;
}

void DetectOs(OsInfo& os, const SystemInfo& system, std::u16string_view osDiag) {
  OsInfo detected;
  // Only the DEP and theme fields survive a new detection; every other field starts from its
  // default.
  detected.DepPolicy = os.DepPolicy;
  detected.DepOn = os.DepOn;
  detected.ThemeActive = os.ThemeActive;

  if (const auto version = system.Version()) {
    uint32_t build = version->build;
    detected.MajorVersion = static_cast<int32_t>(version->major);
    detected.MinorVersion = static_cast<int32_t>(version->minor);
    detected.PlatformId = static_cast<int32_t>(version->platformId);
    if (IsVersion(detected, 4, 10) && build == kMillenniumSignature) detected.MinorVersion = 90;
    // A 9x build above 5000 keeps only its low 16 bits, so (4 << 24) | (10 << 16) | 2222 becomes
    // 2222.
    if (detected.PlatformId == kPlatform9x && detected.MajorVersion == 4 && build > 5000) build &= 0xFFFF;
    detected.BuildNumber = static_cast<int32_t>(build);
    const std::u16string& csd = version->csdVersion;
    // The CSD text is cut at the first NUL and at 128 characters at most.
    detected.CsdVersion = csd.substr(0, std::min(csd.find(u'\0'), kMaxCsdLength));
  }
  detected.IsNt = detected.PlatformId == kPlatformNt;
  detected.Is64BitOs = system.IsWow64();
  // The service pack, suite and product type are queried only above major version 4.
  if (detected.MajorVersion > 4) {
    if (const auto details = system.VersionDetails()) {
      detected.ServicePackMajor = static_cast<int16_t>(details->servicePackMajor);
      detected.ServicePackMinor = static_cast<int16_t>(details->servicePackMinor);
      detected.SuiteMask = details->suiteMask;
      detected.ProductType = details->productType;
    }
  }
  // The simulation runs after real detection and overrides it, and the name is then derived from
  // the result.
  if (!osDiag.empty()) Simulate(detected, osDiag);
  detected.OsName = OsNameOf(detected);
  os = std::move(detected);
}

std::u16string OsNameOf(const OsInfo& os) {
  if (os.PlatformId == kPlatform9x) return Name9x(os);
  if (os.PlatformId != kPlatformNt) return {};
  const std::u16string_view base = BaseNameNt(os);
  if (base.empty()) return {};
  return std::u16string(base) + SuffixNt(os);
}

void QueryThemeActive(OsInfo& os, const SystemInfo& system) {
  // Theme state is queried only on 5.1 or later; older systems are set to false.
  const bool xpOrLater = os.MajorVersion > 5 || (os.MajorVersion == 5 && os.MinorVersion >= 1);
  os.ThemeActive = xpOrLater && system.IsThemeActive();
}

void QueryDepPolicy(OsInfo& os, const SystemInfo& system) {
  // Systems of major version 4 or lower keep whatever DEP values they had.
  if (os.MajorVersion <= 4) return;
  const auto policy = system.SystemDepPolicy();
  os.DepPolicy = policy.value_or(kDepUnknown);
  // A failed query gives kDepUnknown and falls to the default, so DepOn is 2 for unknown.
  switch (os.DepPolicy) {
    case 0:  // AlwaysOff
    case 2:  // OptIn
      os.DepOn = 0;
      break;
    case 1:  // AlwaysOn
    case 3:  // OptOut
      os.DepOn = 1;
      break;
    default:
      os.DepOn = 2;
  }
}

void DisableGhosting(const OsInfo& os, SystemInfo& system) {
  // Ghosting is turned off on 6.0 and later, and on 5.1 only with a service pack.
  if (os.MajorVersion >= 6 || (IsVersion(os, 5, 1) && os.ServicePackMajor > 0)) system.DisableWindowsGhosting();
}

}  // namespace kvo
