// The one record of the Windows release the engine runs on, filled by
// DetectOs and read by every other part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvo {

class SystemInfo;

inline constexpr int32_t kPlatform9x = 1;
inline constexpr int32_t kPlatformNt = 2;
inline constexpr uint8_t kWorkstation = 1;  // any other product type is a server
inline constexpr int32_t kDepUnknown = 4;

struct OsInfo {
  int32_t MajorVersion = 0;
  int32_t MinorVersion = 0;  // 90 for Millennium, even when it reports 4.10
  int32_t BuildNumber = 0;   // on the 9x platform only the low 16 bits
  std::u16string CsdVersion;
  int32_t PlatformId = 0;
  bool IsNt = false;
  bool Is64BitOs = false;
  int16_t ServicePackMajor = 0;
  int16_t ServicePackMinor = 0;
  uint16_t SuiteMask = 0;
  uint8_t ProductType = 0;  // 0 when not queried
  std::u16string OsName;    // empty when no naming rule applies
  int16_t MaxSupportedMajor = 11;
  int16_t MaxSupportedMinor = 9;
  int32_t DepPolicy = kDepUnknown;
  int16_t DepOn = 2;  // 0 off, 1 on, 2 unknown
  bool ThemeActive = false;
};

bool IsWorkstation(const OsInfo& os);
bool IsVersion(const OsInfo& os, int32_t major, int32_t minor);

// Fills the version fields of `os` from the system, then from `osDiag` when
// it names a simulated system ("major.minor.build.servicePack.productType.64bit"),
// and names the result. Never fails: a failing query leaves its fields at
// their defaults. The start-up queries' fields are left as they are.
void DetectOs(OsInfo& os, const SystemInfo& system, std::u16string_view osDiag);

// The human-readable name of the release; empty when no rule matches.
std::u16string OsNameOf(const OsInfo& os);

// The start-up queries. Visual styles are asked for from 5.1 on, the DEP
// policy above major version 4; ghosting is turned off from 5.1 SP1 on.
void QueryThemeActive(OsInfo& os, const SystemInfo& system);
void QueryDepPolicy(OsInfo& os, const SystemInfo& system);
void DisableGhosting(const OsInfo& os, SystemInfo& system);

}  // namespace kvo
