/*
 * Tests the link step on the fakes of an IdentityFixture. FindLinkPlace turns a location into a
 * keyword, a sub-path and gate bits, and RenamedLinkName picks a free numbered name. Each
 * ProcessLinks test parses link lines into ctx.records.links and runs ProcessLinks once. It then
 * inspects the shortcuts the fake writer received, the .url files in the fake file system, the
 * session's ExtraUninstallFiles and CreatedFoldersList, the log lines and the dialogs shown. The
 * folder constants are the paths the fake shell folders are expected to resolve to for the tester
 * account.
 */
#include "system/links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "definition/link_lines.h"
#include "engine/install_log.h"
#include "identity_fixture.h"
#include "inspect/user_rights.h"

namespace kvo {
namespace {

using Lines = std::vector<std::u16string>;

// Stamp that timed log lines carry in the fixture's run; the suspension test matches it verbatim.
constexpr std::u16string_view kDateTime = u"12/12/2026 10:30:05 PM";
constexpr std::u16string_view kEditor = u"C:\\Program Files\\Editor\\ed.exe";
constexpr std::u16string_view kUserDesktop = u"C:\\Users\\tester\\Desktop";
constexpr std::u16string_view kCommonDesktop = u"C:\\Users\\Public\\Desktop";
constexpr std::u16string_view kCommonPrograms = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
constexpr std::u16string_view kUserPrograms =
    u"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
// Texts expected in a dialog in Normal mode, or in the log after " - " in Silent mode.
constexpr std::u16string_view kLinksNotCreated = u"Setup Error: One or more of the shortcuts could not be created.";
constexpr std::u16string_view kLinkProblem =
    u"Setup Error: There was a problem in setting one or more of the shortcuts. Installation will now continue.";

// Alias for InFolder, used to spell expected paths under the folder constants, as in
// In(kCommonPrograms, "Startup\Editor.lnk").
std::u16string In(std::u16string_view folder, std::u16string_view name) { return InFolder(folder, name); }

TEST(LinkPlaceTest, KeywordSubPathAndGates) {
  using namespace link_gate;
  struct Case {
    std::u16string_view location;
    std::u16string_view keyword;  // empty: a folder path
    std::u16string_view subPath;
    int gates;
  };
  // Keywords match in any case, and what follows a keyword becomes the sub-path with its leading
  // backslash. Desktop keywords give kDesktop, STARTMENU gives kStartMenu, PROGRAMS gives both
  // kPrograms and kStartMenu, and STARTUP gives none. A plain folder path has no keyword and takes
  // its gates from its text: a Start Menu\Programs part gives both, a start menu part gives
  // kStartMenu, a Desktop part gives kDesktop.
  const Case cases[] = {
      {u"DESKTOPUSER", u"DESKTOPUSER", u"", kDesktop},
      {u"desktopall", u"DESKTOPALL", u"", kDesktop},
      {u"STARTMENUALL\\Tools", u"STARTMENUALL", u"\\Tools", kStartMenu},
      {u"ProgramsAll\\My Group\\Sub", u"PROGRAMSALL", u"\\My Group\\Sub", kPrograms | kStartMenu},
      // A lone trailing backslash is no sub-path.
      {u"PROGRAMSUSER\\", u"PROGRAMSUSER", u"", kPrograms | kStartMenu},
      {u"STARTUPALL", u"STARTUPALL", u"", 0},
      // The keyword lowest in the table wins.
      {u"DESKTOPALL STARTUPUSER", u"STARTUPUSER", u"", 0},
      {u"C:\\Links", u"", u"", 0},
      {u"C:\\Users\\x\\Start Menu\\Programs\\Tools", u"", u"", kPrograms | kStartMenu},
      {u"D:\\start menu\\Tools", u"", u"", kStartMenu},
      {u"D:\\Shared\\Desktop", u"", u"", kDesktop},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const LinkPlace place = FindLinkPlace(cases[i].location);
    EXPECT_EQ(cases[i].keyword, place.keyword ? place.keyword->keyword : u"") << "case " << i;
    EXPECT_EQ(cases[i].subPath, place.subPath) << "case " << i;
    EXPECT_EQ(cases[i].gates, place.gates) << "case " << i;
  }
}

// Numbers start at 2 and the first free one wins. With Docs (2) and Docs (3) taken, Docs gives
// Docs (4) and Other gives Other (2). When every candidate is taken, the search ends with nullopt
// instead of running on.
TEST(LinkNameTest, FirstFreeNumberFromTwo) {
  std::set<std::u16string> taken{u"Docs (2)", u"Docs (3)"};
  const auto isTaken = [&](std::u16string_view name) { return taken.count(std::u16string(name)) != 0; };
  EXPECT_EQ(u"Docs (4)", RenamedLinkName(u"Docs", isTaken));
  EXPECT_EQ(u"Other (2)", RenamedLinkName(u"Other", isTaken));
  EXPECT_EQ(std::nullopt, RenamedLinkName(u"Docs", [](std::u16string_view) { return true; }));
}

// LinkDescription keeps the file name before .lnk in any case, and with .lnk twice only the text
// before the first. TargetFolder drops the last backslash part but keeps the backslash after a
// drive, and a bare file name has no folder.
TEST(ShellLinkFieldsTest, DescriptionAndWorkingFolder) {
  EXPECT_EQ(u"Editor", LinkDescription(u"C:\\Links\\Editor.lnk"));
  EXPECT_EQ(u"Editor", LinkDescription(u"C:\\Links\\Editor.LNK"));
  EXPECT_EQ(u"My", LinkDescription(u"C:\\Links\\My.lnk.tool.lnk"));
  EXPECT_EQ(u"C:\\Program Files\\Editor", TargetFolder(kEditor));
  EXPECT_EQ(u"C:\\", TargetFolder(u"C:\\ed.exe"));
  EXPECT_EQ(u"", TargetFolder(u"ed.exe"));
}

// Sets up a Silent run with an uninstaller name set. The program and the uninstaller exist as fake
// files, so links to them pass the target check, and CreateLog opens the log that Log() reads back
// from s.LogPath.
class ProcessLinksTest : public ::testing::Test {
 protected:
  ProcessLinksTest() {
    ctx.settings.NAME = u"Editor";
    ctx.settings.VERSION = u"2.0";
    ctx.settings.UninstallerFileName = u"Uninstall-Editor.exe";
    s.SourceFolder = u"C:\\pkg";
    s.RunMode = RunMode::Silent;
    s.UninstallerPath = u"C:\\Program Files\\Editor\\Uninstall-Editor.exe";
    s.UninstallFilePath = u"C:\\Program Files\\Editor\\KVOun.dat";
    f.fake.files.AddFile(kEditor, test::Utf8Bytes("MZ"));
    f.fake.files.AddFile(s.UninstallerPath, test::Utf8Bytes("MZ"));
    CreateLog(ctx);
  }

  // Parses every line first, stopping the test at the first one ParseLinkLine rejects. It then
  // runs ProcessLinks once over the whole list, so decisions that depend on several links, such as
  // program groups, see all of them.
  void Links(std::initializer_list<std::u16string_view> lines) {
    for (const auto line : lines) {
      auto item = ParseLinkLine(line);
      ASSERT_TRUE(item) << ToUtf8(line);
      ctx.records.links.push_back(*item);
    }
    ProcessLinks(ctx);
  }

  Lines Log() const { return test::LogLines(f.fake.files, s.LogPath); }
  bool Logged(std::u16string_view line) const {
    const Lines lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Paths of the .lnk files handed to the fake shortcut writer, in the order written; .url files
  // never appear here.
  std::vector<std::u16string> Written() const {
    std::vector<std::u16string> paths;
    for (const auto& link : f.fake.shortcuts.written) paths.push_back(link.path);
    return paths;
  }

  test::IdentityFixture f;
  // References into f. They are declared after f, so f is built before they bind, since members
  // are initialized in declaration order.
  RunContext& ctx = f.ctx;
  SessionState& s = f.ctx.session;
};

TEST_F(ProcessLinksTest, EveryKindOfPlace) {
  Links({
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPALL<NAME>Editor",
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPUSER<NAME>Ed mine<ARGUMENTS>/new<ICON>C:\\i.ico,4"
      u"<WINDOWSTATE>MAX",
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>STARTMENUUSER<NAME>Editor",
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>PROGRAMSALL\\Editor Tools\\<NAME>Editor",
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>STARTUPALL<NAME>Editor",
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>C:\\Links\\Deep<NAME>Editor",
      u"www.example.com/editor<LOCATION>PROGRAMSUSER<NAME>Editor on the web",
  });
  // Six .lnk files appear in line order. STARTMENUUSER lands in the user's Start Menu folder
  // itself, STARTUPALL in the common Programs\Startup, and the trailing backslash of the Programs
  // sub-path adds nothing. The web address is absent here because it becomes a .url file.
  const Lines want{
      In(kCommonDesktop, u"Editor.lnk"),
      In(kUserDesktop, u"Ed mine.lnk"),
      u"C:\\Users\\tester\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Editor.lnk",
      In(kCommonPrograms, u"Editor Tools\\Editor.lnk"),
      In(kCommonPrograms, u"Startup\\Editor.lnk"),
      u"C:\\Links\\Deep\\Editor.lnk",
  };
  EXPECT_EQ(want, Written());
  Lines all = want;
  all.push_back(In(kUserPrograms, u"Editor on the web.url"));
  // ExtraUninstallFiles lists all seven links in processing order, the .url last.
  EXPECT_EQ(all, s.ExtraUninstallFiles);
  // The folders that were made, for the uninstaller to remove when empty.
  EXPECT_EQ((Lines{In(kCommonPrograms, u"Editor Tools"), u"C:\\Links", u"C:\\Links\\Deep"}),
            s.FileInstall.CreatedFoldersList);

  // This is the DESKTOPUSER link. Its icon text C:\i.ico,4 splits at the comma into a file and
  // index 4, and MAX gives show command 3. The description is its name, and the working folder is
  // the target's folder. The first link had no icon, so it borrows the target at index 0.
  const ShellLinkFile& mine = f.fake.shortcuts.written[1];
  EXPECT_EQ(kEditor, mine.target);
  EXPECT_EQ(u"/new", mine.arguments);
  EXPECT_EQ(u"C:\\i.ico", mine.iconFile);
  EXPECT_EQ(4, mine.iconIndex);
  EXPECT_EQ(3, mine.showCommand);
  EXPECT_EQ(u"Ed mine", mine.description);
  EXPECT_EQ(u"C:\\Program Files\\Editor", mine.workingFolder);
  EXPECT_EQ(kEditor, f.fake.shortcuts.written[0].iconFile);
  EXPECT_EQ(0, f.fake.shortcuts.written[0].iconIndex);

  // Only the lines that name a value; in the run's encoding, with its mark.
  EXPECT_EQ(test::Utf8Bytes("[InternetShortcut]\r\nURL=www.example.com/editor\r\n"),
            f.fake.files.Contents(In(kUserPrograms, u"Editor on the web.url")));
  // The run leaves FORCESHELLUPDATE set. The log names each place's kind, with a folder path
  // logged as non-predefined, and a web link's line joins its target and location with <TO>.
  EXPECT_TRUE(ctx.settings.FORCESHELLUPDATE);
  for (const auto line : {u" - Link is for DesktopALL", u" - Link is for DesktopUser", u" - Link is for StartMenuUser",
                          u" - Link is for ProgramsALL", u" - Link is for StartupALL", u" - Link is for ProgramsUser",
                          u" - Link is for non-predefined/<&Hx> location", u" - Link arguments: /new",
                          u" - Folder does not exist so creating it: C:\\Links\\Deep",
                          u" - Processing link: www.example.com/editor<TO>PROGRAMSUSER"})
    EXPECT_TRUE(Logged(line)) << ToUtf8(line);
  const Lines log = Log();
  // There is one success line per link, the .url included, and this Silent run with no failure
  // shows no dialog.
  EXPECT_EQ(7, std::count(log.begin(), log.end(), u" - Link created successfully"));
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
}

TEST_F(ProcessLinksTest, InternetShortcutWithItsIcon) {
  // In the .url text, icon lines follow the URL line, IconIndex before IconFile, and the address
  // keeps its case. Nothing goes through the shortcut writer.
  Links({u"HTTPS://www.example.com<LOCATION>C:\\Links<NAME>Site<ICON>C:\\i.ico,3"});
  EXPECT_EQ(test::Utf8Bytes("[InternetShortcut]\r\nURL=HTTPS://www.example.com\r\nIconIndex=3\r\nIconFile=C:\\i.ico\r\n"),
            f.fake.files.Contents(u"C:\\Links\\Site.url"));
  EXPECT_TRUE(f.fake.shortcuts.written.empty());
}

TEST_F(ProcessLinksTest, ProgramGroupOnlyForSeveralLinksOfOneKeyword) {
  struct Case {
    std::vector<std::u16string_view> locations;
    bool multipleVersions;
    Lines want;
  };
  // A group folder is used only when one PROGRAMS keyword has more than one link. One PROGRAMSALL
  // and one PROGRAMSUSER link each go straight into their menu. Two PROGRAMSALL links share a
  // folder named after NAME. With ALLOWMULTIPLEVERSIONS, that folder is NAME plus VERSION, Editor
  // 2.0, while a link with its own sub-path still counts toward the keyword but goes into that
  // sub-path.
  const Case cases[] = {
      {{u"PROGRAMSALL", u"PROGRAMSUSER"}, false, {In(kCommonPrograms, u"A.lnk"), In(kUserPrograms, u"B.lnk")}},
      {{u"PROGRAMSALL", u"PROGRAMSALL"}, false,
       {In(kCommonPrograms, u"Editor\\A.lnk"), In(kCommonPrograms, u"Editor\\B.lnk")}},
      {{u"PROGRAMSALL", u"PROGRAMSALL\\Tools"}, true,
       {In(kCommonPrograms, u"Editor 2.0\\A.lnk"), In(kCommonPrograms, u"Tools\\B.lnk")}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case gets a fresh fixture, and the link names run A, B in location order through
    // name++.
    test::IdentityFixture g;
    g.ctx.settings.NAME = u"Editor";
    g.ctx.settings.VERSION = u"2.0";
    g.ctx.settings.ALLOWMULTIPLEVERSIONS = cases[i].multipleVersions;
    g.fake.files.AddFile(kEditor, test::Utf8Bytes("MZ"));
    char16_t name = u'A';
    for (const auto location : cases[i].locations) {
      auto item = ParseLinkLine(std::u16string(kEditor) + u"<LOCATION>" + std::u16string(location) + u"<NAME>" + name++);
      g.ctx.records.links.push_back(*item);
    }
    ProcessLinks(g.ctx);
    EXPECT_EQ(cases[i].want, g.ctx.session.ExtraUninstallFiles) << "case " << i;
  }
}

// A patch has no group of its own: its links join the patched program's, and
// its uninstaller link goes among that program's updates.
TEST_F(ProcessLinksTest, PatchLinksJoinThePatchedProgramsGroup) {
  struct Case {
    std::vector<std::u16string> groups;  // the patched program's, made before
    std::u16string_view location;
    Lines want;
  };
  // Each case first makes the patched program's group folders, then processes a patch link and an
  // uninstaller link to one location. A group is looked for only in the location's own menu. The
  // uninstaller link goes into Installed Updates under the group found, and beside the patch link
  // when no group is used.
  const std::u16string common(kCommonPrograms);
  const std::u16string user(kUserPrograms);
  const Case cases[] = {
      // Its display name before its NAME.
      {{common + u"\\Editor 1.0", common + u"\\Editor"},
       u"PROGRAMSALL",
       {common + u"\\Editor 1.0\\A.lnk", common + u"\\Editor 1.0\\Installed Updates\\Remove.lnk"}},
      {{user + u"\\Editor"},
       u"PROGRAMSUSER",
       {user + u"\\Editor\\A.lnk", user + u"\\Editor\\Installed Updates\\Remove.lnk"}},
      // No group in this menu: straight into it, whatever the count.
      {{user + u"\\Editor"}, u"PROGRAMSALL", {common + u"\\A.lnk", common + u"\\Remove.lnk"}},
      {{common + u"\\Editor"}, u"PROGRAMSALL\\Tools", {common + u"\\Tools\\A.lnk", common + u"\\Tools\\Remove.lnk"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    test::IdentityFixture g;
    auto& settings = g.ctx.settings;
    settings.NAME = u"Fix 1";
    // The patch is both the declared and the effective type. EarlierInstallation carries the
    // patched program's display name and name, the two group names tried.
    settings.DeclaredType = settings.EffectiveType = InstallType::Patch;
    settings.UninstallerFileName = u"Uninstall-Editor.exe";
    auto& patched = g.ctx.session.EarlierInstallation.emplace();
    patched.record.displayName = u"Editor 1.0";
    patched.name = u"Editor";
    g.ctx.session.UninstallerPath = u"C:\\Program Files\\Editor\\Uninstall-Editor.exe";
    g.fake.files.AddFile(kEditor, test::Utf8Bytes("MZ"));
    g.fake.files.AddFile(g.ctx.session.UninstallerPath, test::Utf8Bytes("MZ"));
    for (const auto& group : cases[i].groups) g.fake.files.AddFolder(group);
    const std::u16string location(cases[i].location);
    g.ctx.records.links.push_back(*ParseLinkLine(std::u16string(kEditor) + u"<LOCATION>" + location + u"<NAME>A"));
    // <UNINSTALLPROGRAM> as target stands for the session's UninstallerPath, which exists as a
    // fake file here.
    g.ctx.records.links.push_back(*ParseLinkLine(u"<UNINSTALLPROGRAM><LOCATION>" + location + u"<NAME>Remove"));
    ProcessLinks(g.ctx);
    EXPECT_EQ(cases[i].want, g.ctx.session.ExtraUninstallFiles) << "case " << i;
  }
}

TEST_F(ProcessLinksTest, NameCollisions) {
  // Docs.lnk and Docs (2).lnk are not the program's and are left as they are. The Docs link
  // becomes Docs (3), and the new name is written back into the record. my EDITOR is not the
  // program's NAME, so it is written under its own name beside the existing Editor.lnk.
  const std::u16string docs = In(kCommonDesktop, u"Docs.lnk");
  const std::u16string editor = In(kCommonDesktop, u"Editor.lnk");
  f.fake.files.AddFile(docs, test::Utf8Bytes("theirs"));
  f.fake.files.AddFile(In(kCommonDesktop, u"Docs (2).lnk"), test::Utf8Bytes("theirs"));
  f.fake.files.AddFile(editor, test::Utf8Bytes("old"));
  Links({u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPALL<NAME>Docs",
         u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPALL<NAME>my EDITOR"});
  EXPECT_EQ(test::Utf8Bytes("theirs"), f.fake.files.Contents(docs));
  EXPECT_EQ((Lines{In(kCommonDesktop, u"Docs (3).lnk"), In(kCommonDesktop, u"my EDITOR.lnk")}), Written());
  EXPECT_EQ(u"Docs (3)", ctx.records.links[0].Name);
  EXPECT_TRUE(Logged(u" - Link already exists so this one has been renamed to: Docs (3)"));

  // A link named after the program replaces the program's earlier one.
  test::IdentityFixture g;
  // Here NAME is Editor, so the existing Editor.lnk is replaced: exactly one shortcut is written
  // at that same path, and that path is recorded for the uninstaller.
  g.ctx.settings.NAME = u"Editor";
  g.fake.files.AddFile(kEditor, test::Utf8Bytes("MZ"));
  g.fake.files.AddFile(editor, test::Utf8Bytes("old"));
  g.ctx.records.links.push_back(*ParseLinkLine(std::u16string(kEditor) + u"<LOCATION>DESKTOPALL<NAME>Editor"));
  ProcessLinks(g.ctx);
  EXPECT_EQ(Lines{editor}, g.ctx.session.ExtraUninstallFiles);
  EXPECT_EQ(1u, g.fake.shortcuts.written.size());
}

TEST_F(ProcessLinksTest, LinkNotMadeByTheInstallIsNotTheUninstallersToRemove) {
  // This is a Normal run. The existing Editor.lnk cannot be deleted, because the fake fails Delete
  // with code 5, so that link is neither made nor recorded. The fake writer refuses Refused.lnk,
  // keyed by its upper-cased path, so it is logged as an error and not recorded. Only Fine.lnk is
  // the uninstaller's, and one dialog reports the failures.
  const std::u16string editor = In(kCommonDesktop, u"Editor.lnk");
  f.fake.files.AddFile(editor, test::Utf8Bytes("held"));
  f.fake.files.FailCall(fake::FsCall::Delete, editor, 5);
  f.fake.shortcuts.refused.insert(ToUpper(In(kUserDesktop, u"Refused.lnk")));
  s.RunMode = RunMode::Normal;
  Links({u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPALL<NAME>Editor",
         u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPUSER<NAME>Refused",
         u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPUSER<NAME>Fine"});
  EXPECT_EQ(Lines{In(kUserDesktop, u"Fine.lnk")}, s.ExtraUninstallFiles);
  EXPECT_EQ(test::Utf8Bytes("held"), f.fake.files.Contents(editor));
  for (const auto line : {u" - Removal of existing link failed.",
                          u" - Link cannot be created because a link with the same name already exists",
                          u" - An error occurred trying to set one or more links so show message to user and then "
                          u"continue"})
    EXPECT_TRUE(Logged(line)) << ToUtf8(line);
  EXPECT_TRUE(Logged(u" - ERROR: The link was supposed to be created, but an error occurred and it was not. Full link "
                     u"path: " + In(kUserDesktop, u"Refused.lnk")));
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_EQ(kLinksNotCreated, f.fake.dialogs.shown[0].text);
}

TEST_F(ProcessLinksTest, RefusalsAndInvalidLinks) {
  // Uninstall support is off, both boxes are unticked, and the Start menu box is shown. The
  // DESKTOPALL and PROGRAMSALL links are refused, two lines are logged as invalid paths, and the
  // unresolved special folder and the uninstaller link are logged with their own reasons. Only the
  // STARTUPUSER link is written, into the user's Startup folder.
  ctx.settings.UninstallerFileName.clear();
  ctx.settings.STARTMENUCHECKVISIBLE = true;
  s.DesktopLinksChecked = false;
  s.StartMenuLinksChecked = false;
  Links({
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPALL<NAME>Refused",
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>PROGRAMSALL<NAME>Refused too",
      // The Programs box is not shown: only the Start menu box gates this one.
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION>STARTUPUSER<NAME>Not gated",
      u"C:\\Program Files\\Editor\\missing.exe<LOCATION>DESKTOPUSER<NAME>Missing",
      u"C:\\Program Files\\Editor\\ed.exe<LOCATION><FOLDERNOTFOUND>\\Links<NAME>Nowhere",
      u"<UNINSTALLPROGRAM><LOCATION>STARTUPUSER<NAME>Uninstall",
  });
  EXPECT_EQ(Lines{In(kUserPrograms, u"Startup\\Not gated.lnk")}, Written());
  const Lines log = Log();
  EXPECT_EQ(2, std::count(log.begin(), log.end(),
                          u" - Link not created because the user chose not to allow links to this location"));
  EXPECT_EQ(2, std::count(log.begin(), log.end(), u" - ERROR: Link path is not valid - link not created"));
  for (const auto line : {u" - Link not created because the special folder code (i.e. <&Hx> ) location couldn't be "
                          u"located on this computer",
                          u" - Link item points to the Uninstall program",
                          u" - Uninstall support is not enabled so we can't create this link"})
    EXPECT_TRUE(Logged(line)) << ToUtf8(line);
  // Silent: the message goes to the log, not to a box nobody answers.
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
  EXPECT_TRUE(Logged(u" - " + std::u16string(kLinksNotCreated)));
}

TEST_F(ProcessLinksTest, UninstallerLinkAndDesktopBoxNotShown) {
  // With the desktop box hidden, its unticked state does not stop the link. The uninstaller link
  // targets UninstallerPath, passes the quoted UninstallFilePath as its argument, takes its icon
  // from the uninstaller and gets the default show command 5.
  ctx.settings.DESKTOPCHECKVISIBLE = false;
  s.DesktopLinksChecked = false;
  Links({u"<UNINSTALLPROGRAM><LOCATION>DESKTOPALL<NAME>Remove Editor"});
  ASSERT_EQ(1u, f.fake.shortcuts.written.size());
  const ShellLinkFile& link = f.fake.shortcuts.written[0];
  EXPECT_EQ(s.UninstallerPath, link.target);
  EXPECT_EQ(u"\"C:\\Program Files\\Editor\\KVOun.dat\"", link.arguments);
  EXPECT_EQ(s.UninstallerPath, link.iconFile);
  EXPECT_EQ(5, link.showCommand);
}

TEST_F(ProcessLinksTest, FallbackFolders) {
  // With the common desktop and both Startup folders removed from the fake shell folders,
  // DESKTOPALL falls back to the user's desktop and STARTUPALL to a Startup folder under
  // C:\Windows\Start Menu\Programs.
  f.fake.folders.shell.erase(csidl::kCommonDesktop);
  f.fake.folders.shell.erase(csidl::kStartup);
  f.fake.folders.shell.erase(csidl::kCommonStartup);
  Links({u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPALL<NAME>A",
         u"C:\\Program Files\\Editor\\ed.exe<LOCATION>STARTUPALL<NAME>B"});
  EXPECT_EQ((Lines{In(kUserDesktop, u"A.lnk"), u"C:\\Windows\\Start Menu\\Programs\\Startup\\B.lnk"}), Written());
}

TEST_F(ProcessLinksTest, UsersOwnFoldersWhileImpersonating) {
  // The run is elevated from a standard user, with bob logged on and impersonation on during the
  // install. The user's desktop resolves to bob's. Impersonation is started once and ended on the
  // very next log line, and it is off again afterwards.
  f.ElevateFromStandardUser();
  s.LoggedOnUser = u"PC\\bob";
  FindShellToken(ctx, *f.fake.accounts.Processes());
  s.ImpersonationOn = true;
  s.InstallInProgress = true;
  Links({u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPUSER<NAME>A"});
  EXPECT_EQ(Lines{u"C:\\Users\\bob\\Desktop\\A.lnk"}, Written());
  EXPECT_FALSE(s.Impersonating);
  const Lines log = Log();
  const auto at = std::find(log.begin(), log.end(), u" - Starting Impersonation");
  ASSERT_NE(log.end(), at);
  EXPECT_EQ(u" - Ending Impersonation", *(at + 1));
  EXPECT_EQ(1, std::count(log.begin(), log.end(), u" - Starting Impersonation"));
}

TEST_F(ProcessLinksTest, FailureOfAnotherKindSuspendsTheStepAndTheInstallGoesOn) {
  // A comma in the target splits off a text that is no icon index.
  for (const RunMode mode : {RunMode::Silent, RunMode::Normal}) {
    // In both modes, First is made, Comma fails with the non-number icon index b.exe, and the
    // whole step stops, so Never is not made. The failure is logged as a MAJOR LINK ERROR block
    // with its number and description, followed by a timed suspension line. Silent puts
    // kLinkProblem in the log, and Normal shows it in one dialog.
    test::IdentityFixture g;
    g.ctx.settings.NAME = u"Editor";
    g.ctx.session.SourceFolder = u"C:\\pkg";
    g.ctx.session.RunMode = mode;
    g.fake.files.AddFile(kEditor, test::Utf8Bytes("MZ"));
    g.fake.files.AddFile(u"C:\\Tools\\a,b.exe", test::Utf8Bytes("MZ"));
    CreateLog(g.ctx);
    for (const auto line : {u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPALL<NAME>First",
                            u"C:\\Tools\\a,b.exe<LOCATION>DESKTOPALL<NAME>Comma",
                            u"C:\\Program Files\\Editor\\ed.exe<LOCATION>DESKTOPALL<NAME>Never"})
      g.ctx.records.links.push_back(*ParseLinkLine(line));
    ProcessLinks(g.ctx);
    EXPECT_EQ(Lines{In(kCommonDesktop, u"First.lnk")}, g.ctx.session.ExtraUninstallFiles);
    const auto bytes = g.fake.files.Contents(g.ctx.session.LogPath);
    // The log is read whole and decoded from UTF-8 because the expected block spans several CR LF
    // lines.
    const std::u16string log = FromUtf8(std::string(bytes->begin(), bytes->end()));
    EXPECT_NE(std::u16string::npos,
              log.find(u"\r\n**MAJOR LINK ERROR ENCOUNTERED!**\r\nERROR NUMBER: -2147220991\r\nERROR DESCRIPTION: The "
                       u"icon index of the link is not a number: b.exe\r\n\r\n" +
                       std::u16string(kDateTime) + u" - Link processing suspended - Installation will now continue."
                                                   u"\r\n"));
    if (mode == RunMode::Silent) {
      EXPECT_TRUE(g.fake.dialogs.shown.empty());
      EXPECT_NE(std::u16string::npos, log.find(u" - " + std::u16string(kLinkProblem)));
    } else {
      ASSERT_EQ(1u, g.fake.dialogs.shown.size());
      EXPECT_EQ(kLinkProblem, g.fake.dialogs.shown[0].text);
    }
  }
}

}  // namespace
}  // namespace kvo
