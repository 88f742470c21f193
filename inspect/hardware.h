// The computer's memory, processors, screen and disk space against the
// definition's requirements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hardware.h"

namespace kvo {

struct RunContext;

// A byte count in the largest 1024-based unit below which it stays at least
// 1: unit 'B', 'K', 'M' or 'G', the value with four decimals.
struct ScaledSize {
  double value = 0;
  char16_t unit = u'B';

  bool operator==(const ScaledSize&) const = default;
};
ScaledSize ScaleBytes(uint64_t bytes);
// Memory is reported in the common sizes it is sold in: whole B, K and M,
// and totals near a usual size taken as that size.
ScaledSize SnapMemory(ScaledSize total);
// The value cut (not rounded) to two decimals behind `separator`, then the
// unit; a whole value keeps no decimals.
std::u16string SizeText(const ScaledSize& size, std::u16string_view separator, bool whole = false);
// A requirement such as "512M" or "1.5G" in bytes ("." is the decimal point
// whatever the user's format); nullopt without a unit letter.
std::optional<double> RequirementBytes(std::u16string_view requirement);

// 1 met, 0 not met, -1 could not tell.
int16_t CompareMemory(std::u16string_view requirement, const ScaledSize& measured);
int16_t CompareDisk(std::u16string_view requirement, uint64_t freeBytes);

// The measuring operations: each fills its texts in the run's facts.
int16_t MeasureMemory(RunContext& ctx, std::u16string_view requirement, int which);
int16_t MeasureProcessors(RunContext& ctx, std::u16string_view requirement);
// The volume that holds `folder`.
int16_t MeasureDisk(RunContext& ctx, std::u16string_view folder, std::u16string_view requirement);
int16_t ColourDepth(RunContext& ctx);
ScreenPixels ScreenSize(RunContext& ctx);
std::u16string DecimalSeparator(RunContext& ctx);

// Start-up: the first unmet requirement of memory, processor speed and
// count, screen size and colour depth ends the run (exit codes 31 to 34).
void CheckHardwareRequirements(RunContext& ctx);
// What to tell when the volume of `folder` has too little space for HD:.
struct DiskShortfall {
  std::u16string message;
  std::u16string silentText;
};
std::optional<DiskShortfall> FindDiskShortfall(RunContext& ctx, std::u16string_view folder);
// The four-part version of the engine's run-time library, from the system
// folder or else the source folder; "-1" when neither tells.
std::u16string RuntimeLibraryVersion(RunContext& ctx);

}  // namespace kvo
