/*
 * Tests custom prerequisite checks: how file and registry conditions are parsed and compared, how
 * checker programs are run and their result files read, and how AND, OR and other modes decide
 * which checks run. It also covers the exact check-log text, 64-bit folder redirection, registry
 * views, and the engine stopping when a required component is missing. The fixture sets up session
 * folders for 64-bit Windows. Each test adds records with Add, calls CheckCustomPrerequisites, and
 * then reads Failed, CheckLog and the launches and files left behind.
 */
#include <gtest/gtest.h>

#include "inspect/custom_prerequisites.h"
#include "engine/versions.h"
#include "platform/text.h"
#include "startup/run_stop.h"
#include "startup/startup.h"
#include "test_support.h"
#include "identity_fixture.h"
#include "inspect/user_rights.h"
#include "version_block_builder.h"

namespace kvo {
namespace {

using test::EngineFixture;

// Checkers write kvosetup-ret1.dat and kvosetup-ret2.dat here, and the copy that runs sits in a
// KVOCHK-1 folder here.
constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";

// Splits at each CRLF and always adds the text after the last one, so "a\r\n" gives "a" and "",
// and an empty log gives one empty line.
std::vector<std::u16string> Lines(std::u16string_view log) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t end; (end = log.find(u"\r\n", start)) != std::u16string_view::npos; start = end + 2)
    lines.emplace_back(log.substr(start, end - start));
  lines.emplace_back(log.substr(start));
  return lines;
}

struct Prerequisites : ::testing::Test {
  EngineFixture f;
  // Appends a record holding only a name; callers fill in its checks through the returned
  // reference.
  CustomPrerequisite& Add(std::u16string name = u"Runtime") {
    auto& r = f.ctx.records.prerequisites.emplace_back();
    r.Name = std::move(name);
    return r;
  }
  // A 64-bit system with a SysWOW64 folder, so redirection and the 64-bit folder token come into
  // play.
  void SetUp() override {
    auto& s = f.ctx.session;
    s.TempFolder = std::u16string(kTemp);
    s.SourceFolder = u"C:\\pkg";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.SystemWow64Folder = u"C:\\Windows\\SysWOW64";
    f.ctx.os.Is64BitOs = true;
    f.fake.files.AddFolder(u"C:\\Windows\\SysWOW64");
  }
  void FileWithVersion(std::u16string_view path, FileVersionInfo version) {
    // One byte of content is enough, since the version the check reads comes from the version
    // block set beside it.
    f.fake.files.AddFile(path, {1});
    test::VersionBlockBuilder block;
    block.version = version;
    f.fake.resources.SetVersionBlock(path, block.Build());
  }
  // A checker in the package folder that writes `ret1` lines (none: no file).
  void Checker(std::u16string_view name, uint32_t exitCode, std::vector<std::u16string> ret1 = {},
               std::vector<std::u16string> ret2 = {}) {
    f.fake.files.AddFile(u"C:\\pkg\\" + std::u16string(name), test::Utf8Bytes("MZ checker"));
    // The hook runs when the checker is launched and writes the result files the engine reads once
    // the checker ends.
    f.fake.launcher.Program(name, 0, exitCode).onStart = [this, ret1, ret2] {
      const auto write = [&](std::u16string_view file, const std::vector<std::u16string>& lines) {
        // An empty list leaves no file at all, not an empty one.
        if (lines.empty()) return;
        std::u16string text;
        // Each line, the last included, ends in CRLF, and the file is UTF-16 with a byte-order
        // mark.
        for (const auto& l : lines) text += l + u"\r\n";
        f.fake.files.AddFile(InFolder(kTemp, file), test::Utf16LeWithMark(text));
      };
      write(u"kvosetup-ret1.dat", ret1);
      write(u"kvosetup-ret2.dat", ret2);
    };
  }
};

// ">=" and "=>" both mean AtLeast, and "<=" and "=<" both mean AtMost. A second bound goes to
// upperBound. A bare path has VersionTest::None and an empty version.
TEST(FileConditionParse, OperatorsAndRanges) {
  struct Case {
    std::u16string_view text;
    std::u16string_view path;
    VersionTest test;
    std::u16string_view version;
    std::optional<std::u16string> upper;
  };
  const Case cases[] = {
      {u"C:\\a.dll", u"C:\\a.dll", VersionTest::None, u"", std::nullopt},
      {u"C:\\a.dll>=2.0<=3.0", u"C:\\a.dll", VersionTest::AtLeast, u"2.0", u"3.0"},
      {u"C:\\a.dll=>2.0", u"C:\\a.dll", VersionTest::AtLeast, u"2.0", std::nullopt},
      {u"C:\\a.dll<=2", u"C:\\a.dll", VersionTest::AtMost, u"2", std::nullopt},
      {u"C:\\a.dll=<2", u"C:\\a.dll", VersionTest::AtMost, u"2", std::nullopt},
      {u"C:\\a.dll!=1.0", u"C:\\a.dll", VersionTest::NotEqual, u"1.0", std::nullopt},
      {u"C:\\a.dll=1.0", u"C:\\a.dll", VersionTest::Equal, u"1.0", std::nullopt},
  };
  for (const auto& c : cases) {
    const FileCondition got = ParseFileCondition(c.text);
    EXPECT_EQ(c.path, got.path) << ToUtf8(c.text);
    EXPECT_EQ(c.test, got.test) << ToUtf8(c.text);
    EXPECT_EQ(c.version, got.version) << ToUtf8(c.text);
    EXPECT_EQ(c.upper, got.upperBound) << ToUtf8(c.text);
  }
}

TEST(RegistryCondition, ComparisonRules) {
  struct Case {
    std::u16string_view condition, value;
    bool passed;
  };
  // "=" with nothing after it passes only an empty value, and text compares without regard to
  // case. A condition with no operator is an equality test. With an operator, the text around the
  // number must match as well: "abc1.6" fails ">=1.5" while "V1.6" passes ">=v1.5", and "-beta1"
  // against "-beta2" fails even though 1.7 is above 1.6.
  const Case cases[] = {
      {u"=", u"", true},          {u"=", u"x", false},         {u"=abc", u"ABC", true},   {u"abc", u"abc", true},
      {u"x", u"x", true},         {u">=1.5", u"1.6", true},    {u">=1.5", u"1.4", false}, {u">=1.5", u"abc1.6", false},
      {u">=v1.5", u"V1.6", true}, {u">=v1.5", u"w1.6", false}, {u"<=2", u"1.9", true},    {u"<=2", u"2.1", false},
      {u"!=3", u"3", false},      {u"!=3", u"4", true},        {u">=1<=2", u"1.5", true}, {u">=1<=2", u"2.5", false},
      {u">=1.6-beta", u"1.7-BETA", true}, {u">=1.6-beta1", u"1.7-beta2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.passed, CompareRegistryValue(c.condition, c.value, u"V", u"K").passed)
        << ToUtf8(c.condition) << " " << ToUtf8(c.value);
  // "1.10" against 1.5 is whatever the version comparison makes of it.
  std::u16string a = u"1.10", b = u"1.5";
  // The ">=1.5" result follows CompareVersions exactly: it passes whenever "1.10" is not Older
  // than "1.5".
  EXPECT_EQ(CompareVersions(a, b) != VersionOrder::Older, CompareRegistryValue(u">=1.5", u"1.10", u"V", u"K").passed);
  // Both result lines quote the value name, the key, the content found and the number the
  // condition asked for.
  EXPECT_EQ(u"Failed on registry value: 'V' in 'K'. The content of this value was '1.4' but needed to be greater than "
            u"or equal to '1.5'.",
            CompareRegistryValue(u">=1.5", u"1.4", u"V", u"K").line);
  EXPECT_EQ(u"Success on registry value: 'V' in 'K'. The content of this value was 'a' and needed to be 'a'",
            CompareRegistryValue(u"=a", u"a", u"V", u"K").line);
  // The version is the first run of digits and dots only.
  EXPECT_EQ(u"1.6", SplitNumeric(u"v1.6-beta2").number);
  // The rest joins the text before and after the number, here "v" and "-beta2".
  EXPECT_EQ(u"v-beta2", SplitNumeric(u"v1.6-beta2").rest);
  // A leading dot is not part of the number, which starts at the first digit.
  EXPECT_EQ(u"5", SplitNumeric(u".5").number);
}

TEST_F(Prerequisites, ModesDecideWhichChecksRun) {
  struct Case {
    int16_t mode;
    bool checkerFails;
    bool firstFileExists;
    bool failed;
    int fileLines;      // file checks made
    int registryLines;  // registry checks made
  };
  // Tracing mode 1 with the checker failing and a.dll missing: b.dll is missing too, which gives
  // two file lines. The never-created key gives one registry line, and since nothing passed, the
  // prerequisite fails.
  const Case cases[] = {
      {0, true, true, true, 0, 0},  // AND: a failed checker leaves the conditions out
      {0, false, false, true, 1, 0},  // AND: the first failure ends the conditions
      {0, false, true, true, 2, 0},
      {1, true, true, false, 1, 0},  // OR: the first pass satisfies it
      {1, true, false, true, 2, 1},
      {2, true, false, true, 2, 1},  // any other mode: all conditions, failures count
  };
  for (const auto& c : cases) {
    // Records and programs are reset for each case. Files carry over between cases, so a.dll is
    // added or deleted explicitly.
    f.ctx.records.prerequisites.clear();
    f.fake.launcher.programs.clear();
    if (c.firstFileExists) f.fake.files.AddFile(u"C:\\App\\a.dll", {1});
    else f.fake.files.Delete(u"C:\\App\\a.dll");
    Checker(u"check.exe", 0, c.checkerFails ? std::vector<std::u16string>{u"missing"} : std::vector<std::u16string>{});
    auto& r = Add();
    r.ModeToUse = c.mode;
    r.RunCheckExe = {u"check.exe"};
    r.Files = {u"C:\\App\\a.dll", u"C:\\App\\b.dll"};
    // This key is never created, so reaching the registry check always fails it.
    r.RegistryKeys = {u"HKEY_LOCAL_MACHINE\\Software\\None"};
    r.RegistryValueNames = {std::nullopt};
    r.RegistryTypes = {u"STRING"};
    r.RegistryConditions = {std::nullopt};
    // Cleared here so that the count below sees only this case's launch.
    f.fake.launcher.launches.clear();
    EXPECT_FALSE(CheckCustomPrerequisites(f.ctx, 0));
    const auto lines = Lines(r.CheckLog);
    const auto count = [&](std::u16string_view start) {
      return std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.starts_with(start); });
    };
    EXPECT_EQ(1u, f.fake.launcher.launches.size()) << c.mode;  // checkers always run
    EXPECT_EQ(c.fileLines, count(u"Failed file check") + count(u"Successful file check")) << c.mode;
    // Each registry check writes the view line once, so its count is the number of registry checks
    // made.
    EXPECT_EQ(c.registryLines, count(u"Setting registry view to 64-bit.")) << c.mode;
    EXPECT_EQ(c.failed, r.Failed) << c.mode;
  }
}

TEST_F(Prerequisites, GoldenCheckLog) {
  // Exit code 3 with one ret1 line: the log quotes that line as the specific reason.
  Checker(u"check.exe", 3, {u"Component X is not installed"});
  FileWithVersion(u"C:\\Windows\\SysWOW64\\k.dll", {6, 1, 7601, 0});
  auto& r = Add(u"Component X");
  r.RunCheckExe = {u"check.exe /q"};
  // In AND mode the failed checker keeps this condition from being reached, so the first log has
  // no file lines.
  r.Files = {u"<SYSTEMFOLDER>\\k.dll>=6.1"};
  EXPECT_FALSE(CheckCustomPrerequisites(f.ctx, 0));
  EXPECT_EQ(std::vector<std::u16string>({
                u"Checking Component X",
                u"All checks must be successful for this prerequisite to pass (AND mode).",
                u"Failed RunCheckEXE: 'C:\\pkg\\check.exe /q'. It reported that its checks failed. Specific reason: "
                u"Component X is not installed [Exit Code: 3]",
                u"Prerequisite failed.",
            }),
            Lines(r.CheckLog));
  EXPECT_EQ(3, r.CheckerExitCode);
  // The checker ran as a copy in a private folder, which is gone again.
  ASSERT_EQ(1u, f.fake.launcher.launches.size());
  EXPECT_NE(std::u16string::npos, f.fake.launcher.launches[0].process.commandLine.find(u"\\KVOCHK-1\\check.exe"));
  EXPECT_FALSE(f.fake.files.Contents(InFolder(kTemp, u"KVOCHK-1\\check.exe")));
  EXPECT_FALSE(f.fake.files.Contents(InFolder(kTemp, u"kvosetup-ret1.dat")));

  // Second pass: the checker passes and writes no result file, so the file condition is reached.
  f.fake.launcher.programs.clear();
  Checker(u"check.exe", 0);
  r.RunCheckExe = {u"check.exe /q"};
  EXPECT_FALSE(CheckCustomPrerequisites(f.ctx, 0));
  // The log names the checker's package path rather than the copy. It then shows the folder
  // chosen, the redirection state, a miss in SysWOW64 and a retry in system32 that also misses.
  EXPECT_EQ(std::vector<std::u16string>({
                u"Checking Component X",
                u"All checks must be successful for this prerequisite to pass (AND mode).",
                u"Success on RunCheckEXE: 'C:\\pkg\\check.exe /q'. It reported that its checks passed. [Exit Code: 0]",
                u"32-bit system folder will be used. (Line: C:\\Windows\\system32\\k.dll)",
                u"64-bit filesystem redirection is on.",
                u"Failed file check on 'C:\\Windows\\SysWOW64\\k.dll'. File could not be found / does not exist.",
                u"Attempting re-try of file condition in 64-bit system folder.",
                u"Failed file check on 'C:\\Windows\\system32\\k.dll'. File could not be found / does not exist.",
                u"Prerequisite failed.",
            }),
            Lines(r.CheckLog));
}

TEST_F(Prerequisites, CheckerResults) {
  // A result file left by a crashed run does not fail the checker.
  f.fake.files.AddFile(InFolder(kTemp, u"kvosetup-ret1.dat"), test::Utf16LeWithMark(u"stale\r\n"));
  Checker(u"ok.exe", 0);
  auto& r = Add();
  r.RunCheckExe = {u"ok.exe"};
  CheckCustomPrerequisites(f.ctx, 0);
  // Failed stays false: a ret1 file that existed before the run is not taken as this checker's
  // result.
  EXPECT_FALSE(r.Failed);

  // An Office checker: its second file goes to the log and its versions are kept.
  Checker(u"office.exe", 0, {u"Access missing", u"2010SP1A", u"14.0", u"1", u"page", u"2"},
          {u"fact1", u"fact2", u"found office version: 14.0 and", u"office version: 15.0"});
  r.RunCheckExe = {u"office.exe"};
  // SpecialFlag 3 selects the Office reading of both result files.
  r.SpecialFlag = 3;
  CheckCustomPrerequisites(f.ctx, 0);
  EXPECT_TRUE(r.Failed);
  // The process exits with 0, yet the record holds 2 and fails, so with this flag the code and
  // outcome do not come from the process's exit. The log line still shows exit code 0 and names
  // the second ret1 line as the Access version.
  EXPECT_EQ(2, r.CheckerExitCode);
  const auto& found = f.ctx.session.Prerequisites;
  EXPECT_EQ((std::vector<std::u16string>{u"14.0", u"15.0"}), found.OfficeVersions);
  EXPECT_EQ((std::vector<std::u16string>{u"fact1", u"fact2"}), found.OfficeFacts);
  EXPECT_TRUE(found.AccessTrustedLocations);
  const auto lines = Lines(r.CheckLog);
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), u"found office version: 14.0 and"));
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(),
                      u"Failed RunCheckEXE: 'C:\\pkg\\office.exe'. It reported that its checks failed. Specific reason: "
                      u"Access missing [Exit Code: 0] [IU/WEB Access Ver: 2010SP1A]"));

  // A checker that cannot be found, and a result file too large to be one.
  r.SpecialFlag = 0;
  r.RunCheckExe = {u"gone.exe"};
  CheckCustomPrerequisites(f.ctx, 0);
  EXPECT_TRUE(r.Failed);
  // Index 2 follows the "Checking" line and the mode line.
  EXPECT_EQ(u"Failed RunCheckEXE: 'C:\\pkg\\gone.exe'. Could not run this program.", Lines(r.CheckLog)[2]);
  // This checker leaves a 200,000-byte ret1 file.
  f.fake.files.AddFile(u"C:\\pkg\\huge.exe", test::Utf8Bytes("MZ"));
  f.fake.launcher.Program(u"huge.exe", 0, 0).onStart = [this] {
    f.fake.files.AddFile(InFolder(kTemp, u"kvosetup-ret1.dat"), Bytes(200'000, 'x'));
  };
  r.RunCheckExe = {u"huge.exe"};
  // Kept so the single check can be shown to leave the log untouched.
  const std::u16string log = r.CheckLog;
  // With 1 as the second argument, the call returns true here.
  EXPECT_TRUE(CheckCustomPrerequisites(f.ctx, 1));
  EXPECT_EQ(log, r.CheckLog);  // a single check writes no log lines
}

TEST_F(Prerequisites, FileConditionsAndRedirection) {
  FileWithVersion(u"C:\\App\\a.dll", {3, 5, 0, 0});
  FileWithVersion(u"C:\\App\\b.dll", {2, 0, 0, 0});
  struct Case {
    std::u16string_view file;
    bool failed;
  };
  // a.dll is version 3.5 and b.dll is 2.0. a.dll fails ">=2.0<=3.0" on its upper bound while b.dll
  // passes, and an operator with no version fails. "*a*.dll" matches only a.dll, but "*.dl*"
  // matches both and uses b.dll, the last by name, so 2.0 fails ">=3.5".
  const Case cases[] = {{u"C:\\App\\a.dll>=2.0<=3.0", true}, {u"C:\\App\\b.dll>=2.0<=3.0", false},
                        {u"C:\\App\\a.dll=3.5", false},      {u"C:\\App\\a.dll!=3.5", true},
                        {u"C:\\App\\a.dll<=3", true},        {u"C:\\App\\a.dll>=", true},
                        {u"C:\\App\\*a*.dll>=3.5", false},   {u"C:\\App\\*.dl*>=3.5", true}};
  for (const auto& c : cases) {
    f.ctx.records.prerequisites.clear();
    Add().Files = {std::u16string(c.file)};
    CheckCustomPrerequisites(f.ctx, 0);
    EXPECT_EQ(c.failed, f.ctx.records.prerequisites[0].Failed) << ToUtf8(c.file);
  }
  // The wildcard takes the last matching name in name order.
  FileWithVersion(u"C:\\App\\za.dll", {1, 0, 0, 0});
  f.ctx.records.prerequisites.clear();
  Add().Files = {u"C:\\App\\*a*.dll=1.0"};
  CheckCustomPrerequisites(f.ctx, 0);
  EXPECT_FALSE(f.ctx.records.prerequisites[0].Failed);

  // 64-bit folder token for a 32-bit install: redirection off for that check
  // alone, and back on afterwards.
  f.fake.system.redirectionChanges = 0;
  f.ctx.records.prerequisites.clear();
  Add().Files = {u"<SYSTEMFOLDER64BIT>\\x.dll"};
  CheckCustomPrerequisites(f.ctx, 0);
  EXPECT_EQ(2, f.fake.system.redirectionChanges);
  EXPECT_FALSE(f.fake.system.redirectionOff);

  // 32-bit Windows: the 64-bit folder is ignored, or the 32-bit one tested.
  f.ctx.os.Is64BitOs = false;
  for (const int16_t mode : {0, 1}) {
    f.ctx.records.prerequisites.clear();
    auto& r = Add();
    r.SysFolderMode = mode;
    r.Files = {u"<SYSTEMFOLDER64BIT>\\x.dll"};
    CheckCustomPrerequisites(f.ctx, 0);
    EXPECT_EQ(mode == 1, r.Failed) << mode;
  }

  // Redirection that cannot be switched back stops the run.
  f.ctx.os.Is64BitOs = true;
  // Switching redirection fails from here on.
  f.fake.system.redirectionWorks = false;
  f.ctx.records.prerequisites.clear();
  Add().Files = {u"<SYSTEMFOLDER64BIT>\\x.dll"};
  EXPECT_THROW(CheckCustomPrerequisites(f.ctx, 0), RunStopped);
  // The stop surfaces as RunStopped and leaves 15 as the session's exit code.
  EXPECT_EQ(15, f.ctx.session.ExitCode);
}

TEST_F(Prerequisites, RegistryConditionsViewsAndLaterVersions) {
  auto& reg = f.fake.registry;
  reg.CreateKeyPath(RegistryRoot::LocalMachine, u"SOFTWARE\\Vendor\\v4.3", RegistryView::Bits32);
  reg.CreateKeyPath(RegistryRoot::LocalMachine, u"SOFTWARE\\Only64", RegistryView::Bits64);
  reg.CreateKeyPath(RegistryRoot::LocalMachine, u"SOFTWARE\\App", RegistryView::Bits32);
  // The value has spaces around 2.5, and ">=2.1" still passes against it.
  reg.WriteValue(RegistryRoot::LocalMachine, u"SOFTWARE\\App", u"Version", {Registry::kString, u" 2.5 ", 0, {}},
                 RegistryView::Bits32);
  struct Case {
    std::u16string_view key;
    std::optional<std::u16string> name, condition;
    int16_t view;
    bool failed;
  };
  // [ORGREATER] passes when a key in the same parent has a version at or above the named one, so
  // v4.3 satisfies v4.0 but not v4.4. View 0 finds the key that exists only in the 64-bit view,
  // while view 2 does not. View 1 misses the value that exists only in the 32-bit view. HKLM is
  // accepted for HKEY_LOCAL_MACHINE.
  const Case cases[] = {
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\v4.0[ORGREATER]", std::nullopt, std::nullopt, 0, false},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\v4.4[ORGREATER]", std::nullopt, std::nullopt, 0, true},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Only64", std::nullopt, std::nullopt, 2, true},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Only64", std::nullopt, std::nullopt, 0, false},
      {u"HKLM\\SOFTWARE\\App", u"Version", u">=2.1", 0, false},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App", u"Version", u">=3", 0, true},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App", u"Missing", std::nullopt, 0, true},
      {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App", u"Version", std::nullopt, 1, true},
  };
  for (const auto& c : cases) {
    f.ctx.records.prerequisites.clear();
    auto& r = Add();
    r.RegistryKeys = {std::u16string(c.key)};
    r.RegistryValueNames = {c.name};
    r.RegistryTypes = {u"STRING"};
    r.RegistryConditions = {c.condition};
    r.RegistryView = c.view;
    CheckCustomPrerequisites(f.ctx, 0);
    EXPECT_EQ(c.failed, r.Failed) << ToUtf8(c.key) << "\n" << ToUtf8(r.CheckLog);
  }
}

TEST_F(Prerequisites, AMissingComponentStopsWithTheStopLog) {
  // A second fixture runs the whole engine silently from its script.
  EngineFixture g(u"/SILENT");
  Checker(u"check.exe", 0);
  g.fake.files.AddFile(u"C:\\pkg\\check.exe", test::Utf8Bytes("MZ"));
  // Exit code 5 with a reason in ret1 fails the only prerequisite.
  g.fake.launcher.Program(u"check.exe", 0, 5).onStart = [&g] {
    g.fake.files.AddFile(InFolder(kTemp, u"kvosetup-ret1.dat"), test::Utf16LeWithMark(u"Not there\r\n"));
  };
  g.fake.resources.rcData[17] = test::Utf8Bytes(
      "<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<PREREQUISITES>\nCUSTOMPREREQUISITE:Runtime\nRUNCHECKEXE:check.exe\n"
      "NOINSTALLOS:XP\n/CUSTOMPREREQUISITE\n</PREREQUISITES>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
  // A failed required prerequisite ends the run with 17.
  EXPECT_EQ(17, RunEngine(g.fake.Get()));
  // Nothing was installed, so the log sits in the package folder under the program's name.
  const auto log = test::LogLines(g.fake.files, u"C:\\pkg\\Install Log-Editor.txt");
  const auto has = [&](std::u16string_view text) { return std::find(log.begin(), log.end(), text) != log.end(); };
  EXPECT_TRUE(has(u"**HARDWARE INFO**"));
  EXPECT_TRUE(has(u"**CUSTOM PREREQUISITE CHECK RESULTS**"));
  EXPECT_TRUE(has(u"Failed RunCheckEXE: 'C:\\pkg\\check.exe'. It reported that its checks failed. Specific reason: Not "
                  u"there [Exit Code: 5]"));
  EXPECT_TRUE(has(u"A required component, Runtime, does not exist on the machine. Therefore program installation "
                  u"cannot proceed and will now end."));
  // The prerequisite is checked once, so its heading appears once.
  EXPECT_EQ(1, std::count(log.begin(), log.end(), u"Checking Runtime"));
  // The run is silent, so the stop shows no dialog.
  EXPECT_TRUE(g.fake.dialogs.shown.empty());
}

TEST(PrerequisiteHive, CurrentUserConditionsReadTheUserTheInstallActsFor) {
  test::IdentityFixture f;
  // An elevated process acting for the standard user PC\bob, with impersonation enabled.
  f.ElevateFromStandardUser();
  f.ctx.session.LoggedOnUser = u"PC\\bob";
  FindShellToken(f.ctx, *f.fake.accounts.Processes());
  f.ctx.session.ImpersonationOn = true;
  const auto version = [&](RegistryRoot root, std::u16string_view key, std::u16string_view text) {
    f.fake.registry.CreateKeyPath(root, key, RegistryView::Bits32);
    f.fake.registry.WriteValue(root, key, u"Version", {Registry::kString, std::u16string(text), 0, {}},
                               RegistryView::Bits32);
  };
  version(RegistryRoot::CurrentUser, u"Software\\Editor", u"1");  // the administrator's own hive
  // The subkey S-1-5-21-1001 under HKEY_USERS holds 2; the test expects it to be read as PC\bob's
  // hive.
  version(RegistryRoot::Users, u"S-1-5-21-1001\\Software\\Editor", u"2");
  auto& r = f.ctx.records.prerequisites.emplace_back();
  r.RegistryKeys = {u"HKEY_CURRENT_USER\\Software\\Editor"};
  r.RegistryValueNames = {u"Version"};
  r.RegistryTypes = {u"STRING"};
  // "=2" can pass only by reading the HKEY_USERS copy, since the current-user hive holds 1.
  r.RegistryConditions = {u"=2"};
  CheckCustomPrerequisites(f.ctx, 0);
  EXPECT_FALSE(r.Failed) << ToUtf8(r.CheckLog);
  // The impersonation used for the check has ended once the call returns.
  EXPECT_FALSE(f.ctx.session.Impersonating);
}

}  // namespace
}  // namespace kvo
