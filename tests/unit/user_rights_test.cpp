/*
 * Checks how the engine works out who a run belongs to. It derives the user-account-control state
 * from the Windows version, the EnableLUA policy value and the shell's answer. It finds the
 * logged-on and process users, and, when the engine runs elevated from another logon, it searches
 * running processes for that user's token. ElevatedRun prepares such a run for bob: ShellTokenTest
 * calls FindShellToken on it, and ImpersonationTest first takes bob's token so that
 * ImpersonationScope and UserRegistry can switch to him. Results are read back from the
 * IdentityFixture fakes, such as the impersonated SID, the duplicated process ids and the dialogs
 * shown.
 */
#include "inspect/user_rights.h"

#include <gtest/gtest.h>

#include "identity_fixture.h"
#include "inspect/user_registry.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"

namespace kvo {
namespace {

using fake::FakeProcessEntry;
using test::IdentityFixture;

// Key whose EnableLUA value feeds GetUacState; the cases below create it only when they give a
// policy value.
constexpr std::u16string_view kPolicyKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr std::u16string_view kBobSid = u"S-1-5-21-1001";

TEST(UacStateTest, CombinesTheShellsAnswerAndThePolicy) {
  // The table holds policy * 3 + shell, except that policy 2 with shell 2 gives -1; for example
  // policy 1 with shell 2 gives 5.
  const int want[3][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, -1}};
  for (int policy = 0; policy < 3; ++policy)
    for (int shell = 0; shell < 3; ++shell)
      EXPECT_EQ(want[policy][shell], static_cast<int>(UacStateCode(shell, policy))) << "shell " << shell << ", policy " << policy;
}

TEST(UacStateTest, ReadsThePolicyAndTheShell) {
  struct Case {
    int major;
    std::optional<uint32_t> enableLua;
    std::optional<bool> shellAdmin;
    bool programFilesWritable;
    int want;
  };
  // Read against the table above: EnableLUA 1 is policy 1, 0 is policy 0 and a missing value
  // policy 2, while a shell saying administrator is shell 1 and one saying not is shell 0. When
  // the shell cannot say, a writable Program Files (x86) gives 1 * 3 + 1 = 4 and a denied one 5.
  // Major version 5 gives -1 whatever else holds.
  const Case cases[] = {
      {5, 1, true, true, -1},             // before Vista
      {10, 1, false, true, 3},            // an administrator not elevated
      {10, 1, true, true, 4},             // elevated
      {10, 0, true, true, 1},             // user-account control off
      {10, std::nullopt, true, true, 7},  // no policy value
      {10, 1, std::nullopt, true, 4},     // the shell cannot say; Program Files takes a file
      {10, 1, std::nullopt, false, 5},
      {10, std::nullopt, std::nullopt, false, -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    IdentityFixture f;
    const Case& c = cases[i];
    // The major version is set before DetectOs so that ctx.os carries it into GetUacState.
    f.fake.system.version->major = static_cast<uint32_t>(c.major);
    DetectOs(f.ctx.os, f.fake.system, {});
    // Without an EnableLUA value the key itself is left out too, so those cases see neither key
    // nor value.
    if (c.enableLua) f.fake.registry.CreateKey(RegistryRoot::LocalMachine, kPolicyKey, RegistryView::Default);
    if (c.enableLua)
      f.fake.registry.SetDword(RegistryRoot::LocalMachine, kPolicyKey, u"EnableLUA", *c.enableLua,
                               RegistryView::Default);
    f.fake.accounts.shellAdmin = c.shellAdmin;
    // Denying this folder is what moves an unknown shell answer from 4 to 5 in the cases above.
    if (!c.programFilesWritable) f.fake.files.DenyAccess(u"C:\\Program Files (x86)");
    EXPECT_EQ(c.want, static_cast<int>(GetUacState(f.ctx))) << "case " << i;
  }
}

TEST(UsersTest, NamesAndPrivilegeOfTheLoggedOnUser) {
  struct Case {
    std::optional<std::u16string> sessionUser;
    bool ran;
    std::u16string user;
    AccountPrivilege privilege;
    int32_t code;
  };
  // A doubled domain such as PC\PC\tester comes back as PC\tester. A name without a domain, an
  // empty name or no session user at all skips the privilege query and leaves kNoUserQuery. An
  // account the fake does not know is queried, giving Unknown with 2221 kept in UserQueryCode.
  const Case cases[] = {
      {u"PC\\PC\\tester", true, u"PC\\tester", AccountPrivilege::Administrator, 0},
      {u"PC\\tester", true, u"PC\\tester", AccountPrivilege::Administrator, 0},
      {u"tester", true, u"tester", AccountPrivilege::Unknown, kNoUserQuery},
      {u"PC\\nobody", true, u"PC\\nobody", AccountPrivilege::Unknown, 2221},
      {u"", true, u"", AccountPrivilege::Unknown, kNoUserQuery},
      {std::nullopt, false, u"", AccountPrivilege::Unknown, kNoUserQuery},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    IdentityFixture f;
    f.fake.accounts.sessionUser = cases[i].sessionUser;
    // A leftover value that every case must overwrite, with an empty name when the lookup does not
    // run.
    f.ctx.session.LoggedOnUser = u"stale";
    EXPECT_EQ(cases[i].ran, GetLoggedOnUser(f.ctx)) << "case " << i;
    EXPECT_EQ(cases[i].user, f.ctx.session.LoggedOnUser) << "case " << i;
    EXPECT_EQ(cases[i].privilege, GetAccountPrivilege(f.ctx)) << "case " << i;
    EXPECT_EQ(cases[i].code, f.ctx.session.UserQueryCode) << "case " << i;
  }
  IdentityFixture f;
  // The entry is keyed in upper case while the run reports PC\tester; privilege 1 turns the
  // Administrator answer of the first case into Standard.
  f.fake.accounts.netUsers[u"PC\\TESTER"].privilege = 1;  // USER_PRIV_USER
  GetLoggedOnUser(f.ctx);
  EXPECT_EQ(AccountPrivilege::Standard, GetAccountPrivilege(f.ctx));
}

TEST(UsersTest, ProcessUserFallsBackOnTheEnvironment) {
  IdentityFixture f;
  // IsProcessAdmin answers false and still fills ProcessUser from the process account.
  f.fake.accounts.administrators = false;
  EXPECT_FALSE(IsProcessAdmin(f.ctx));
  EXPECT_EQ(u"PC\\tester", f.ctx.session.ProcessUser);

  // Without a process account, GetProcessUser builds DOMAIN\name from USERDOMAIN and USERNAME.
  f.fake.accounts.processAccount.reset();
  f.fake.system.environment[u"USERDOMAIN"] = u"OFFICE";
  f.fake.system.environment[u"USERNAME"] = u"ann";
  GetProcessUser(f.ctx);
  EXPECT_EQ(u"OFFICE\\ann", f.ctx.session.ProcessUser);
}

// The engine elevated from bob's logon, which it knows as the logged-on user.
struct ElevatedRun : IdentityFixture {
  ElevatedRun() {
    ElevateFromStandardUser();
    // Set after ElevateFromStandardUser, so FindShellToken looks for bob's processes.
    ctx.session.LoggedOnUser = u"PC\\bob";
  }
  // Searches the fake's current process list, so a test may replace that list before calling this.
  ShellTokenResult Find() { return FindShellToken(ctx, *fake.accounts.Processes()); }
  // Bob's token held and impersonation in use.
  ElevatedRun& Impersonating() {
    // Bob's token is taken before ImpersonationOn is set, because the scopes in ImpersonationTest
    // switch to it.
    Find();
    ctx.session.ImpersonationOn = true;
    return *this;
  }
};

struct ShellTokenTest : ::testing::Test {
  ElevatedRun f;
  ShellTokenResult Find() { return f.Find(); }
};

TEST_F(ShellTokenTest, TakesTheLoggedOnUsersShellTokenAndHisTempFolder) {
  EXPECT_EQ(ShellTokenResult::Found, Find());
  const auto& s = f.ctx.session;
  ASSERT_NE(nullptr, s.LoggedOnUserToken);
  EXPECT_EQ(kBobSid, f.fake.accounts.TokenUserSid(*s.LoggedOnUserToken));
  // Only bob's explorer.exe, id 1200, was duplicated: the search stopped at its first match.
  EXPECT_EQ(std::vector<uint32_t>{1200}, f.fake.accounts.duplicated);
  EXPECT_TRUE(s.ProfileWritable);
  EXPECT_EQ(u"C:\\Users\\bob\\AppData\\Local\\Temp", s.UserTempFolder);
  // After the search no identity is held: Impersonating is false and the fake holds no SID.
  EXPECT_FALSE(s.Impersonating);
  EXPECT_EQ(u"", f.fake.accounts.impersonatedSid);
  // Variables come from bob's environment; a name he lacks gives nullopt, not an empty string.
  EXPECT_EQ(u"C:\\Users\\bob\\AppData\\Roaming", UserEnvironmentVariable(f.ctx, u"APPDATA"));
  EXPECT_EQ(std::nullopt, UserEnvironmentVariable(f.ctx, u"NOSUCHNAME"));
}

TEST_F(ShellTokenTest, NeverTakesTheTokenOfSomeoneElse) {
  auto& processes = f.fake.accounts.processes;
  // Another user's shell in the engine's session comes first; bob's runs in another session.
  processes = {{900, u"explorer.exe", 1, u"S-1-5-21-1002"},
               {1000, u"notepad.exe", 1, u"S-1-5-21-500"},
               {1200, u"explorer.exe", 2, std::u16string(kBobSid)}};
  f.fake.folders.userShell[u"S-1-5-21-1002"] = fake::WindowsShellFolders(u"eve");
  // Eve's shell shares the engine's session 1 but is not bob's, notepad belongs to another
  // account, and bob's shell runs in session 2; the search answers NoneFound without a single
  // impersonation.
  EXPECT_EQ(ShellTokenResult::NoneFound, Find());
  EXPECT_EQ(nullptr, f.ctx.session.LoggedOnUserToken);
  EXPECT_EQ(0, f.fake.accounts.impersonations);
}

TEST_F(ShellTokenTest, TakesAnotherProcessOfTheUserWhenNoShellIsHis) {
  f.fake.accounts.processes = {{1200, u"explorer.exe", 1, u"S-1-5-21-500"},
                               {1300, u"mail.exe", 1, std::u16string(kBobSid)}};
  EXPECT_EQ(ShellTokenResult::Found, Find());
  // The shell of account S-1-5-21-500 is tried first and duplicated, then bob's mail.exe, id 1300,
  // gives the token.
  EXPECT_EQ((std::vector<uint32_t>{1200, 1300}), f.fake.accounts.duplicated);
}

TEST_F(ShellTokenTest, TheEnginesOwnAccountGivesNothing) {
  // Elevated by the account that is logged on: the profiles are the same.
  f.fake.folders.userShell[std::u16string(kBobSid)] = fake::WindowsShellFolders(u"admin");
  EXPECT_EQ(ShellTokenResult::NoneFound, Find());
  EXPECT_EQ(nullptr, f.ctx.session.LoggedOnUserToken);
}

TEST_F(ShellTokenTest, AFailedRevertIsReported) {
  f.fake.accounts.revertFails = true;
  // The revert after the search's checks fails; both the result and the session flag report it.
  EXPECT_EQ(ShellTokenResult::RevertFailed, Find());
  EXPECT_TRUE(f.ctx.session.RevertFailed);
}

TEST_F(ShellTokenTest, TheShellGetsAPlaceInAFullTable) {
  auto& processes = f.fake.accounts.processes;
  processes.clear();
  // kMaxTokenCandidates services fill the table before other.exe and the shell arrive.
  for (uint32_t id = 2; id < 2 + kMaxTokenCandidates; ++id) processes.push_back({id, u"svc.exe", 1, u"S-1-5-18"});
  processes.push_back({5000, u"other.exe", 1, u"S-1-5-18"});
  // The mixed-case name is still taken as the shell.
  processes.push_back({6000, u"Explorer.EXE", 1, std::u16string(kBobSid)});
  // For session 1 the list keeps its limit and puts the late shell first, so an earlier entry is
  // left out instead.
  const auto candidates = TokenCandidates(f.fake.accounts, *f.fake.accounts.Processes(), 1);
  ASSERT_EQ(kMaxTokenCandidates, candidates.size());
  EXPECT_EQ(6000u, candidates[0].id);
  EXPECT_EQ(ShellTokenResult::Found, Find());
  EXPECT_EQ(std::vector<uint32_t>{6000}, f.fake.accounts.duplicated);
}

struct ImpersonationTest : ::testing::Test {
  ElevatedRun f;
  ImpersonationTest() { f.Impersonating(); }
};

TEST_F(ImpersonationTest, TheBracketGivesTheIdentityBackAndAnInnerOneLeavesItAlone) {
  std::vector<std::u16string> steps;
  f.ctx.hooks.writeStepLine = [&steps](std::u16string_view line) { steps.emplace_back(line); };
  f.ctx.session.InstallInProgress = true;
  {
    ImpersonationScope outer(f.ctx);
    EXPECT_EQ(kBobSid, f.fake.accounts.impersonatedSid);
    { ImpersonationScope inner(f.ctx); }
    EXPECT_EQ(kBobSid, f.fake.accounts.impersonatedSid);
    // While bob is impersonated, a special-folder lookup answers with his Desktop.
    EXPECT_EQ(u"C:\\Users\\bob\\Desktop", f.fake.folders.SpecialFolder(0));
  }
  EXPECT_EQ(u"", f.fake.accounts.impersonatedSid);
  EXPECT_FALSE(f.ctx.session.Impersonating);
  // Only the outer scope writes step lines, so the nested pair yields one start and one end.
  EXPECT_EQ((std::vector<std::u16string>{u" - Starting Impersonation", u" - Ending Impersonation"}), steps);
}

TEST_F(ImpersonationTest, AFailureOnTheWayOutGivesTheIdentityBack) {
  try {
    // The scope's destructor runs while the exception unwinds and reverts; ExitCode stays 0.
    ImpersonationScope scope(f.ctx);
    throw std::runtime_error("failed operation");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(u"", f.fake.accounts.impersonatedSid);
  EXPECT_EQ(0, f.ctx.session.ExitCode);
}

TEST_F(ImpersonationTest, AFailedStartOrEndStopsTheRun) {
  struct Case {
    bool startFails;
    RunMode mode;
    std::u16string_view text;
  };
  // A normal run shows the message in a dialog, naming the failing call with the fake's error
  // 1314; a silent run writes the shorter text to kvoreturnerror.dat in the temp folder.
  const Case cases[] = {
      {true, RunMode::Normal,
       u"ERROR: An unexpected error occurred trying to install as an Administrator under your Non-Admin (i.e. "
       u"Standard) account.  Please re-run Setup from within an actual Administrator account.  (Impersonate error: "
       u"1314)"},
      {false, RunMode::Normal,
       u"ERROR: An unexpected error occurred trying to install as an Administrator under your Non-Admin (i.e. "
       u"Standard) account.  Please re-run Setup from within an actual Administrator account.  (Revert error: 1314)"},
      {false, RunMode::Silent,
       u"Administrator account required to install this. (Revert error under non-admin account)"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    ElevatedRun f;
    f.Impersonating();
    f.ctx.session.RunMode = cases[i].mode;
    f.fake.accounts.impersonationFails = cases[i].startFails;
    const auto run = [&] {
      ImpersonationScope scope(f.ctx);
      // Set once the scope has started, so in the second and third cases the start succeeds and
      // the revert on leaving fails.
      f.fake.accounts.revertFails = true;
    };
    EXPECT_THROW(run(), RunStopped) << "case " << i;
    // Either failure stops the run with exit code 30, however the message is delivered.
    EXPECT_EQ(30, f.ctx.session.ExitCode) << "case " << i;
    if (cases[i].mode == RunMode::Silent) {
      EXPECT_EQ(ReturnErrorBytes(cases[i].text, u"ENGLISH", u""),
                f.fake.files.Contents(f.fake.folders.temp + u"\\kvoreturnerror.dat"))
          << "case " << i;
    } else {
      ASSERT_EQ(1u, f.fake.dialogs.shown.size()) << "case " << i;
      EXPECT_EQ(cases[i].text, f.fake.dialogs.shown[0].text) << "case " << i;
    }
  }
}

// Records the identity under which each write reached the registry.
class WitnessRegistry : public fake::FakeRegistry {
 public:
  // Holds a reference to the accounts fake, which must outlive this registry, to read
  // impersonatedSid at each write.
  explicit WitnessRegistry(const fake::FakeAccounts& accounts) : accounts_(accounts) {}
  std::vector<std::u16string> writers;

  int32_t WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
                     RegistryView view) override {
    // The SID in force is recorded before the write is passed on; an empty string means no
    // impersonation.
    writers.push_back(accounts_.impersonatedSid);
    return FakeRegistry::WriteValue(root, key, name, value, view);
  }

 private:
  const fake::FakeAccounts& accounts_;
};

TEST_F(ImpersonationTest, TheCurrentUsersHiveIsReachedAsTheLoggedOnUser) {
  std::vector<std::u16string> steps;
  f.ctx.hooks.writeStepLine = [&steps](std::u16string_view line) { steps.emplace_back(line); };
  f.ctx.session.InstallInProgress = true;
  WitnessRegistry witness(f.fake.accounts);
  UserRegistry registry(f.ctx, witness);
  // Keys are made on the witness directly, past UserRegistry, so only the two writes below are
  // recorded.
  for (const auto root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine})
    witness.CreateKey(root, u"Software\\Editor", RegistryView::Default);
  const Registry::Value value{Registry::kString, u"x", 0, {}};
  EXPECT_EQ(0, registry.WriteValue(RegistryRoot::CurrentUser, u"Software\\Editor", u"A", value, RegistryView::Default));
  EXPECT_EQ(0, registry.WriteValue(RegistryRoot::LocalMachine, u"Software\\Editor", u"A", value, RegistryView::Default));
  // The CurrentUser write was made as bob and the LocalMachine write with no identity; the one
  // pair of step lines belongs to the CurrentUser write.
  EXPECT_EQ((std::vector<std::u16string>{std::u16string(kBobSid), u""}), witness.writers);
  EXPECT_EQ((std::vector<std::u16string>{u" - Starting Impersonation", u" - Ending Impersonation"}), steps);
  EXPECT_FALSE(f.ctx.session.Impersonating);
}

TEST_F(ImpersonationTest, DiagnosticModeGoesOnWithoutTheIdentity) {
  f.ctx.session.CommandLine = u"/diag";
  // With /diag a failed start neither stops the run nor shows a dialog.
  f.fake.accounts.impersonationFails = true;
  { ImpersonationScope scope(f.ctx); }
  EXPECT_EQ(0, f.ctx.session.ExitCode);
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
}

}  // namespace
}  // namespace kvo
