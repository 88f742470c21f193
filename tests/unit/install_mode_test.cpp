/*
 * Tests DecideInstallMode, which weighs admin membership, elevation from a standard user's logon,
 * what is learned about that user's shell, and the ALLOWNONADMIN, ADMINBYNONADMIN,
 * ADMINBYNONADMINBACKUP, TREATADMINASNONADMIN and BYPASSADMINCHECK settings. It sets the
 * InstallMode, admin flag, impersonation and forced all-users links, or stops with an exit code
 * and one message. Later stages are checked in the order the code needs: DecideInstallMode,
 * SetupFolders, FindProgramFiles, then ChooseDefaultFolders and its link locations. Further tests
 * cover the /D= parser, CheckNonAdminInstall, FolderPath and the mode's log texts.
 */
#include "startup/install_mode.h"

#include <gtest/gtest.h>

#include "definition/folder_setup.h"
#include "definition/language_text.h"
#include "identity_fixture.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/registry_processing.h"

namespace kvo {
namespace {

using test::IdentityFixture;

constexpr std::u16string_view kPolicyKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr std::u16string_view kBypassConflict =
    u"KVOSET.DAT ERROR: You cannot use the BYPASSADMINCHECK:1 setting if you also use the ALLOWNONADMIN:1 setting.  "
    u"If you want to allow a non-admin to install, just use the ALLOWNONADMIN:1 setting and remove the "
    u"BYPASSADMINCHECK:1 setting.";
constexpr std::u16string_view kRevertError =
    u"ERROR: An unexpected error occurred trying to run install as an Administrator under your Non-Admin (i.e. "
    u"Standard) account.  Please re-run Setup from within an actual Administrator account.  (Revert error: 1314)";

// Standard leaves the account out of the administrators, Admin is the fixture as built, and
// Elevated calls ElevateFromStandardUser.
enum class Who { Standard, Admin, Elevated };
// Each value other than Found makes one change to the fake in Decide: a denied profile folder, a
// process list cut to two entries, a failing revert, or an unreadable process list.
enum class Shell { Found, NotWritable, Missing, RevertFails, ListUnreadable };

struct Situation {
  Who who = Who::Admin;
  // Defaults: ALLOWNONADMIN 0, ADMINBYNONADMIN 1, ADMINBYNONADMINBACKUP 3.
  int16_t allow = 0, byNonAdmin = 1, backup = 3;
  bool treat = false, bypass = false;
  bool shellAdmin = true;  // with EnableLUA on: UacState 4, else 3
  Shell shell = Shell::Found;
  std::u16string switches;
};

struct Outcome {
  InstallMode mode = InstallMode::NotAllowed;
  bool admin = false;
  bool impersonation = false;
  bool allUsersLinks = false;
  int32_t exitCode = 0;
  std::u16string message;  // the one message shown; empty for none
};

// Positional builder whose defaults match Situation's, so a case writes arguments only up to the
// last one it changes.
Situation S(Who who, int16_t allow = 0, int16_t byNonAdmin = 1, int16_t backup = 3, bool treat = false,
            bool bypass = false, bool shellAdmin = true, Shell shell = Shell::Found, std::u16string switches = u"") {
  return Situation{who, allow, byNonAdmin, backup, treat, bypass, shellAdmin, shell, std::move(switches)};
}

// Same for Outcome; exit code 0 and an empty message mean no stop and no dialog.
Outcome O(InstallMode mode, bool admin, bool impersonation = false, bool allUsersLinks = false, int32_t exitCode = 0,
          std::u16string message = u"") {
  return Outcome{mode, admin, impersonation, allUsersLinks, exitCode, std::move(message)};
}

// Builds a fresh IdentityFixture per situation, so no state leaks between table rows. It shapes
// the fake accounts and runs the decision. The outcome is read whether or not the run stopped.
Outcome Decide(const Situation& run) {
  IdentityFixture f(run.switches);
  auto& accounts = f.fake.accounts;
  if (run.who == Who::Standard) accounts.administrators = false;
  if (run.who == Who::Elevated) f.ElevateFromStandardUser();
  if (run.shell == Shell::NotWritable) f.fake.files.DenyAccess(u"C:\\Users\\bob");
  if (run.shell == Shell::Missing) accounts.processes.resize(2);
  if (run.shell == Shell::RevertFails) accounts.revertFails = true;
  if (run.shell == Shell::ListUnreadable) accounts.processListReadable = false;
  accounts.shellAdmin = run.shellAdmin;
  // EnableLUA is 1 in every situation, so shellAdmin selects UacState 4 or 3 as its field comment
  // says.
  f.fake.registry.CreateKey(RegistryRoot::LocalMachine, kPolicyKey, RegistryView::Default);
  f.fake.registry.SetDword(RegistryRoot::LocalMachine, kPolicyKey, u"EnableLUA", 1, RegistryView::Default);
  auto& settings = f.ctx.settings;
  settings.ALLOWNONADMIN = run.allow;
  settings.ADMINBYNONADMIN = run.byNonAdmin;
  settings.ADMINBYNONADMINBACKUP = run.backup;
  settings.TREATADMINASNONADMIN = run.treat;
  settings.BYPASSADMINCHECK = run.bypass;
  try {
    DecideInstallMode(f.ctx);
  } catch (const RunStopped&) {
  }
  const auto& s = f.ctx.session;
  Outcome out{s.InstallMode, s.IsAdmin, s.ImpersonationOn, s.AllUsersLinksForced, s.ExitCode, {}};
  if (!f.fake.dialogs.shown.empty()) out.message = f.fake.dialogs.shown.back().text;
  // A decision may show at most one dialog; the outcome keeps the last, that is the only one.
  EXPECT_LE(f.fake.dialogs.shown.size(), 1u);
  return out;
}

// Expected texts come from the language table through a fresh fixture, so the test follows the
// table's wording.
std::u16string Entry(int number) {
  IdentityFixture f;
  return LanguageText(f.ctx, number);
}

LinkItem Link(std::u16string_view target, std::u16string_view location) {
  LinkItem link;
  link.Target = target;
  link.Location = location;
  link.Name = u"Editor";
  return link;
}

// Standard users install only with ALLOWNONADMIN 1, and otherwise stop with 30. /diag keeps
// NotAllowed but drops the stop and the message. Out-of-range values act as defaults.
// Administrators get Admin.
TEST(DecideInstallModeTest, DecisionTable) {
  using M = InstallMode;
  struct Case {
    Situation run;
    Outcome want;
  };
  // Elevated runs with ADMINBYNONADMIN 1 impersonate when the shell is found. Otherwise the backup
  // decides: 3 forces all-users links, 2 uses the admin's profile, 0 stops with 30. A failed
  // revert stops with its own text. ADMINBYNONADMIN 2 or 3 chooses directly. 0 stops with 30, or
  // with 37 when ALLOWNONADMIN is 1.
  const Case cases[] = {
      // Standard users.
      {S(Who::Standard), O(M::NotAllowed, false, false, false, 30, Entry(entry::kAdministratorRequired))},
      {S(Who::Standard, 0, 1, 3, false, false, true, Shell::Found, u"/diag"), O(M::NotAllowed, false)},
      {S(Who::Standard, 1), O(M::NonAdmin, false)},
      {S(Who::Standard, 0, 3), O(M::NotAllowed, false, false, false, 30, Entry(entry::kAdministratorRequired))},
      {S(Who::Standard, 0, 0), O(M::NotAllowed, false, false, false, 30, Entry(entry::kAdministratorRequired))},
      // Values outside the defined ones act as the defaults.
      {S(Who::Standard, 5), O(M::NotAllowed, false, false, false, 30, Entry(entry::kAdministratorRequired))},
      {S(Who::Standard, 0, 7), O(M::NotAllowed, false, false, false, 30, Entry(entry::kAdministratorRequired))},
      // Administrators.
      {S(Who::Admin), O(M::Admin, true)},
      {S(Who::Admin, 0, 0), O(M::Admin, true)},
      {S(Who::Admin, 1), O(M::Admin, true)},
      // Elevated from a standard user's logon.
      {S(Who::Elevated), O(M::AdminForNonAdminProfile, true, true)},
      {S(Who::Elevated, 1), O(M::AdminForNonAdminProfile, true, true)},
      {S(Who::Elevated, 0, 1, 3, false, false, true, Shell::Missing), O(M::AdminForAllUsersLinks, true, false, true)},
      {S(Who::Elevated, 0, 1, 2, false, false, true, Shell::Missing), O(M::AdminForAdminProfile, true)},
      {S(Who::Elevated, 0, 1, 3, false, false, true, Shell::NotWritable),
       O(M::AdminForAllUsersLinks, true, false, true)},
      {S(Who::Elevated, 0, 1, 3, false, false, true, Shell::ListUnreadable),
       O(M::AdminForAllUsersLinks, true, false, true)},
      {S(Who::Elevated, 0, 1, 3, false, false, true, Shell::RevertFails),
       O(M::NotAllowed, true, false, false, 30, std::u16string(kRevertError))},
      {S(Who::Elevated, 0, 1, 0, false, false, true, Shell::Missing),
       O(M::NotAllowed, true, false, false, 30, Entry(entry::kRunFromAdministratorAccount))},
      {S(Who::Elevated, 0, 2), O(M::AdminForAdminProfile, true)},
      {S(Who::Elevated, 0, 3), O(M::AdminForAllUsersLinks, true, false, true)},
      {S(Who::Elevated, 0, 0), O(M::NotAllowed, true, false, false, 30, Entry(entry::kRunFromAdministratorAccount))},
      {S(Who::Elevated, 1, 0), O(M::NotAllowed, true, false, false, 37, Entry(entry::kRerunWithoutElevation))},
      {S(Who::Elevated, 0, 0, 3, false, false, true, Shell::Found, u"/DIAG"), O(M::NotAllowed, true)},
      // An administrator treated as a standard user while not elevated.
      {S(Who::Admin, 1, 1, 3, true, false, false), O(M::AdminAsNonAdmin, false)},
      {S(Who::Admin, 1, 1, 3, true, false, true), O(M::Admin, true)},
      {S(Who::Admin, 0, 1, 3, true, false, false), O(M::Admin, true)},
      // The bypass.
      {S(Who::Standard, 0, 1, 3, false, true), O(M::Admin, true)},
      {S(Who::Standard, 0, 1, 3, false, false, true, Shell::Found, u"/bypassadmincheck"), O(M::Admin, true)},
      {S(Who::Standard, 1, 1, 3, false, true, true, Shell::Found, u"/SILENT"),
       O(M::NotAllowed, true, false, false, 2, std::u16string(kBypassConflict))},
  };
  // Treating an admin as standard takes effect only with ALLOWNONADMIN 1 and a non-admin shell.
  // The bypass, by setting or switch, grants Admin, but combined with ALLOWNONADMIN 1 it stops
  // with 2 and the conflict text.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Outcome got = Decide(cases[i].run);
    const Outcome& want = cases[i].want;
    EXPECT_EQ(want.mode, got.mode) << "case " << i << ": " << ToUtf8(to_string(got.mode));
    EXPECT_EQ(want.admin, got.admin) << "case " << i;
    EXPECT_EQ(want.impersonation, got.impersonation) << "case " << i;
    EXPECT_EQ(want.allUsersLinks, got.allUsersLinks) << "case " << i;
    EXPECT_EQ(want.exitCode, got.exitCode) << "case " << i;
    EXPECT_EQ(want.message, got.message) << "case " << i;
  }
}

// Undefined values are rewritten to the defaults, and a warning for each is kept in
// DeferredLogLines for the log. ADMINBYNONADMIN then ends at 2 for a plain administrator.
TEST(DecideInstallModeTest, TreatsUndefinedValuesAsDefaultsAndNotesThem) {
  IdentityFixture f;
  f.ctx.settings.ALLOWNONADMIN = 2;
  f.ctx.settings.ADMINBYNONADMIN = -1;
  DecideInstallMode(f.ctx);
  EXPECT_EQ(0, f.ctx.settings.ALLOWNONADMIN);
  EXPECT_EQ(2, f.ctx.settings.ADMINBYNONADMIN);  // 1, then 2 for an administrator acting for himself
  const std::vector<std::u16string> want{
      u"WARNING: ALLOWNONADMIN:2 is not a value of the setting; ALLOWNONADMIN:0 is used.",
      u"WARNING: ADMINBYNONADMIN:-1 is not a value of the setting; ADMINBYNONADMIN:1 is used.",
  };
  EXPECT_EQ(want, f.ctx.session.DeferredLogLines);
}

// In silent mode the stop shows no dialog and leaves its reason, language and entry text in
// kvoreturnerror.dat in the fake temp folder.
TEST(DecideInstallModeTest, ASilentStopLeavesItsReasonForTheCaller) {
  IdentityFixture f(u"/SILENT");
  f.ctx.session.RunMode = RunMode::Silent;
  f.fake.accounts.administrators = false;
  EXPECT_THROW(DecideInstallMode(f.ctx), RunStopped);
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
  EXPECT_EQ(ReturnErrorBytes(u"Administrator account required to install this.", u"ENGLISH",
                             Entry(entry::kAdministratorRequired)),
            f.fake.files.Contents(f.fake.folders.temp + u"\\kvoreturnerror.dat"));
}

// /D= is matched in any letter case, quoted or not. A trailing backslash and spaces are trimmed,
// UNC paths are kept and a bare drive becomes its root. An empty value in any form is Empty and an
// open quote is Unclosed. Relative, drive-relative and driveless rooted paths are NotFullPath,
// with the text kept.
TEST(FolderFromSwitchTest, QuotedUnquotedAndRefused) {
  using K = SwitchFolder::Kind;
  struct Case {
    std::u16string_view switches;
    K kind;
    std::u16string_view folder;
  };
  const Case cases[] = {
      {u"/SILENT", K::Absent, u""},
      {u"/D=\"D:\\Apps\\My Tool\" /SILENT", K::Folder, u"D:\\Apps\\My Tool"},
      {u"/d=D:\\Apps\\Tool /SILENT", K::Folder, u"D:\\Apps\\Tool"},
      {u"/SILENT /D= D:\\Apps\\Tool\\ ", K::Folder, u"D:\\Apps\\Tool"},
      {u"/D=\\\\server\\share\\Tool", K::Folder, u"\\\\server\\share\\Tool"},
      {u"/D=C:", K::Folder, u"C:\\"},
      {u"/D=\"C:\\\"", K::Folder, u"C:\\"},
      {u"/D=", K::Empty, u""},
      {u"/D= /SILENT", K::Empty, u""},
      {u"/D=\"\" /SILENT", K::Empty, u""},
      {u"/D=\"D:\\Apps /SILENT", K::Unclosed, u""},
      {u"/D=Tools /SILENT", K::NotFullPath, u"Tools"},
      {u"/D=C:Tools", K::NotFullPath, u"C:Tools"},
      {u"/D=\\Tools", K::NotFullPath, u"\\Tools"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SwitchFolder got = FolderFromSwitch(cases[i].switches);
    EXPECT_EQ(cases[i].kind, got.kind) << "case " << i;
    EXPECT_EQ(cases[i].folder, got.folder) << "case " << i;
  }
}

// The folders proposed after the mode was decided, with the admin values and
// the settings a case gives.
struct DefaultFoldersTest : ::testing::Test {
  // Held by pointer so Prepare can build a fresh fixture for every case.
  std::unique_ptr<IdentityFixture> f;
  // RunMode is set to Silent whatever the switches.
  void Prepare(std::u16string_view switches = u"/SILENT", bool admin = true) {
    f = std::make_unique<IdentityFixture>(switches);
    f->ctx.session.RunMode = RunMode::Silent;
    f->fake.accounts.administrators = admin;
    auto& settings = f->ctx.settings;
    settings.NAME = u"Editor";
    settings.VERSION = u"2.0";
  }
  // The order the stages need: the mode first, then the folders, the program files location, and
  // the defaults built on them.
  void Choose() {
    DecideInstallMode(f->ctx);
    SetupFolders(f->ctx);
    FindProgramFiles(f->ctx);
    ChooseDefaultFolders(f->ctx);
  }
  const SessionState& s() const { return f->ctx.session; }
};

// The base is Program Files (x86) unless INITIALBASEPATH names an existing folder. The folder is
// the base plus INITIALFOLDER, or NAME with VERSION ("Editor 2.0"), or NAME alone when VERSION is
// empty. /D= replaces only the folder, and "D:" stays the drive root.
TEST_F(DefaultFoldersTest, FolderTable) {
  struct Case {
    std::u16string_view switches;
    std::u16string_view initialBase;
    std::u16string_view initialFolder;
    std::u16string_view version;
    std::u16string_view base;
    std::u16string_view folder;
  };
  const Case cases[] = {
      {u"", u"", u"", u"2.0", u"C:\\Program Files (x86)", u"C:\\Program Files (x86)\\Editor 2.0"},
      {u"", u"", u"", u"", u"C:\\Program Files (x86)", u"C:\\Program Files (x86)\\Editor"},
      {u"", u"D:\\Apps", u"Tools\\Editor", u"2.0", u"D:\\Apps", u"D:\\Apps\\Tools\\Editor"},
      {u"", u"D:\\Missing", u"", u"2.0", u"C:\\Program Files (x86)", u"C:\\Program Files (x86)\\Editor 2.0"},
      // The parser takes "D:\" to "D:": still the drive's root.
      {u"", u"D:", u"", u"2.0", u"D:\\", u"D:\\Editor 2.0"},
      {u"/D=\"D:\\Apps\\My Tool\" /SILENT", u"", u"", u"2.0", u"C:\\Program Files (x86)", u"D:\\Apps\\My Tool"},
      {u"/D=D:\\Apps\\Tool /SILENT", u"D:\\Apps", u"", u"2.0", u"D:\\Apps", u"D:\\Apps\\Tool"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Prepare(cases[i].switches);
    f->fake.files.AddFolder(u"D:\\Apps");
    auto& settings = f->ctx.settings;
    settings.INITIALBASEPATH = cases[i].initialBase;
    settings.INITIALFOLDER = cases[i].initialFolder;
    settings.VERSION = cases[i].version;
    Choose();
    EXPECT_EQ(cases[i].base, s().DefaultBaseFolder) << "case " << i;
    EXPECT_EQ(cases[i].folder, s().DefaultInstallFolder) << "case " << i;
    EXPECT_EQ(InstallScopes::AllUsers, s().InstallScope) << "case " << i;
    EXPECT_EQ(RegistryRoot::LocalMachine, s().ScopeRegistryRoot) << "case " << i;
  }
}

// A permitted standard user gets the current-user scope, HKCU and a base in the local app data
// folder.
TEST_F(DefaultFoldersTest, ANonAdministratorGetsHisOwnFolders) {
  Prepare(u"/SILENT", false);
  f->ctx.settings.ALLOWNONADMIN = 1;
  f->fake.files.DenyAccess(u"C:\\Program Files (x86)");
  Choose();
  EXPECT_EQ(InstallMode::NonAdmin, s().InstallMode);
  EXPECT_EQ(InstallScopes::CurrentUser, s().InstallScope);
  EXPECT_EQ(RegistryRoot::CurrentUser, s().ScopeRegistryRoot);
  EXPECT_EQ(u"C:\\Users\\tester\\AppData\\Local", s().NonAdminBaseFolder);
  EXPECT_EQ(u"C:\\Users\\tester\\AppData\\Local\\Editor 2.0", s().DefaultInstallFolder);
}

// Each case stops with 30 and writes its reason and language entry to the return-error file. The
// cases are a non-admin with a base under the Windows folder, a non-admin whose local folder is
// also denied, and an admin denied Program Files (x86).
TEST_F(DefaultFoldersTest, StopsWhereTheUserCannotWrite) {
  constexpr std::u16string_view kAdministrator = u"Administrator account required to install this.";
  constexpr std::u16string_view kRights =
      u"Insufficient user rights. This program can only be installed through an Administrator account.";
  struct Case {
    bool admin;
    std::u16string_view initialBase;
    std::u16string_view denied;
    std::u16string_view reason;
    int entry;
  };
  const Case cases[] = {
      {false, u"C:\\Windows\\Editor", u"", kAdministrator, entry::kAdministratorRequired},
      {false, u"", u"C:\\Users\\tester\\AppData\\Local", kRights, entry::kInsufficientRights},
      {true, u"", u"", kRights, entry::kInsufficientRights},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Prepare(u"/SILENT", cases[i].admin);
    // Admins keep ALLOWNONADMIN 0; standard users get 1 so they pass the mode decision and reach
    // the folder check.
    f->ctx.settings.ALLOWNONADMIN = cases[i].admin ? 0 : 1;
    f->ctx.settings.INITIALBASEPATH = cases[i].initialBase;
    f->fake.files.DenyAccess(u"C:\\Program Files (x86)");
    if (!cases[i].denied.empty()) f->fake.files.DenyAccess(cases[i].denied);
    EXPECT_THROW(Choose(), RunStopped) << "case " << i;
    EXPECT_EQ(30, s().ExitCode) << "case " << i;
    const auto written = f->fake.files.Contents(f->fake.folders.temp + u"\\kvoreturnerror.dat");
    ASSERT_TRUE(written) << "case " << i;
    EXPECT_EQ(ReturnErrorBytes(cases[i].reason, u"ENGLISH", LanguageText(f->ctx, cases[i].entry)), *written)
        << "case " << i;
  }
}

// Links keep their location unless a switch moves them. /CURRENTUSER gives DESKTOPUSER, /ALLUSERS
// gives DESKTOPALL, and /ALLUSERS wins when both are given. A forced all-users scope beats
// /CURRENTUSER and turns SHOWLINKCHANGEOPTION off.
TEST_F(DefaultFoldersTest, LinksFollowTheSwitchesAndTheForcedScope) {
  struct Case {
    std::u16string_view switches;
    bool forced;
    std::u16string_view from;
    std::u16string_view location;
  };
  const Case cases[] = {
      {u"/SILENT", false, u"DesktopUser\\Tools", u"DesktopUser\\Tools"},
      {u"/CURRENTUSER /SILENT", false, u"DesktopAll\\Tools", u"DESKTOPUSER\\Tools"},
      {u"/ALLUSERS /SILENT", false, u"DesktopUser\\Tools", u"DESKTOPALL\\Tools"},
      {u"/CURRENTUSER /ALLUSERS /SILENT", false, u"DesktopAll\\Tools", u"DESKTOPALL\\Tools"},
      {u"/CURRENTUSER /SILENT", true, u"DesktopUser\\Tools", u"DESKTOPALL\\Tools"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    Prepare(cases[i].switches);
    f->ctx.records.links.push_back(Link(u"<PROGRAMFOLDER>\\editor.exe", cases[i].from));
    f->ctx.settings.SHOWLINKCHANGEOPTION = true;
    DecideInstallMode(f->ctx);
    // Set after DecideInstallMode so the case's value, not the decision's, reaches
    // ChooseDefaultFolders.
    f->ctx.session.AllUsersLinksForced = cases[i].forced;
    SetupFolders(f->ctx);
    FindProgramFiles(f->ctx);
    ChooseDefaultFolders(f->ctx);
    EXPECT_EQ(cases[i].location, f->ctx.records.links[0].Location) << "case " << i;
    EXPECT_EQ(!cases[i].forced, f->ctx.settings.SHOWLINKCHANGEOPTION) << "case " << i;
  }
}

// A relative /D= stops with 2; the same text serves as both reason and message in the return-error
// file.
TEST_F(DefaultFoldersTest, ARefusedFolderSwitchStops) {
  Prepare(u"/D=Tools /SILENT");
  EXPECT_THROW(Choose(), RunStopped);
  EXPECT_EQ(2, s().ExitCode);
  const std::u16string text =
      u"Setup Error: The folder after /D= on the command line is not a full path: Tools. Give the full path of a "
      u"folder, such as /D=\"C:\\Tools\\Editor\". Setup aborted.";
  EXPECT_EQ(ReturnErrorBytes(text, u"ENGLISH", text),
            f->fake.files.Contents(f->fake.folders.temp + u"\\kvoreturnerror.dat"));
}

// A standard user allowed to install.
struct NonAdminRun : IdentityFixture {
  // A standard user with ALLOWNONADMIN 1, whose mode and program files location are settled before
  // any check runs.
  NonAdminRun() {
    fake.accounts.administrators = false;
    ctx.settings.ALLOWNONADMIN = 1;
    DecideInstallMode(ctx);
    FindProgramFiles(ctx);
  }
  void Item(std::u16string_view target) {
    FileInstallItem item;
    item.TargetPath = target;
    ctx.records.installItems.push_back(item);
  }
};

struct NonAdminCheckTest : ::testing::Test {
  NonAdminRun f;
};

// Program-folder and roaming targets pass. The denied Fonts folder passes only with FONTNONADMIN
// or NABYPASSCHECKS. HKCU registry lines pass, while HKLM lines and lines without a root fail
// unless bypassed. On success an all-users programs link becomes PROGRAMSUSER.
TEST_F(NonAdminCheckTest, TargetsRegistryAndLinks) {
  struct Case {
    std::u16string_view target;
    std::string_view registry;
    bool fontsAllowed, bypass;
    bool want;
  };
  const Case cases[] = {
      {u"<PROGRAMFOLDER>\\a.exe", "", false, false, true},
      {u"C:\\Users\\tester\\AppData\\Roaming\\Editor\\a.ini", "", false, false, true},
      {u"C:\\Windows\\Fonts\\a.ttf", "", false, false, false},
      {u"C:\\Windows\\Fonts\\a.ttf", "", true, false, true},
      {u"C:\\Windows\\Fonts\\a.ttf", "", false, true, true},
      {u"", "SETKEYVALUE: HKEY_CURRENT_USER\\Software\\Editor <VALUE> A <TO> 1", false, false, true},
      {u"", "CREATEKEY: HKEY_LOCAL_MACHINE\\Software\\Editor", false, false, false},
      {u"", "DELETEKEY: Software\\Editor", false, false, false},
      {u"", "DELETEKEY: Software\\Editor", false, true, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    NonAdminRun fx;
    fx.fake.files.DenyAccess(u"C:\\Windows\\Fonts");
    fx.ctx.records.registry = ReadRegistrySection({FromUtf8(cases[i].registry)});
    // The first item has an empty target, as the uninstaller's reserved item does.
    fx.Item(u"");  // the uninstaller's
    fx.Item(cases[i].target);
    fx.ctx.settings.FONTNONADMIN = cases[i].fontsAllowed;
    fx.ctx.settings.NABYPASSCHECKS = cases[i].bypass;
    fx.ctx.records.links.push_back(Link(u"a.exe", u"ProgramsAll\\Editor"));
    EXPECT_EQ(cases[i].want, CheckNonAdminInstall(fx.ctx)) << "case " << i;
    if (cases[i].want) {
      EXPECT_EQ(u"PROGRAMSUSER\\Editor", fx.ctx.records.links[0].Location) << "case " << i;
    }
  }
}

// SystemLocationsUsed refuses. Without it the check passes and sets NonAdminBaseFolder. An earlier
// installation whose folder exists but cannot be written then refuses.
TEST_F(NonAdminCheckTest, SystemLocationsAndAnUnwritablePreviousInstallationRefuse) {
  f.ctx.session.SystemLocationsUsed = true;
  EXPECT_FALSE(CheckNonAdminInstall(f.ctx));
  f.ctx.session.SystemLocationsUsed = false;
  EXPECT_TRUE(CheckNonAdminInstall(f.ctx));
  EXPECT_EQ(u"C:\\Program Files (x86)", f.ctx.session.NonAdminBaseFolder);

  f.ctx.session.EarlierInstallation = FoundInstallation{};
  f.ctx.session.EarlierInstallation->record.installFolder = u"C:\\Old\\Editor";
  f.fake.files.AddFolder(u"C:\\Old\\Editor");
  f.fake.files.DenyAccess(u"C:\\Old\\Editor");
  EXPECT_FALSE(CheckNonAdminInstall(f.ctx));
}

// A bare drive gains its backslash and a root keeps it. Other folders lose a trailing one, and
// empty stays empty.
TEST(FolderPathTest, ADriveRootStaysARoot) {
  EXPECT_EQ(u"C:\\", FolderPath(u"C:"));
  EXPECT_EQ(u"C:\\", FolderPath(u"C:\\"));
  EXPECT_EQ(u"C:\\Apps", FolderPath(u"C:\\Apps\\"));
  EXPECT_EQ(u"", FolderPath(u""));
}

// The texts written to the log for three of the modes.
TEST(InstallModeTest, LogTexts) {
  EXPECT_EQ(u"Admin/Normal install", to_string(InstallMode::Admin));
  EXPECT_EQ(u"NON-ADMIN INSTALL (admin treated as non-admin)", to_string(InstallMode::AdminAsNonAdmin));
  EXPECT_EQ(u"Admin install by non-admin; shortcuts for all users", to_string(InstallMode::AdminForAllUsersLinks));
}

}  // namespace
}  // namespace kvo
