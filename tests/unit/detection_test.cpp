// Earlier installations: what the list of installed programs yields, and what
// a run decides when it finds the same, a newer, another or an upgradable
// version, from real installs on the fakes.
#include <gtest/gtest.h>

#include <memory>

#include "identity_fixture.h"
#include "platform/fake/fake_launcher.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/startup.h"
#include "system/uninstall_data.h"
#include "test_support.h"
#include "upgrade/detection.h"

namespace kvo {
namespace {

// ReturnError reads kvoreturnerror.dat from this folder.
constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";
// Without its trailing backslash, the key joins entry names with a single backslash, as in
// Installed and Plant.
const std::u16string kUninstall(WithoutTrailingBackslash(kUninstallKey));

// The extra lines land inside <PROGRAMINFO>, after the version, so a test can add TYPE,
// UPGRADETHIS or ALLOWMULTIPLEVERSIONS lines.
std::string Definition(std::string_view version, std::string_view more = "") {
  return "<PROGRAMINFO>\nNAME:Editor\nVERSION:" + std::string(version) + "\n" + std::string(more) +
         "</PROGRAMINFO>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n</INSTALL>\n";
}

// One machine on which setups of the editor install and run again.
struct Machine {
  test::IdentityFixture f;

  // Set once per machine. Each Run replaces only the command line and resource 17, so later runs
  // see what earlier installs left in the fake registry and files.
  Machine() {
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
  }

  int32_t Run(const std::string& definition, std::u16string_view switches) {
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" " + std::u16string(switches);
    f.fake.resources.rcData[17] = test::Utf8Bytes(definition);
    // Runs the whole engine on the fakes and returns its exit code.
    return RunEngine(f.fake.Get());
  }

  std::u16string ReturnError() const {
    const auto bytes = f.fake.files.Contents(std::u16string(kTemp) + u"\\kvoreturnerror.dat");
    std::u16string text;
    if (!bytes) return text;
    // Starting at byte 2 skips the two-byte mark. Each pair is read low byte first, and a final
    // odd byte is ignored.
    for (size_t i = 2; i + 1 < bytes->size(); i += 2) text += static_cast<char16_t>((*bytes)[i] | (*bytes)[i + 1] << 8);
    return text;
  }

  bool Installed(std::u16string_view version) const {
    // Each install leaves an entry named "Editor <version>" under the machine's uninstall key, so
    // different versions coexist there.
    return f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstall + u"\\Editor " + std::u16string(version),
                                     RegistryView::Default);
  }
};

TEST(DetectionTest, TheSameVersionEndsAnUnattendedRunWithTwelve) {
  for (const std::u16string_view mode : {u"/SILENT", u"/PASSIVE"}) {
    // A fresh machine per mode, so the /PASSIVE run does not see the state left by the /SILENT
    // case.
    const auto m = std::make_unique<Machine>();
    ASSERT_EQ(0, m->Run(Definition("2.0"), u"/SILENT"));
    EXPECT_EQ(12, m->Run(Definition("2.0"), mode)) << ToUtf8(mode);
    EXPECT_TRUE(m->f.fake.launcher.launches.empty()) << "nothing was uninstalled";
    if (mode == u"/SILENT") {
      EXPECT_NE(std::u16string::npos, m->ReturnError().find(u"This appears to already have been installed"));
    } else {
      ASSERT_FALSE(m->f.fake.dialogs.shown.empty());
      EXPECT_NE(std::u16string::npos, m->f.fake.dialogs.shown.back().text.find(u"appears to already be installed"));
    }
  }
}

// What an installed version does to the silent install of 2.0.
TEST(DetectionTest, NewerVersionsBlockUnlessTheChecksAreOff) {
  struct Case {
    std::string_view installed;
    std::string_view type;  // the new setup's TYPE and further lines
    std::u16string_view switches;
    int32_t exit;
    std::u16string_view told;  // in the return-error file
  };
  // An installed 3.0 blocks the 2.0 install with 36 unless /NOVERSBLOCK, /bypasschecks or
  // ALLOWMULTIPLEVERSIONS:1 is given. An older 1.0 blocks nothing. An upgrade blocks, whether or
  // not the version it names is the one installed.
  const Case cases[] = {
      {"3.0", "", u"/SILENT", 36, u"The installed software that was detected is: Editor 3.0."},
      {"3.0", "", u"/SILENT /NOVERSBLOCK", 0, u""},
      {"3.0", "", u"/SILENT /bypasschecks", 0, u""},
      {"3.0", "ALLOWMULTIPLEVERSIONS:1\n", u"/SILENT", 0, u""},
      {"1.0", "", u"/SILENT", 0, u""},
      // An upgrade that does not upgrade 1.0 is blocked by it.
      {"1.0", "TYPE:APPWITHUPGRADE\nUPGRADETHIS:Editor 0.9\n", u"/SILENT", 36,
       u"another version of this software already installed but that it cannot be upgraded"},
      {"3.0", "TYPE:APPWITHUPGRADE\nUPGRADETHIS:Editor 1.0\n", u"/SILENT", 36, u"seemingly newer version"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto m = std::make_unique<Machine>();
    ASSERT_EQ(0, m->Run(Definition(c.installed), u"/SILENT")) << "case " << i;
    EXPECT_EQ(c.exit, m->Run(Definition("2.0", c.type), c.switches)) << "case " << i;
    // 2.0 is registered only when the run ends with 0.
    EXPECT_EQ(c.exit == 0, m->Installed(u"2.0")) << "case " << i;
    // The earlier version's entry survives every case, including the ones where 2.0 is installed
    // next to it.
    EXPECT_TRUE(m->Installed(std::u16string(FromUtf8(c.installed)))) << "case " << i;
    if (!c.told.empty())
      EXPECT_NE(std::u16string::npos, m->ReturnError().find(c.told))
          << "case " << i << ": " << ToUtf8(m->ReturnError());
  }
}

// A normal run asks once whether to remove the installed copy of the same
// version, runs its uninstaller elevated and waits for it, then looks again.
TEST(DetectionTest, ANormalRunOffersToRemoveTheSameVersionFirst) {
  enum class Uninstaller { Removes, LeavesItsEntry, Fails, HoldsItsMutex };
  struct Case {
    Uninstaller behaviour;
    int32_t exit;
    std::u16string_view lastMessage;  // empty: the wizard opened (and was closed)
  };
  // Only an uninstaller that removes the registry entry lets the run go on, ending with 22 after
  // the wizard opens. An entry left behind, exit code 2 and a mutex still held all give 12.
  const Case cases[] = {
      {Uninstaller::Removes, 22, u""},
      {Uninstaller::LeavesItsEntry, 12, u"This program appears to already be installed"},
      {Uninstaller::Fails, 12, u"Error: The uninstall could not be started or at least partially failed."},
      {Uninstaller::HoldsItsMutex, 12, u"Error: The uninstall seems to be taking a long time and may have crashed."},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const auto m = std::make_unique<Machine>();
    ASSERT_EQ(0, m->Run(Definition("2.0"), u"/SILENT")) << "case " << i;
    auto& fake = m->f.fake;
    fake::FakeProgram& uninstaller = fake.launcher.Program(u"Uninstall-Editor.exe");
    if (c.behaviour == Uninstaller::Fails) uninstaller.exitCode = 2;
    // Captures the fake by reference; m lives until the end of the iteration, so the reference
    // still holds when the engine starts the uninstaller.
    uninstaller.onStart = [&fake, behaviour = c.behaviour] {
      if (behaviour == Uninstaller::Removes)
        fake.registry.DeleteKey(RegistryRoot::LocalMachine, kUninstall + u"\\Editor 2.0", RegistryView::Default);
      // Holding the mutex far past any wait makes the engine give up on the uninstall.
      if (behaviour == Uninstaller::HoldsItsMutex) fake.waits.mutexHeldUntil[u"KVOUNINSTALL"] = 1e9;
    };
    fake.dialogs.answers = {6};  // Yes
    fake.dialogs.shown.clear();

    EXPECT_EQ(c.exit, m->Run(Definition("2.0"), u"")) << "case " << i;

    ASSERT_FALSE(fake.dialogs.shown.empty()) << "case " << i;
    EXPECT_EQ(u"This program appears to already be installed on your computer. You must first uninstall the program "
              u"before you can re-install it.\r\n\r\nWould you like to uninstall Editor 2.0 now?",
              fake.dialogs.shown[0].text)
        << "case " << i;
    ASSERT_EQ(1u, fake.launcher.launches.size()) << "case " << i;
    const auto& launch = fake.launcher.launches[0];
    EXPECT_EQ(fake::LaunchKind::Shell, launch.kind) << "case " << i;
    EXPECT_EQ(u"runas", launch.shell.verb) << "case " << i;
    // The uninstaller is started with the uninstall definition file as its parameter.
    EXPECT_NE(std::u16string::npos, launch.shell.parameters.find(u"KVOun.dat")) << "case " << i;
    if (c.lastMessage.empty()) {
      EXPECT_EQ(1u, fake.dialogs.shown.size()) << "case " << i;
      EXPECT_FALSE(fake.wizard.looks.empty()) << "case " << i << ": the install goes on";
    } else {
      // Asked once only: a second round stops without asking again.
      EXPECT_EQ(2u, fake.dialogs.shown.size()) << "case " << i;
      // Position 0 means the last message starts with the expected text.
      EXPECT_EQ(0u, fake.dialogs.shown.back().text.find(c.lastMessage)) << "case " << i;
    }
  }
}

// Entries planted in the list of installed programs, as an install of this
// engine or of another program leaves them.
struct Planted {
  test::IdentityFixture f;
  std::vector<InstalledProgramRecord> records;

  // Writes an entry as an install would: DisplayName and an UninstallString. With own set, that
  // string is the quoted uninstaller plus the quoted KVOun.dat. It also creates both files, the
  // definition in UTF-16 with a mark, holding NAME:Editor unless kvoun is given. A foreign entry
  // gets an unins000.exe command and only its folder.
  void Plant(RegistryRoot root, RegistryView view, std::u16string_view key, std::u16string_view displayName,
             std::u16string_view folder, bool own = true, std::u16string_view kvoun = u"") {
    const std::u16string path = kUninstall + u"\\" + std::u16string(key);
    auto& registry = f.fake.registry;
    registry.CreateKey(root, path, view);
    registry.SetString(root, path, u"DisplayName", displayName, view);
    const std::u16string folderText(folder);
    const std::u16string definition = folderText + u"\\KVOun.dat";
    registry.SetString(root, path, u"UninstallString",
                       own ? u"\"" + folderText + u"\\Uninstall-Editor.exe\" \"" + definition + u"\""
                           : u"\"" + folderText + u"\\unins000.exe\" /x",
                       view);
    f.fake.files.AddFolder(folderText);
    if (!own) return;
    f.fake.files.AddFile(definition, test::Utf16LeWithMark(kvoun.empty() ? u"NAME:Editor\r\n" : kvoun));
    f.fake.files.AddFile(folderText + u"\\Uninstall-Editor.exe", test::Utf8Bytes("MZ uninstaller"));
  }

  void Find(std::u16string_view name, bool keyName = false, bool ownOnly = false) {
    // Appends to records without clearing it, so several calls add up and tests clear it between
    // searches.
    FindInstalledPrograms(f.ctx, name, keyName, ownOnly, records);
  }

  // The decisions, for the settings a definition gives.
  void Settings(InstallType type, std::u16string_view version) {
    auto& s = f.ctx.settings;
    s.NAME = u"Editor";
    s.VERSION = version;
    // Both the declared and the effective type are set, and the run is silent, so any question
    // becomes a stop.
    s.DeclaredType = s.EffectiveType = type;
    f.ctx.session.RunMode = RunMode::Silent;
  }
  // 0 when detection returns; otherwise the exit code set before RunStopped.
  int32_t Detect() {
    try {
      DetectPreviousVersion(f.ctx);
    } catch (const RunStopped&) {
      return f.ctx.session.ExitCode;
    }
    return 0;
  }
};

struct ListFixture : ::testing::Test, Planted {};

TEST_F(ListFixture, AtMost39EntriesWithoutUpdatesOrVanishedInstallations) {
  // 41 entries of this engine in the 32-bit view, plus an update entry in the 64-bit view.
  for (int i = 1; i <= 41; ++i)
    Plant(RegistryRoot::LocalMachine, RegistryView::Bits32, u"Editor " + Decimal(i), u"Editor " + Decimal(i),
          u"C:\\Apps\\Editor" + Decimal(i));
  Plant(RegistryRoot::LocalMachine, RegistryView::Bits64, u"Editor Update", u"Editor 1 - Update: Fix 1",
        u"C:\\Apps\\Fix");
  // The name is searched with spaces around it, yet every planted entry is found up to the limit
  // of 39.
  Find(u" Editor ");
  ASSERT_EQ(39u, records.size());
  for (const auto& r : records) {
    EXPECT_EQ(std::u16string::npos, FindNoCase(r.displayName, u"update")) << ToUtf8(r.displayName);
    EXPECT_TRUE(r.madeByThisEngine);
    EXPECT_FALSE(r.view64);
  }

  // A program's folder that is gone, or its uninstall definition file.
  records.clear();
  // Editor1 keeps its folder but loses its definition file. Editor2 loses both. Searching each by
  // key name leaves only Editor 3.
  f.fake.files.Delete(u"C:\\Apps\\Editor1\\KVOun.dat");
  f.fake.files.Delete(u"C:\\Apps\\Editor2\\KVOun.dat");
  f.fake.files.RemoveFolder(u"C:\\Apps\\Editor2");
  Find(u"Editor 1", true);
  Find(u"Editor 2", true);
  Find(u"Editor 3", true);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(u"Editor 3", records[0].displayName);
}

// The fields another program's entry or this engine's file give.
TEST_F(ListFixture, RecordsTakeWhatTheRegistryLacksFromTheUninstallFileOrTheUninstallString) {
  Plant(RegistryRoot::CurrentUser, RegistryView::Bits64, u"{GUID}", u"Editor Tools", u"C:\\Other\\Tools", false);
  Plant(RegistryRoot::LocalMachine, RegistryView::Bits64, u"Editor 1.0", u"Editor 1.0", u"C:\\Apps\\Editor", true,
        u"NAME:Editor\r\nUSEDINSTALLMODE:1\r\nLOGGEDON_USER_ACCOUNT:PC\\bob\r\nINSTALLED_UNDER_USER:PC\\admin\r\n"
        u"</PROGRAMINFO>\r\nUSEDINSTALLMODE:3\r\n");
  // The padded version is read back trimmed.
  f.fake.registry.SetString(RegistryRoot::LocalMachine, kUninstall + u"\\Editor 1.0", u"DisplayVersion", u" 1.0 ",
                            RegistryView::Bits64);
  Find(u"Editor");
  ASSERT_EQ(2u, records.size());
  // The machine's entries come first.
  const auto& own = records[0];
  EXPECT_TRUE(own.view64);
  EXPECT_EQ(u"1.0", own.displayVersion);
  EXPECT_EQ(u"C:\\Apps\\Editor", own.installFolder);
  EXPECT_EQ(u"C:\\Apps\\Editor\\Uninstall-Editor.exe", own.uninstaller);
  EXPECT_EQ(u"C:\\Apps\\Editor\\KVOun.dat", own.uninstallDefinitionFile);
  // 1200 is taken from the UTF-16 uninstall definition file.
  EXPECT_EQ(1200, own.textEncoding);
  EXPECT_EQ(1, own.installMode);
  EXPECT_EQ(u"PC\\bob", own.loggedOnUser);
  EXPECT_EQ(u"PC\\admin", own.installUser);
  const auto& other = records[1];
  EXPECT_EQ(RegistryRoot::CurrentUser, other.hive);
  EXPECT_FALSE(other.madeByThisEngine);
  // For another program's entry, the folder comes from the uninstaller's path in its
  // UninstallString.
  EXPECT_EQ(u"C:\\Other\\Tools", other.installFolder);

  records.clear();
  Find(u"Editor", false, true);
  EXPECT_EQ(1u, records.size()) << "another program's entry is dropped when only this engine's count";
}

TEST(DetectionPartsTest, UninstallStringsSplitAfterTheProgramsExe) {
  const struct {
    std::u16string_view text, uninstaller, definition;
  } cases[] = {
      {u"\"C:\\P\\Editor\\Uninstall.exe\" \"C:\\P\\Editor\\KVOun.dat\"", u"C:\\P\\Editor\\Uninstall.exe",
       u"C:\\P\\Editor\\KVOun.dat"},
      {u"C:\\P\\Editor\\Uninstall.exe C:\\P\\Editor\\KVOun.dat", u"C:\\P\\Editor\\Uninstall.exe",
       u"C:\\P\\Editor\\KVOun.dat"},
      {u"\"C:\\My.exe Tools\\Uninstall.EXE\" \"C:\\My.exe Tools\\KVOun1.dat\"", u"C:\\My.exe Tools\\Uninstall.EXE",
       u"C:\\My.exe Tools\\KVOun1.dat"},
      {u"C:\\a.exed\\Uninstall.exe C:\\a.exed\\KVOun.dat ", u"C:\\a.exed\\Uninstall.exe", u"C:\\a.exed\\KVOun.dat"},
      {u"C:\\P\\KVOun.dat", u"", u""},
      {u"\"C:\\P\\Uninstall.exe C:\\P\\KVOun.dat", u"", u""},
  };
  for (const auto& c : cases) {
    const UninstallCommand command = SplitUninstallString(c.text);
    EXPECT_EQ(c.uninstaller, command.uninstaller) << ToUtf8(c.text);
    EXPECT_EQ(c.definition, command.definitionFile) << ToUtf8(c.text);
  }
}

TEST(DetectionPartsTest, TheUninstallWaitGrowsWithTheUninstallFile) {
  // The size ranges give stepped waits. Up to 7000 gives 240 seconds, and 7001 already gives 255.
  // Sizes from 35001 to 69999 give 315, the same as an unknown size of -1. 300000 and more give
  // 500.
  const std::pair<int64_t, int> cases[] = {{-1, 315},     {0, 240},       {7000, 240},    {7001, 255},
                                           {10000, 255},  {15000, 275},   {35000, 300},   {35001, 315},
                                           {69999, 315},  {70000, 335},   {100000, 360},  {150000, 410},
                                           {299999, 410}, {300000, 500}};
  for (const auto& [size, seconds] : cases) EXPECT_EQ(seconds, SameVersionUninstallSeconds(size)) << size;
}

TEST(DetectionPartsTest, OwnershipOfAFoundInstallation) {
  const OwnershipFacts nonAdmin{true, 101, u"PC\\bob", u"PC\\bob"};
  const auto record = [](RegistryRoot hive, int mode, std::u16string_view loggedOn, std::u16string_view installer) {
    InstalledProgramRecord r;
    r.hive = hive;
    r.madeByThisEngine = true;
    r.installMode = mode;
    r.loggedOnUser = loggedOn;
    r.installUser = installer;
    return r;
  };
  const auto machine = RegistryRoot::LocalMachine;
  // Read row by row. With the facts' first flag false, a machine record of mode 100 counts as the
  // user's. With it true, a current-user record counts. Mode 1 compares the logged-on user
  // ignoring case. Mode 3 counts without users. Mode 100 counts through the installing user only
  // when the facts carry 102.
  EXPECT_TRUE(BelongsToUser(record(machine, 100, u"PC\\x", u"PC\\x"), {false, 100, u"PC\\y", u"PC\\y"}));
  EXPECT_TRUE(BelongsToUser(record(RegistryRoot::CurrentUser, 101, u"", u""), nonAdmin));
  EXPECT_TRUE(BelongsToUser(record(machine, 1, u"pc\\BOB", u"PC\\admin"), nonAdmin));
  EXPECT_FALSE(BelongsToUser(record(machine, 1, u"PC\\eve", u"PC\\admin"), nonAdmin));
  EXPECT_TRUE(BelongsToUser(record(machine, 3, u"", u""), nonAdmin));
  EXPECT_FALSE(BelongsToUser(record(machine, 100, u"PC\\bob", u"PC\\bob"), nonAdmin));
  EXPECT_TRUE(BelongsToUser(record(machine, 100, u"", u"PC\\Bob"), {true, 102, u"PC\\bob", u"PC\\bob"}));
  EXPECT_FALSE(BelongsToUser(record(machine, 100, u"", u"PC\\eve"), {true, 102, u"PC\\bob", u"PC\\bob"}));
}

TEST_F(ListFixture, AnUpgradeChoosesTheListedVersionTheUsersOwnFirst) {
  Plant(RegistryRoot::LocalMachine, RegistryView::Bits32, u"Editor 1.0", u"Editor 1.0", u"C:\\Apps\\Editor",
        true, u"NAME:Editor\r\nREMPROGFOLDER:1\r\nACCESSOFFICEFIRSTRUNADDED:2\r\n");
  Plant(RegistryRoot::LocalMachine, RegistryView::Bits32, u"Ed 0.5", u"Ed 0.5", u"C:\\Apps\\Ed", true,
        u"NAME:Ed\r\n");
  Settings(InstallType::ApplicationWithUpgradeSupport, u"2.0");
  // Targets are tried in this order, so the first line naming an installed entry wins even though
  // Editor 1.0 is also installed.
  f.ctx.settings.Targets = {{u"Ed 0.5", u"conv.exe"}, {u"Editor 1.0", u"other.exe"}};
  ASSERT_EQ(0, Detect());
  ASSERT_TRUE(f.ctx.session.EarlierInstallation);
  const auto& found = *f.ctx.session.EarlierInstallation;
  EXPECT_EQ(u"Ed 0.5", found.record.displayName) << "the first UPGRADETHIS: line that matches";
  EXPECT_EQ(u"conv.exe", found.upgradeProgram);
  // The name comes from the NAME line of that installation's KVOun.dat, not from its display name.
  EXPECT_EQ(u"Ed", found.name);

  // The user's own installation wins over the machine's.
  Plant(RegistryRoot::CurrentUser, RegistryView::Bits32, u"Editor 1.0", u"Editor 1.0", u"C:\\Users\\t\\Editor",
        true, u"NAME:Editor\r\nREMPROGFOLDER:1\r\n");
  ASSERT_EQ(0, Detect());
  EXPECT_EQ(u"C:\\Users\\t\\Editor", f.ctx.session.EarlierInstallation->record.installFolder);
  EXPECT_TRUE(f.ctx.session.EarlierInstallation->removeProgramFolder);
}

TEST_F(ListFixture, StopsOnWhatCannotBeUpgradedOrPatched) {
  struct Case {
    const char* what;
    InstallType type;
    RegistryRoot hive;
    std::u16string_view kvoun;
    bool admin;
    int32_t exit;
  };
  // The blocked cases stop with 37, 8 and 30. A standard user's upgrade of a mode 100 machine
  // installation goes on with 0, but without the installation. Patching the machine's installation
  // as an administrator goes on with it.
  const Case cases[] = {
      {"a patch of a standard user's own installation by an administrator", InstallType::Patch,
       RegistryRoot::CurrentUser, u"NAME:Editor\r\n", true, 37},
      {"an uninstall file without NAME", InstallType::ApplicationWithUpgradeSupport, RegistryRoot::LocalMachine,
       u"VERSION:1.0\r\n", true, 8},
      {"an upgrade of the machine's installation without administrator rights", InstallType::UpgradeOnly,
       RegistryRoot::LocalMachine, u"NAME:Editor\r\nUSEDINSTALLMODE:3\r\n", false, 30},
      {"someone else's installation is none of a standard user's business", InstallType::UpgradeOnly,
       RegistryRoot::LocalMachine, u"NAME:Editor\r\nUSEDINSTALLMODE:100\r\n", false, 0},
      {"a patch of the machine's installation", InstallType::Patch, RegistryRoot::LocalMachine, u"NAME:Editor\r\n",
       true, 0},
  };
  for (const Case& c : cases) {
    const auto fixture = std::make_unique<Planted>();
    fixture->Plant(c.hive, RegistryView::Bits32, u"Editor 1.0", u"Editor 1.0", u"C:\\Apps\\Editor", true, c.kvoun);
    fixture->Settings(c.type, u"2.0");
    fixture->f.ctx.settings.Targets = {{u"Editor 1.0", u""}};
    fixture->f.ctx.session.IsAdmin = c.admin;
    // Non-admin rows also allow a non-admin run, so the rights check does not stop them before
    // detection.
    fixture->f.ctx.settings.ALLOWNONADMIN = c.admin ? 0 : 1;
    EXPECT_EQ(c.exit, fixture->Detect()) << c.what;
    // A standard user who goes on does so without the installation.
    EXPECT_EQ(c.exit == 0 && c.admin, fixture->f.ctx.session.EarlierInstallation.has_value()) << c.what;
  }
}

}  // namespace
}  // namespace kvo
