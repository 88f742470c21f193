// Version 2.0 over version 1.0 on the fakes: 1.0 installed by the engine, the
// user's settings changed, then 2.0's silent upgrade with 1.0's real
// uninstaller behind the fake launcher; and what is left when that
// uninstaller fails or hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "identity_fixture.h"
#include "platform/fake/fake_launcher.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "system/uninstall_data.h"
#include "test_support.h"
#include "uninstaller/uninstaller.h"
#include "uninstaller/uninstall_definition.h"
#include "upgrade/uninstall_file_edits.h"
#include "upgrade/upgrade_run.h"

namespace kvo {
namespace {

// Runs the setup engine twice on one simulated machine, first with a 1.0 definition and then with
// a 2.0 upgrade definition, and checks the registry entries, folders and files that remain.
// UpgradeMachine keeps the fixture across both runs. Run feeds a definition in through the
// resources, and Behave decides what 1.0's uninstaller does when the engine launches it, including
// running the real RunUninstaller inside the engine's own run. Each case builds a fresh machine,
// so no state carries between cases. The usual order is: install 1.0, change files as a user
// would, set the uninstaller's behaviour, then run 2.0; the UpgradePartsTest cases call the
// upgrade helpers directly instead.
const std::u16string kUninstall(WithoutTrailingBackslash(kUninstallKey));
// The tests expect each version's run to install into the folder named after its NAME and VERSION
// lines, so 1.0 lands in kOld and 2.0 in kNew.
constexpr std::u16string_view kOld = u"C:\\Program Files (x86)\\Editor 1.0";
constexpr std::u16string_view kNew = u"C:\\Program Files (x86)\\Editor 2.0";
// Differs from the package's colour=white, so an equality check shows whether the user's copy or
// the package's copy ended up in a folder.
constexpr std::u16string_view kUsersSettings = u"colour=green\r\n";

// Installs ed.exe and settings.ini into the program folder and has no upgrade sections; this is
// the version the 2.0 definition replaces.
std::string OldVersion() {
  return "<PROGRAMINFO>\nNAME:Editor\nVERSION:1.0\n</PROGRAMINFO>\n"
         "<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\nsettings.ini <TO> <PROGRAMFOLDER>\n</INSTALL>\n";
}

// The default UPGRADEFILES body: carry the old folder's settings.ini to the same name in the new
// program folder.
constexpr std::string_view kSettingsItem = "<UPGRADEFOLDER>\\settings.ini <TO> <PROGRAMFOLDER>\\settings.ini\n";

// The `more` text is spliced in before </PROGRAMINFO>, so options such as UPGRADELEAVEOLD:1 sit in
// the same section as UPGRADETHIS. The `upgradeFiles` text replaces the whole UPGRADEFILES body,
// for example with a list of several items or a file 1.0 never had.
std::string NewVersion(std::string_view more = "", std::string_view upgradeFiles = kSettingsItem) {
  return "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\nTYPE:APPWITHUPGRADE\nUPGRADETHIS:Editor 1.0 <RUN> \\conv.exe\n" +
         std::string(more) + "</PROGRAMINFO>\n<UPGRADEFILES>\n" + std::string(upgradeFiles) +
         "</UPGRADEFILES>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\nsettings.ini <TO> <PROGRAMFOLDER>\n</INSTALL>\n";
}

// Each value is turned into launcher settings by Behave; only Removes runs a real uninstall.
enum class OldUninstaller { Removes, ExitsWithTwo, Hangs, EndsTheEngine };

// The engine's process ended from outside, unwinding past every handler.
struct Killed {};

// State shared by both engine runs of a case. It is held through unique_ptr in the tests, and the
// lambdas that Behave installs capture `this`, so the object must not move while they can still be
// called.
struct UpgradeMachine {
  test::IdentityFixture f;
  // Stays -1 unless the Removes behaviour actually ran RunUninstaller. Tests read it to tell
  // whether any uninstall happened: it is 0 after a clean removal and still -1 under
  // UPGRADELEAVEOLD.
  int uninstallerExit = -1;

  // Package contents that every run reads. The package's settings.ini is the default that a
  // carried user file has to replace.
  UpgradeMachine() {
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
    f.fake.files.AddFile(u"C:\\pkg\\settings.ini", test::Utf8Bytes("colour=white\r\n"));
  }

  // Each call resets the command line and the definition resource, so the same machine can run 1.0
  // and then 2.0, or 2.0 a second time after an interrupted run.
  int32_t Run(const std::string& definition) {
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
    f.fake.resources.rcData[17] = test::Utf8Bytes(definition);
    return RunEngine(f.fake.Get());
  }

  // 1.0's uninstaller as the entry starts it: the real one, in its own run.
  void Behave(OldUninstaller behaviour) {
    // The behaviour is keyed on the uninstaller's file name, so it applies to whatever launch the
    // engine makes of that program.
    fake::FakeProgram& program = f.fake.launcher.Program(u"Uninstall-Editor.exe");
    if (behaviour == OldUninstaller::ExitsWithTwo) {
      program.exitCode = 2;
      return;
    }
    if (behaviour == OldUninstaller::EndsTheEngine) {
      program.onStart = [] { throw Killed{}; };
      return;
    }
    if (behaviour == OldUninstaller::Hangs) {
      // Keeps the uninstall mutex held long past any wait the run makes, so the engine sees an
      // uninstaller that never finishes; the test expects exit 10 for this case.
      program.onStart = [this] { f.fake.waits.mutexHeldUntil[std::u16string(kUninstallMutex)] = 1e9; };
      return;
    }
    // Runs the real uninstaller as if it had been started from the temp folder with the launch's
    // own file and parameters, then returns control to the engine.
    program.onStart = [this] {
      const auto& launch = f.fake.launcher.launches.back();
      const std::u16string engineLine = f.fake.process.commandLine;
      const std::u16string engineModule = f.fake.process.modulePath;
      // The engine's command line and module path are saved first and restored afterwards. Without
      // the restore, the engine would continue its upgrade believing it is the uninstaller.
      f.fake.process.commandLine = u"\"" + launch.shell.file + u"\" " + launch.shell.parameters;
      f.fake.process.modulePath = u"C:\\Users\\tester\\AppData\\Local\\Temp\\Uninstall-Editor.exe";
      RunContext uninstall(f.fake.Get());
      uninstallerExit = RunUninstaller(uninstall);
      f.fake.process.commandLine = engineLine;
      f.fake.process.modulePath = engineModule;
    };
  }

  // Checks only that the HKLM uninstall entry "Editor <version>" exists; its values are not
  // checked.
  bool Listed(std::u16string_view version) const {
    return f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstall + u"\\Editor " + std::u16string(version),
                                     RegistryView::Default);
  }
  // Empty when no such file exists, which is how the EXPECT_TRUE and EXPECT_FALSE checks below
  // test for a file's presence.
  std::optional<Bytes> File(std::u16string_view folder, std::u16string_view name) const {
    return f.fake.files.Contents(std::u16string(folder) + u"\\" + std::u16string(name));
  }
};

TEST(UpgradeTest, VersionTwoReplacesVersionOneAndKeepsTheUsersFile) {
  struct Case {
    const char* what;
    std::string_view more;
  };
  // Both ways of carrying settings.ini have to give the same end state; the only difference is the
  // UPGRADEFORCECOPY option in PROGRAMINFO.
  const Case cases[] = {{"moved through the parking folder", ""},
                        {"copied with UPGRADEFORCECOPY", "UPGRADEFORCECOPY:1\n"}};
  for (const Case& c : cases) {
    const auto m = std::make_unique<UpgradeMachine>();
    ASSERT_EQ(0, m->Run(OldVersion())) << c.what;
    m->f.fake.files.AddFile(std::u16string(kOld) + u"\\settings.ini", test::Utf8Bytes(ToUtf8(kUsersSettings)));
    // 1.0 had a patch that 2.0 contains.
    m->f.fake.files.AddFile(std::u16string(kOld) + u"\\kvopatch.dat", test::Utf16LeWithMark(u"Fix 1/*\\\r\n"));
    m->Behave(OldUninstaller::Removes);

    // 1.0's patch file lists only Fix 1, so of the two names in SETINSTALLEDPATCHIFEXIST only that
    // line is expected in 2.0's kvopatch.dat.
    ASSERT_EQ(0, m->Run(NewVersion(c.more) + "<MISCELLANEOUS>\nSETINSTALLEDPATCHIFEXIST:Fix 1, Fix 2\n</MISCELLANEOUS>\n"))
        << c.what;

    EXPECT_EQ(0, m->uninstallerExit) << c.what;
    EXPECT_FALSE(m->Listed(u"1.0")) << c.what;
    EXPECT_TRUE(m->Listed(u"2.0")) << c.what;
    // Both 1.0's uninstall file and its whole folder must be gone; the user's file survives only
    // through the upgrade's parking.
    EXPECT_FALSE(m->File(kOld, u"KVOun.dat")) << c.what;
    EXPECT_FALSE(m->f.fake.files.Exists(kOld)) << c.what << ": nothing is left of 1.0";
    EXPECT_EQ(test::Utf8Bytes(ToUtf8(kUsersSettings)), m->File(kNew, u"settings.ini")) << c.what;
    // The parking folder in the user's temp folder has to be removed after a successful upgrade.
    EXPECT_FALSE(m->f.fake.files.Exists(u"C:\\Users\\tester\\AppData\\Local\\Temp\\KVOUpgradeTemp")) << c.what;
    RunContext read(m->f.fake.Get());
    EXPECT_EQ(std::vector<std::u16string>{u"Fix 1/*\\"}, ReadTextLines(read, std::u16string(kNew) + u"\\kvopatch.dat"))
        << c.what << ": the included patch the old version had";
    // The external upgrade program of the UPGRADETHIS: line, with the new folder.
    const auto& launches = m->f.fake.launcher.launches;
    // conv.exe may be started either as a process with a full command line or through the shell
    // with separate parameters; either form counts if the quoted new folder follows it.
    EXPECT_TRUE(std::any_of(launches.begin(), launches.end(), [](const fake::Launch& launch) {
      return launch.process.commandLine.find(u"conv.exe\" \"C:\\Program Files (x86)\\Editor 2.0\"") !=
                 std::u16string::npos ||
             (launch.shell.file.find(u"conv.exe") != std::u16string::npos &&
              launch.shell.parameters == u"\"C:\\Program Files (x86)\\Editor 2.0\"");
    })) << c.what;
  }
}

// 1.0 stays whole, the user's file back in its place, and the exit code tells.
TEST(UpgradeTest, AnOldVersionThatCannotBeRemovedKeepsEverything) {
  struct Case {
    OldUninstaller behaviour;
    int32_t exit;
  };
  // Pairs each failing uninstaller behaviour with the exit code the engine is expected to return
  // for it.
  const Case cases[] = {{OldUninstaller::ExitsWithTwo, 9}, {OldUninstaller::Hangs, 10}};
  for (const Case& c : cases) {
    const auto m = std::make_unique<UpgradeMachine>();
    ASSERT_EQ(0, m->Run(OldVersion()));
    m->f.fake.files.AddFile(std::u16string(kOld) + u"\\settings.ini", test::Utf8Bytes(ToUtf8(kUsersSettings)));
    m->Behave(c.behaviour);

    EXPECT_EQ(c.exit, m->Run(NewVersion()));

    EXPECT_TRUE(m->Listed(u"1.0"));
    EXPECT_FALSE(m->Listed(u"2.0"));
    // 1.0's uninstall file and installed files still exist, so 1.0 can still be uninstalled
    // normally.
    EXPECT_TRUE(m->File(kOld, u"KVOun.dat"));
    EXPECT_TRUE(m->File(kOld, u"ed.exe"));
    EXPECT_EQ(test::Utf8Bytes(ToUtf8(kUsersSettings)), m->File(kOld, u"settings.ini"));
    // Even on failure, the parked file is put back and the temp parking folder is removed.
    EXPECT_FALSE(m->f.fake.files.Exists(u"C:\\Users\\tester\\AppData\\Local\\Temp\\KVOUpgradeTemp"));
  }
}

// The engine ended while 1.0's uninstaller was starting: the next run puts
// the parked file back first, then upgrades again.
TEST(UpgradeTest, TheNextRunPutsBackWhatAnEndedRunParked) {
  const auto m = std::make_unique<UpgradeMachine>();
  ASSERT_EQ(0, m->Run(OldVersion()));
  m->f.fake.files.AddFile(std::u16string(kOld) + u"\\settings.ini", test::Utf8Bytes(ToUtf8(kUsersSettings)));
  m->Behave(OldUninstaller::EndsTheEngine);
  // Killed is thrown from the launch callback and unwinds through RunEngine, so no cleanup after
  // the launch runs and the user's file stays parked.
  EXPECT_THROW(m->Run(NewVersion()), Killed);
  EXPECT_FALSE(m->File(kOld, u"settings.ini")) << "parked when the engine ended";

  // The first rule that matches decides: 1.0's uninstaller works this time.
  m->f.fake.launcher.programs.clear();
  // The throwing program was cleared just above, so its settings do not carry over into the
  // Removes behaviour for the second run.
  m->Behave(OldUninstaller::Removes);
  ASSERT_EQ(0, m->Run(NewVersion()));
  EXPECT_EQ(test::Utf8Bytes(ToUtf8(kUsersSettings)), m->File(kNew, u"settings.ini"));
  EXPECT_FALSE(m->Listed(u"1.0"));
  // Once the parked file has been restored and the upgrade completes, the registry record of the
  // parking has to be gone as well.
  EXPECT_FALSE(m->f.fake.registry.KeyExists(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup Parked Upgrades",
                                            RegistryView::Default))
      << "the record goes with the parked data";
}

// 2.0 into 1.0's folder: a file 1.0 installed and the user changed stays in
// place, because 1.0's uninstall file is told to leave it; 2.0's lists it.
// When 1.0's uninstaller fails, its uninstall file is as it was.
TEST(UpgradeTest, FilesInTheSameFolderStayWhereTheyAre) {
  // data.txt is in 1.0's install and was changed by the user, notes.txt is only the user's, and
  // settings.ini is installed again by 2.0.
  const std::string items =
      "<UPGRADEFOLDER>\\data.txt <TO> <PROGRAMFOLDER>\\data.txt\n"
      "<UPGRADEFOLDER>\\notes.txt <TO> <PROGRAMFOLDER>\\notes.txt\n"
      "<UPGRADEFOLDER>\\settings.ini <TO> <PROGRAMFOLDER>\\settings.ini\n";
  // One pass where 1.0's uninstaller succeeds and one where it returns 2; the user's files have to
  // end up in kOld in both.
  for (const auto behaviour : {OldUninstaller::Removes, OldUninstaller::ExitsWithTwo}) {
    const auto m = std::make_unique<UpgradeMachine>();
    m->f.fake.files.AddFile(u"C:\\pkg\\data.txt", test::Utf8Bytes("data 1.0"));
    std::string old = OldVersion();
    // Adds data.txt to 1.0's INSTALL section, so 1.0's uninstall file lists it and would delete it
    // unless that line is taken out.
    old.insert(old.find("</INSTALL>"), "data.txt <TO> <PROGRAMFOLDER>\n");
    ASSERT_EQ(0, m->Run(old));
    // Snapshot taken before the upgrade, used to check that a failed uninstall leaves 1.0's
    // uninstall file byte for byte unchanged.
    const auto oldUninstallFile = m->File(kOld, u"KVOun.dat");
    m->f.fake.files.AddFile(std::u16string(kOld) + u"\\data.txt", test::Utf8Bytes("the user's data"));
    m->f.fake.files.AddFile(std::u16string(kOld) + u"\\notes.txt", test::Utf8Bytes("the user's notes"));
    // 2.0 installs its own settings.ini there too: the user's is parked and
    // put back over it.
    m->f.fake.files.AddFile(std::u16string(kOld) + u"\\settings.ini", test::Utf8Bytes(ToUtf8(kUsersSettings)));
    m->Behave(behaviour);

    // The UPGRADEFOLDERMODE value this test uses makes 2.0 install into 1.0's own folder, so every
    // item's source and target are the same path.
    const int32_t exit = m->Run(NewVersion("UPGRADEFOLDERMODE:3\n", items));

    EXPECT_EQ(test::Utf8Bytes("the user's data"), m->File(kOld, u"data.txt"));
    EXPECT_EQ(test::Utf8Bytes("the user's notes"), m->File(kOld, u"notes.txt"));
    EXPECT_EQ(test::Utf8Bytes(ToUtf8(kUsersSettings)), m->File(kOld, u"settings.ini"));
    if (behaviour == OldUninstaller::ExitsWithTwo) {
      EXPECT_EQ(9, exit);
      // The line taken out of 1.0's uninstall file for data.txt has to be restored when the
      // uninstaller fails.
      EXPECT_EQ(oldUninstallFile, m->File(kOld, u"KVOun.dat")) << "1.0's uninstall file as it was";
      continue;
    }
    ASSERT_EQ(0, exit);
    EXPECT_FALSE(m->Listed(u"1.0"));
    EXPECT_TRUE(m->f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstall + u"\\Editor 2.0",
                                             RegistryView::Default));
    RunContext read(m->f.fake.Get());
    // 2.0's uninstall file takes over data.txt because 2.0's run kept it. notes.txt was never
    // installed by either version, so neither uninstaller will delete it.
    const auto lines = ReadTextLines(read, std::u16string(kOld) + u"\\KVOun.dat");
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), std::u16string(kOld) + u"\\data.txt"))
        << "2.0's uninstaller removes what 1.0's was told to leave";
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), std::u16string(kOld) + u"\\notes.txt"));
  }
}

// KeepInPlace picks a method for each item from its paths and 1.0's uninstall lines, reporting
// through the log callback.
TEST(UpgradePartsTest, SamePlaceItemsKeepTheirFilesByTakingOutTheirLines) {
  // The first item's source and target differ only in case, and it is expected to count as the
  // same place.
  std::vector<UpgradeItem> items = {{u"C:\\P\\data.txt", u"c:\\p\\DATA.TXT"},
                                    {u"C:\\P\\notes.txt", u"C:\\P\\notes.txt"},
                                    {u"C:\\P\\*.ini", u"C:\\P\\*.ini"},
                                    {u"C:\\P\\moved.txt", u"C:\\Q\\moved.txt"}};
  const std::vector<std::u16string> lines = {u"NAME:Editor", u"<UNINSTALLFILES>", u"C:\\P\\data.txt",
                                             u"C:\\P\\moved.txt", u"--SETUPCREATEDFOLDERSFLAG--", u"C:\\P",
                                             u"</UNINSTALLFILES>", u"<RUNPROGRAMS>",
                                             u"\"C:\\P\\Uninstall.exe\" \"C:\\P\\KVOun1.dat\" /AUTO",
                                             u"C:\\P\\other.exe C:\\P\\report.dat", u"</RUNPROGRAMS>"};
  std::vector<std::u16string> logged;
  // Of the three same-place items, only data.txt has a line in UNINSTALLFILES. Only that line is
  // removed, giving KeptByFile, and the kept lines are one shorter.
  const KeptInPlace kept =
      KeepInPlace(lines, items, [&logged](std::u16string_view line) { logged.emplace_back(line); });
  EXPECT_TRUE(kept.edited);
  EXPECT_EQ(std::vector<std::u16string>{u"C:\\P\\data.txt"}, kept.removedLines);
  // The line after the --SETUPCREATEDFOLDERSFLAG-- marker is reported as a created folder, not as
  // a file to keep.
  EXPECT_EQ(std::vector<std::u16string>{u"C:\\P"}, kept.createdFolders);
  EXPECT_EQ(lines.size() - 1, kept.lines.size());
  EXPECT_EQ(UpgradeMethod::KeptByFile, items[0].method);
  EXPECT_EQ(UpgradeMethod::KeptInPlace, items[1].method);
  // A wildcard item is not kept in place even though its source and target match; it goes through
  // the temp folder. moved.txt changes folder, so it takes the plain Temp method.
  EXPECT_EQ(UpgradeMethod::TempForced, items[2].method);
  EXPECT_EQ(UpgradeMethod::Temp, items[3].method);
  // Only the Uninstall.exe line of RUNPROGRAMS is expected to give a chained uninstall file, its
  // quoted KVOun1.dat argument; other.exe's report.dat is not expected.
  EXPECT_EQ(std::vector<std::u16string>{u"C:\\P\\KVOun1.dat"}, ChainedUninstallFiles(lines));
}

// UPGRADELEAVEOLDREGISTRY: 1.0's uninstaller leaves its registry changes,
// and 2.0's uninstall file takes over their removal.
TEST(UpgradeTest, TheOldRegistryChangesCanBeLeftForTheNewVersion) {
  const auto m = std::make_unique<UpgradeMachine>();
  std::string old = OldVersion();
  // 1.0 creates an HKLM key and value, and its uninstall file will list them for removal.
  old += "<REGISTRY>\nCREATEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\Editor\n"
         "SETKEYVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\Editor<VALUE>Colour<TO>green\n</REGISTRY>\n";
  ASSERT_EQ(0, m->Run(old));
  ASSERT_TRUE(m->f.fake.registry.GetString(RegistryRoot::LocalMachine, u"SOFTWARE\\Editor", u"Colour",
                                           RegistryView::Default));
  m->Behave(OldUninstaller::Removes);
  // With UPGRADELEAVEOLDREGISTRY, 1.0's entry is removed but its registry value must survive the
  // uninstall.
  ASSERT_EQ(0, m->Run(NewVersion("UPGRADELEAVEOLDREGISTRY:1\n")));
  EXPECT_FALSE(m->Listed(u"1.0"));
  EXPECT_EQ(u"green", m->f.fake.registry.GetString(RegistryRoot::LocalMachine, u"SOFTWARE\\Editor", u"Colour",
                                                   RegistryView::Default));

  // Runs 2.0's own uninstaller directly against kNew's uninstall file, with the module path in
  // temp as a launched uninstaller would have.
  m->f.fake.process.commandLine =
      u"\"" + std::u16string(kNew) + u"\\Uninstall-Editor.exe\" \"" + std::u16string(kNew) + u"\\KVOun.dat\" /NS";
  m->f.fake.process.modulePath = u"C:\\Users\\tester\\AppData\\Local\\Temp\\Uninstall-Editor.exe";
  RunContext second(m->f.fake.Get());
  // A clean exit has to remove the value 1.0 created, showing that 2.0's uninstall file now lists
  // it.
  EXPECT_EQ(0, RunUninstaller(second));
  EXPECT_FALSE(m->f.fake.registry.GetString(RegistryRoot::LocalMachine, u"SOFTWARE\\Editor", u"Colour",
                                            RegistryView::Default));
}

// The Office versions 1.0 answered the first-run questions for are answered
// again for 2.0's user, never over a value that is there, and passed on.
TEST(UpgradeTest, TheOfficeFirstRunAnswersOfTheOldVersionAreGivenAgain) {
  const auto m = std::make_unique<UpgradeMachine>();
  ASSERT_EQ(0, m->Run(OldVersion()));
  RunContext edit(m->f.fake.Get());
  const std::u16string oldFile = std::u16string(kOld) + u"\\KVOun.dat";
  std::u16string text;
  // Rewrites 1.0's uninstall file with an ACCESSOFFICEFIRSTRUNADDED line placed right after
  // <PROGRAMINFO>, joined with CRLF and written as UTF-16LE with a byte-order mark.
  for (const auto& line : ReadTextLines(edit, oldFile))
    text += line + (line == u"<PROGRAMINFO>" ? u"\r\nACCESSOFFICEFIRSTRUNADDED:14.0,\r\n" : u"\r\n");
  m->f.fake.files.AddFile(oldFile, test::Utf16LeWithMark(text));
  const std::u16string common = u"SOFTWARE\\Microsoft\\Office\\14.0\\Common";
  m->f.fake.registry.CreateKey(RegistryRoot::CurrentUser, common, RegistryView::Default);
  // qmenable already exists with value 1, so the upgrade's answers must leave that value as it is.
  m->f.fake.registry.SetDword(RegistryRoot::CurrentUser, common, u"qmenable", 1, RegistryView::Default);
  m->Behave(OldUninstaller::Removes);

  ASSERT_EQ(0, m->Run(NewVersion()));
  const auto& registry = m->f.fake.registry;
  // The missing first-run answer is added for 14.0 and the existing qmenable is unchanged; 2.0's
  // uninstall file carries the same line on.
  EXPECT_EQ(1u, registry.GetDword(RegistryRoot::CurrentUser, common + u"\\General", u"ShownFirstRunOptin",
                                  RegistryView::Default));
  EXPECT_EQ(1u, registry.GetDword(RegistryRoot::CurrentUser, common, u"qmenable", RegistryView::Default));
  RunContext read(m->f.fake.Get());
  const auto lines = ReadTextLines(read, std::u16string(kNew) + u"\\KVOun.dat");
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), u"ACCESSOFFICEFIRSTRUNADDED:14.0,"));
}

// A standard user's changes that the system redirected into his
// VirtualStore are what the upgrade carries; that copy stays where it is. A
// store reached through a junction is not followed.
TEST(UpgradeTest, TheUsersVirtualStoreCopyIsCarried) {
  constexpr std::u16string_view kStore =
      u"C:\\Users\\tester\\AppData\\Local\\VirtualStore\\Program Files (x86)";
  // Without a junction, the VirtualStore copy is the one carried. With a junction, the store is
  // not followed, so 2.0 keeps the package's own settings.ini.
  for (const bool junction : {false, true}) {
    const auto m = std::make_unique<UpgradeMachine>();
    ASSERT_EQ(0, m->Run(OldVersion()));
    auto& files = m->f.fake.files;
    const std::u16string stored = std::u16string(kStore) + u"\\Editor 1.0\\settings.ini";
    if (junction) {
      files.AddFile(u"C:\\Elsewhere\\settings.ini", test::Utf8Bytes("colour=blue\r\n"));
      files.AddFolder(kStore);
      files.AddJunction(std::u16string(kStore) + u"\\Editor 1.0", u"C:\\Elsewhere");
    } else {
      files.AddFile(stored, test::Utf8Bytes("colour=blue\r\n"));
    }
    m->Behave(OldUninstaller::Removes);
    ASSERT_EQ(0, m->Run(NewVersion())) << junction;
    // The store copy itself (or, with a junction, its target) stays unchanged in both passes.
    EXPECT_EQ(test::Utf8Bytes(junction ? "colour=white\r\n" : "colour=blue\r\n"), m->File(kNew, u"settings.ini"))
        << junction;
    EXPECT_EQ(test::Utf8Bytes("colour=blue\r\n"),
              files.Contents(junction ? std::u16string(u"C:\\Elsewhere\\settings.ini") : stored))
        << junction;
  }
}

// UPGRADELEAVEOLD into another folder: 1.0 stays, the user's file is copied.
TEST(UpgradeTest, LeavingTheOldVersionCopiesInsteadOfMoving) {
  const auto m = std::make_unique<UpgradeMachine>();
  ASSERT_EQ(0, m->Run(OldVersion()));
  m->f.fake.files.AddFile(std::u16string(kOld) + u"\\settings.ini", test::Utf8Bytes(ToUtf8(kUsersSettings)));
  m->Behave(OldUninstaller::Removes);
  ASSERT_EQ(0, m->Run(NewVersion("UPGRADELEAVEOLD:1\n")));
  // With UPGRADELEAVEOLD no uninstaller is launched, so settings.ini is copied rather than moved
  // and both entries stay.
  EXPECT_EQ(-1, m->uninstallerExit) << "no uninstaller ran";
  EXPECT_TRUE(m->Listed(u"1.0"));
  EXPECT_TRUE(m->Listed(u"2.0"));
  EXPECT_EQ(test::Utf8Bytes(ToUtf8(kUsersSettings)), m->File(kOld, u"settings.ini"));
  EXPECT_EQ(test::Utf8Bytes(ToUtf8(kUsersSettings)), m->File(kNew, u"settings.ini"));
}

// An item whose file the old version lacks parks nothing, and nothing of
// the parking outlives the run to alarm the next one.
TEST(UpgradeTest, NothingToParkLeavesNoParkingBehind) {
  const auto m = std::make_unique<UpgradeMachine>();
  ASSERT_EQ(0, m->Run(OldVersion()));
  m->Behave(OldUninstaller::Removes);
  // missing.ini does not exist in 1.0's folder, so nothing is parked; no parking record or temp
  // folder may remain.
  ASSERT_EQ(0, m->Run(NewVersion("", "<UPGRADEFOLDER>\\missing.ini <TO> <PROGRAMFOLDER>\\missing.ini\n")));
  EXPECT_FALSE(m->f.fake.registry.KeyExists(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup Parked Upgrades",
                                            RegistryView::Default));
  EXPECT_FALSE(m->f.fake.files.Exists(u"C:\\Users\\tester\\AppData\\Local\\Temp\\KVOUpgradeTemp"));
}

// Copies that an old uninstaller left behind go with the old version, unless
// that version stays beside the new one.
TEST(UpgradeTest, TheOldVersionsLeftBehindCopiesGoWithIt) {
  struct Case {
    std::string_view more;
    bool removed;
  };
  // The copies are removed by default, kept when UPGRADEREMOVEOFB:0 is given, and kept when
  // UPGRADELEAVEOLD leaves 1.0 installed.
  for (const Case c : {Case{"", true}, Case{"UPGRADEREMOVEOFB:0\n", false}, Case{"UPGRADELEAVEOLD:1\n", false}}) {
    const auto m = std::make_unique<UpgradeMachine>();
    ASSERT_EQ(0, m->Run(OldVersion()));
    auto& files = m->f.fake.files;
    const std::u16string old(kOld);
    RunContext edit(m->f.fake.Get());
    std::vector<std::u16string> lines = ReadTextLines(edit, old + u"\\KVOun.dat");
    // OVFOLDERNUM:2 is inserted before </MISCELLANEOUS>, so only backup folder 2 is expected to
    // count as 1.0's.
    lines.insert(std::find(lines.begin(), lines.end(), u"</MISCELLANEOUS>"), u"OVFOLDERNUM:2");
    // Clears the file's attributes before WriteLines rewrites it.
    SetAttr(edit, old + u"\\KVOun.dat", 0);
    WriteLines(edit, old + u"\\KVOun.dat", lines, 1200, true);
    // Folder 1 stands for another run's backups and has to survive every case; folder 2 is the one
    // under test.
    files.AddFile(old + u"\\OverwriteFileBackups\\1\\a.txt", test::Utf8Bytes("another run's"));
    files.AddFile(old + u"\\OverwriteFileBackups\\2\\b.txt", test::Utf8Bytes("left behind"));
    // An uninstaller of old, which leaves its copies.
    m->f.fake.launcher.Program(u"Uninstall-Editor.exe").onStart = [&m, old] {
      // Removes only 1.0's uninstall entry and its KVOun.dat, leaving the backup folders for the
      // upgrade to deal with.
      m->f.fake.registry.DeleteKey(RegistryRoot::LocalMachine, kUninstall + u"\\Editor 1.0", RegistryView::Default);
      m->f.fake.files.Delete(old + u"\\KVOun.dat");
    };

    ASSERT_EQ(0, m->Run(NewVersion(c.more))) << c.more;
    // Folder 2 is expected to remain exactly when the case does not remove the old version's
    // copies.
    EXPECT_EQ(!c.removed, files.Exists(old + u"\\OverwriteFileBackups\\2")) << c.more;
    EXPECT_TRUE(files.Exists(old + u"\\OverwriteFileBackups\\1")) << c.more << ": not the old version's";
  }
}

// Each file-system call of a reference upgrade failing in turn: the run
// ends either with 2.0 complete and the user's file in it (exit 0), or with
// the user's file where it was and, unless 1.0's uninstaller had started,
// 1.0 whole (any other exit).
TEST(UpgradeTest, AFailingFileCallLeavesOneWholeVersionWithTheUsersFile) {
  // Brings a machine to the same state before each run: 1.0 installed, the user's settings.ini in
  // place, and an uninstaller that removes it.
  const auto prepare = [](UpgradeMachine& m) {
    ASSERT_EQ(0, m.Run(OldVersion()));
    m.f.fake.files.AddFile(std::u16string(kOld) + u"\\settings.ini", test::Utf8Bytes(ToUtf8(kUsersSettings)));
    m.Behave(OldUninstaller::Removes);
  };
  std::vector<std::pair<fake::FsCall, std::u16string>> points;
  {
    // A reference upgrade, with nothing failing, records every file-system call the 2.0 run makes.
    const auto reference = std::make_unique<UpgradeMachine>();
    prepare(*reference);
    // The calls made by the 1.0 install are cleared, so only the upgrade's calls become failure
    // points.
    reference->f.fake.files.calls.clear();
    ASSERT_EQ(0, reference->Run(NewVersion()));
    const std::pair<std::u16string_view, fake::FsCall> kinds[] = {
        {u"Copy ", fake::FsCall::Copy}, {u"Move ", fake::FsCall::Move}, {u"ShellMove ", fake::FsCall::ShellMove},
        {u"Delete ", fake::FsCall::Delete}, {u"CreateFolder ", fake::FsCall::CreateFolder},
        {u"RemoveFolder ", fake::FsCall::RemoveFolder}, {u"Open ", fake::FsCall::Open}};
    for (const auto& line : reference->f.fake.files.calls) {
      for (const auto& [prefix, kind] : kinds) {
        if (!line.starts_with(prefix)) continue;
        // "Copy SOURCE|TARGET": both paths.
        for (const auto path : SplitAt(std::u16string_view(line).substr(prefix.size()), u'|')) {
          // Keeps only paths in 1.0's folder or the parking folder, where a failure could lose the
          // user's file or 1.0's install.
          if (!ContainsNoCase(path, u"Editor 1.0") && !ContainsNoCase(path, u"KVOUpgradeTemp")) continue;
          const std::pair<fake::FsCall, std::u16string> point{kind, std::u16string(path)};
          // Each kind and path pair is kept once, so repeated calls in the log do not repeat a
          // case.
          if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
        }
      }
    }
  }
  // Makes sure the log parsing actually found calls; with no points the loop below would pass
  // trivially.
  ASSERT_GT(points.size(), 5u);
  const Bytes users = test::Utf8Bytes(ToUtf8(kUsersSettings));
  size_t stopped = 0;
  for (const auto& [kind, path] : points) {
    const auto m = std::make_unique<UpgradeMachine>();
    prepare(*m);
    // Each rerun fails one recorded call kind on one path, using the fixture's count of 5.
    m->f.fake.files.FailCall(kind, path, 5);
    const int32_t exit = m->Run(NewVersion());
    const std::string what = std::to_string(static_cast<int>(kind)) + " " + ToUtf8(path) + " exit " +
                             std::to_string(exit);
    // Exit 0 must mean a complete 2.0 with the user's file inside it; any other exit must leave
    // the user's file in 1.0's folder.
    if (exit == 0) {
      EXPECT_TRUE(m->Listed(u"2.0")) << what;
      EXPECT_FALSE(m->Listed(u"1.0")) << what;
      EXPECT_EQ(users, m->File(kNew, u"settings.ini")) << what;
    } else {
      ++stopped;
      EXPECT_EQ(users, m->File(kOld, u"settings.ini")) << what;
      // An old uninstaller that failed halfway has taken what it took.
      if (m->uninstallerExit != -1) continue;
      // 1.0 is required to be whole only when its uninstaller never ran.
      EXPECT_TRUE(m->Listed(u"1.0")) << what;
      EXPECT_TRUE(m->File(kOld, u"KVOun.dat")) << what;
    }
  }
  // At least one injected failure has to stop the upgrade, or the injection did nothing.
  EXPECT_GT(stopped, 0u) << "some failures must stop the upgrade, or nothing was injected";
}

TEST(UpgradePartsTest, TheRemovalWaitGrowsWithTheOldUninstallFile) {
  // The wait grows in steps with the byte size of 1.0's uninstall file: 60 seconds up to 7000
  // bytes, 75 at 7001, and 320 at 300000. An unknown size of -1 gets 135 seconds, the same as
  // 69999.
  const std::pair<int64_t, int> cases[] = {{-1, 135},     {5000, 60},     {7000, 60},    {7001, 75},
                                           {15000, 95},   {35000, 120},   {69999, 135},  {70000, 155},
                                           {100000, 180}, {150000, 230},  {300000, 320}};
  for (const auto& [size, seconds] : cases) EXPECT_EQ(seconds, RemovalWaitSeconds(size)) << size;
}

TEST(UpgradePartsTest, CarriedRegistryLinesLeaveTheOldEntryOut) {
  // Lines are carried only from inside <REGISTRY>. The DELETEKEY lines for the Editor 1.0
  // uninstall entry are dropped under either root and in any letter case, so only the DELETEVALUE
  // line is left.
  const std::vector<std::u16string> old = {
      u"NAME:Editor",
      u"<REGISTRY>",
      u"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Editor 1.0",
      u"DELETEVALUE:HKEY_CURRENT_USER\\Software\\Editor<VALUE>Mode",
      u"deletekey:hkey_current_user\\software\\microsoft\\windows\\currentversion\\uninstall\\Editor 1.0",
      u"</REGISTRY>",
      u"DELETEKEY:HKEY_CURRENT_USER\\Software\\Outside",
  };
  EXPECT_EQ(std::vector<std::u16string>{u"DELETEVALUE:HKEY_CURRENT_USER\\Software\\Editor<VALUE>Mode"},
            CarriedRegistryLines(old));
}

}  // namespace
}  // namespace kvo
