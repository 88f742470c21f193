// Account rights granted and taken away: the names the statements use, the
// checks and changes against the fake Local Security Authority, the install's
// rights step with its log, and the way the change comes back undone through
// the uninstall definition file and the uninstaller.
#include "system/account_rights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/install_log.h"
#include "identity_fixture.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "test_support.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstaller.h"

namespace kvo {
namespace {

using fake::FakeAccountRights;

// The status the fake returns to refuse a list, grant or removal.
constexpr uint32_t kAccessDenied = 0xC0000022;
// The Users group's identifier, used as the target account in most cases.
constexpr std::u16string_view kUsers = u"S-1-5-32-545";

// Known names take the system's spelling in any case; unknown names and any name with extra spaces
// come back unchanged.
TEST(AccountRightsNames, RightsTakeTheSystemsSpellingAndOtherTextStays) {
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"sebatchlogonright", u"SeBatchLogonRight"},
      {u"SESERVICELOGONRIGHT", u"SeServiceLogonRight"},
      {u"SeTrustedCredManAccessPrivilege", u"SeTrustedCredManAccessPrivilege"},
      {u"seunsolicitedinputprivilege", u"SeUnsolicitedInputPrivilege"},
      {u"SeMadeUpRight", u"SeMadeUpRight"},
      {u"sebatchlogonright ", u"sebatchlogonright "},
  };
  for (const auto& [written, canonical] : cases)
    EXPECT_EQ(canonical, CanonicalRightName(written)) << ToUtf8(written);
}

// Group names map to SIDs in any case, while domain\name and near names such as Users2 pass
// through. "Current User" is the trimmed logged-on user only while impersonating and a logged-on
// user is known; otherwise it is ProcessUser.
TEST(AccountRightsNames, WellKnownAccountsAndTheCurrentUser) {
  struct Case {
    std::u16string_view written;
    bool impersonating;
    std::u16string_view loggedOn;
    std::u16string_view account;
  };
  const Case cases[] = {
      {u"Administrators", false, u"", u"S-1-5-32-544"},
      {u"users", false, u"", u"S-1-5-32-545"},
      {u"EVERYONE", false, u"", u"S-1-1-0"},
      {u"Authenticated Users", false, u"", u"S-1-5-11"},
      {u"Guests", false, u"", u"S-1-5-32-546"},
      {u"power users", false, u"", u"S-1-5-32-547"},
      {u"PC\\bob", false, u"", u"PC\\bob"},
      {u"Users2", false, u"", u"Users2"},
      {u"Current User", true, u" PC\\bob ", u"PC\\bob"},
      {u"CURRENT USER", true, u"", u"PC\\admin"},
      {u"current user", false, u"PC\\bob", u"PC\\admin"},
  };
  for (const Case& c : cases) {
    // A fresh session per case, with the engine's own account fixed as PC\admin.
    SessionState s;
    s.ImpersonationOn = c.impersonating;
    s.LoggedOnUser = c.loggedOn;
    s.ProcessUser = u"PC\\admin";
    EXPECT_EQ(c.account, WellKnownAccount(s, c.written)) << ToUtf8(c.written) << " " << ToUtf8(c.loggedOn);
  }
}

// A name with no domain resolves to the computer's account; an unresolvable name or unknown SID is
// CouldNotCheck. A listing that ends with kLsaNoMoreEntries counts as NotHeld, while a refused
// list is CouldNotCheck.
TEST(AccountHasRight, EveryAccountThatHoldsTheRightIsCompared) {
  struct Case {
    const char* what;
    std::u16string_view account;
    std::u16string_view right;
    std::function<void(FakeAccountRights&)> setUp;
    RightHolding want;
  };
  const Case cases[] = {
      {"a group by its identifier", u"S-1-5-32-544", u"SeBackupPrivilege", nullptr, RightHolding::Held},
      {"another group holds it", kUsers, u"SeBackupPrivilege", nullptr, RightHolding::NotHeld},
      {"by name, any case", u"builtin\\USERS", u"SeShutdownPrivilege", nullptr, RightHolding::Held},
      {"a name alone is the computer's account", u"tester", u"SeServiceLogonRight",
       [](FakeAccountRights& r) { r.Account(u"S-1-5-21-1000").rights = {u"SeServiceLogonRight"}; },
       RightHolding::Held},
      {"a group by name alone", u"Users", u"SeShutdownPrivilege", nullptr, RightHolding::Held},
      {"a name the system cannot resolve", u"PC\\Users", u"SeShutdownPrivilege", nullptr,
       RightHolding::CouldNotCheck},
      {"nobody holds it", kUsers, u"SeTcbPrivilege", nullptr, RightHolding::NotHeld},
      {"an identifier of no account", u"S-1-5-21-9999", u"SeShutdownPrivilege", nullptr,
       RightHolding::CouldNotCheck},
      {"its own lookup fails", kUsers, u"SeShutdownPrivilege",
       [](FakeAccountRights& r) { r.sidLookupFails = {std::u16string(kUsers)}; }, RightHolding::CouldNotCheck},
      {"a holder that cannot be named still counts", u"S-1-1-0", u"SeChangeNotifyPrivilege",
       [](FakeAccountRights& r) { r.sidLookupFails = {std::u16string(kUsers)}; }, RightHolding::Held},
      {"the list is refused", kUsers, u"SeShutdownPrivilege",
       [](FakeAccountRights& r) { r.listStatus = kAccessDenied; }, RightHolding::CouldNotCheck},
      {"the list says none", kUsers, u"SeShutdownPrivilege",
       [](FakeAccountRights& r) { r.listStatus = kLsaNoMoreEntries; }, RightHolding::NotHeld},
      {"the policy cannot be opened", kUsers, u"SeShutdownPrivilege",
       [](FakeAccountRights& r) { r.openFails = true; }, RightHolding::CouldNotCheck},
  };
  for (const Case& c : cases) {
    FakeAccountRights rights;
    if (c.setUp) c.setUp(rights);
    // Compared through to_string so a failure prints the holding's name rather than a number.
    EXPECT_EQ(to_string(c.want), to_string(AccountHasRight(rights, c.account, c.right))) << c.what;
    // Each opened policy handle must be closed, on the failing paths too.
    EXPECT_EQ(rights.opened, rights.closed) << c.what << ": the policy is closed";
    // A check may open the policy only for listing, never with change access.
    for (const PolicyUse use : rights.uses) EXPECT_EQ(PolicyUse::Check, use) << c.what << ": opened to list only";
  }
}

// Users starts with SeBatchLogonRight, so a grant finds it already there and a removal has
// something to take away.
TEST(ChangeAccountRight, TheOneRightChangesAndAnyRefusalIsFalse) {
  struct Case {
    const char* what;
    bool add;
    std::u16string_view account;
    std::function<void(FakeAccountRights&)> setUp;
    bool changed;
  };
  const Case cases[] = {
      {"granted by identifier", true, kUsers, nullptr, true},
      {"granted by name", true, u"BUILTIN\\Users", nullptr, true},
      {"taken away, the others stay", false, kUsers, nullptr, true},
      {"identifier of no account", true, u"S-1-5-21-9999", nullptr, false},
      {"the name cannot be looked up", true, u"BUILTIN\\Users",
       [](FakeAccountRights& r) { r.nameLookupFails = {u"BUILTIN\\USERS"}; }, false},
      {"the policy cannot be opened", true, kUsers, [](FakeAccountRights& r) { r.openFails = true; }, false},
      {"the grant is refused", true, kUsers, [](FakeAccountRights& r) { r.addStatus = kAccessDenied; }, false},
      {"the removal is refused", false, kUsers, [](FakeAccountRights& r) { r.removeStatus = kAccessDenied; },
       false},
  };
  for (const Case& c : cases) {
    FakeAccountRights rights;
    rights.Account(kUsers).rights.insert(u"SeBatchLogonRight");
    if (c.setUp) c.setUp(rights);
    EXPECT_EQ(c.changed, ChangeAccountRight(rights, c.add, c.account, u"SeBatchLogonRight")) << c.what;
    // After the call Users holds the right when adding, because it held it from the start, or when
    // a removal failed; only a successful removal clears it.
    EXPECT_EQ(c.add || !c.changed, rights.Holds(kUsers, u"SeBatchLogonRight")) << c.what;
    // The fake's other right for Users must survive every change.
    EXPECT_TRUE(rights.Holds(kUsers, u"SeShutdownPrivilege")) << c.what;
    EXPECT_EQ(rights.opened, rights.closed) << c.what;
    for (const PolicyUse use : rights.uses) EXPECT_EQ(PolicyUse::Change, use) << c.what;
  }
}

TEST(RefreshGroupPolicy, ForcedFromXpOnButNotOnVistaWithoutServicePack) {
  struct Case {
    int32_t major, minor;
    int16_t servicePack;
    bool force;
    bool forced;
  };
  const Case cases[] = {
      {5, 0, 4, true, false}, {5, 1, 0, true, true},  {6, 0, 0, true, false}, {6, 0, 1, true, true},
      {10, 0, 0, true, true}, {10, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    fake::FakePlatform fake;
    RunContext ctx(fake.Get());
    ctx.os.MajorVersion = c.major;
    ctx.os.MinorVersion = c.minor;
    ctx.os.ServicePackMajor = c.servicePack;
    // The second argument comes back as the first field of the single recorded refresh.
    EXPECT_EQ(PolicyRefresh::Done, RefreshGroupPolicy(ctx, true, c.force));
    EXPECT_EQ((std::vector<FakeAccountRights::Refresh>{{true, c.forced}}), fake.accountRights.refreshes)
        << c.major << "." << c.minor << " SP" << c.servicePack << " force " << c.force;
  }
}

// The rights step alone, on Windows 10, with its log.
struct RightsStep {
  // The rights step on its own: the log is opened and closed around it, so the returned lines are
  // just this step's output.
  test::IdentityFixture f;
  RightsStep() {
    f.ctx.session.SourceFolder = u"C:\\pkg";
    f.ctx.settings.NAME = u"Editor";
  }
  // Replaces the recorded changes with the given items; ProcessRightsChanges rewrites that list in
  // place, and the tests read it afterwards.
  std::vector<std::u16string> Run(std::vector<RightsChange> items) {
    f.ctx.records.rightsChanges = std::move(items);
    CreateLog(f.ctx);
    ProcessRightsChanges(f.ctx);
    CloseLog(f.ctx);
    return test::LogLines(f.fake.files, f.ctx.session.LogPath);
  }
};

constexpr std::u16string_view kAlreadyHeld = u" - User/group already has right.  No modifications made.";
constexpr std::u16string_view kRefreshing =
    u" - At least one success, so refreshing policy for both the computer and the user";

// after is the undo record. Its account stays empty when nothing was changed, or when the item
// carries the no-uninstall flag; otherwise it holds the resolved SID or user name with the add
// flag flipped. The right name is always stored in the system's spelling.
TEST(ProcessRightsChanges, EachItemIsCheckedChangedAndTurnedIntoItsUndoing) {
  struct Case {
    const char* what;
    RightsChange item;
    std::function<void(test::IdentityFixture&)> setUp;
    std::vector<std::u16string_view> log;
    RightsChange after;
  };
  // Impersonation with a known logged-on user makes "Current User" mean PC\bob and adds him to the
  // log line.
  const auto bobLoggedOn = [](test::IdentityFixture& f) {
    f.ctx.session.ImpersonationOn = true;
    f.ctx.session.LoggedOnUser = u"PC\\bob";
  };
  const Case cases[] = {
      {"adding a right held already", {u"Administrators", true, u"sebackupprivilege", false}, nullptr,
       {u" - ModifyRights: Add right SeBackupPrivilege for Administrators", kAlreadyHeld},
       {u"", true, u"SeBackupPrivilege", false}},
      {"removing a right not held", {u"Users", false, u"SeTcbPrivilege", false}, nullptr,
       {u" - ModifyRights: Remove right SeTcbPrivilege for Users",
        u" - User/group already does not have this right.  No modifications made."},
       {u"", false, u"SeTcbPrivilege", false}},
      {"a grant", {u"Users", true, u"sebatchlogonright", false}, nullptr,
       {u" - ModifyRights: Add right SeBatchLogonRight for Users", u" - Success adding right", kRefreshing},
       {u"S-1-5-32-545", false, u"SeBatchLogonRight", false}},
      {"a removal", {u"Everyone", false, u"SeNetworkLogonRight", false}, nullptr,
       {u" - ModifyRights: Remove right SeNetworkLogonRight for Everyone", u" - Success removing right",
        kRefreshing},
       {u"S-1-1-0", true, u"SeNetworkLogonRight", false}},
      {"a refused grant", {u"Users", true, u"SeBatchLogonRight", false},
       [](test::IdentityFixture& f) { f.fake.accountRights.addStatus = kAccessDenied; },
       {u" - ModifyRights: Add right SeBatchLogonRight for Users", u" - ERROR: Failure adding right"},
       {u"", true, u"SeBatchLogonRight", false}},
      {"a refused removal", {u"Users", false, u"SeShutdownPrivilege", false},
       [](test::IdentityFixture& f) { f.fake.accountRights.removeStatus = kAccessDenied; },
       {u" - ModifyRights: Remove right SeShutdownPrivilege for Users", u" - ERROR: Failure removing right"},
       {u"", false, u"SeShutdownPrivilege", false}},
      {"no check, no change", {u"Users", true, u"SeBatchLogonRight", false},
       [](test::IdentityFixture& f) { f.fake.accountRights.listStatus = kAccessDenied; },
       {u" - ModifyRights: Add right SeBatchLogonRight for Users",
        u" - ERROR: An error occurred checking to see what users/groups have this right, therefore for the "
        u"protection of the user/group, the modification will not be made."},
       {u"", true, u"SeBatchLogonRight", false}},
      {"a change the uninstaller leaves", {u"Guests", true, u"SeServiceLogonRight", true}, nullptr,
       {u" - ModifyRights: Add right SeServiceLogonRight for Guests", u" - Success adding right", kRefreshing},
       {u"", false, u"SeServiceLogonRight", true}},
      {"the logged-on user", {u"Current User", true, u"SeServiceLogonRight", false}, bobLoggedOn,
       {u" - ModifyRights: Add right SeServiceLogonRight for Current User (Logged-On User: PC\\bob)",
        u" - Success adding right", kRefreshing},
       {u"PC\\bob", false, u"SeServiceLogonRight", false}},
      {"the engine's own account", {u"CURRENT USER", true, u"SeServiceLogonRight", false}, nullptr,
       {u" - ModifyRights: Add right SeServiceLogonRight for Current User (PC\\tester)", u" - Success adding right",
        kRefreshing},
       {u"PC\\tester", false, u"SeServiceLogonRight", false}},
  };
  for (const Case& c : cases) {
    const auto step = std::make_unique<RightsStep>();
    if (c.setUp) c.setUp(step->f);
    const auto log = step->Run({c.item});
    EXPECT_EQ(std::vector<std::u16string>(c.log.begin(), c.log.end()), log) << c.what;
    ASSERT_EQ(1u, step->f.ctx.records.rightsChanges.size()) << c.what;
    EXPECT_EQ(c.after, step->f.ctx.records.rightsChanges[0]) << c.what;
    // One successful item is enough to refresh both the user's and the computer's policy, which is
    // two recorded refreshes; refused, skipped or unchanged items cause none.
    const bool refreshed = std::find(c.log.begin(), c.log.end(), kRefreshing) != c.log.end();
    EXPECT_EQ(refreshed ? 2u : 0u, step->f.fake.accountRights.refreshes.size()) << c.what;
  }
}

// Two successes still lead to one refresh pair. The fake answers Missing, so one warning follows
// for the user and then one for the computer, in that order.
TEST(ProcessRightsChanges, TheUserThenTheComputerIsRefreshedAndAMissingRefreshIsTold) {
  const auto step = std::make_unique<RightsStep>();
  auto& rights = step->f.fake.accountRights;
  rights.refreshAnswer = PolicyRefresh::Missing;
  const auto log =
      step->Run({{u"Users", true, u"SeBatchLogonRight", false}, {u"Guests", true, u"SeBatchLogonRight", false}});
  EXPECT_EQ((std::vector<std::u16string>{
                u" - ModifyRights: Add right SeBatchLogonRight for Users", u" - Success adding right",
                u" - ModifyRights: Add right SeBatchLogonRight for Guests", u" - Success adding right",
                std::u16string(kRefreshing),
                u" - WARNING: The user's group policy could not be refreshed (not available on this system)",
                u" - WARNING: The computer's group policy could not be refreshed (not available on this system)"}),
            log);
  // The user's refresh comes first; both are forced on the fixture's Windows 10.
  EXPECT_EQ((std::vector<FakeAccountRights::Refresh>{{false, true}, {true, true}}), rights.refreshes);
  EXPECT_TRUE(rights.Holds(u"S-1-5-32-546", u"SeBatchLogonRight"));
}

TEST(ProcessRightsChanges, BeforeWindows2000NothingIsDone) {
  const auto step = std::make_unique<RightsStep>();
  // Major version 4: the step logs one error, clears the list so no undo is written, and changes
  // nothing.
  step->f.ctx.os.MajorVersion = 4;
  const auto log = step->Run({{u"Users", true, u"SeBatchLogonRight", false}});
  EXPECT_EQ((std::vector<std::u16string>{u" - ERROR: ModifyRights (Privileges) processing requires Windows 2000 or "
                                         u"greater.  All processing skipped."}),
            log);
  EXPECT_TRUE(step->f.ctx.records.rightsChanges.empty());
  EXPECT_FALSE(step->f.fake.accountRights.Holds(kUsers, u"SeBatchLogonRight"));
}

// Keys match in any case and the values around them are trimmed. TYPE must be ADD or REMOVE and
// must come before RIGHT, and an empty account or right drops the line.
TEST(UninstallDefinitionRights, TheLinesTheUninstallerCarriesOut) {
  struct Case {
    std::u16string_view line;
    std::optional<RightsChange> change;
  };
  const Case cases[] = {
      {u"MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeBatchLogonRight",
       RightsChange{u"S-1-5-32-545", false, u"SeBatchLogonRight", false}},
      {u"modifyrights: PC\\bob <type>add<right> SeServiceLogonRight",
       RightsChange{u"PC\\bob", true, u"SeServiceLogonRight", false}},
      {u"MODIFYRIGHTS:S-1-5-32-545<TYPE>CHANGE<RIGHT>SeBatchLogonRight", std::nullopt},
      {u"MODIFYRIGHTS:S-1-5-32-545<RIGHT>SeBatchLogonRight<TYPE>ADD", std::nullopt},
      {u"MODIFYRIGHTS:<TYPE>ADD<RIGHT>SeBatchLogonRight", std::nullopt},
      {u"MODIFYRIGHTS:S-1-5-32-545<TYPE>ADD<RIGHT>", std::nullopt},
  };
  for (const Case& c : cases) {
    // A minimal definition that wraps the one line in a MISCELLANEOUS section.
    const auto d = ReadUninstallDefinition(
        {u"<PROGRAMINFO>", u"NAME:Editor", u"</PROGRAMINFO>", u"<MISCELLANEOUS>", std::u16string(c.line),
         u"</MISCELLANEOUS>"});
    // A rejected line does not fail the whole definition; it is just left out of rightsChanges.
    ASSERT_TRUE(d);
    const std::vector<RightsChange> want =
        c.change ? std::vector<RightsChange>{*c.change} : std::vector<RightsChange>{};
    EXPECT_EQ(want, d->rightsChanges) << ToUtf8(c.line);
  }
}

// A silent install of a definition with rights to change, and its uninstall.
struct Machine {
  static constexpr std::u16string_view kProgram = u"C:\\Program Files (x86)\\Editor 2.0";
  test::IdentityFixture f;
  // Three grants: Users gets a new right, Administrators already holds SeBackupPrivilege, and
  // Guests' grant carries <NOUNINSTALL>.
  Machine() {
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
    f.fake.resources.rcData[17] = test::Utf8Bytes(
        "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<MISCELLANEOUS>\n"
        "MODIFYRIGHTS:Users <TYPE>ADD <RIGHT>sebatchlogonright\n"
        "MODIFYRIGHTS:Administrators <TYPE>ADD <RIGHT>SeBackupPrivilege\n"
        "MODIFYRIGHTS:Guests <TYPE>ADD <RIGHT>SeServiceLogonRight <NOUNINSTALL>\n"
        "</MISCELLANEOUS>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
  }
  std::u16string DefinitionFile() const { return std::u16string(kProgram) + u"\\KVOun.dat"; }
  // Runs the uninstaller the way the engine leaves it: the running module sits in Temp, while the
  // command line names the copy in the program folder, the definition file and the switches. A
  // fresh RunContext shares the same fake machine.
  int32_t Uninstall(std::u16string_view switches) {
    f.fake.process.modulePath = u"C:\\Users\\x\\AppData\\Local\\Temp\\Uninstall-Editor.exe";
    f.fake.process.commandLine = u"\"" + std::u16string(kProgram) + u"\\Uninstall-Editor.exe\" \"" +
                                 DefinitionFile() + u"\" " + std::u16string(switches);
    RunContext uninstall(f.fake.Get());
    return RunUninstaller(uninstall);
  }
};

TEST(RightsRoundTrip, TheInstallGrantsAndTheUninstallerTakesAwayWhatWasGranted) {
  const auto m = std::make_unique<Machine>();
  auto& rights = m->f.fake.accountRights;
  ASSERT_EQ(0, RunEngine(m->f.fake.Get()));
  EXPECT_TRUE(rights.Holds(kUsers, u"SeBatchLogonRight"));
  EXPECT_TRUE(rights.Holds(u"S-1-5-32-546", u"SeServiceLogonRight"));

  const auto log = test::LogLines(m->f.fake.files, std::u16string(Machine::kProgram) + u"\\KVOLastInstallLog.txt");
  const auto begin = std::find(log.begin(), log.end(), u" - BEGIN ModifyRights (Privileges) Processing");
  ASSERT_NE(log.end(), begin);
  // The step sits two lines after the uninstall file path is known.
  EXPECT_EQ(u" - END Getting the Uninstall File Path", *(begin - 2)) << "after the uninstall file path";
  // The ten lines after BEGIN: each item with its result, one refresh line, END, an empty line and
  // the start of the next step.
  EXPECT_EQ((std::vector<std::u16string>{
                u" - ModifyRights: Add right SeBatchLogonRight for Users", u" - Success adding right",
                u" - ModifyRights: Add right SeBackupPrivilege for Administrators", std::u16string(kAlreadyHeld),
                u" - ModifyRights: Add right SeServiceLogonRight for Guests", u" - Success adding right",
                std::u16string(kRefreshing), u" - END ModifyRights (Privileges) Processing", u"",
                u" - BEGIN Processing Task Scheduler CREATE/DELETE Tasks"}),
            std::vector<std::u16string>(begin + 1, begin + 11));

  const auto lines = ReadTextLines(m->f.ctx, m->DefinitionFile());
  std::vector<std::u16string> miscellaneous(std::find(lines.begin(), lines.end(), u"<MISCELLANEOUS>"),
                                            std::find(lines.begin(), lines.end(), u"</MISCELLANEOUS>"));
  // Keeps only MODIFYRIGHTS lines. Just the Users grant is written, because the Administrators
  // right was already held and Guests' grant is marked <NOUNINSTALL>.
  std::erase_if(miscellaneous, [](const std::u16string& line) { return !line.starts_with(u"MODIFYRIGHTS:"); });
  EXPECT_EQ(std::vector<std::u16string>{u"MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeBatchLogonRight"},
            miscellaneous);

  // Cleared so that only the uninstaller's refreshes are counted.
  rights.refreshes.clear();
  EXPECT_EQ(static_cast<int32_t>(UninstallExit::Removed), m->Uninstall(u"/NS"));
  EXPECT_FALSE(rights.Holds(kUsers, u"SeBatchLogonRight"));
  EXPECT_TRUE(rights.Holds(kUsers, u"SeShutdownPrivilege")) << "the group's other rights stay";
  EXPECT_TRUE(rights.Holds(u"S-1-5-32-544", u"SeBackupPrivilege")) << "held before the install";
  EXPECT_TRUE(rights.Holds(u"S-1-5-32-546", u"SeServiceLogonRight")) << "<NOUNINSTALL>";
  // The uninstaller also refreshes the user and then the computer, but neither one is forced.
  EXPECT_EQ((std::vector<FakeAccountRights::Refresh>{{false, false}, {true, false}}), rights.refreshes);
  EXPECT_FALSE(m->f.fake.files.Exists(m->DefinitionFile()));
}

TEST(RightsRoundTrip, ARightNotTakenBackIsToldAndTheProgramGoesAllTheSame) {
  const auto m = std::make_unique<Machine>();
  auto& rights = m->f.fake.accountRights;
  ASSERT_EQ(0, RunEngine(m->f.fake.Get()));
  // Every removal is refused from here on, so the uninstaller cannot undo the grant.
  rights.removeStatus = kAccessDenied;
  // Cleared so that only dialogs from the uninstall are counted.
  m->f.fake.dialogs.shown.clear();
  EXPECT_EQ(static_cast<int32_t>(UninstallExit::Removed), m->Uninstall(u"/AUTO"));
  EXPECT_TRUE(rights.Holds(kUsers, u"SeBatchLogonRight"));
  EXPECT_FALSE(m->f.fake.files.Exists(m->DefinitionFile()));
  // The failure does not stop the removal: the definition file is still deleted and the exit is
  // Removed. The single warning lists each right that stayed, with its account's SID.
  ASSERT_EQ(1u, m->f.fake.dialogs.shown.size());
  const MessageRequest& told = m->f.fake.dialogs.shown[0];
  EXPECT_EQ(MessageIcon::Warning, told.icon);
  EXPECT_EQ(u"Editor 2.0 was successfully removed from your computer.\r\n\r\n"
            u"These account rights could not be changed back:\r\nSeBatchLogonRight (S-1-5-32-545)",
            told.text);
}

}  // namespace
}  // namespace kvo
