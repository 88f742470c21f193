/*
 * Measures the computer's memory, processor speed and count, screen size, colour depth and free
 * disk space through the platform's hardware and registry interfaces. It writes readable texts
 * into the session's HardwareFacts and compares each measure with requirement strings such as
 * "512M" or "2.4GHz". Byte counts pass through ScaleBytes, memory totals also through SnapMemory,
 * and then SizeText with the user's decimal separator. The Compare and Measure functions share one
 * convention: 1 met, 0 not met, -1 could not tell. CheckHardwareRequirements runs every
 * measurement, keeps only the first failure and stops the run with it; FindDiskShortfall only
 * builds texts and leaves the decision to its caller.
 */
#include "inspect/hardware.h"

#include <cmath>

#include "definition/language_text.h"
#include "definition/value_forms.h"
#include "engine/version_resource.h"
#include "engine/versions.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"

namespace kvo {

namespace {

// 1024-based multiplier for a unit letter; any other letter, 'B' and 0 included, multiplies by 1,
// so 'M' gives 1048576.
double UnitBytes(char16_t unit) {
  switch (unit) {
    case u'K': return 1024.0;
    case u'M': return 1024.0 * 1024;
    case u'G': return 1024.0 * 1024 * 1024;
    default: return 1.0;
  }
}

// Turns a scaled size back into bytes, e.g. {1.5, 'G'} gives 1610612736.
double ByteCount(const ScaledSize& size) { return size.value * UnitBytes(size.unit); }

// Rounds half away from zero at the fourth decimal, e.g. 7.90186 becomes 7.9019.
double FourDecimals(double value) { return std::round(value * 10000.0) / 10000.0; }

// The unit a requirement names: its first unit letter.
char16_t RequirementUnit(std::u16string_view requirement) {
  // Lower-case ASCII letters are lifted by 32, so "1.5gb" yields 'G'; a string with none of B, K,
  // M or G yields 0.
  for (const char16_t c : requirement) {
    const char16_t upper = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    if (upper == u'B' || upper == u'K' || upper == u'M' || upper == u'G') return upper;
  }
  return 0;
}

// The processor speed in MHz that a "~MHz" value gives.
std::optional<uint64_t> SpeedOf(const Registry::Value& value) {
  // A DWORD is taken as it stands; any type other than DWORD or string gives nullopt, which ends
  // the processor count in MeasureProcessors.
  if (value.type == Registry::kDword) return value.number;
  if (value.type != Registry::kString && value.type != Registry::kExpandString) return std::nullopt;
  const std::u16string_view text = TrimSpaces(value.text);
  // Hex text is read up to the first character that is not a hex digit, so "0x9C4" gives 2500 and
  // "0xZ" gives 0; anything past 32 bits is rejected as soon as it appears.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    uint64_t number = 0;
    for (const char16_t c : text.substr(2)) {
      int digit;
      if (c >= u'0' && c <= u'9') digit = c - u'0';
      else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
      else break;
      number = number * 16 + static_cast<uint64_t>(digit);
      if (number > 0xFFFFFFFFull) return std::nullopt;
    }
    return number;
  }
  // Decimal text: a negative value or one above 32 bits is rejected, and a fraction is cut off, so
  // "2400.7" gives 2400.
  const double number = LeadingNumber(text);
  if (number < 0 || number > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint64_t>(number);
}

// One failed check: its exit code, the text used in the localised message, the English message,
// and the text passed as the silent text to StopWithMessage.
struct Failure {
  ExitCode code;
  std::u16string shortText;  // for %1 of the "or greater" entry; empty: the detail in every language
  std::u16string english;
  std::u16string silent;
};

}  // namespace

// Picks the largest unit in which the value is still at least 1; counts under 1024 stay unrounded
// in bytes. For example, 1536 bytes gives {1.5, 'K'} and 3221225472 gives {3, 'G'}.
ScaledSize ScaleBytes(uint64_t bytes) {
  const double x = static_cast<double>(bytes);
  if (x / 1024 < 1) return {x, u'B'};
  if (x / (1024.0 * 1024) < 1) return {FourDecimals(x / 1024), u'K'};
  if (x / (1024.0 * 1024 * 1024) < 1) return {FourDecimals(x / (1024.0 * 1024)), u'M'};
  return {FourDecimals(x / (1024.0 * 1024 * 1024)), u'G'};
}

// B, K and M totals are cut to whole numbers. Only M totals are then moved onto a listed size
// within its range, e.g. 510.73M becomes 510 and then 512M. G totals within 0.01 of a usual size
// take that size, e.g. 7.995G becomes 8G, while 7.9019G stays as it is.
ScaledSize SnapMemory(ScaledSize total) {
  if (total.unit != u'G') {
    total.value = std::floor(total.value);
    if (total.unit != u'M') return total;
    struct Range { int low, high, to; };
    constexpr Range kSizes[] = {{30, 34, 32},     {62, 66, 64},     {94, 98, 96},     {126, 130, 128},
                                {254, 258, 256},  {510, 514, 512},  {766, 770, 768}};
    for (const Range& r : kSizes)
      if (total.value >= r.low && total.value <= r.high) total.value = r.to;
    // Checked after the floor, so anything from 1022M up to just under 1G is shown as 1G.
    if (total.value >= 1022) return {1, u'G'};
    return total;
  }
  const double v = total.value;
  // Both bounds are rounded to four decimals so that a value at exactly target ± 0.01 compares as
  // inside, e.g. 2.5 accepts 2.49 through 2.51.
  const auto near = [&](double target) { return v >= FourDecimals(target - 0.01) && v <= FourDecimals(target + 0.01); };
  // 3.99 to 4 is taken as 4G, which leaves 4.00 to 4.01 to the v > 4 branch.
  if (v >= 3.99 && v <= 4) return {4, u'G'};
  for (const double t : {1.5, 2.0, 2.5, 3.0, 3.5})
    if (near(t)) return {t, u'G'};
  // Sizes above 4G are only tried for values above 4, and 34G and up only for values above 32; any
  // value near none of them is returned unchanged.
  if (v > 4) {
    for (double t = 4.5; t <= 16; t += 0.5)
      if (near(t)) return {t, u'G'};
    for (int t = 17; t <= 32; ++t)
      if (near(t)) return {static_cast<double>(t), u'G'};
  }
  if (v > 32) {
    for (int t = 34; t <= 100; t += 2)
      if (near(t)) return {static_cast<double>(t), u'G'};
    for (int t = 112; t <= 256; t += 16)
      if (near(t)) return {static_cast<double>(t), u'G'};
  }
  return total;
}

// Rounds to ten-thousandths once, then keeps the integer part and the cut hundredths, zero-padded.
// With separator "," the value 7.9019G gives 79019, then 7 and 90, so "7,90G"; 1.05 gives "1,05".
// A value of 0 never gets decimals.
std::u16string SizeText(const ScaledSize& size, std::u16string_view separator, bool whole) {
  const auto tenThousandths = static_cast<int64_t>(std::llround(size.value * 10000.0));
  std::u16string text = Decimal(tenThousandths / 10000);
  if (!whole && size.value != 0) {
    const int64_t hundredths = (tenThousandths % 10000) / 100;
    text += separator;
    text += (hundredths < 10 ? u"0" : u"") + Decimal(hundredths);
  }
  return text + size.unit;
}

// The number is LeadingNumber of the whole string and the unit is its first unit letter, so "512M"
// gives 536870912 and "2GB" is taken in gigabytes.
std::optional<double> RequirementBytes(std::u16string_view requirement) {
  const char16_t unit = RequirementUnit(requirement);
  if (unit == 0) return std::nullopt;
  return LeadingNumber(requirement) * UnitBytes(unit);
}

// A measure of at most 0 is unknown, and so is one still shown in K or B, meaning under 1M. A
// requirement without a unit letter counts as not met. Equality meets the requirement, so "4G"
// against a total snapped to {4, 'G'} returns 1.
int16_t CompareMemory(std::u16string_view requirement, const ScaledSize& measured) {
  if (measured.value <= 0) return -1;
  if (measured.unit == u'K' || measured.unit == u'B') return -1;
  const auto required = RequirementBytes(requirement);
  if (!required) return 0;
  return *required <= ByteCount(measured) ? 1 : 0;
}

// Zero free bytes is unknown. Unlike memory, equality fails: the requirement must be strictly less
// than the free bytes.
int16_t CompareDisk(std::u16string_view requirement, uint64_t freeBytes) {
  if (freeBytes == 0) return -1;
  // So little space that it is told in bytes or kilobytes is never enough.
  if (freeBytes < 1024ull * 1024) return 0;
  const auto required = RequirementBytes(requirement);
  if (!required) return 0;
  return *required < static_cast<double>(freeBytes) ? 1 : 0;
}

// Falls back to "." when the platform gives no separator.
std::u16string DecimalSeparator(RunContext& ctx) {
  std::u16string separator = ctx.platform.hardware.DecimalSeparator();
  return separator.empty() ? std::u16string(u".") : separator;
}

// When the platform gives no memory status, both texts are cleared and -1 is returned. which == 1
// compares the available memory; any other value compares the snapped total.
int16_t MeasureMemory(RunContext& ctx, std::u16string_view requirement, int which) {
  HardwareFacts& facts = ctx.session.Hardware;
  const auto status = ctx.platform.hardware.Memory();
  if (!status) {
    facts.MemoryTotalText.clear();
    facts.MemoryFreeText.clear();
    return -1;
  }
  const std::u16string separator = DecimalSeparator(ctx);
  const ScaledSize total = SnapMemory(ScaleBytes(status->total));
  ScaledSize available = ScaleBytes(status->available);
  // The available memory is cut to whole numbers below G but never snapped, so its text and its
  // comparison stay close to the raw figure.
  if (available.unit != u'G') available.value = std::floor(available.value);
  facts.MemoryTotalText = SizeText(total, separator, total.unit != u'G');
  facts.MemoryFreeText = SizeText(available, separator, available.unit != u'G');
  return CompareMemory(requirement, which == 1 ? available : total);
}

// Reads "~MHz" from CentralProcessor\0, \1 and on, and stops at the first key that fails to read
// or gives no speed. It counts the processors, sums their speeds and remembers the first one. The
// requirement is in MHz when it holds 'M', otherwise in GHz when it holds 'G'. For example,
// "2.4GHZ" gives the label "2.4 Ghz" and a limit of 2400, which a first speed of 2394 fails.
int16_t MeasureProcessors(RunContext& ctx, std::u16string_view requirement) {
  HardwareFacts& facts = ctx.session.Hardware;
  // The count is reset on every call, so a second measurement does not add to the first.
  facts.ProcessorCount = 0;
  uint64_t first = 0, total = 0;
  for (int i = 0; i < 32767; ++i) {
    Registry::Value value;
    const std::u16string key = u"Hardware\\Description\\System\\CentralProcessor\\" + Decimal(i);
    if (ctx.platform.registry.ReadValue(RegistryRoot::LocalMachine, key, u"~MHz", RegistryView::Default, value) != 0)
      break;
    const auto speed = SpeedOf(value);
    if (!speed) break;
    if (i == 0) first = *speed;
    total += *speed;
    ++facts.ProcessorCount;
  }
  facts.FirstSpeedText = Decimal(static_cast<int64_t>(first)) + u" Mhz";
  facts.TotalSpeedText = Decimal(static_cast<int64_t>(total)) + u" Mhz";
  // The total of all processors is compared when CpuAllCores is set, or when the first speed is
  // unreadable as 0.
  const uint64_t compared = ctx.settings.CpuAllCores || first == 0 ? total : first;
  facts.CompareSpeedText = Decimal(static_cast<int64_t>(compared)) + u" Mhz";
  const std::u16string upper = ToUpper(requirement);
  const size_t mega = upper.find(u'M'), giga = upper.find(u'G');
  if (mega != std::u16string::npos) {
    facts.RequiredSpeedLabel = std::u16string(TrimSpaces(std::u16string_view(upper).substr(0, mega))) + u" Mhz";
  } else if (giga != std::u16string::npos) {
    facts.RequiredSpeedLabel = std::u16string(TrimSpaces(std::u16string_view(upper).substr(0, giga))) + u" Ghz";
  }
  // When no speed could be read, the result is unknown even if the requirement has no unit.
  if (compared == 0) return -1;
  // A requirement with neither letter counts as not met and leaves RequiredSpeedLabel as an
  // earlier call set it.
  if (mega == std::u16string::npos && giga == std::u16string::npos) return 0;
  const double required = LeadingNumber(upper) * (mega != std::u16string::npos ? 1 : 1000);
  return static_cast<double>(compared) >= required ? 1 : 0;
}

// Measures the volume that holds folder; on failure both texts are cleared and -1 is returned.
// Both sizes keep two decimals, because SizeText is called without `whole`.
int16_t MeasureDisk(RunContext& ctx, std::u16string_view folder, std::u16string_view requirement) {
  HardwareFacts& facts = ctx.session.Hardware;
  const auto space = ctx.platform.hardware.Space(folder);
  if (!space) {
    facts.DiskTotalText.clear();
    facts.DiskFreeText.clear();
    return -1;
  }
  const std::u16string separator = DecimalSeparator(ctx);
  facts.DiskTotalText = SizeText(ScaleBytes(space->total), separator);
  facts.DiskFreeText = SizeText(ScaleBytes(space->free), separator);
  return CompareDisk(requirement, space->free);
}

// Depths below 2 or above 32767 bits are reported as -1, unknown.
int16_t ColourDepth(RunContext& ctx) {
  const int bits = ctx.platform.hardware.ColourBits();
  return bits < 2 || bits > 32767 ? int16_t{-1} : static_cast<int16_t>(bits);
}

ScreenPixels ScreenSize(RunContext& ctx) { return ctx.platform.hardware.PrimaryScreen(); }

// Nothing is measured under "/BYPASSCHECKS". Otherwise memory, processor speed, processor count,
// screen size and colour depth are checked in that order, and each one runs even after a failure
// so that every fact text is filled. Only the first failure is kept. In diagnostic mode no check
// stops the run.
void CheckHardwareRequirements(RunContext& ctx) {
  const auto& s = ctx.settings;
  auto& session = ctx.session;
  if (HasSwitch(session.CommandLine, Switch::BypassChecks)) return;
  const HardwareFacts& facts = session.Hardware;
  std::optional<Failure> failure;
  const auto fail = [&](Failure f) {
    if (!failure) failure = std::move(f);
  };

  // Compares the snapped installed total (which 0); a -1 result never fails.
  if (!s.RAM.empty() && MeasureMemory(ctx, s.RAM, 0) == 0)
    fail({ExitCode::NotEnoughMemory, s.RAM + u"B RAM (memory)",
          u"Error: To install this program, your computer must have " + s.RAM +
              u"B of memory (RAM). Your computer only has " + facts.MemoryTotalText + u"B of memory.",
          u"Not enough memory (RAM). Your computer must have " + s.RAM + u"B of memory (RAM). Your computer only has " +
              facts.MemoryTotalText + u"B of memory."});
  // CPUALL is used only when CpuAllCores is set and CPUALL is not empty; otherwise CPU is used.
  const std::u16string& speedRequirement = s.CpuAllCores && !s.CPUALL.empty() ? s.CPUALL : s.CPU;
  if (!speedRequirement.empty() && MeasureProcessors(ctx, speedRequirement) == 0) {
    const std::u16string_view all = s.CpuAllCores ? u" (total of all processors/cores)" : u"";
    fail({ExitCode::ProcessorTooWeak, facts.RequiredSpeedLabel + u" CPU",
          u"Error: To install this program, your computer's CPU speed" + std::u16string(all) + u" must be at least " +
              facts.RequiredSpeedLabel + u". Your computer's CPU speed is " + facts.CompareSpeedText + u".",
          u"Not enough CPU speed. Your computer's CPU speed" + std::u16string(all) + u" must be at least " +
              facts.RequiredSpeedLabel + u". Your computer's CPU speed is " + facts.CompareSpeedText + u"."});
  }
  if (s.CPUCOUNT > 0) {
    // When no speed was required, the processors are measured against "1M" only to fill
    // ProcessorCount, and the result is ignored.
    if (speedRequirement.empty()) MeasureProcessors(ctx, u"1M");
    // An unknown count of 0 never fails the check.
    if (facts.ProcessorCount > 0 && facts.ProcessorCount < s.CPUCOUNT)
      fail({ExitCode::ProcessorTooWeak, u"",
            LanguageText(ctx, 65, Decimal(s.CPUCOUNT), Decimal(facts.ProcessorCount)),
            u"Not enough CPU cores/processors. You must have at least " + Decimal(s.CPUCOUNT) + u". You only have " +
                Decimal(facts.ProcessorCount) + u"."});
  }
  // Built even when no width is required, because the colour-depth text also uses it.
  const std::u16string wanted = Decimal(s.VideoWidth) + u"x" + Decimal(s.VideoHeight);
  if (s.VideoWidth > 0) {
    const ScreenPixels screen = ScreenSize(ctx);
    const std::u16string has = Decimal(screen.width) + u"x" + Decimal(screen.height);
    // Either dimension short fails, e.g. 1280x720 fails a 1024x768 requirement on height.
    if (screen.width < s.VideoWidth || screen.height < s.VideoHeight)
      fail({ExitCode::ScreenTooSmall, wanted + u" " + LanguageText(ctx, 67),
            u"Error: To install this program, your computer must have a display resolution of at least " + wanted +
                u". Your computer's display resolution is " + has + u".",
            u"Display resolution inadequate. Your computer must have a display resolution of at least " + wanted +
                u". Your computer's display resolution is " + has + u"."});
  }
  if (s.VIDEOBIT > 0) {
    const int16_t bits = ColourDepth(ctx);
    // An unknown depth (-1) never fails the check.
    if (bits > 0 && bits < s.VIDEOBIT)
      fail({ExitCode::TooFewColours, wanted + u"x" + Decimal(s.VIDEOBIT) + u" " + LanguageText(ctx, 67),
            u"Error: To install this program, your computer must have a display resolution with at least " +
                Decimal(s.VIDEOBIT) + u" bits. Your computer's display resolution only has " + Decimal(bits) +
                u" bits.",
            u"Display color depth inadequate. Your computer must have a display resolution with at least " +
                Decimal(s.VIDEOBIT) + u" bits. Your computer's display resolution only has " + Decimal(bits) +
                u" bits."});
  }
  if (!failure || IsDiagnosticMode(session.CommandLine)) return;
  std::u16string message = failure->english;
  // The English message is used unless the language table is not English and the failure has a
  // short text; the processor-count failure has none, so its localised text serves as its English
  // message.
  if (!session.LanguageTable.EnglishInUse && !failure->shortText.empty())
    message = LanguageText(ctx, 66) + u" " + LanguageText(ctx, 95, failure->shortText);
  StopWithMessage(ctx, failure->code, failure->silent, message);
}

// Returns nullopt when there is no HD requirement, and also when the space is enough or cannot be
// measured; only a result of 0 gives a shortfall. The message is English or a localised line built
// around HD, depending on the language table.
std::optional<DiskShortfall> FindDiskShortfall(RunContext& ctx, std::u16string_view folder) {
  const std::u16string& hd = ctx.settings.HD;
  if (hd.empty()) return std::nullopt;
  if (MeasureDisk(ctx, folder, hd) != 0) return std::nullopt;
  const std::u16string& free = ctx.session.Hardware.DiskFreeText;
  DiskShortfall shortfall;
  shortfall.message =
      ctx.session.LanguageTable.EnglishInUse
          ? u"Error: The drive you selected does not have enough disk space to install this program. This program "
            u"requires " + hd + u"B of space.  The drive you selected has " + free +
                u"B of space. Please select a different drive."
          : LanguageText(ctx, 66) + u" " + hd + u"B HD disk space.";
  // The silent text is always in English, whatever language is in use.
  shortfall.silentText = u"Not enough disk space to install. " + hd +
                         u"B of space is required, but your default drive only has " + free + u"B of space.";
  return shortfall;
}

// Looks in the system folder and then the source folder, skipping empty paths; the first file
// version that can be read wins, and "-1" means neither could be read.
std::u16string RuntimeLibraryVersion(RunContext& ctx) {
  const auto& s = ctx.session;
  for (const std::u16string* folder : {&s.SystemFolder, &s.SourceFolder}) {
    if (folder->empty()) continue;
    const auto version = ReadFileVersion(ctx.platform.resources, InFolder(*folder, u"msvcrt.dll"));
    if (version) return VersionText(*version);
  }
  return u"-1";
}

}  // namespace kvo
