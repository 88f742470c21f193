/*
 * Tests the hardware requirement checks: snapping measured memory to sold sizes, formatting sizes,
 * and comparing memory, disk and processor requirements against measurements. It also covers the
 * start-up path that stops a run on the first unmet prerequisite. Unit tests call the helpers
 * directly. HardwareCheck builds an EngineFixture from an embedded resource text, runs RunEngine,
 * and reads back the exit code, the return-error file and any dialogs shown. The fake machine
 * reports 8.00GB of memory and a 1024x768 display at 32 bits, and SetProcessors gives it two
 * processors at 1995 MHz.
 */
#include <gtest/gtest.h>

#include "inspect/hardware.h"
#include "platform/text.h"
#include "startup/run_stop.h"
#include "startup/startup.h"
#include "ui/install_action.h"
#include "test_support.h"

namespace kvo {
namespace {

using test::EngineFixture;

constexpr uint64_t kMiB = 1024ull * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

TEST(Snapping, TotalsBecomeTheSizesMemoryIsSoldIn) {
  struct Case {
    ScaledSize measured, want;
  };
  const Case cases[] = {
      {{511.7, u'M'}, {512, u'M'}}, {{509.2, u'M'}, {509, u'M'}}, {{1022.4, u'M'}, {1, u'G'}},
      {{1.9912, u'G'}, {2, u'G'}},  {{3.9912, u'G'}, {4, u'G'}},  {{4.0088, u'G'}, {4.0088, u'G'}},
      {{7.9912, u'G'}, {8, u'G'}},  {{15.505, u'G'}, {15.5, u'G'}}, {{31.99, u'G'}, {32, u'G'}},
      {{63.995, u'G'}, {64, u'G'}}, {{127.99, u'G'}, {128, u'G'}}, {{1.7, u'G'}, {1.7, u'G'}},
      {{600.5, u'K'}, {600, u'K'}},
  };
  // Totals just under a common size move up to it (511.7M to 512M, 1022.4M to 1G, 31.99G to 32G),
  // while others keep their value or lose their fraction: 509.2M becomes 509M, 4.0088G and 1.7G
  // stay, 15.505G becomes 15.5G and 600.5K becomes 600K.
  for (const auto& c : cases) EXPECT_EQ(c.want, SnapMemory(c.measured)) << c.measured.value;
}

TEST(SizeText, CutToTwoDecimalsInTheUsersFormat) {
  struct Case {
    ScaledSize size;
    std::u16string_view separator;
    bool whole;
    std::u16string_view want;
  };
  const Case cases[] = {{{7.8999, u'G'}, u".", false, u"7.89G"}, {{7.8999, u'G'}, u",", false, u"7,89G"},
                        {{3.5, u'G'}, u".", false, u"3.50G"},    {{512, u'M'}, u",", true, u"512M"},
                        {{0, u'B'}, u".", false, u"0B"},         {{12.0004, u'M'}, u".", false, u"12.00M"}};
  // Sizes are cut, not rounded, so 7.8999G prints as 7.89G; the separator is the one passed in,
  // and `whole` drops the decimals.
  for (const auto& c : cases) EXPECT_EQ(c.want, SizeText(c.size, c.separator, c.whole)) << ToUtf8(c.want);
  EXPECT_EQ((ScaledSize{1.5, u'G'}), ScaleBytes(3 * kGiB / 2));
  // 1023 bytes is below 1K and so stays in B, while 1,536 MiB scales to 1.5G.
  EXPECT_EQ((ScaledSize{1023, u'B'}), ScaleBytes(1023));
}

TEST(MemoryCompare, BytesAgainstBytes) {
  struct Case {
    std::u16string_view required;
    ScaledSize measured;
    int want;
  };
  const Case cases[] = {
      {u"512M", {7.9, u'G'}, 1},   {u"2000M", {2, u'G'}, 1},    {u"2048M", {2, u'G'}, 1},  {u"2049M", {2, u'G'}, 0},
      {u"4G", {3.5, u'G'}, 0},     {u"8G", {768, u'M'}, 0},     {u"1G", {1, u'G'}, 1},     {u"1.5G", {1.5, u'G'}, 1},
      {u"1.6G", {1.5, u'G'}, 0},   {u"512MB", {256, u'M'}, 0},  {u"900000K", {512, u'M'}, 0},
      {u"100K", {512, u'M'}, 1},   {u"5", {1, u'G'}, 0},        {u"1G", {0, u'B'}, -1},    {u"1G", {900, u'K'}, -1},
  };
  // A result of 1 means enough, 0 too little and -1 no usable measurement. A measured 2G meets
  // 2048M but not 2049M, so M and G step by 1024, and 1.5G equals 1.5G. A measurement of 0 B or
  // one given in K gives -1.
  for (const auto& c : cases) EXPECT_EQ(c.want, CompareMemory(c.required, c.measured)) << ToUtf8(c.required);
}

TEST(DiskCompare, FreeSpaceMustExceedTheRequirement) {
  struct Case {
    std::u16string_view required;
    uint64_t free;
    int want;
  };
  const Case cases[] = {{u"2G", 2 * kGiB, 0},         {u"2G", 2 * kGiB + 1, 1},     {u"900000K", 500 * kMiB, 0},
                        {u"500M", 2 * kGiB, 1},       {u"1.5G", 1536 * kMiB, 0},    {u"1.5G", 1537 * kMiB, 1},
                        {u"1K", 1000, 0},             {u"1G", 0, -1},              {u"12", 10 * kGiB, 0}};
  // Free space must be strictly greater: exactly 2 GiB against 2G gives 0, and one byte more gives
  // 1. K is 1024 bytes, so 1000 free fails 1K, 0 free gives -1, and a bare "12" fails even with 10
  // GiB free.
  for (const auto& c : cases) EXPECT_EQ(c.want, CompareDisk(c.required, c.free)) << ToUtf8(c.required);
}

void SetProcessors(fake::FakeRegistry& registry, const std::vector<Registry::Value>& speeds) {
  for (size_t i = 0; i < speeds.size(); ++i) {
    // One key per processor index, each with a ~MHz value, which MeasureProcessors reads.
    const std::u16string key = u"Hardware\\Description\\System\\CentralProcessor\\" + Decimal(static_cast<int64_t>(i));
    registry.CreateKeyPath(RegistryRoot::LocalMachine, key, RegistryView::Default);
    registry.WriteValue(RegistryRoot::LocalMachine, key, u"~MHz", speeds[i], RegistryView::Default);
  }
}

// A DWORD registry value holding n.
Registry::Value Mhz(uint32_t n) { return {Registry::kDword, {}, n, {}}; }

TEST(ProcessorCompare, FirstOrAllProcessors) {
  struct Case {
    std::vector<Registry::Value> speeds;
    bool all;
    std::u16string_view required;
    int want;
    int count;
    std::u16string_view compared;
  };
  const std::vector<Registry::Value> four(4, Mhz(1995));
  const std::vector<Registry::Value> many(70, Mhz(1000));
  const Case cases[] = {
      {four, false, u"2G", 0, 4, u"1995 Mhz"},
      {four, true, u"2G", 1, 4, u"7980 Mhz"},
      {{Mhz(0), Mhz(1500)}, false, u"1200M", 1, 2, u"1500 Mhz"},
      {{{Registry::kString, u"0x7D0", 0, {}}}, false, u"2G", 1, 1, u"2000 Mhz"},
      {{}, false, u"1M", -1, 0, u"0 Mhz"},
      {many, true, u"70G", 1, 70, u"70000 Mhz"},
  };
  for (const auto& c : cases) {
    EngineFixture f;
    SetProcessors(f.fake.registry, c.speeds);
    f.ctx.settings.CpuAllCores = c.all;
    // Without CpuAllCores one speed is compared, so 1995 against 2G fails; with it the speeds are
    // summed, and 4 × 1995 = 7980 passes. A first speed of 0 is passed over for the next one,
    // 1500. A string in hex form reads as 2000, and no processors gives -1 with a count of 0. G
    // counts 1000 MHz here, so 70 × 1000 meets 70G.
    EXPECT_EQ(c.want, MeasureProcessors(f.ctx, c.required)) << ToUtf8(c.compared);
    EXPECT_EQ(c.count, f.ctx.session.Hardware.ProcessorCount);
    EXPECT_EQ(c.compared, f.ctx.session.Hardware.CompareSpeedText);
  }
}

// Keeps the engine from the last Start call so the helpers can inspect it afterwards.
struct HardwareCheck : ::testing::Test {
  std::unique_ptr<EngineFixture> f;

  // Start-up through the hardware check, with `prerequisites` as the
  // section's lines; the exit code, 0 when the run went on.
  int32_t Start(std::string_view prerequisites, std::u16string_view arguments = u"/SILENT",
                std::u16string_view language = u"") {
    // Each call builds a fresh engine, replacing the previous one.
    f = std::make_unique<EngineFixture>(arguments);
    SetProcessors(f->fake.registry, {Mhz(1995), Mhz(1995)});
    // Any non-empty language name selects the same fixed language id; the name itself is not used.
    if (!language.empty()) f->fake.language.languageId = 0x407;
    // The prerequisites sit inside an installer script stored as a resource, so the check runs as
    // part of the full start-up.
    f->fake.resources.rcData[17] =
        test::Utf8Bytes("<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<PREREQUISITES>\n" + std::string(prerequisites) +
                        "</PREREQUISITES>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
    return RunEngine(f->fake.Get());
  }
  std::u16string ReturnError() {
    const auto bytes = f->fake.files.Contents(u"C:\\Users\\tester\\AppData\\Local\\Temp\\kvoreturnerror.dat");
    if (!bytes || bytes->size() < 2) return {};
    std::u16string text;
    // Skips the first two bytes and joins each following pair into a little-endian UTF-16 unit; an
    // odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes->size(); i += 2) text += static_cast<char16_t>((*bytes)[i] | (*bytes)[i + 1] << 8);
    return text;
  }
  // Texts of the dialogs the fake showed, in order.
  std::vector<std::u16string> Shown() const {
    std::vector<std::u16string> texts;
    for (const auto& m : f->fake.dialogs.shown) texts.push_back(m.text);
    return texts;
  }
};

TEST_F(HardwareCheck, FirstFailureInOrderDecides) {
  struct Case {
    std::string prerequisites;
    int32_t exit;
    std::u16string_view silent;
  };
  const Case cases[] = {
      {"RAM:16G\nCPU:3G\n", 31,
       u"Not enough memory (RAM). Your computer must have 16GB of memory (RAM). Your computer only has 8.00GB of "
       u"memory."},
      {"CPU:3G\nVIDEORES:1280x1024\n", 32,
       u"Not enough CPU speed. Your computer's CPU speed must be at least 3 Ghz. Your computer's CPU speed is 1995 Mhz."},
      {"CPUALL:4G\n", 32,
       u"Not enough CPU speed. Your computer's CPU speed (total of all processors/cores) must be at least 4 Ghz. Your "
       u"computer's CPU speed is 3990 Mhz."},
      {"CPUCOUNT:4\n", 32, u"Not enough CPU cores/processors. You must have at least 4. You only have 2."},
      {"VIDEORES:1280x1024\nVIDEOBIT:64\n", 33,
       u"Display resolution inadequate. Your computer must have a display resolution of at least 1280x1024. Your "
       u"computer's display resolution is 1024x768."},
      {"VIDEOBIT:64\n", 34,
       u"Display color depth inadequate. Your computer must have a display resolution with at least 64 bits. Your "
       u"computer's display resolution only has 32 bits."},
  };
  for (const auto& c : cases) {
    // Codes are 31 for memory, 32 for speed or core count, 33 for resolution and 34 for colour
    // depth. When two lines fail, the earlier check wins: memory before speed, speed before
    // resolution, resolution before depth. CPUALL compares against the total of both processors,
    // 3990.
    EXPECT_EQ(c.exit, Start(c.prerequisites)) << c.prerequisites;
    // Silent runs write the message, followed by CR LF, to the return-error file and show no
    // dialog.
    EXPECT_TRUE(ReturnError().starts_with(std::u16string(c.silent) + u"\r\n")) << ToUtf8(ReturnError());
    EXPECT_TRUE(Shown().empty());
  }
}

TEST_F(HardwareCheck, MetRequirementsAndSwitchesLetTheRunGoOn) {
  for (const auto& [prerequisites, arguments] :
       std::vector<std::pair<std::string, std::u16string>>{{"RAM:8G\nCPUCOUNT:2\nVIDEORES:1024x768\nVIDEOBIT:32\nCPU:1995M\n", u"/SILENT"},
                                                           {"RAM:64G\n", u"/SILENT /BYPASSCHECKS"}}) {
    const int32_t code = Start(prerequisites, arguments);
    // Requirements equal to the measurements pass, and /BYPASSCHECKS skips even a 64G memory need;
    // in both runs the exit code is none of the hardware codes.
    EXPECT_TRUE(code < 31 || code > 34) << prerequisites;
    EXPECT_FALSE(ReturnError().starts_with(u"Not enough")) << prerequisites;
  }
  // A measuring call that fails passes.
  f = nullptr;
  EngineFixture g(u"/SILENT");
  g.fake.hardware.memory = std::nullopt;
  g.fake.hardware.colourBits = 1;
  g.ctx.settings.RAM = u"64G";
  g.ctx.settings.VIDEOBIT = 32;
  g.ctx.settings.CPUCOUNT = 8;
  g.ctx.session.CommandLine = u"/SILENT";
  // With memory unreadable, no processors in the registry and a colour depth of 1,
  // CheckHardwareRequirements returns without stopping the run, and MeasureMemory reports -1.
  CheckHardwareRequirements(g.ctx);
  EXPECT_EQ(-1, MeasureMemory(g.ctx, u"1G", 0));
}

TEST_F(HardwareCheck, ShownInTheUsersLanguageUnlessDiagnostic) {
  // Without /SILENT the failure is shown in a dialog and still ends with exit code 31.
  EXPECT_EQ(31, Start("RAM:16G\n", u""));
  EXPECT_EQ(std::vector<std::u16string>{u"Error: To install this program, your computer must have 16GB of memory "
                                        u"(RAM). Your computer only has 8.00GB of memory."},
            Shown());
  EXPECT_EQ(31, Start("RAM:16G\n", u"", u"German"));
  ASSERT_EQ(1u, Shown().size());
  // The language's own "must have" and "or greater" around the short text.
  EXPECT_NE(std::u16string::npos, Shown()[0].find(u" 16GB RAM (memory)"));
  // The long English sentence about what the computer has is left out.
  EXPECT_EQ(std::u16string::npos, Shown()[0].find(u"Your computer only has"));

  f = std::make_unique<EngineFixture>(u"/DIAG");
  f->ctx.settings.RAM = u"16G";
  f->ctx.session.CommandLine = u"/DIAG";
  // With /DIAG the check runs but shows nothing.
  CheckHardwareRequirements(f->ctx);
  EXPECT_TRUE(Shown().empty());
}

TEST(DiskSpace, UnattendedRunsEndWhenTheDriveIsTooFull) {
  EngineFixture f(u"/SILENT");
  f.ctx.session.RunMode = RunMode::Silent;
  f.ctx.session.RunModeKnown = true;
  f.ctx.session.TempFolder = u"C:\\Users\\tester\\AppData\\Local\\Temp";
  // With no HD requirement set, CheckDiskSpace returns false and the run goes on.
  EXPECT_FALSE(CheckDiskSpace(f.ctx, u"D:\\Apps\\Editor"));
  f.ctx.settings.HD = u"200G";
  // A 200G need on a network share stops the silent run with RunStopped and exit code 14, and the
  // space is measured for the full share path.
  EXPECT_THROW(CheckDiskSpace(f.ctx, u"\\\\server\\share\\Editor"), RunStopped);
  EXPECT_EQ(14, f.ctx.session.ExitCode);
  EXPECT_EQ(std::vector<std::u16string>{u"\\\\server\\share\\Editor"}, f.fake.hardware.measuredFolders);
  f.ctx.settings.HD = u"2G";
  f.fake.hardware.space = std::nullopt;
  // When free space can't be measured, the check returns false instead of stopping.
  EXPECT_FALSE(CheckDiskSpace(f.ctx, u"C:\\Editor"));
}

TEST(RuntimeLibrary, SystemFolderThenSourceFolder) {
  EngineFixture f;
  f.ctx.session.SystemFolder = u"C:\\Windows\\system32";
  f.ctx.session.SourceFolder = u"C:\\pkg";
  // With these two folders set in the fixture, the version text is "-1".
  EXPECT_EQ(u"-1", RuntimeLibraryVersion(f.ctx));
}

}  // namespace
}  // namespace kvo
