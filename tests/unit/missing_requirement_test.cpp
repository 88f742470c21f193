/*
 * Tests how a failed custom prerequisite is remedied. PrepareAction picks a remedy from the
 * record, and the missing-requirement window offers only what the machine can do.
 * HandleFailedPrerequisites or RunPreinstallPrerequisites then carry it out and either clear the
 * record or end the run with an exit code and stop-log lines. The Remedies fixture builds records
 * whose FILE: condition is a DLL under C:\Components, and registers installers and a download
 * module whose start hooks can create that DLL, so a remedy succeeds only when a hook adds the
 * file. Window answers are queued in the fake's inputs; launches, dialogs and the stop log are
 * read back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/install_log.h"
#include "identity_fixture.h"
#include "inspect/user_rights.h"
#include "platform/fake/fake_system_info.h"
#include "inspect/prerequisite_actions.h"
#include "platform/text.h"
#include "startup/run_stop.h"
#include "startup/startup.h"
#include "system/command_line_split.h"
#include "system/web_link.h"
#include "test_support.h"
#include "ui/missing_requirement.h"

namespace kvo {
namespace {

// Set as the session's TempFolder and created in SetUp; the download module KVOIU.exe, the
// KVOCHK-1 copy folder and kvoreturnerror.dat are all looked for under it.
constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";
// Sits in the fixture's SourceFolder and carries the settings NAME "Editor"; the whole-run test
// below reads the same path as the install's log.
constexpr std::u16string_view kStopLog = u"C:\\pkg\\Install Log-Editor.txt";
// An https list address, so it passes the https check that a plain http list fails in the
// download-module test.
constexpr std::u16string_view kList = u"https://dl.example.com/list.txt";

using Input = MissingRequirementInput;
using fake::LaunchKind;

// Each test starts from an elevated administrator identity, since the window tests expect no
// shield.
struct Remedies : ::testing::Test {
  test::IdentityFixture f;

  // Without the HTTPS and HTTP scheme programs no browser could be started. Page openings then
  // show up as Create launches of browse.exe with the quoted address.
  void SetUp() override {
    auto& s = f.ctx.session;
    s.TempFolder = std::u16string(kTemp);
    s.SourceFolder = u"C:\\pkg";
    s.RunMode = RunMode::Normal;
    f.ctx.settings.NAME = u"Editor";
    f.fake.files.AddFolder(kTemp);
    f.fake.launcher.schemePrograms[u"HTTPS"] = u"C:\\Browser\\browse.exe";
    f.fake.launcher.schemePrograms[u"HTTP"] = u"C:\\Browser\\browse.exe";
  }

  // A failed record whose FILE: condition a remedy can make true.
  CustomPrerequisite& Missing(std::u16string name, int action) {
    // The record's FILE: entry is C:\Components\<name>.dll, which Installer and Module hooks
    // create. Failed starts true so the handling code treats the record as missing.
    auto& r = f.ctx.records.prerequisites.emplace_back();
    r.Name = name;
    r.ActionToTake = static_cast<int16_t>(action);
    r.Files = {u"C:\\Components\\" + name + u".dll"};
    r.Failed = true;
    return r;
  }
  // An included installer in the package folder that installs `component`
  // (or nothing).
  void Installer(std::u16string_view file, std::u16string component = {}) {
    // Installers live in the package folder C:\pkg. A name never passed here, such as gone.exe,
    // has no file, which the tests use for an installer that cannot start.
    f.fake.files.AddFile(u"C:\\pkg\\" + std::u16string(file), test::Utf8Bytes("MZ installer"));
    // With an empty component the hook adds nothing, so the installer "runs" but the record's
    // FILE: check still fails.
    f.fake.launcher.Program(file).onStart = [this, component] {
      if (!component.empty()) f.fake.files.AddFile(u"C:\\Components\\" + component + u".dll", {1});
    };
  }
  void Module(std::u16string component = {}) {
    // The download module is looked for in the temp folder; tests delete it there to make it
    // unavailable.
    f.fake.files.AddFile(InFolder(kTemp, u"KVOIU.exe"), test::Utf8Bytes("MZ module"));
    f.fake.launcher.Program(u"KVOIU.exe").onStart = [this, component] {
      if (!component.empty()) f.fake.files.AddFile(u"C:\\Components\\" + component + u".dll", {1});
    };
  }
  // Sets the same flag value that the window test pairs with Download && Install. Tests that skip
  // this call leave the connection unset, and those expect no page to open.
  void OnLan() { f.fake.system.internetFlags = 0x02; }

  // The run's exit code, or -1 when the handling came back.
  int Handle() {
    // HandleFailedPrerequisites ends a run by throwing RunStopped after storing ExitCode.
    // Returning normally means every record was dealt with, reported as -1.
    try {
      HandleFailedPrerequisites(f.ctx);
    } catch (const RunStopped&) {
      return f.ctx.session.ExitCode;
    }
    return -1;
  }
  // Process launches are reported by their command line, shell launches as the file and parameters
  // joined by one space, so tests compare one string per launch.
  std::vector<std::u16string> Launched(LaunchKind kind) const {
    std::vector<std::u16string> lines;
    for (const auto& l : f.fake.launcher.launches)
      if (l.kind == kind) lines.push_back(kind == LaunchKind::Create || kind == LaunchKind::CreateAsUser
                                              ? l.process.commandLine
                                              : l.shell.file + u" " + l.shell.parameters);
    return lines;
  }
  // Matches a whole log line exactly, not a substring.
  bool StopLogHas(std::u16string_view line) const {
    const auto log = test::LogLines(f.fake.files, kStopLog);
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

// Each row sets the record's names, list, pages, bitness, rights and Windows major version, then
// checks the chosen action and DownloadNames.
TEST_F(Remedies, PrepareActionChoosesTheRemedyThatCanBeCarriedOut) {
  struct Case {
    int action;
    bool is64;
    std::u16string_view iuName, iuName64, iuFile, page, page64;
    bool admin = true;
    int16_t allowNonAdmin = 0;
    int major = 10;
    // A row with -1 expects PrepareAction to report a stop with ExitCode::ComponentMissing instead
    // of a state.
    int wantAction = 0;  // -1: the missing component ending
    std::u16string_view wantNames = u"";
  };
  // Rows 1-4: action 1 with a name and list stays 1; with only a page it becomes 2; action 3 with
  // no name but a page becomes 2; with neither list nor page it stops. Action 4 stays 4 either
  // way. On 64-bit, a 64-bit page makes it 2 while keeping the 32-bit name; IuName64 alone is used
  // only on 64-bit. With ALLOWNONADMIN 1 a standard user on major version 5 gets 2, and on 6 keeps
  // 1.
  const Case cases[] = {
      {1, false, u"NET48", u"", kList, u"", u"", true, 0, 10, 1, u"NET48"},
      {1, false, u"NET48", u"", u"", u"https://p", u"", true, 0, 10, 2, u"NET48"},
      {3, false, u"", u"", kList, u"https://p", u"", true, 0, 10, 2},
      {1, false, u"NET48", u"", u"", u"", u"", true, 0, 10, -1},
      {4, false, u"", u"", u"", u"", u"", true, 0, 10, 4},
      {4, false, u"", u"", u"", u"https://p", u"", true, 0, 10, 4},
      // 64-bit names and pages apply on 64-bit Windows only.
      {1, true, u"NET48", u"", kList, u"", u"https://p64", true, 0, 10, 2, u"NET48"},
      {1, true, u"", u"NET48-64", kList, u"", u"", true, 0, 10, 1, u"NET48-64"},
      {1, true, u"", u"", kList, u"", u"https://p64", true, 0, 10, 2},
      {1, false, u"", u"NET48-64", kList, u"", u"", true, 0, 10, -1},
      // A standard user on Windows XP can only be sent to the page.
      {1, false, u"NET48", u"", kList, u"https://p", u"", false, 1, 5, 2, u"NET48"},
      {1, false, u"NET48", u"", kList, u"https://p", u"", false, 1, 6, 1, u"NET48"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Clearing keeps exactly one record, so index 1 passed to PrepareAction is that record and
    // comes back as RecordIndex.
    f.ctx.records.prerequisites.clear();
    auto& r = Missing(u"Runtime", c.action);
    r.IuName = c.iuName;
    r.IuName64 = c.iuName64;
    r.IuFile = c.iuFile;
    r.WebPage = c.page;
    r.WebPage64 = c.page64;
    f.ctx.os.Is64BitOs = c.is64;
    f.ctx.os.MajorVersion = c.major;
    f.ctx.session.IsAdmin = c.admin;
    f.ctx.settings.ALLOWNONADMIN = c.allowNonAdmin;
    const PreparedAction got = PrepareAction(f.ctx, 1);
    if (c.wantAction < 0) {
      EXPECT_TRUE(got.stops) << "case " << i;
      EXPECT_EQ(ExitCode::ComponentMissing, got.stop.code) << "case " << i;
      continue;
    }
    EXPECT_FALSE(got.stops) << "case " << i;
    EXPECT_EQ(c.wantAction, got.state.Action) << "case " << i;
    EXPECT_EQ(c.wantNames, got.state.DownloadNames) << "case " << i;
    EXPECT_EQ(1, got.state.RecordIndex) << "case " << i;
  }
}

// With IuFile, WebPage and the office names set to "KVO SETUP" in any case, the list and page come
// from the PROVIDEDURL settings.
TEST_F(Remedies, TheProvidedServiceAndTheOfficeCheckersNameTheirDownloadsAndPages) {
  auto& settings = f.ctx.settings;
  settings.PROVIDEDURLMAIN = u"https://main/list";
  settings.PROVIDEDURLACCESS = u"https://access/list";
  settings.PROVIDEDURLWEBROOT = u"https://web";
  settings.PROVIDEDURLACCESSWEBROOT = u"https://aweb";
  f.ctx.os.Is64BitOs = false;
  auto& r = Missing(u"Runtime", 1);
  r.IuName = u" Net48 ";
  r.IuFile = u"kvo setup";
  r.WebPage = u"KVO SETUP page";
  PreparedAction got = PrepareAction(f.ctx, 1);
  EXPECT_EQ(u"https://main/list", got.state.ListUrl);
  EXPECT_EQ(u"https://web/reqnet48.html", got.state.PageUrl);

  struct Case {
    int checkerCode;
    std::u16string_view accessCode;
    int16_t flag;
    std::u16string_view names;
  };
  // Each row pairs the checker's exit code, the access code on the checker's second output line
  // and SpecialFlag with the expected DownloadNames. An empty access code with code 3 still yields
  // 2013ACCESS-64.
  const Case cases[] = {
      {2, u"2010SP1B", 2, u"2010ACCESS /DL:ACCESS2010SP1"},
      {2, u"2010SP1A", 2, u"2010SP1ACCESS"},
      {3, u"2010SP2B", 3, u"2010ACCESS-64 /DL:ACCESS2010SP2-64"},
      {3, u"", 3, u"2013ACCESS-64"},
  };
  for (const Case& c : cases) {
    f.ctx.records.prerequisites.clear();
    auto& office = Missing(u"Access Runtime", 1);
    office.SpecialFlag = c.flag;
    office.CheckerExitCode = c.checkerCode;
    office.RunCheckExe = {u"C:\\pkg\\accheck.exe /VERSION:2013 /BITS:32"};
    office.IuName = u"KVO SETUP";
    office.IuName64 = u"KVO SETUP";
    office.IuFile = u"KVO SETUP";
    // The second line is read as the access code; the first line's text is not what the rows vary.
    f.ctx.session.Prerequisites.AccessCheckerLines = {u"missing", std::u16string(c.accessCode)};
    got = PrepareAction(f.ctx, 1);
    EXPECT_EQ(c.names, got.state.DownloadNames) << ToUtf8(c.names);
    // Every office row takes its list from PROVIDEDURLACCESS rather than PROVIDEDURLMAIN.
    EXPECT_EQ(u"https://access/list", got.state.ListUrl);
  }
  // The loop leaves 2013 in the session, the same version each checker line passes as
  // /VERSION:2013.
  EXPECT_EQ(u"2013", f.ctx.session.Prerequisites.AccessVersion);

  // A missing service pack ends the run and sends the user to the update.
  f.ctx.records.prerequisites.front().CheckerExitCode = 5;
  f.ctx.session.Prerequisites.AccessCheckerLines = {u"sp", u"2010", u"2010", u"2", u"office/sp2.html"};
  got = PrepareAction(f.ctx, 1);
  ASSERT_TRUE(got.stops);
  EXPECT_EQ(u"https://aweb/office/sp2.html", got.stop.pageAfterMessage);
  EXPECT_EQ(u"A Microsoft Office Service Pack is required to install. Microsoft Office 2010 SP 2 or greater is required.",
            got.stop.silentText);
  // Exit codes 1 and 4 stop with bitness-mismatch texts, one checked as silentText and the other
  // as the stop log.
  f.ctx.records.prerequisites.front().CheckerExitCode = 1;
  got = PrepareAction(f.ctx, 1);
  EXPECT_EQ(u"32-bit Access Runtime is required, but a 64-bit version of Office or Acccess Runtime is installed.",
            got.stop.silentText);
  f.ctx.records.prerequisites.front().CheckerExitCode = 4;
  got = PrepareAction(f.ctx, 1);
  EXPECT_EQ(u"This program requires 64-bit Access Runtime. A 32-bit version of MS Office or the Access Runtime is "
            u"installed. This program requires the 64-bit version of Office or the Access Runtime. Program "
            u"installation cannot proceed and will now end.",
            got.stop.stopLog);
}

// Each row sets the action, whether the module exists, the connection flags and LongerWait, then
// checks which button shows, its caption and whether the window is shortened.
TEST_F(Remedies, TheWindowOffersWhatTheMachineCanDo) {
  struct Case {
    int action;
    bool module;
    uint32_t internet;  // 0: offline
    bool longerWait;
    bool webpageButton;
    std::u16string_view actionCaption;
    bool shortened;
  };
  const Case cases[] = {
      {1, true, 0x02, false, false, u"Download && Install", true},
      {1, true, 0x01, false, true, u"Go to download webpage", false},  // a modem is too slow
      {1, false, 0x02, false, true, u"Go to download webpage", false},
      {3, true, 0x04, true, false, u"Download && Install", false},
      {3, true, 0, false, true, u"Go to download webpage", false},
      {4, false, 0, false, false, u"Start Install", true},
      {2, true, 0x02, false, true, u"Go to download webpage", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Each row starts without the module so only rows with module true have one.
    f.fake.files.Delete(InFolder(kTemp, u"KVOIU.exe"));
    if (c.module) Module();
    f.fake.system.internetFlags = c.internet ? std::optional<uint32_t>(c.internet) : std::nullopt;
    MissingRequirementState state;
    state.ComponentName = u"Runtime";
    state.Action = c.action;
    state.LongerWait = c.longerWait;
    frmMissingRequirement1 form(f.ctx, state);
    form.Form_Load();
    const auto& v = form.controls();
    EXPECT_EQ(u"Missing Requirement", v.caption);
    EXPECT_EQ(u"Editor Information", v.heading);
    EXPECT_EQ(u"To install this program your computer must have Runtime", v.line1);
    EXPECT_EQ(c.webpageButton, v.downloadWebpageVisible) << "case " << i;
    // Exactly one of the two action buttons is visible.
    EXPECT_NE(v.downloadWebpageVisible, v.downloadInstallVisible) << "case " << i;
    // In a Windows caption "&&" shows a single ampersand; a single "&" would mark an access key.
    EXPECT_EQ(c.actionCaption, v.downloadWebpageVisible ? v.downloadWebpageCaption : v.downloadInstallCaption)
        << "case " << i;
    EXPECT_EQ(c.shortened, v.shortened) << "case " << i;
    EXPECT_EQ(!c.shortened, v.line3Visible) << "case " << i;
    EXPECT_EQ(c.action == 4 ? u"Cancel" : u"Cancel Install", v.cancelCaption) << "case " << i;
    EXPECT_FALSE(v.shield) << "an elevated administrator gets no prompt, case " << i;
  }
}

// A's Requires names itself in lower case, B in lower case, and a name no record has. Only B is
// merged into A.
TEST_F(Remedies, ARecordThatRequiresAnotherTakesItsInstallersOrDownloadsFirst) {
  f.ctx.os.Is64BitOs = false;
  auto& a = Missing(u"A", 4);
  a.RunFile = u"a.exe";
  a.Requires = {u"a", u"b", u"nothing"};
  auto& b = Missing(u"B", 4);
  // <RUN> separates installers in one RunFile; B's pair is put before A's own installer.
  b.RunFile = u"b1.exe<RUN> b2.exe";
  // Both records use action 4, and the run goes on without showing the window.
  EXPECT_EQ(-1, Handle());
  EXPECT_EQ(0, f.fake.missingRequirement.shown);
  const auto& list = f.ctx.records.prerequisites;
  EXPECT_EQ(u"b1.exe<RUN> b2.exe<RUN>a.exe", list[0].RunFile);
  EXPECT_TRUE(list[0].Failed);
  // The merged record B is no longer failed, so it is not handled a second time.
  EXPECT_FALSE(list[1].Failed) << "B is handled with A";
  EXPECT_NE(std::u16string::npos, list[0].CheckLog.find(u"REQUIRES:a names this prerequisite itself - ignored."));

  // Downloads: the required component's name goes first.
  f.ctx.records.prerequisites.clear();
  OnLan();
  Module(u"D");
  // programs.back() is the KVOIU.exe entry Module just registered; its hook is replaced so one
  // module run creates both DLLs.
  f.fake.launcher.programs.back().second.onStart = [this] {
    f.fake.files.AddFile(u"C:\\Components\\C.dll", {1});
    f.fake.files.AddFile(u"C:\\Components\\D.dll", {1});
  };
  auto& c = Missing(u"C", 1);
  c.IuName = u"CNAME";
  c.IuFile = std::u16string(kList);
  c.Requires = {u"D"};
  auto& d = Missing(u"D", 1);
  d.IuName = u"DNAME";
  d.IuFile = std::u16string(kList);
  // One DownloadInstall answer suffices, because a single window covers C and its requirement D.
  f.fake.missingRequirement.inputs = {Input::DownloadInstall};
  EXPECT_EQ(-1, Handle());
  EXPECT_EQ(1, f.fake.missingRequirement.shown);
  const auto created = Launched(LaunchKind::Create);
  ASSERT_EQ(1u, created.size());
  // The module runs from a KVOCHK-1 folder under temp with the list on its command line, and D's
  // name comes before C's in the /DL arguments.
  EXPECT_NE(std::u16string::npos, created[0].find(u"\\KVOCHK-1\\KVOIU.exe\" /URL:" + std::u16string(kList) +
                                                  u" /RMODE /DL:DNAME /DL:CNAME"))
      << ToUtf8(created[0]);
}

// B offers only a page, so it is shown before A, and choosing the page ends the run with 17 before
// A gets a window.
TEST_F(Remedies, ADependencyThatOnlyHasAPageIsOfferedFirstAndItsPageEndsTheRun) {
  OnLan();
  Module();
  auto& a = Missing(u"A", 1);
  a.IuName = u"ANAME";
  a.IuFile = std::u16string(kList);
  a.Requires = {u"B"};
  // Action 2 with a page, no download name or list.
  Missing(u"B", 2).WebPage = u"https://b.example.com/get";
  f.fake.missingRequirement.inputs = {Input::DownloadWebpage};
  EXPECT_EQ(17, Handle());
  EXPECT_EQ(1, f.fake.missingRequirement.shown) << "A is never offered";
  EXPECT_EQ(u"To install this program your computer must have B", f.fake.missingRequirement.views[0].line1);
  EXPECT_EQ(std::vector<std::u16string>{u"\"C:\\Browser\\browse.exe\" \"https://b.example.com/get\""},
            Launched(LaunchKind::Create));
  EXPECT_TRUE(StopLogHas(u"A required component, B, does not exist on the machine and was not installed. Therefore "
                         u"program installation cannot proceed and will now end."));
}

// Action 4 with RunFileNow runs the installer at once when the user picks the install button.
TEST_F(Remedies, StartInstallRunsTheComparedCopyAndTheRunGoesOnOnceTheComponentIsThere) {
  auto& r = Missing(u"Runtime", 4);
  r.RunFile = u"setup-rt.exe /quiet";
  r.RunFileNow = true;
  Installer(u"setup-rt.exe", u"Runtime");
  f.fake.missingRequirement.inputs = {Input::DownloadInstall};
  EXPECT_EQ(-1, Handle());
  EXPECT_FALSE(f.ctx.records.prerequisites[0].Failed);
  // Success clears both Failed and RunFile, so the installer is not run again before the install.
  EXPECT_TRUE(f.ctx.records.prerequisites[0].RunFile.empty());
  const auto& views = f.fake.missingRequirement.views;
  // The second view is the busy state shown while the installer runs, with Cancel hidden.
  ASSERT_GE(views.size(), 2u);
  EXPECT_EQ(u"Installing . Please wait...", views[1].line2);
  EXPECT_FALSE(views[1].cancelVisible);
  EXPECT_TRUE(views[1].busy);
  const auto created = Launched(LaunchKind::Create);
  ASSERT_EQ(1u, created.size());
  // The installer is started from a copy in temp\KVOCHK-1, with its arguments kept and the package
  // folder as working folder.
  EXPECT_EQ(InFolder(kTemp, u"KVOCHK-1\\setup-rt.exe"), SplitCommandLine(created[0]).programPath);
  EXPECT_EQ(u"/quiet", SplitCommandLine(created[0]).arguments);
  EXPECT_EQ(u"C:\\pkg", f.fake.launcher.launches[0].process.workingFolder);
  EXPECT_FALSE(f.fake.files.Exists(InFolder(kTemp, u"KVOCHK-1"))) << "the copy goes";
}

// Each row ends the run. Cancel or the close box give 17, an installer that cannot start gives 19,
// and one that leaves the component missing gives 18. Every row writes the not-installed stop-log
// line.
TEST_F(Remedies, EveryOtherWayOutOfTheWindowEndsWithItsCodeAndTheAbortLog) {
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::u16string_view installer;  // the record's RUNFILE
    bool installs;
    int code;
  };
  const Case cases[] = {
      {"cancel", {Input::Cancel}, u"fix.exe", false, 17},
      {"close box", {Input::Close}, u"fix.exe", false, 17},
      {"installer missing", {Input::DownloadInstall}, u"gone.exe", false, 19},
      {"installer fixes nothing, offline", {Input::DownloadInstall}, u"fix.exe", false, 18},
  };
  for (const Case& c : cases) {
    f.ctx.records.prerequisites.clear();
    // The window's inputs run on across the windows shown.
    auto& inputs = f.fake.missingRequirement.inputs;
    inputs.insert(inputs.end(), c.inputs.begin(), c.inputs.end());
    f.fake.launcher.launches.clear();
    f.fake.dialogs.shown.clear();
    f.fake.files.Delete(kStopLog);
    f.ctx.session.ExitCode = 0;
    // fix.exe is re-registered each row and never installs anything here.
    Installer(u"fix.exe");
    auto& r = Missing(u"Runtime", 4);
    r.RunFile = c.installer;
    r.RunFileNow = true;
    EXPECT_EQ(c.code, Handle()) << c.name;
    EXPECT_TRUE(StopLogHas(NotInstalledStopLog(u"Runtime"))) << c.name;
    // At most one process starts, the installer, and no page opens because the fixture has no
    // connection.
    EXPECT_TRUE(Launched(LaunchKind::Create).size() <= 1) << c.name;
    EXPECT_TRUE(Launched(LaunchKind::ShellNoWait).empty()) << "offline: no page, " << c.name;
  }
  // shown is cleared each row, so back() is the last row's error dialog, titled with the settings
  // NAME.
  ASSERT_FALSE(f.fake.dialogs.shown.empty());
  EXPECT_EQ(u"ERROR: For some reason, the installation did not succeed or there is some other problem.  "
            u"Installation will now end.",
            f.fake.dialogs.shown.back().text);
  EXPECT_EQ(u"Notice - Editor", f.fake.dialogs.shown.back().title);
}

// A list address must be https to reach the module. Here it is plain http, so the module never
// starts, the page is opened instead and the run ends with 17.
TEST_F(Remedies, TheDownloadModuleGetsItsListOnTheCommandLineAndOnlyOverHttps) {
  OnLan();
  Module();
  auto& r = Missing(u"Runtime", 1);
  r.IuName = u"RT";
  r.IuFile = u"http://plain.example.com/list.txt";
  r.WebPage = u"https://rt.example.com";
  f.fake.missingRequirement.inputs = {Input::DownloadInstall};
  EXPECT_EQ(17, Handle());
  EXPECT_EQ(std::vector<std::u16string>{u"\"C:\\Browser\\browse.exe\" \"https://rt.example.com\""},
            Launched(LaunchKind::Create))
      << "the module never saw the plain list; the page was offered";
  EXPECT_TRUE(StopLogHas(u"The download list http://plain.example.com/list.txt is no https address: it is not handed "
                         u"to the download module."));

  // A standard user's module is elevated by the shell, with its arguments
  // on the command line.
  f.fake.launcher.launches.clear();
  f.fake.files.Delete(kStopLog);
  f.ctx.session.ExitCode = 0;
  f.ctx.session.IsAdmin = false;
  f.ctx.session.UacState = UacState::LuaOnStandard;
  r.IuFile = std::u16string(kList);
  // The first pass cleared nothing, but Failed is set again so the record is handled anew.
  r.Failed = true;
  f.fake.missingRequirement.views.clear();
  f.fake.missingRequirement.inputs.push_back(Input::DownloadInstall);
  // The module starts but creates nothing, so the run ends with 18.
  EXPECT_EQ(18, Handle()) << "the module ran, the component is still missing";
  EXPECT_TRUE(f.fake.missingRequirement.views.front().shield);
  const auto elevated = f.fake.launcher.launches.front();
  EXPECT_EQ(LaunchKind::Shell, elevated.kind);
  EXPECT_EQ(u"runas", elevated.shell.verb);
  // Elevated through the shell's runas verb, the arguments go on the command line: the list, /DL
  // with the record's name, and /DEV in place of the /RMODE seen in an unelevated module launch.
  EXPECT_EQ(u"/URL:" + std::u16string(kList) + u" /DL:RT /DEV", elevated.shell.parameters);
  EXPECT_FALSE(f.fake.files.Exists(InFolder(kTemp, u"kvoiuinterproc.dat")));
  // With the fixture online from OnLan, the record's page is opened after the failure.
  EXPECT_EQ(u"\"C:\\Browser\\browse.exe\" \"https://rt.example.com\"", Launched(LaunchKind::Create).back())
      << "online: the page follows the failure";
}

// With UAC off, a standard user cannot run an installer, so the run ends with 30 and the
// administrator message.
TEST_F(Remedies, AStandardUserWithoutUacGetsThePageOrIsToldToAskAnAdministrator) {
  f.ctx.session.IsAdmin = false;
  f.ctx.session.UacState = UacState::LuaOffStandard;
  auto& r = Missing(u"Runtime", 4);
  r.RunFile = u"fix.exe";
  r.RunFileNow = true;
  EXPECT_EQ(30, Handle());
  EXPECT_EQ(u"ERROR: In order to install this program, you must be an Administrator user. To install it, run this "
            u"program as an Administrator.",
            f.fake.dialogs.shown.back().text);

  // Giving the same record a web page makes the window offer the page button instead, and choosing
  // it ends with 17.
  r.Failed = true;
  r.WebPage = u"https://rt.example.com";
  f.ctx.session.ExitCode = 0;
  f.fake.missingRequirement.inputs = {Input::DownloadWebpage};
  EXPECT_EQ(17, Handle());
  EXPECT_TRUE(f.fake.missingRequirement.views.front().downloadWebpageVisible);
}

// Silent and passive runs show no window and open no browser. Failures end with a code and write
// their error text to kvoreturnerror.dat in temp.
TEST_F(Remedies, UnattendedRunsShowAndOpenNothing) {
  struct Case {
    RunMode mode;
    int action;
    bool installs;
    int code;  // -1: the run goes on
    std::u16string_view returnError;
  };
  // Actions 0 and 2 cannot install unattended and end with 17. Action 4 goes on when the installer
  // adds the DLL and ends with 18 when it does not.
  const Case cases[] = {
      {RunMode::Silent, 0, false, 17, u"Runtime is required but has not been installed on this system."},
      {RunMode::Silent, 2, false, 17, u"Runtime is required but has not been installed on this system."},
      {RunMode::Silent, 4, true, -1, u""},
      {RunMode::Silent, 4, false, 18, u"ERROR: For some reason"},
      {RunMode::Passive, 4, true, -1, u""},
  };
  for (const Case& c : cases) {
    f.ctx.records.prerequisites.clear();
    f.fake.launcher.programs.clear();
    f.fake.launcher.launches.clear();
    f.fake.files.Delete(InFolder(kTemp, u"kvoreturnerror.dat"));
    // The DLL from an earlier row would otherwise make the record pass at once.
    f.fake.files.Delete(u"C:\\Components\\Runtime.dll");
    f.ctx.session.ExitCode = 0;
    f.ctx.session.RunMode = c.mode;
    OnLan();
    Installer(u"fix.exe", c.installs ? u"Runtime" : u"");
    auto& r = Missing(u"Runtime", c.action);
    r.RunFile = u"fix.exe";
    r.RunFileNow = true;
    r.WebPage = u"https://rt.example.com";
    EXPECT_EQ(c.code, Handle());
    EXPECT_EQ(0, f.fake.missingRequirement.shown);
    EXPECT_TRUE(Launched(LaunchKind::ShellNoWait).empty());
    for (const auto& started : Launched(LaunchKind::Create))
      EXPECT_EQ(std::u16string::npos, started.find(u"browse.exe"));
    if (!c.returnError.empty()) {
      const auto bytes = f.fake.files.Contents(InFolder(kTemp, u"kvoreturnerror.dat"));
      ASSERT_TRUE(bytes);
      std::u16string text;
      // Skips the file's first two bytes, then joins each byte pair low byte first; bytes 0x41,
      // 0x00 give u'A'.
      for (size_t i = 2; i + 1 < bytes->size(); i += 2)
        text += static_cast<char16_t>((*bytes)[i] | (*bytes)[i + 1] << 8);
      EXPECT_NE(std::u16string::npos, text.find(c.returnError)) << ToUtf8(text);
    }
  }
}

// Each row runs the record's installers through RunPreinstallPrerequisites and checks the exit
// code, or -1 when the run goes on, and an ordered subset of log lines.
TEST_F(Remedies, PreinstallInstallersAreLoggedRetriedAndEndTheInstallWhenTheyFail) {
  struct Case {
    const char* name;
    std::u16string_view runFile;
    bool installs;
    int code;
    std::vector<std::u16string_view> lines;
  };
  // The third row's result follows from gone.exe, the last installer, failing to start, even
  // though fix.exe installed the DLL. In the fourth, the empty command between two <RUN> is
  // skipped and logged, the trailing space after gone.exe is dropped, and the successful fix.exe
  // last makes the record pass.
  const Case cases[] = {
      {"success", u"fix.exe", true, -1,
       {u" - BEGIN Preinstall Prerequisite installations", u" - Running all .EXE's needed to install Runtime",
        u" - Running C:\\pkg\\fix.exe", u" - Success", u" - Now retrying Runtime to see if it now exists.",
        u" - Success on Runtime - it was successfully installed and now exists.",
        u" - END Preinstall Prerequisite installations", u""}},
      {"still missing", u"fix.exe", false, 18,
       {u" - Failure on Runtime - it was NOT successfully installed and does NOT exist.",
        u" - ERROR: Because the prerequisite failed, the install cannot continue."}},
      {"last one cannot start", u"fix.exe<RUN>gone.exe", true, 19,
       {u" - Running C:\\pkg\\fix.exe", u" - Success", u" - Running C:\\pkg\\gone.exe", u" - Failed",
        u" - Failure on Runtime - it was NOT successfully installed because the .EXE program could not be run."}},
      {"the last one decides", u"gone.exe <RUN><RUN> fix.exe", true, -1,
       {u" - Skipped an empty command in the installers of Runtime", u" - Running C:\\pkg\\gone.exe", u" - Failed",
        u" - Running C:\\pkg\\fix.exe", u" - Success",
        u" - Success on Runtime - it was successfully installed and now exists."}},
  };
  for (const Case& c : cases) {
    f.ctx.records.prerequisites.clear();
    f.fake.launcher.programs.clear();
    f.fake.files.Delete(u"C:\\Components\\Runtime.dll");
    f.fake.files.Delete(kStopLog);
    f.ctx.session.ExitCode = 0;
    Installer(u"fix.exe", c.installs ? u"Runtime" : u"");
    auto& r = Missing(u"Runtime", 4);
    r.RunFile = c.runFile;
    // The preinstall lines go to the log opened here. CloseLog runs only when no stop is thrown.
    CreateLog(f.ctx);
    int code = -1;
    try {
      RunPreinstallPrerequisites(f.ctx);
      CloseLog(f.ctx);
    } catch (const RunStopped&) {
      code = f.ctx.session.ExitCode;
    }
    EXPECT_EQ(c.code, code) << c.name;
    const auto log = test::LogLines(f.fake.files, kStopLog);
    auto at = log.begin();
    // Each search starts where the previous line was found, so the lines must appear in the given
    // order, though others may lie between.
    for (const auto line : c.lines) {
      at = std::find(at, log.end(), line);
      EXPECT_NE(log.end(), at) << c.name << ": " << ToUtf8(line);
    }
  }
}

// IsWebAddress accepts only http or https in any case with a host, and rejects other schemes,
// empty or slash-only hosts, a quote in the address and local paths.
TEST_F(Remedies, APageOpensOnlyAsAWebAddressAndAsTheUserOfTheDesktop) {
  const struct {
    std::u16string_view address;
    bool web;
  } addresses[] = {
      {u"https://example.com/a?b=c&d", true}, {u"HTTP://example.com", true}, {u"file:///C:/x.html", false},
      {u"https://", false}, {u"https://a.com\" /evil", false}, {u"C:\\Windows\\notepad.exe", false},
      {u"https:///etc", false},
  };
  for (const auto& a : addresses) EXPECT_EQ(a.web, IsWebAddress(a.address)) << ToUtf8(a.address);

  // A rejected address starts nothing.
  EXPECT_EQ(WebLinkResult::NotAWebAddress, OpenWebLink(f.ctx, u"file:///C:/x.html", false));
  EXPECT_TRUE(f.fake.launcher.launches.empty());
  // Passing true with no connection set reports NotOnline; passing false, as in the last call,
  // opens the page without that check.
  EXPECT_EQ(WebLinkResult::NotOnline, OpenWebLink(f.ctx, u"https://example.com", true));

  // After elevating from a standard user, FindShellToken takes the logged-on user's token from the
  // process list, and the browser is then started with CreateAsUser.
  f.ElevateFromStandardUser();
  f.ctx.session.LoggedOnUser = u"PC\\bob";
  FindShellToken(f.ctx, *f.fake.accounts.Processes());
  ASSERT_TRUE(f.ctx.session.LoggedOnUserToken);
  EXPECT_EQ(WebLinkResult::Opened, OpenWebLink(f.ctx, u"https://example.com", false));
  EXPECT_EQ(std::vector<std::u16string>{u"\"C:\\Browser\\browse.exe\" \"https://example.com\""},
            Launched(LaunchKind::CreateAsUser));
}

// The table shows the internet flags take precedence over the network-alive flags. Within them
// 0x20 forces Offline while online stays true, and 0x02 wins over 0x01. With only alive flags,
// 0x01 reads as LAN and the others as Modem; with neither set, the machine is offline.
TEST(Connection, TheKindFollowsTheSystemsFlagsInOrder) {
  fake::FakeSystemInfo system;
  const struct {
    std::optional<uint32_t> internet, alive;
    bool online;
    std::u16string_view kind;
  } cases[] = {
      {0x20 | 0x02, {}, true, u"Offline"}, {0x02 | 0x01, {}, true, u"LAN"}, {0x01 | 0x04, {}, true, u"Modem"},
      {0x04, {}, true, u"Proxy"},          {{}, 0x01, true, u"LAN"},         {{}, 0x02, true, u"Modem"},
      {{}, 0x04, true, u"Modem"},          {{}, {}, false, u"Offline"},
  };
  for (const auto& c : cases) {
    system.internetFlags = c.internet;
    system.networkAliveFlags = c.alive;
    const Connection got = IsOnline(system);
    EXPECT_EQ(c.online, got.online);
    EXPECT_EQ(c.kind, got.kind);
  }
}

// The whole run: a silent install whose prerequisite comes with the package.
TEST(MissingRequirementRun, AnIncludedInstallerRunsWhenTheInstallBeginsOrTheInstallIsTakenBack) {
  // The packaged script in resource 17 declares an action-4 record whose installer fix.exe is
  // found next to setup.exe.
  for (const bool installs : {true, false}) {
    test::IdentityFixture g(u"/SILENT");
    g.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    g.fake.files.AddFile(u"C:\\pkg\\readme.txt", test::Utf8Bytes("read me"));
    g.fake.files.AddFile(u"C:\\pkg\\fix.exe", test::Utf8Bytes("MZ installer"));
    g.fake.launcher.Program(u"fix.exe").onStart = [&g, installs] {
      if (installs) g.fake.files.AddFile(u"C:\\Components\\rt.dll", {1});
    };
    g.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
    g.fake.resources.rcData[17] = test::Utf8Bytes(
        "<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<PREREQUISITES>\nCUSTOMPREREQUISITE:Runtime\n"
        "FILE:C:\\Components\\rt.dll\nACTIONTOTAKE:4\nRUNFILE:fix.exe\n/CUSTOMPREREQUISITE\n</PREREQUISITES>\n"
        "<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
    // RunEngine returns the exit code: 0 when the DLL appeared and readme.txt was installed.
    const int code = RunEngine(g.fake.Get());
    const auto program = u"C:\\Program Files (x86)\\Editor";
    if (installs) {
      EXPECT_EQ(0, code);
      EXPECT_TRUE(g.fake.files.Exists(std::u16string(program) + u"\\readme.txt"));
      continue;
    }
    // When the installer adds nothing the run ends with 18 before any file is copied. The failure
    // line lands in the same log that holds the install's BEGIN line.
    EXPECT_EQ(18, code);
    EXPECT_FALSE(g.fake.files.Exists(std::u16string(program) + u"\\readme.txt"));
    const auto log = test::LogLines(g.fake.files, u"C:\\pkg\\Install Log-Editor.txt");
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), u" - BEGIN Program Installation")) << "the install's log";
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                   u" - Failure on Runtime - it was NOT successfully installed and does NOT exist."));
  }
}

// The package's KVOInternetUpdater.exe is installed into the program folder unless the script sets
// INSTALLIU:0.
TEST(MissingRequirementRun, ThePackagesUpdateModuleIsThisRunsCopyAndIsInstalledWithTheProgram) {
  for (const bool installIu : {true, false}) {
    test::IdentityFixture g(u"/SILENT");
    g.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    g.fake.files.AddFile(u"C:\\pkg\\readme.txt", test::Utf8Bytes("read me"));
    g.fake.files.AddFile(u"C:\\pkg\\KVOInternetUpdater.exe", test::Utf8Bytes("MZ module"));
    // A different KVOIU.exe already in temp must not be what gets installed.
    g.fake.files.AddFile(InFolder(kTemp, u"KVOIU.exe"), test::Utf8Bytes("MZ an older run's module"));
    g.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
    g.fake.resources.rcData[17] = test::Utf8Bytes(std::string("<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n") +
                                                  (installIu ? "" : "<MISCELLANEOUS>\nINSTALLIU:0\n</MISCELLANEOUS>\n") +
                                                  "<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
    ASSERT_EQ(0, RunEngine(g.fake.Get()));
    const auto installed = g.fake.files.Contents(u"C:\\Program Files (x86)\\Editor\\KVOInternetUpdater.exe");
    EXPECT_EQ(installIu, installed.has_value());
    // The installed bytes equal the package's copy, not the older module in temp.
    if (installed) EXPECT_EQ(test::Utf8Bytes("MZ module"), *installed);
  }
}

}  // namespace
}  // namespace kvo
