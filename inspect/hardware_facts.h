// What the measurements of the computer and the prerequisite checks found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvo {

struct HardwareFacts {
  int16_t ProcessorCount = 0;  // 0: unknown
  std::u16string FirstSpeedText;
  std::u16string TotalSpeedText;
  std::u16string CompareSpeedText;
  std::u16string RequiredSpeedLabel;
  std::u16string MemoryTotalText;  // "7.90G", "512M"; empty when unknown
  std::u16string MemoryFreeText;
  std::u16string DiskTotalText;
  std::u16string DiskFreeText;
};

// What the custom prerequisite checks leave for the Office and Access
// adjustments.
struct PrerequisiteFindings {
  std::vector<std::u16string> OfficeVersions;  // named by failed Office checkers, each once
  bool AccessTrustedLocations = false;         // a SPECIALFLAG:3 record was met
  std::vector<std::u16string> OfficeFacts;     // lines 1 and 2 of the checker's second result file
  std::vector<std::u16string> AccessCheckerLines;  // lines 1 to 6 of a failed Office checker's result
  std::u16string AccessVersion;  // the Access run-time a remedy installs, for its trusted locations
};

}  // namespace kvo
