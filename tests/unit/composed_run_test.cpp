// The whole run on the fakes, from start-up through the installation mode,
// the sequence and the unattended end to the uninstaller, for each kind of
// user the fakes can play: where the uninstall entry lands, what the
// uninstall definition file says, with whose token each program ran, and
// where the uninstaller takes the entry away from.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "identity_fixture.h"
#include "platform/fake/fake_accounts.h"
#include "platform/fake/fake_launcher.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "system/uninstall_data.h"
#include "test_support.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstaller.h"

namespace kvo {
namespace {

constexpr std::u16string_view kPolicyKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const std::u16string kEntryKey = std::u16string(kUninstallKey) + u"Editor 2.0";
constexpr std::u16string_view kUserKey = u"Software\\Editor";

constexpr std::u16string_view kTesterSid = u"S-1-5-21-1000";
constexpr std::u16string_view kBobSid = u"S-1-5-21-1001";
constexpr std::u16string_view kAdminSid = u"S-1-5-21-500";
constexpr uint32_t kTesterShell = 1100;
constexpr uint32_t kMediumIntegrity = 0x2000;

// One definition for every kind of user: a standard user may install for
// himself, an administrator whose process is not elevated is treated as one.
constexpr std::string_view kDefinition =
    "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n"
    "<PREREQUISITES>\nALLOWNONADMIN:1\nTREATADMINASNONADMIN:1\n</PREREQUISITES>\n"
    "<MISCELLANEOUS>\nOPENPROGRAM:<PROGRAMFOLDER>\\ed.exe /open\n</MISCELLANEOUS>\n"
    "<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n</INSTALL>\n"
    "<REGISTRY>\nCREATEKEY:HKEY_CURRENT_USER\\Software\\Editor\nSETKEYVALUE:HKEY_CURRENT_USER\\Software\\Editor<VALUE>"
    "Mode<TO>1\n</REGISTRY>\n"
    "<RUNPROGRAMS>\n<PROGRAMFOLDER>\\ed.exe /asuser<NARUNASNA>\n<PROGRAMFOLDER>\\ed.exe /elevated\n"
    "</RUNPROGRAMS>\n";

enum class Who {
  Admin,                // "PC\tester", elevated
  AdminAsNonAdmin,      // "PC\tester", not elevated with user-account control on
  ElevatedForStandard,  // "PC\admin" elevated from "PC\bob"'s logon
  Standard,             // "PC\bob" himself
};

// Where a value lies: HKEY_LOCAL_MACHINE, or the hive of an account's SID.
struct Hive {
  RegistryRoot root;
  std::u16string_view sid;  // RegistryRoot::Users only
};
constexpr Hive kMachine{RegistryRoot::LocalMachine, {}};
constexpr Hive UserHive(std::u16string_view sid) { return {RegistryRoot::Users, sid}; }

// Who ran a program: the engine's own token, or a token of the account of
// that SID (another process's when `fromProcess`).
struct Runner {
  std::u16string_view sid;  // empty: the engine's own
  uint32_t fromProcess = 0;
};
constexpr Runner kEngine{};

struct Row {
  Who who;
  int mode;
  Hive entry;
  Hive userValue;  // the HKEY_CURRENT_USER statement's value
  std::u16string_view program;
  bool adminRequired;
  std::u16string_view installUser;
  std::u16string_view loggedOnUser;
  Runner asUser;    // the <NARUNASNA> program
  Runner elevated;  // the program without it
  Runner opened;    // OPENPROGRAM at the end
  // The uninstall, started from the entry by whoever may: the account it
  // runs as and the SID of its own hive.
  std::u16string_view uninstaller;
  std::u16string_view uninstallerSid;
};

// One machine, one kind of user, one silent install of kDefinition.
struct ComposedRun {
  test::IdentityFixture f;

  explicit ComposedRun(std::u16string_view switches = u"/SILENT", std::string_view definition = kDefinition) {
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" " + std::u16string(switches);
    f.fake.resources.rcData[17] = test::Utf8Bytes(definition);
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
  }

  // The account the process runs as, its own hive and folders.
  void RunAs(std::u16string_view account, std::u16string_view sid, std::u16string_view user) {
    f.fake.accounts.processAccount = std::u16string(account);
    f.fake.registry.ownUserSid = sid;
    f.fake.folders.shell = fake::WindowsShellFolders(user);
  }

  void Play(Who who) {
    auto& accounts = f.fake.accounts;
    accounts.sids = {{u"PC\\TESTER", std::u16string(kTesterSid)},
                     {u"PC\\BOB", std::u16string(kBobSid)},
                     {u"PC\\ADMIN", std::u16string(kAdminSid)}};
    f.fake.registry.CreateKey(RegistryRoot::LocalMachine, kPolicyKey, RegistryView::Default);
    f.fake.registry.SetDword(RegistryRoot::LocalMachine, kPolicyKey, u"EnableLUA", 1, RegistryView::Default);
    switch (who) {
      case Who::Admin:
        RunAs(u"PC\\tester", kTesterSid, u"tester");
        break;
      case Who::AdminAsNonAdmin:
        RunAs(u"PC\\tester", kTesterSid, u"tester");
        accounts.shellAdmin = false;  // user-account control filters the token
        f.fake.launcher.sessionProcesses =
            std::vector<SessionProcess>{{kTesterShell, u"explorer.exe", kMediumIntegrity}};
        break;
      case Who::ElevatedForStandard:
        accounts.ElevateFromStandardUser();
        f.fake.registry.ownUserSid = kAdminSid;
        break;
      case Who::Standard:
        RunAs(u"PC\\bob", kBobSid, u"bob");
        accounts.administrators = false;
        accounts.shellAdmin = false;
        accounts.sessionUser = u"PC\\bob";
        accounts.netUsers = {{u"PC\\BOB", fake::FakeAccounts::NetUser{0, 1}}};
        break;
    }
    f.AddShellFolders();
    // Not elevated, nobody writes into Program Files.
    if (who == Who::AdminAsNonAdmin || who == Who::Standard) f.fake.files.DenyAccess(u"C:\\Program Files (x86)");
  }

  std::optional<uint32_t> Mode(const Hive& hive) const {
    const std::u16string key =
        hive.root == RegistryRoot::Users ? std::u16string(hive.sid) + u"\\" + kEntryKey : kEntryKey;
    return f.fake.registry.GetDword(hive.root, key, u"KVOSetupInstallMode", RegistryView::Default);
  }

  bool HasUserValue(const Hive& hive) const {
    return f.fake.registry
        .GetString(RegistryRoot::Users, std::u16string(hive.sid) + u"\\" + std::u16string(kUserKey), u"Mode",
                   RegistryView::Default)
        .has_value();
  }

  // Every place an entry could have landed.
  std::vector<Hive> Places() const { return {kMachine, UserHive(kTesterSid), UserHive(kBobSid), UserHive(kAdminSid)}; }

  // Who ran the program whose command line holds `text`.
  std::optional<Runner> RanAs(std::u16string_view text) const {
    for (const fake::Launch& launch : f.fake.launcher.launches) {
      const std::u16string what =
          launch.kind == fake::LaunchKind::Create || launch.kind == fake::LaunchKind::CreateAsUser
              ? launch.process.commandLine
              : launch.shell.file + u" " + launch.shell.parameters;
      if (what.find(text) == std::u16string::npos) continue;
      if (launch.kind != fake::LaunchKind::CreateAsUser) return kEngine;
      return Runner{launch.tokenSid, launch.tokenOf};
    }
    return std::nullopt;
  }
};

void ExpectRunner(const std::optional<Runner>& got, const Runner& want, const char* what, size_t row) {
  ASSERT_TRUE(got) << what << " did not run, row " << row;
  EXPECT_EQ(want.sid, got->sid) << what << ", row " << row;
  EXPECT_EQ(want.fromProcess, got->fromProcess) << what << ", row " << row;
}

TEST(ComposedRunTest, EachKindOfUserInstallsAndUninstallsWithItsOwnFacts) {
  constexpr std::u16string_view kProgramFiles = u"C:\\Program Files (x86)\\Editor 2.0";
  const Row rows[] = {
      {Who::Admin, 100, kMachine, UserHive(kTesterSid), kProgramFiles, true, u"PC\\tester", u"PC\\tester", kEngine,
       kEngine, kEngine, u"PC\\tester", kTesterSid},
      // Opened without elevation through the user's own shell.
      {Who::AdminAsNonAdmin, 102, UserHive(kTesterSid), UserHive(kTesterSid),
       u"C:\\Users\\tester\\AppData\\Local\\Editor 2.0", false, u"PC\\tester", u"PC\\tester", kEngine, kEngine,
       Runner{{}, kTesterShell}, u"PC\\tester", kTesterSid},
      // The standard user's part runs as him, with the token of his shell;
      // the uninstall (an install for all users) runs with the
      // administrator's credentials again and finds the user's part in his
      // hive.
      {Who::ElevatedForStandard, 1, kMachine, UserHive(kBobSid), kProgramFiles, true, u"PC\\admin", u"PC\\bob",
       Runner{kBobSid, 0}, kEngine, Runner{kBobSid, 0}, u"PC\\admin", kAdminSid},
      // His own install, in his own hive, removed by him without elevation.
      {Who::Standard, 101, UserHive(kBobSid), UserHive(kBobSid), u"C:\\Users\\bob\\AppData\\Local\\Editor 2.0", false,
       u"PC\\bob", u"PC\\bob", kEngine, kEngine, kEngine, u"PC\\bob", kBobSid},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const auto run = std::make_unique<ComposedRun>();
    auto& f = run->f;
    run->Play(row.who);

    ASSERT_EQ(0, RunEngine(f.fake.Get())) << "row " << i;

    // The entry in the install scope's hive, and nowhere else.
    for (const Hive& place : run->Places()) {
      const bool here = place.root == row.entry.root && place.sid == row.entry.sid;
      EXPECT_EQ(here ? std::optional<uint32_t>(row.mode) : std::nullopt, run->Mode(place))
          << "row " << i << " hive " << ToUtf8(place.sid);
    }
    EXPECT_TRUE(run->HasUserValue(row.userValue)) << "row " << i;

    // The uninstall definition file, as the uninstaller reads it.
    const std::u16string program(row.program);
    const std::u16string definitionFile = program + u"\\KVOun.dat";
    const auto lines = ReadTextLines(f.ctx, definitionFile);
    for (const std::u16string& line :
         {std::u16string(row.adminRequired ? u"ADMINREQ:1" : u"ADMINREQ:0"), u"USEDINSTALLMODE:" + Decimal(row.mode),
          u"INSTALLED_UNDER_USER:" + std::u16string(row.installUser),
          u"LOGGEDON_USER_ACCOUNT:" + std::u16string(row.loggedOnUser), std::u16string(u"LANGUAGE:1000"),
          std::u16string(u"LANGUAGENAME:ENGLISH")})
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << "row " << i << ": " << ToUtf8(line);
    const auto read = ReadUninstallDefinition(lines);
    ASSERT_TRUE(read) << "row " << i;
    EXPECT_EQ(row.mode, read->installMode) << "row " << i;
    EXPECT_EQ(row.adminRequired, read->adminRequired) << "row " << i;
    EXPECT_EQ(row.installUser, read->installUser) << "row " << i;
    EXPECT_EQ(row.loggedOnUser, read->loggedOnUser) << "row " << i;
    EXPECT_EQ(u"1000", read->languageSeries) << "row " << i;

    ExpectRunner(run->RanAs(u"/asuser"), row.asUser, "the <NARUNASNA> program", i);
    ExpectRunner(run->RanAs(u"/elevated"), row.elevated, "the program", i);
    ExpectRunner(run->RanAs(u"/open"), row.opened, "OPENPROGRAM", i);
    const size_t launched = f.fake.launcher.launches.size();

    // The uninstaller, as the entry starts it.
    f.fake.accounts.processAccount = std::u16string(row.uninstaller);
    f.fake.registry.ownUserSid = row.uninstallerSid;
    f.fake.process.modulePath = u"C:\\Users\\x\\AppData\\Local\\Temp\\Uninstall-Editor.exe";
    f.fake.process.commandLine = u"\"" + program + u"\\Uninstall-Editor.exe\" \"" + definitionFile + u"\" /NS";
    RunContext uninstall(f.fake.Get());
    EXPECT_EQ(static_cast<int32_t>(UninstallExit::Removed), RunUninstaller(uninstall)) << "row " << i;
    for (const Hive& place : run->Places())
      EXPECT_EQ(std::nullopt, run->Mode(place)) << "row " << i << ToUtf8(place.sid);
    EXPECT_FALSE(run->HasUserValue(row.userValue)) << "row " << i;
    EXPECT_FALSE(f.fake.files.Exists(definitionFile)) << "row " << i;
    // Each did it with the rights it had: nothing was started elevated.
    EXPECT_EQ(launched, f.fake.launcher.launches.size()) << "row " << i;
  }
}

// The language the run spoke is the one the uninstall file names, by its
// series, and the one the uninstaller reads back.
TEST(ComposedRunTest, TheUninstallFileNamesTheLanguageInUse) {
  std::string definition(kDefinition);
  definition.insert(0, "<GUI>\nUSELANGUAGE:GERMAN\n</GUI>\n");
  const auto run = std::make_unique<ComposedRun>(u"/SILENT", definition);
  run->Play(Who::Admin);
  ASSERT_EQ(0, RunEngine(run->f.fake.Get()));
  const auto lines = ReadTextLines(run->f.ctx, u"C:\\Program Files (x86)\\Editor 2.0\\KVOun.dat");
  for (const std::u16string_view line : {u"LANGUAGE:6000", u"LANGUAGENAME:GERMAN", u"LANGUAGEFORCE:GERMAN"})
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << ToUtf8(line);
  const auto read = ReadUninstallDefinition(lines);
  ASSERT_TRUE(read);
  EXPECT_EQ(u"6000", read->languageSeries);
  EXPECT_EQ(u"GERMAN", read->languageName);
}

// A program that needs elevation cannot be opened as the user the install
// treats an administrator as: the definition's fault is told, and it opens
// elevated as it asks.
TEST(ComposedRunTest, AProgramThatNeedsElevationContradictsTreatingAnAdministratorAsAStandardUser) {
  std::string definition(kDefinition);
  definition.insert(definition.find("</PREREQUISITES>"), "REQUIRESELEVATEDADMIN:1\n");
  const auto run = std::make_unique<ComposedRun>(u"/PASSIVE", definition);
  run->Play(Who::AdminAsNonAdmin);
  ASSERT_EQ(0, RunEngine(run->f.fake.Get()));
  const auto& shown = run->f.fake.dialogs.shown;
  EXPECT_EQ(1, std::count_if(shown.begin(), shown.end(), [](const MessageRequest& m) {
              return m.text.starts_with(
                  u"KVOSET.DAT SETTINGS ERROR: You have specified that your install is to be "
                  u"treated as a non-admin install when run by an admin");
            }));
  ExpectRunner(run->RanAs(u"/open"), kEngine, "OPENPROGRAM", 0);
}

}  // namespace
}  // namespace kvo
