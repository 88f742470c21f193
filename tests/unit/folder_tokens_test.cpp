/*
 * Tests how folder tokens in definition lines are resolved, both alone through correctfolders and
 * in the full ResolveDefinitionTokens run with impersonation, deferred warnings and the failure
 * dialog. It also covers how the program-files and setup folders are found with their fallbacks.
 * Shortcut-location scope is checked through ChangeLinkScope and CheckLinkScopeOption.
 * ResolveProgramPaths is shown substituting the chosen folders into every kind of record, and a
 * final test parses link lines in two settings passes. Most tests use an IdentityFixture whose
 * fake shell, registry, environment, clock, file system and dialogs make the results predictable.
 */
#include "definition/folder_tokens.h"

#include <gtest/gtest.h>

#include "definition/folder_setup.h"
#include "definition/install_lines.h"
#include "definition/link_scope.h"
#include "definition/program_paths.h"
#include "definition/settings_parser.h"
#include "engine/fs/numbered_error.h"
#include "identity_fixture.h"
#include "inspect/user_rights.h"
#include "startup/run_stop.h"
#include "system/registry_processing.h"

namespace kvo {
namespace {

using test::IdentityFixture;

// This key is created under both CurrentUser and LocalMachine, but each root holds different
// values, so a rootless REGVAL lookup can be told apart from a rooted one.
constexpr std::u16string_view kTool = u"Software\\Tool";

// Each line alone inside INSTALL, resolved.
std::u16string ResolvedLine(IdentityFixture& f, std::u16string_view line) {
  // Wrapping the line in INSTALL tags puts it at index 1, after the opening tag at index 0, and
  // treats it as an install line for section-specific rules.
  test::UseDefinition(f.ctx, "<INSTALL>\n" + ToUtf8(line) + "\n</INSTALL>\n");
  correctfolders(f.ctx, TokenLines::All);
  return f.ctx.definition.lines[1];
}

struct FolderTokensTest : ::testing::Test {
  IdentityFixture f;
  // Fixed identities, a fixed clock and fixed environment and registry values let the token table
  // list literal expected strings.
  FolderTokensTest() {
    auto& s = f.ctx.session;
    s.EngineFolder = u"C:\\pkg";
    s.ProcessUser = u"PC\\tester";
    s.LoggedOnUser = u"PC\\ann";
    s.IsAdmin = true;
    // FindProgramFiles runs here, after the identity is set up, so the program-files tokens in the
    // table resolve to the (x86) folder.
    FindProgramFiles(f.ctx);
    f.fake.clock.now = {2024, 3, 5, 14, 7, 9};
    f.fake.system.environment[u"WINDIR"] = u"C:\\Windows";
    f.fake.system.environment[u"PROGRAMDATA"] = u"C:\\ProgramData";
    f.fake.system.environment[u"APPDATA"] = u"C:\\Users\\tester\\AppData\\Roaming";
    f.fake.registry.CreateKey(RegistryRoot::CurrentUser, kTool, RegistryView::Default);
    f.fake.registry.SetString(RegistryRoot::CurrentUser, kTool, u"Path", u"D:\\Tool", RegistryView::Default);
    f.fake.registry.CreateKey(RegistryRoot::LocalMachine, kTool, RegistryView::Default);
    // An expand-string value is used so the table can show that %ProgramData% inside registry data
    // is expanded through the environment.
    f.fake.registry.WriteValue(RegistryRoot::LocalMachine, kTool, u"Data",
                               Registry::Value{Registry::kExpandString, u"%ProgramData%\\Tool", 0},
                               RegistryView::Default);
    // A DWORD value shows that numeric data comes back as decimal text ("3").
    f.fake.registry.SetDword(RegistryRoot::LocalMachine, kTool, u"Level", 3, RegistryView::Default);
  }
};

// Tokens match without regard to case, and any token that cannot be resolved becomes
// <FOLDERNOTFOUND>. <ROOTDRIVE> gives "C:" when text follows it and "C:\" when it stands alone. A
// REGVAL with a "|" part falls back to the text after the bar. <PROGRAMFOLDER> and <UPGRADEFOLDER>
// are left for a later pass.
TEST_F(FolderTokensTest, TokenTable) {
  struct Case {
    std::u16string_view line;
    std::u16string_view want;
  };
  const Case cases[] = {
      {u"a <TO> <WINDOWSFOLDER>\\a <windowsfolder>\\b", u"a <TO> C:\\Windows\\a C:\\Windows\\b"},
      {u"<SYSTEMFOLDER>|<SETUPFOLDER>|<TEMPFOLDER>",
       u"C:\\Windows\\system32|C:\\pkg|C:\\Users\\tester\\AppData\\Local\\Temp"},
      {u"<FUNCTION:DATE> <FUNCTION:DATESTD> <function:time>", u"3/5/2024 2024-03-05 2:07:09 PM"},
      {u"<FUNCTION:TIMESTD> <FUNCTION:TIMESTD2>", u"14:07:09 14.07.09"},
      {u"<CURRENTUSER>/<LOUSER>", u"PC\\tester/PC\\ann"},
      {u"<ROOTDRIVE>Tools <ROOTDRIVE>", u"C:Tools C:\\"},
      {u"<&H1A>\\Editor <&h1a>", u"C:\\Users\\tester\\AppData\\Roaming\\Editor C:\\Users\\tester\\AppData\\Roaming"},
      {u"<&H26>|<&H2B>", u"C:\\Program Files (x86)|C:\\Program Files (x86)\\Common Files"},
      {u"<&H3B>|<&HZZ>|<&H>", u"<FOLDERNOTFOUND>|<FOLDERNOTFOUND>|<FOLDERNOTFOUND>"},
      // A special folder after an environment token is resolved too.
      {u"<&H%APPDATA%>\\x <&H1C>", u"C:\\Users\\tester\\AppData\\Roaming\\x C:\\Users\\tester\\AppData\\Local"},
      {u"<%WINDIR%>\\x <%NOSUCHNAME%>", u"C:\\Windows\\x <FOLDERNOTFOUND>"},
      {u"<REGVAL:HKEY_CURRENT_USER\\Software\\Tool\\Path>\\bin", u"D:\\Tool\\bin"},
      {u"<REGVAL:HKEY_CURRENT_USER\\Software\\Tool\\Missing|C:\\Tool>", u"C:\\Tool"},
      {u"<REGVAL:HKEY_CURRENT_USER\\Software\\Tool\\Missing>", u"<FOLDERNOTFOUND>"},
      {u"<REGVAL:Software\\Tool\\Data>\\x", u"C:\\ProgramData\\Tool\\x"},
      {u"<REGVAL:HKEY_LOCAL_MACHINE\\Software\\Tool\\Level>", u"3"},
      {u"<PROGRAMFOLDER>\\<UPGRADEFOLDER>", u"<PROGRAMFOLDER>\\<UPGRADEFOLDER>"},
  };
  // Each failure message includes the source line, so a failing case is identified without
  // counting rows.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].want, ResolvedLine(f, cases[i].line)) << "case " << i << ": " << ToUtf8(cases[i].line);
}

// An INSTALL target that is only a folder token gets a trailing backslash, marking it as a folder.
// This holds even when a <FLAGS> part follows. A token followed by a file name, the unresolved
// <PROGRAMFOLDER>, and a MISCELLANEOUS line at index 7 all get no backslash.
TEST_F(FolderTokensTest, AnInstallTargetThatIsAFolderTokenStaysAFolder) {
  test::UseDefinition(f.ctx,
                      "<INSTALL>\n"
                      "a.txt <TO> <WINDOWSFOLDER>\n"
                      "b.txt <TO> <&H1A> <FLAGS>overwrite\n"
                      "c.txt <TO> <WINDOWSFOLDER>\\c.txt\n"
                      "d.txt <TO> <PROGRAMFOLDER>\n"
                      "</INSTALL>\n"
                      "<MISCELLANEOUS>\nX <TO> <WINDOWSFOLDER>\n</MISCELLANEOUS>\n");
  correctfolders(f.ctx, TokenLines::All);
  const auto& lines = f.ctx.definition.lines;
  EXPECT_EQ(u"a.txt <TO> C:\\Windows\\", lines[1]);
  EXPECT_EQ(u"b.txt <TO> C:\\Users\\tester\\AppData\\Roaming\\ <FLAGS>overwrite", lines[2]);
  EXPECT_EQ(u"c.txt <TO> C:\\Windows\\c.txt", lines[3]);
  EXPECT_EQ(u"d.txt <TO> <PROGRAMFOLDER>", lines[4]);
  EXPECT_EQ(u"X <TO> C:\\Windows", lines[7]);

  f.ctx.settings.UninstallerFileName.clear();
  f.ctx.session.SourceFolder = u"C:\\pkg";
  test::UseDefinition(f.ctx, "<INSTALL>\na.txt <TO> <WINDOWSFOLDER>\n</INSTALL>\n");
  correctfolders(f.ctx, TokenLines::All);
  // ReadInstallLines then sees the trailing backslash and appends the source file name, giving
  // C:\Windows\a.txt.
  ReadInstallLines(f.ctx);
  EXPECT_EQ(u"C:\\Windows\\a.txt", f.ctx.records.installItems.at(0).TargetPath);
}

// With the default OS version, %PUBLIC% is not found. Setting MajorVersion to 5 makes it fall back
// to the ALLUSERSPROFILE value.
TEST_F(FolderTokensTest, PublicOnOldSystemsIsTheAllUsersProfile) {
  f.fake.system.environment[u"ALLUSERSPROFILE"] = u"C:\\Documents and Settings\\All Users";
  EXPECT_EQ(u"<FOLDERNOTFOUND>", ResolvedLine(f, u"<%PUBLIC%>"));
  f.ctx.os.MajorVersion = 5;
  EXPECT_EQ(u"C:\\Documents and Settings\\All Users", ResolvedLine(f, u"<%PUBLIC%>"));
}

// The system folder in PREREQUISITES and the Windows folder in MISCELLANEOUS leave
// SystemLocationsUsed false. The same kind of token in an INSTALL target sets it.
TEST_F(FolderTokensTest, SystemLocationsOutsideThePrerequisitesAndMiscellany) {
  test::UseDefinition(f.ctx,
                      "<PREREQUISITES>\nX:<SYSTEMFOLDER>\n</PREREQUISITES>\n<MISCELLANEOUS>\n"
                      "OPENREADME:<WINDOWSFOLDER>\\a.txt\n</MISCELLANEOUS>\n");
  correctfolders(f.ctx, TokenLines::All);
  EXPECT_FALSE(f.ctx.session.SystemLocationsUsed);
  ResolvedLine(f, u"a.dll <TO> <SYSTEMFOLDER>\\a.dll");
  EXPECT_TRUE(f.ctx.session.SystemLocationsUsed);
}

TEST_F(FolderTokensTest, TheDesignatedFolderIsMadeOnceUnderAFreshName) {
  // These lines have no section tags, so they sit at indexes 0 and 1. The second token is
  // lowercase and still resolves to the same folder.
  test::UseDefinition(f.ctx, "a <TO> <TEMPFOLDERDESIGNATED>\\a\nb <TO> <tempfolderdesignated>\\b\n");
  correctfolders(f.ctx, TokenLines::All);
  const std::u16string folder = f.ctx.session.DesignatedTempFolder;
  // The folder name is the temp folder plus 24 characters beginning with "\KVOTF1-", and it is
  // created once and shared by both lines.
  ASSERT_EQ(f.fake.folders.temp.size() + 24, folder.size());
  EXPECT_TRUE(folder.starts_with(f.fake.folders.temp + u"\\KVOTF1-"));
  EXPECT_TRUE(f.fake.files.IsFolder(folder));
  EXPECT_EQ(u"a <TO> " + folder + u"\\a", f.ctx.definition.lines[0]);
  EXPECT_EQ(u"b <TO> " + folder + u"\\b", f.ctx.definition.lines[1]);

  // When the session's temp folder does not exist, the token is left untouched and no designated
  // folder is recorded.
  IdentityFixture other;
  other.ctx.session.TempFolder = u"C:\\NoSuchTemp";
  EXPECT_EQ(u"<TEMPFOLDERDESIGNATED>", ResolvedLine(other, u"<TEMPFOLDERDESIGNATED>"));
  EXPECT_EQ(u"", other.ctx.session.DesignatedTempFolder);
}

TEST_F(FolderTokensTest, ShellFolderFallbacks) {
  // Erasing shell entries forces each token below onto its fallback path. Such a result is used
  // only if the fallback folder exists, as the pictures case shows before and after AddFolder.
  auto& shell = f.fake.folders.shell;
  shell.erase(csidl::kCommonDesktop);
  shell.erase(csidl::kFonts);
  shell.erase(csidl::kPictures);
  shell.erase(csidl::kCommonStartup);
  shell.erase(csidl::kStartup);
  EXPECT_EQ(u"C:\\Users\\tester\\Desktop", ResolvedLine(f, u"<&H19>"));
  EXPECT_EQ(u"C:\\Windows\\Fonts", ResolvedLine(f, u"<&H14>"));
  // The fallback folder of the start-up folder does not exist here.
  EXPECT_EQ(u"<FOLDERNOTFOUND>", ResolvedLine(f, u"<&H18>"));
  f.fake.files.AddFolder(u"C:\\Users\\tester\\Documents\\My Pictures");
  EXPECT_EQ(u"C:\\Users\\tester\\Documents\\My Pictures", ResolvedLine(f, u"<&H27>"));
}

// For a non-administrator allowed to run, a link location is redirected to the user's own desktop.
// A file target keeps the public desktop and does not count as a system location while that folder
// is writable.
TEST_F(FolderTokensTest, ANonAdministratorsLinksGoToHisOwnFolders) {
  f.ctx.session.IsAdmin = false;
  f.ctx.settings.ALLOWNONADMIN = 1;
  EXPECT_EQ(u"a.exe <LOCATION> C:\\Users\\tester\\Desktop <NAME> A",
            ResolvedLine(f, u"a.exe <LOCATION> <&H19> <NAME> A"));
  EXPECT_FALSE(f.ctx.session.SystemLocationsUsed);
  EXPECT_EQ(u"a.txt <TO> C:\\Users\\Public\\Desktop\\a.txt", ResolvedLine(f, u"a.txt <TO> <&H19>\\a.txt"));
  EXPECT_FALSE(f.ctx.session.SystemLocationsUsed);

  // Once both folders deny access, a font target still does not set SystemLocationsUsed because
  // FONTNONADMIN is on. The denied public desktop does set it.
  f.fake.files.DenyAccess(u"C:\\Users\\Public\\Desktop");
  f.fake.files.DenyAccess(u"C:\\Windows\\Fonts");
  f.ctx.settings.FONTNONADMIN = true;
  ResolvedLine(f, u"a.ttf <TO> <&H14>\\a.ttf");
  EXPECT_FALSE(f.ctx.session.SystemLocationsUsed);
  ResolvedLine(f, u"a.txt <TO> <&H19>\\a.txt");
  EXPECT_TRUE(f.ctx.session.SystemLocationsUsed);
}

// Without INSTALLAS64BIT, the (x86) folder is used. The Common Files folder is added first because
// CommonFilesFolder is expected to name an existing folder.
TEST_F(FolderTokensTest, ProgramFilesOfA64BitInstall) {
  auto& registry = f.fake.registry;
  constexpr std::u16string_view kKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  f.fake.files.AddFolder(u"C:\\Program Files\\Common Files");
  FindProgramFiles(f.ctx);
  EXPECT_EQ(u"C:\\Program Files (x86)", f.ctx.session.ProgramFilesFolder);

  f.ctx.settings.INSTALLAS64BIT = true;
  FindProgramFiles(f.ctx);  // no registry values: the folder without "(x86)"
  EXPECT_EQ(u"C:\\Program Files", f.ctx.session.ProgramFilesFolder);
  EXPECT_EQ(u"C:\\Program Files\\Common Files", f.ctx.session.CommonFilesFolder);

  f.fake.files.AddFolder(u"D:\\Programs\\Common");
  // Values in the 64-bit registry view override the derived folders when INSTALLAS64BIT is on.
  registry.CreateKey(RegistryRoot::LocalMachine, kKey, RegistryView::Bits64);
  registry.SetString(RegistryRoot::LocalMachine, kKey, u"ProgramFilesDir", u"D:\\Programs", RegistryView::Bits64);
  registry.SetString(RegistryRoot::LocalMachine, kKey, u"CommonFilesDir", u"D:\\Programs\\Common",
                     RegistryView::Bits64);
  FindProgramFiles(f.ctx);
  EXPECT_EQ(u"D:\\Programs", f.ctx.session.ProgramFilesFolder);
  EXPECT_EQ(u"D:\\Programs\\Common", f.ctx.session.CommonFilesFolder);

  // A shell without the folder: the registry's, in the default view.
  f.ctx.settings.INSTALLAS64BIT = false;
  // With the shell entry gone and a 32-bit install, ProgramFilesDir is read from the default
  // registry view instead.
  f.fake.folders.shell.erase(csidl::kProgramFiles);
  registry.CreateKey(RegistryRoot::LocalMachine, kKey, RegistryView::Default);
  registry.SetString(RegistryRoot::LocalMachine, kKey, u"ProgramFilesDir", u"D:\\Programs", RegistryView::Default);
  FindProgramFiles(f.ctx);
  EXPECT_EQ(u"D:\\Programs", f.ctx.session.ProgramFilesFolder);
}

TEST_F(FolderTokensTest, SetupFoldersFallsBack) {
  auto& folders = f.fake.folders;
  // With no shell folders and no temp folder on an OS with major version 5, temp, fonts and common
  // app data take fixed C:\WINDOWS-based paths. Local app data stays empty, while the Windows and
  // system folders still come from the fake.
  folders.shell.clear();
  folders.temp.clear();
  folders.windows = u"D:\\WIN";
  folders.system = u"D:\\WIN\\SYS";
  f.ctx.os.MajorVersion = 5;
  SetupFolders(f.ctx);
  const auto& s = f.ctx.session;
  EXPECT_EQ(u"C:\\WINDOWS\\TEMP", s.TempFolder);
  EXPECT_EQ(u"D:\\WIN", s.WindowsFolder);
  EXPECT_EQ(u"D:\\WIN\\SYS", s.SystemFolder);
  EXPECT_EQ(u"C:\\WINDOWS\\Fonts", s.FontsFolder);
  EXPECT_EQ(u"C:\\Documents and Settings\\All Users\\Application Data", s.CommonAppDataFolder);
  EXPECT_EQ(u"", s.LocalAppDataFolder);
  EXPECT_EQ(u"C:\\Windows\\SysWOW64", s.SystemWow64Folder);
  // SystemWow64Folder is filled only when the OS is 64-bit, so turning that off empties it on the
  // next run.
  f.ctx.os.Is64BitOs = false;
  SetupFolders(f.ctx);
  EXPECT_EQ(u"", s.SystemWow64Folder);
}

// The engine elevated from bob's logon, acting for him with his token.
struct ImpersonatedTokensTest : ::testing::Test {
  IdentityFixture f;
  // The engine is elevated from a standard user. FindShellToken picks bob's token from the process
  // list so that his per-user values can be read under his SID in HKEY_USERS.
  ImpersonatedTokensTest() {
    f.ElevateFromStandardUser();
    auto& s = f.ctx.session;
    s.IsAdmin = true;
    s.LoggedOnUser = u"PC\\bob";
    FindShellToken(f.ctx, *f.fake.accounts.Processes());
    s.ImpersonationOn = true;
    auto& registry = f.fake.registry;
    const std::u16string bobs = u"S-1-5-21-1001\\Software\\Tool";
    registry.CreateKey(RegistryRoot::Users, bobs, RegistryView::Default);
    registry.SetString(RegistryRoot::Users, bobs, u"Path", u"D:\\Bob\\Tool", RegistryView::Default);
    // Both "Sly" values hold definition syntax. They test that a per-user value containing < > "
    // or | is refused rather than spliced into a line.
    registry.SetString(RegistryRoot::Users, bobs, u"Sly", u"x <TO> C:\\Windows\\evil.dll", RegistryView::Default);
    f.fake.accounts.userEnvironment[u"S-1-5-21-1001"][u"SLY"] = u"D:\\x\" <FLAGS>overwrite";
  }
};

// Line indexes are 0 for <INSTALL>, 1 to 5 for a to e, 6 for the closing tag, 7 for <UPGRADEFILES>
// and 8 for the upgrade line.
TEST_F(ImpersonatedTokensTest, UsersValuesComeFromTheUserAndSyntaxIsRefused) {
  test::UseDefinition(f.ctx,
                      "<INSTALL>\n"
                      "a <TO> <&H1A>\\a\n"
                      "b <TO> <%APPDATA%>\\b\n"
                      "c <TO> <REGVAL:HKEY_CURRENT_USER\\Software\\Tool\\Path>\\c\n"
                      "d <TO> <REGVAL:HKEY_CURRENT_USER\\Software\\Tool\\Sly>\\d\n"
                      "e <TO> <%SLY%>\\e\n"
                      "</INSTALL>\n<UPGRADEFILES>\n<&H1A>\\data <TO> <PROGRAMFOLDER>\n</UPGRADEFILES>\n");
  // The upgrade lines are copied before resolution, so the kept copy holds the engine account's
  // own folders, not bob's.
  CollectUpgradeFileLines(f.ctx.definition);
  ResolveDefinitionTokens(f.ctx);
  const auto& lines = f.ctx.definition.lines;
  EXPECT_EQ(u"a <TO> C:\\Users\\bob\\AppData\\Roaming\\a", lines[1]);
  EXPECT_EQ(u"b <TO> C:\\Users\\bob\\AppData\\Roaming\\b", lines[2]);
  EXPECT_EQ(u"c <TO> D:\\Bob\\Tool\\c", lines[3]);
  EXPECT_EQ(u"d <TO> <FOLDERNOTFOUND>\\d", lines[4]);
  EXPECT_EQ(u"e <TO> <FOLDERNOTFOUND>\\e", lines[5]);
  EXPECT_EQ(u"C:\\Users\\bob\\AppData\\Roaming\\data <TO> <PROGRAMFOLDER>", lines[8]);
  // The kept copy of the upgrade lines is the engine's own.
  EXPECT_EQ(u"C:\\Users\\admin\\AppData\\Roaming\\data <TO> <PROGRAMFOLDER>", f.ctx.definition.upgradeFileLines[0]);
  const std::vector<std::u16string> notes{
      u"WARNING: The value of <REGVAL:Software\\Tool\\Sly> for the logged-on user holds one of the characters < > \" | "
      u"and was not used.",
      u"WARNING: The value of <%SLY%> for the logged-on user holds one of the characters < > \" | and was not used.",
  };
  // Each refused value leaves <FOLDERNOTFOUND> in its line and queues one warning for the log.
  EXPECT_EQ(notes, f.ctx.session.DeferredLogLines);
  // An empty impersonated SID shows that impersonation was ended when resolution finished.
  EXPECT_EQ(u"", f.fake.accounts.impersonatedSid);
  EXPECT_EQ(2, f.fake.accounts.impersonations);  // one for the search, one for the lines
}

// The pending-messages hook throws during resolution. The run shows one dialog carrying the error
// number, sets exit code 4 and stops with RunStopped.
TEST_F(FolderTokensTest, AFailureEndsTheRunWithCodeFour) {
  f.ctx.session.IsAdmin = false;
  f.ctx.settings.ALLOWNONADMIN = 1;
  f.ctx.session.RunMode = RunMode::Normal;
  f.ctx.hooks.processPendingMessages = [] { throw NumberedError(75, u"test", u"Path/File access error"); };
  test::UseDefinition(f.ctx, "a <TO> <&H1A>\n");
  EXPECT_THROW(ResolveDefinitionTokens(f.ctx), RunStopped);
  EXPECT_EQ(4, f.ctx.session.ExitCode);
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_EQ(
      u"Setup Error: An error occurred while working with the folders on your computer (correctfolders error).  "
      u"Error Code: 75",
      f.fake.dialogs.shown[0].text);
}

// Builds a link whose target still holds <PROGRAMFOLDER>, so the path-replacement tests can see it
// substituted.
LinkItem Link(std::u16string_view location) {
  LinkItem link;
  link.Target = u"<PROGRAMFOLDER>\\a.exe";
  link.Location = location;
  link.Name = u"A";
  return link;
}

// Keywords switch between ALL and USER, are trimmed and uppercased, and keep any subfolder. A real
// path switches between the public and the user desktop only when the desktop is a whole path
// component, so "Desktop2" is kept. A keyword already on the requested side is left unchanged,
// keeping its casing.
TEST(LinkScopeTest, KeywordsAndFoldersChangeSides) {
  struct Case {
    std::u16string_view location;
    LinkScopeChange change;
    std::u16string_view want;
  };
  const Case cases[] = {
      {u"DesktopAll\\Tools", LinkScopeChange::ToCurrentUser, u"DESKTOPUSER\\Tools"},
      {u" programsuser\\Tools ", LinkScopeChange::ToAllUsers, u"PROGRAMSALL\\Tools"},
      {u"StartupAll", LinkScopeChange::ToCurrentUser, u"STARTUPUSER"},
      {u"C:\\Users\\Public\\Desktop\\Tools", LinkScopeChange::ToCurrentUser, u"C:\\Users\\tester\\Desktop\\Tools"},
      {u"C:\\Users\\tester\\Desktop", LinkScopeChange::ToAllUsers, u"C:\\Users\\Public\\Desktop"},
      {u"C:\\Users\\Public\\Desktop2", LinkScopeChange::ToCurrentUser, u"C:\\Users\\Public\\Desktop2"},
      {u"DesktopUser", LinkScopeChange::ToCurrentUser, u"DesktopUser"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    IdentityFixture f;
    f.ctx.records.links = {Link(cases[i].location)};
    ChangeLinkScope(f.ctx, cases[i].change);
    EXPECT_EQ(cases[i].want, f.ctx.records.links[0].Location) << "case " << i;
  }
}

// LinkScope is set from the keywords present, or left empty when there are none. A mix of ALL and
// USER is accepted unless SHOWLINKCHANGEOPTION is on. With the option on, a mix or a lack of
// keywords shows its dialog even in a silent run and stops with exit code 2.
TEST(LinkScopeTest, TheOptionNeedsOneKindOfKeyword) {
  const std::u16string both =
      u"ERROR: You currently have specified both ALL and USER shortcut/link locations. This is not recommended - you "
      u"should pick one or the other. Normally Setup will allow a mixture (though not recommended) but because you "
      u"have specified the SHOWLINKCHANGEOPTION:1 setting, you cannot continue. Setup will now end.";
  const std::u16string none =
      u"ERROR: You specified to use the SHOWLINKCHANGEOPTION:1, but in order for this to work, you must have at least "
      u"1 shortcut/link location that uses one of the built-in keywords (DesktopALL, DesktopUser, ProgramsALL, etc.) "
      u"Setup will now end.";
  struct Case {
    std::vector<std::u16string_view> locations;
    bool option;
    std::u16string_view scope;
    std::u16string message;  // empty: the run goes on
  };
  const Case cases[] = {
      {{u"DesktopAll", u"ProgramsAll\\A"}, true, u"ALL", u""},
      {{u"StartMenuUser"}, true, u"USER", u""},
      {{u"DesktopAll", u"StartupUser"}, false, u"USER", u""},
      {{u"DesktopAll", u"StartupUser"}, true, u"USER", both},
      {{u"C:\\Links"}, true, u"", none},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    IdentityFixture f(u"/SILENT");
    f.ctx.session.RunMode = RunMode::Silent;
    for (const auto location : cases[i].locations) f.ctx.records.links.push_back(Link(location));
    f.ctx.settings.SHOWLINKCHANGEOPTION = cases[i].option;
    if (cases[i].message.empty()) {
      CheckLinkScopeOption(f.ctx);
      EXPECT_TRUE(f.fake.dialogs.shown.empty()) << "case " << i;
    } else {
      EXPECT_THROW(CheckLinkScopeOption(f.ctx), RunStopped) << "case " << i;
      EXPECT_EQ(2, f.ctx.session.ExitCode) << "case " << i;
      ASSERT_EQ(1u, f.fake.dialogs.shown.size()) << "case " << i;
      EXPECT_EQ(cases[i].message, f.fake.dialogs.shown[0].text) << "case " << i;
    }
    EXPECT_EQ(cases[i].scope, f.ctx.session.LinkScope) << "case " << i;
  }
}

// The first install item is empty and stays empty. <programfolder> is replaced without regard to
// case in targets, link fields, associations, OPENPROGRAM and ARPICON.
TEST(ProgramPathsTest, ReplacesTheChosenFoldersInEveryRecord) {
  IdentityFixture f;
  auto& records = f.ctx.records;
  FileInstallItem item;
  item.TargetPath = u"<programfolder>\\a.exe";
  records.installItems = {FileInstallItem{}, item};
  LinkItem link = Link(u"<PROGRAMFOLDER>\\Links");
  link.Arguments = u"/data <UPGRADEFOLDER>";
  link.IconFile = u"<PROGRAMFOLDER>\\a.ico";
  records.links = {link};
  records.associations = {FileAssociation{u".ed", u"<PROGRAMFOLDER>\\a.exe", u"<ACCESSFOLDER>\\a.ico"}};
  f.ctx.settings.OPENPROGRAM = u"<PROGRAMFOLDER>\\a.exe";
  f.ctx.settings.ARPICON = u"<PROGRAMFOLDER>\\a.ico";

  ChosenPaths paths;
  paths.programFolder = u"D:\\Editor";
  ResolveProgramPaths(f.ctx, ProgramPathsPass::Program, paths);
  EXPECT_EQ(u"", records.installItems[0].TargetPath);
  EXPECT_EQ(u"D:\\Editor\\a.exe", records.installItems[1].TargetPath);
  EXPECT_EQ(u"D:\\Editor\\a.exe", records.links[0].Target);
  EXPECT_EQ(u"D:\\Editor\\Links", records.links[0].Location);
  // <UPGRADEFOLDER> is replaced only once EarlierInstallation is set, and then by its recorded
  // install folder.
  EXPECT_EQ(u"/data <UPGRADEFOLDER>", records.links[0].Arguments);  // no installation was found
  EXPECT_EQ(u"D:\\Editor\\a.ico", records.links[0].IconFile);
  EXPECT_EQ(u"D:\\Editor\\a.exe", records.associations[0].Program);
  EXPECT_EQ(u"D:\\Editor\\a.exe", f.ctx.settings.OPENPROGRAM);
  EXPECT_EQ(u"D:\\Editor\\a.ico", f.ctx.settings.ARPICON);

  f.ctx.session.EarlierInstallation = FoundInstallation{};
  f.ctx.session.EarlierInstallation->record.installFolder = u"C:\\Old";
  ResolveProgramPaths(f.ctx, ProgramPathsPass::Program, paths);
  EXPECT_EQ(u"/data C:\\Old", records.links[0].Arguments);

  paths.accessFolder = u"C:\\Office";
  paths.accessBits = u"64";
  // The Access pass replaces <ACCESSFOLDER>, which the Program pass leaves alone.
  ResolveProgramPaths(f.ctx, ProgramPathsPass::Access, paths);
  EXPECT_EQ(u"C:\\Office\\a.ico", records.associations[0].IconFile);
}

// With the drive root "C:\" as the program folder, "<PROGRAMFOLDER>\a.exe" becomes "C:\a.exe"
// rather than "C:\\a.exe", and the token alone becomes "C:\".
TEST(ProgramPathsTest, ADriveRootAsTheProgramFolderGivesSinglePathSeparators) {
  IdentityFixture f;
  FileInstallItem item;
  item.TargetPath = u"<PROGRAMFOLDER>\\a.exe";
  f.ctx.records.installItems = {FileInstallItem{}, item};
  f.ctx.settings.OPENPROGRAM = u"<PROGRAMFOLDER>";
  ChosenPaths paths;
  paths.programFolder = u"C:\\";
  ResolveProgramPaths(f.ctx, ProgramPathsPass::Program, paths);
  EXPECT_EQ(u"C:\\a.exe", f.ctx.records.installItems[1].TargetPath);
  EXPECT_EQ(u"C:\\", f.ctx.settings.OPENPROGRAM);
}

// Replacement reaches registry data, the uninstall registry text, extra and kept uninstall files,
// uninstall programs and run-program command lines. The 64-bit and 32-bit system-folder tokens, in
// either case, become the system folder with a <64BIT> or <32BIT> marker appended.
TEST(ProgramPathsTest, ReachesTheRegistryTheProgramsToRunAndTheUninstallLists) {
  IdentityFixture f;
  auto& records = f.ctx.records;
  records.registry = ReadRegistrySection(
      {u"SETKEYVALUE: HKEY_LOCAL_MACHINE\\Software\\Editor <VALUE> Path <TO> <PROGRAMFOLDER>\\bin"});
  records.uninstallRegistryList = {u"DELETEKEY: HKEY_CURRENT_USER\\Software\\<PROGRAMFOLDER>"};
  records.uninstallFiles.extraFiles = {u"<PROGRAMFOLDER>\\data.db", u"<SYSTEMFOLDER64BIT>\\a.dll",
                                       u"<systemfolder32bit>\\b.dll"};
  records.uninstallFiles.keepList = {u"<PROGRAMFOLDER>\\settings.ini"};
  records.uninstallRunPrograms = {u"<PROGRAMFOLDER>\\cleanup.exe"};
  records.runProgramItems = {RunProgramItem{u"<PROGRAMFOLDER>\\setup2.exe /q"}};
  ChosenPaths paths;
  paths.programFolder = u"D:\\Editor";
  ResolveProgramPaths(f.ctx, ProgramPathsPass::Program, paths);
  EXPECT_EQ(u"D:\\Editor\\bin", records.registry.setValues[0].data);
  EXPECT_EQ(u"DELETEKEY: HKEY_CURRENT_USER\\Software\\D:\\Editor", records.uninstallRegistryList[0]);
  const std::vector<std::u16string> extra{u"D:\\Editor\\data.db", u"C:\\Windows\\system32\\a.dll<64BIT>",
                                          u"C:\\Windows\\system32\\b.dll<32BIT>"};
  EXPECT_EQ(extra, records.uninstallFiles.extraFiles);
  EXPECT_EQ(u"D:\\Editor\\settings.ini", records.uninstallFiles.keepList[0]);
  EXPECT_EQ(u"D:\\Editor\\cleanup.exe", records.uninstallRunPrograms[0]);
  EXPECT_EQ(u"D:\\Editor\\setup2.exe /q", records.runProgramItems[0].CommandLine);
}

// When no earlier installation was found, IgnoreUpgradeFolderLines drops the <UPGRADEFOLDER> link
// in the second pass. The blank line between the links yields no link either way, so the count is
// 1 or 2.
TEST(LinkLinesTest, TheSecondPassReadsTheLinksWithoutUpgradeFolderLinesWhenNoneWasFound) {
  for (const bool found : {false, true}) {
    IdentityFixture f;
    test::UseDefinition(f.ctx,
                        "<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<INSTALL>\na <TO> <PROGRAMFOLDER>\n</INSTALL>\n"
                        "<LINKS>\n<PROGRAMFOLDER>\\a.exe <LOCATION> DesktopUser <NAME> A\n\n"
                        "<UPGRADEFOLDER>\\old.exe <LOCATION> DesktopUser <NAME> Old\n</LINKS>\n");
    f.ctx.session.IgnoreUpgradeFolderLines = !found;
    ParseSettings(f.ctx, SettingsPass::First);
    ParseSettings(f.ctx, SettingsPass::Second);
    ASSERT_EQ(found ? 2u : 1u, f.ctx.records.links.size()) << found;
    EXPECT_EQ(u"A", f.ctx.records.links[0].Name);
  }
}

}  // namespace
}  // namespace kvo
