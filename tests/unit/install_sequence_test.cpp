/*
 * Runs the install sequence against fake files, registry, shortcuts and dialogs, then checks what
 * it wrote and logged. ChooseFileInstallationMode gets its own table test. The InstallSequenceTest
 * fixture's Install loads a definition and runs both settings passes. It then runs an optional
 * afterSettings hook, sets the temp and program folders, plants the package files and the
 * uninstaller resource, and calls InstallProgram. Outline reads back the log's BEGIN/END lines, so
 * tests can compare the order of phases as a plain list. Other tests look at the uninstall data
 * file, registry values, exit codes and the 64-bit redirection switches.
 */
#include "engine/install_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "definition/settings_parser.h"
#include "startup/run_stop.h"
#include "pe_image_builder.h"
#include "system/execution_level.h"
#include "test_support.h"

namespace kvo {
namespace {

// Each row gives the exe-distribution flag and the setting n, with the byte threshold and log line
// expected. Worked numbers: n=30 gives 30*1048576 = 31457280 and n=50 gives 52428800. n=1 gives
// threshold 1, which moves every file, and n=0 gives 0, which copies. Without exe distribution,
// n=50 still gives 0 and the Copy line.
TEST(FileInstallationModeTest, Table) {
  struct Case {
    bool exe;
    int16_t n;
    int64_t threshold;
    std::u16string_view line;
  };
  const Case cases[] = {
      {true, 0, 0, u" - File installation mode: Copy"},
      {true, 1, 1, u" - File installation mode: Attempt move for all files"},
      {true, 30, 31457280, u" - File installation mode: Attempt move for larger files, otherwise copy"},
      {true, 50, 52428800, u" - File installation mode: Attempt move for files over 50MB, otherwise copy"},
      {false, 50, 0, u" - File installation mode: Copy"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto mode = ChooseFileInstallationMode(cases[i].exe, cases[i].n);
    // Streaming the index makes a failure name its row, since the rows carry no names.
    EXPECT_EQ(cases[i].threshold, mode.moveThreshold) << "case " << i;
    EXPECT_EQ(cases[i].line, mode.logLine) << "case " << i;
  }
}

// Each test gets its own fixture: f holds the context and every fake, and program is the folder
// the user is taken to have chosen.
struct InstallSequenceTest : ::testing::Test {
  test::EngineFixture f;
  const std::u16string program = u"C:\\Program Files\\Editor 2.0";

  // `afterSettings` stands for what start-up decides once the settings are read.
  void Install(std::string_view definition, const std::function<void()>& afterSettings = {}) {
    // The source folder is set right after the definition, before the two passes. The temp and
    // program folders are set only after the passes and the hook.
    test::UseDefinition(f.ctx, definition);
    f.ctx.session.SourceFolder = u"C:\\pkg";
    // First and then Second, the same order MissingUninstallerEndsTheRunWith28 uses when it skips
    // this helper.
    ParseSettings(f.ctx, SettingsPass::First);
    ParseSettings(f.ctx, SettingsPass::Second);
    // Runs after both passes, so what it assigns (EffectiveType, EarlierInstallation) overrides
    // what parsing decided, and before InstallProgram sees it.
    if (afterSettings) afterSettings();
    f.ctx.session.TempFolder = u"C:\\Users\\tester\\AppData\\Local\\Temp";
    // The loop below swaps the 15-character "<PROGRAMFOLDER>" prefix of each target for this
    // folder. Targets that do not start with it are left as parsed.
    f.ctx.session.ProgramFolder = program;
    // The chosen folder in the targets, as the sequence's path step will put it.
    for (auto& item : f.ctx.records.installItems)
      if (item.TargetPath.starts_with(u"<PROGRAMFOLDER>")) item.TargetPath.replace(0, 15, program);
    // The program folder exists before the install. This is why it never shows up in
    // CreatedFoldersList.
    f.fake.files.AddFolder(program);
    // Resource 5 holds the bytes the sequence stages in the temp folder and installs as the
    // uninstaller. Tests compare the installed file against these exact bytes.
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    // The package: "a" for definitions that install it, and data\sub\b.dat so a recursive wildcard
    // meets a nested folder.
    for (const auto name : {u"C:\\pkg\\readme.txt", u"C:\\pkg\\a", u"C:\\pkg\\data\\sub\\b.dat"})
      f.fake.files.AddFile(name, test::Utf8Bytes("payload"));
    // A RunStopped thrown here is not caught, so tests that expect a stop wrap Install in
    // EXPECT_THROW.
    InstallProgram(f.ctx);
  }

  // The BEGIN and END lines of the log, without their dates.
  std::vector<std::u16string> Outline() {
    // With no log file written, the outline is empty instead of a failure.
    const auto bytes = f.fake.files.Contents(f.ctx.session.LogPath);
    std::vector<std::u16string> outline;
    if (!bytes) return outline;
    const std::u16string text = FromUtf8(std::string(bytes->begin(), bytes->end()));
    // Splits on CRLF only, so a last line without a trailing CRLF is never looked at.
    for (size_t start = 0, end; (end = text.find(u"\r\n", start)) != std::u16string::npos; start = end + 2) {
      const std::u16string line = text.substr(start, end - start);
      // For a line holding " - BEGIN " or " - END ", keeps the text from "BEGIN"/"END" on (the 3
      // skips " - "). This drops the date before it.
      for (const std::u16string_view frame : {u" - BEGIN ", u" - END "})
        if (const size_t at = line.find(frame); at != std::u16string::npos) outline.push_back(line.substr(at + 3));
    }
    return outline;
  }
};

TEST_F(InstallSequenceTest, OutlineOfAnApplicationInstall) {
  Install("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n"
          "</INSTALL>\n<REGISTRY>\nSETKEYVALUE:Software\\Editor<VALUE>Path<TO>x\n</REGISTRY>\n");
  // The Registry phase nests its four statement kinds in the order DeleteValue, DeleteKey,
  // CreateKey, SetKeyValue. The uninstall file path is found only after the files are copied.
  EXPECT_EQ((std::vector<std::u16string>{
                u"BEGIN Program Installation",
                u"BEGIN inserting the user chosen program path into the KVOset.dat file",
                u"END inserting the user chosen program path into the KVOset.dat file", u"BEGIN Copying Files",
                u"END Copying Files",
                u"BEGIN Getting the Uninstall File Path", u"END Getting the Uninstall File Path",
                u"BEGIN Processing Task Scheduler CREATE/DELETE Tasks",
                u"END Processing Task Scheduler CREATE/DELETE Tasks", u"BEGIN Processing Links", u"END Processing Links", u"BEGIN Processing Registry", u"BEGIN Processing Registry DeleteValue Statements",
                u"END Processing Registry DeleteValue Statements", u"BEGIN Processing Registry DeleteKey Statements",
                u"END Processing Registry DeleteKey Statements", u"BEGIN Processing Registry CreateKey Statements",
                u"END Processing Registry CreateKey Statements", u"BEGIN Processing Registry SetKeyValue Statements",
                u"END Processing Registry SetKeyValue Statements", u"END Processing Registry",
                u"BEGIN Putting Uninstall info in Add/Remove Programs", u"END Putting Uninstall info in Add/Remove Programs",
                u"BEGIN OpenProgram requestedExecutionLevel Processing",
                u"END OpenProgram requestedExecutionLevel Processing",
                u"BEGIN Writing Uninstall Info File", u"END Writing Uninstall Info File",
                u"BEGIN Processing Task Scheduler RUN Tasks", u"END Processing Task Scheduler RUN Tasks",
                u"BEGIN Processing Run Program items", u"END Processing Run Program items", u"END Program Installation"}),
            Outline());
  const auto& s = f.ctx.session;
  // The staged name is "S-Uninstall-" plus the NAME setting, inside TempFolder.
  EXPECT_EQ(u"C:\\Users\\tester\\AppData\\Local\\Temp\\S-Uninstall-Editor.exe", s.UninstallerTempPath);
  // Installed as the first file, its staged copy removed.
  EXPECT_EQ(test::Utf8Bytes("MZ uninstaller"), f.fake.files.Contents(program + u"\\Uninstall-Editor.exe"));
  EXPECT_FALSE(f.fake.files.Exists(s.UninstallerTempPath));
  // The uninstaller is put first in installItems, with its staged copy as the source, so it is
  // installed before any file of the definition.
  EXPECT_EQ(s.UninstallerTempPath, f.ctx.records.installItems[0].SourcePath);
  EXPECT_EQ(program + u"\\Uninstall-Editor.exe", f.ctx.records.installItems[0].TargetPath);
  EXPECT_EQ(program + u"\\KVOun.dat", s.UninstallFilePath);
  EXPECT_TRUE(f.fake.files.Exists(s.UninstallFilePath));
  // Both paths are quoted because the program folder has a space. The key is named from NAME and
  // VERSION, "Editor 2.0", under HKLM's Uninstall key.
  EXPECT_EQ(u"\"" + program + u"\\Uninstall-Editor.exe\" \"" + program + u"\\KVOun.dat\"",
            f.fake.registry.GetString(RegistryRoot::LocalMachine,
                                      u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Editor 2.0",
                                      u"UninstallString", RegistryView::Default));
  // At the end of a finished install, rollback of the uninstaller is ready and no install is
  // marked as running.
  EXPECT_TRUE(s.UninstallerRollbackReady);
  EXPECT_FALSE(s.InstallInProgress);
}

// Only files named by the definition are listed, in definition order. "a" is in the package but
// not installed, so it is absent.
TEST_F(InstallSequenceTest, FilesInstalledAndListedForTheUninstaller) {
  Install("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n"
          "data\\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\\data\n</INSTALL>\n");
  const auto& s = f.ctx.session;
  EXPECT_EQ(test::Utf8Bytes("MZ uninstaller"), f.fake.files.Contents(program + u"\\Uninstall-Editor.exe"));
  EXPECT_EQ((std::vector<std::u16string>{program + u"\\readme.txt", program + u"\\data\\sub\\b.dat"}),
            s.FileInstall.InstalledFilesList);
  // Created folders are listed parent first. The program folder is not among them because it
  // existed before the install.
  EXPECT_EQ((std::vector<std::u16string>{program + u"\\data", program + u"\\data\\sub"}),
            s.FileInstall.CreatedFoldersList);
  const auto data = f.fake.files.Contents(s.UninstallFilePath);
  ASSERT_TRUE(data);
  const std::u16string text = FromUtf8(std::string(data->begin(), data->end()));
  // The uninstall data must name each installed file and the created sub folder for the
  // uninstaller to remove.
  for (const auto& path : {program + u"\\readme.txt", program + u"\\data\\sub\\b.dat", program + u"\\data\\sub"})
    EXPECT_NE(std::u16string::npos, text.find(path)) << ToUtf8(path);
}

// PROGRAMSALL resolves to the all-users Start Menu Programs folder. <UNINSTALLPROGRAM> makes a
// link to the installed uninstaller.
TEST_F(InstallSequenceTest, LinksAndTheirFoldersListedForTheUninstaller) {
  Install("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n"
          "</INSTALL>\n<LINKS>\n<PROGRAMFOLDER>\\readme.txt<LOCATION>PROGRAMSALL\\Editor Tools<NAME>Read me\n"
          "<UNINSTALLPROGRAM><LOCATION>PROGRAMSALL\\Editor Tools<NAME>Uninstall Editor\n</LINKS>\n");
  const std::u16string group = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Editor Tools";
  const auto data = f.fake.files.Contents(f.ctx.session.UninstallFilePath);
  ASSERT_TRUE(data);
  const std::u16string text = FromUtf8(std::string(data->begin(), data->end()));
  // Each link path sits on its own CRLF line. The Start Menu group that setup created follows the
  // --SETUPCREATEDFOLDERSFLAG-- marker line.
  for (const auto& line : {group + u"\\Read me.lnk\r\n", group + u"\\Uninstall Editor.lnk\r\n",
                           u"--SETUPCREATEDFOLDERSFLAG--\r\n" + group + u"\r\n"})
    EXPECT_NE(std::u16string::npos, text.find(line)) << ToUtf8(line);
  // Links are written in definition order, so written[1] is the uninstaller link, whose argument
  // is the quoted uninstall data path.
  ASSERT_EQ(2u, f.fake.shortcuts.written.size());
  EXPECT_EQ(program + u"\\Uninstall-Editor.exe", f.fake.shortcuts.written[1].target);
  EXPECT_EQ(u"\"" + program + u"\\KVOun.dat\"", f.fake.shortcuts.written[1].arguments);
}

TEST_F(InstallSequenceTest, FontsAreTheFontsFolderStartUpFound) {
  f.ctx.session.WindowsFolder = u"C:\\Windows";
  f.ctx.session.FontsFolder = u"D:\\Fonts";
  EXPECT_THROW(Install("<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> D:\\Fonts\\\n</INSTALL>\n"),
               RunStopped);
  // The refusal is logged as an ERROR line before the run stops with RunStopped.
  const auto log = test::LogLines(f.fake.files, f.ctx.session.LogPath);
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                 u" - ERROR: The target is in the Fonts folder and installing fonts is not available "
                                 u"yet - NOT copied."));
}

// What an upgrade of the installation found in the program folder records
// and tests.
TEST_F(InstallSequenceTest, AnUpgradeNamesTheEarlierFolder) {
  // The existing value points into a folder under the program folder. The SETKEYVALUE line below
  // may replace it only when its <IF><UPGRADEPATH> condition holds.
  const std::u16string key = u"Software\\Editor";
  f.fake.registry.CreateKey(RegistryRoot::LocalMachine, key, RegistryView::Default);
  f.fake.registry.SetString(RegistryRoot::LocalMachine, key, u"Path", program + u"\\bin", RegistryView::Default);
  // The hook turns this into a Patch install over an earlier installation whose folder is the same
  // program folder.
  Install("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\nTYPE:ApplicationWithUpgradeSupport\n</PROGRAMINFO>\n<INSTALL>\n"
          "readme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n<REGISTRY>\n"
          "SETKEYVALUE:HKEY_LOCAL_MACHINE\\Software\\Editor<VALUE>Path<TO>moved<IF><UPGRADEPATH>\n</REGISTRY>\n",
          [this] {
            f.ctx.settings.EffectiveType = InstallType::Patch;
            f.ctx.session.EarlierInstallation = FoundInstallation{};
            f.ctx.session.EarlierInstallation->record.installFolder = program;
          });
  // "moved" shows the <UPGRADEPATH> condition held and the statement ran.
  EXPECT_EQ(u"moved", f.fake.registry.GetString(RegistryRoot::LocalMachine, key, u"Path", RegistryView::Default));
  const auto data = f.fake.files.Contents(f.ctx.session.UninstallFilePath);
  ASSERT_TRUE(data);
  const std::u16string text = FromUtf8(std::string(data->begin(), data->end()));
  // Each flag must stand on its own CRLF-delimited line in the uninstall data, not merely as a
  // substring.
  for (const auto line : {u"\r\nREMPROGFOLDER:1\r\n", u"\r\nOLDREMOVEDSAMEFOLDER:1\r\n"})
    EXPECT_NE(std::u16string::npos, text.find(line)) << ToUtf8(line);
}

TEST_F(InstallSequenceTest, FileThatMayNotBeReplacedAbortsTheInstall) {
  // Another program's uninstall data: nothing there may be replaced.
  f.fake.files.AddFile(program + u"\\kvoun.dat", test::Utf8Bytes("other"));
  // The user's own readme sits where the definition's readme would go, and must survive the abort
  // unchanged.
  f.fake.files.AddFile(program + u"\\readme.txt", test::Utf8Bytes("theirs"));
  // /SILENT makes this an unattended run, which is why it ends with an exit code instead of a
  // dialog.
  f.ctx.session.CommandLine = u"/SILENT";
  Install("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n"
          "</INSTALL>\n");
  const auto& s = f.ctx.session;
  // The abort ends the install with exit code 35. AbortFlag is cleared again afterwards, and the
  // staged uninstaller copy is removed from the temp folder.
  EXPECT_FALSE(s.Installing);
  EXPECT_EQ(35, s.ExitCode);
  EXPECT_FALSE(s.FileInstall.AbortFlag);
  EXPECT_EQ(test::Utf8Bytes("theirs"), f.fake.files.Contents(program + u"\\readme.txt"));
  EXPECT_FALSE(f.fake.files.Exists(s.UninstallerTempPath));
  // The log stays in an unattended run, closed, without the end of the phase.
  EXPECT_EQ(0, s.LogSlot);
  // The outline stops at BEGIN Copying Files: no END lines follow for that phase or for Program
  // Installation.
  EXPECT_EQ((std::vector<std::u16string>{u"BEGIN Program Installation",
                                         u"BEGIN inserting the user chosen program path into the KVOset.dat file",
                                         u"END inserting the user chosen program path into the KVOset.dat file",
                                         u"BEGIN Copying Files"}), Outline());
}

TEST_F(InstallSequenceTest, WithoutUninstallSupportNothingOfTheUninstallerIsWritten) {
  // UNINSTALLSUPPORT:0 with NOWRITEKVOFILES:1 turns off every uninstaller step. No uninstaller is
  // even staged, so UninstallerTempPath stays empty.
  Install("<PROGRAMINFO>\nNAME:Editor\nUNINSTALLSUPPORT:0\n</PROGRAMINFO>\n<MISCELLANEOUS>\nNOWRITEKVOFILES:1\n"
          "</MISCELLANEOUS>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
  const auto outline = Outline();
  for (const auto& line : outline) {
    EXPECT_EQ(std::u16string::npos, line.find(u"Uninstall info")) << ToUtf8(line);
    EXPECT_EQ(std::u16string::npos, line.find(u"Uninstall Info File")) << ToUtf8(line);
  }
  EXPECT_FALSE(f.fake.files.Exists(program + u"\\KVOun.dat"));
  EXPECT_TRUE(f.ctx.session.UninstallerTempPath.empty());
}

// This test skips Install, so resource 5 is never planted and the run has no uninstaller of its
// own.
TEST_F(InstallSequenceTest, MissingUninstallerEndsTheRunWith28) {
  f.ctx.session.RunMode = RunMode::Silent;
  f.ctx.session.CommandLine = u"/SILENT";
  test::UseDefinition(f.ctx, "<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<INSTALL>\na <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
  ParseSettings(f.ctx, SettingsPass::First);
  ParseSettings(f.ctx, SettingsPass::Second);
  f.ctx.session.SourceFolder = u"C:\\pkg";
  f.ctx.session.TempFolder = u"C:\\Users\\tester\\AppData\\Local\\Temp";
  f.ctx.session.ProgramFolder = program;
  f.fake.files.AddFolder(program);
  // A stale copy of an earlier run does not pass for this run's uninstaller.
  f.fake.files.AddFile(u"C:\\Users\\tester\\AppData\\Local\\Temp\\S-Uninstall-Editor.exe", test::Utf8Bytes("old"));
  // Exit code 28 in a silent run, with no dialog shown.
  EXPECT_THROW(InstallProgram(f.ctx), RunStopped);
  EXPECT_EQ(28, f.ctx.session.ExitCode);
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
}

// A file named KVOUninstaller.exe beside the package is not used. The installed uninstaller still
// carries the resource's bytes.
TEST_F(InstallSequenceTest, TestModeUninstallerBesideThePackageIsIgnoredInThisBuild) {
  f.fake.files.AddFile(u"C:\\pkg\\KVOUninstaller.exe", test::Utf8Bytes("planted"));
  Install("<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<INSTALL>\na <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
  EXPECT_EQ(test::Utf8Bytes("MZ uninstaller"), f.fake.files.Contents(program + u"\\Uninstall-Editor.exe"));
}

TEST(ExecutionLevel, TheManifestsElementDecidesAndCommentsDoNot) {
  // Element and attribute names match in any case, values may use either quote, and the level
  // comes back in its canonical casing. Commented-out elements are skipped. An element without a
  // level gives "", even when a later element of another name has one.
  const struct {
    std::u16string_view manifest, level;
  } cases[] = {
      {u"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", u"asInvoker"},
      {u"<requestedExecutionLevel level='requireAdministrator'/>", u"requireAdministrator"},
      {u"<REQUESTEDEXECUTIONLEVEL LEVEL=\"HIGHESTAVAILABLE\">", u"highestAvailable"},
      {u"<!-- <requestedExecutionLevel level=\"requireAdministrator\"/> -->\n"
       u"<requestedExecutionLevel level=\"asInvoker\"/>",
       u"asInvoker"},
      {u"<!-- <requestedExecutionLevel level=\"requireAdministrator\"/> -->", u""},
      {u"<requestedExecutionLevel/><x level=\"requireAdministrator\"/>", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.level, RequestedLevelOfManifest(c.manifest)) << ToUtf8(c.manifest);
}

TEST(InstallSequenceLevel, AProgramToOpenThatAsksForAnAdministratorIsOpenedElevated) {
  // The fixture's TestBody is pure virtual, so this empty override lets each case build a fresh
  // fixture inside a plain TEST.
  struct Run : InstallSequenceTest {
    void TestBody() override {}
  };
  struct Case {
    const char* name;
    std::string embedded, beside;
    bool elevated;
    std::u16string_view line;
    // Only the "a 64-bit program" case sets this, to build a PE32+ image instead of a PE32 one.
    bool bits64 = false;
  };
  const Case cases[] = {
      {"embedded first", "<requestedExecutionLevel level=\"requireAdministrator\"/>",
       "<requestedExecutionLevel level=\"asInvoker\"/>", true,
       u" - OpenProgram's detected requestedExecutionLevel: requireAdministrator"},
      {"a 64-bit program", "<requestedExecutionLevel level=\"requireAdministrator\"/>", "", true,
       u" - OpenProgram's detected requestedExecutionLevel: requireAdministrator", true},
      {"file beside", "", "<requestedExecutionLevel level=\"highestAvailable\"/>", true,
       u" - OpenProgram's detected requestedExecutionLevel: highestAvailable"},
      {"none", "", "", false, u" - OpenProgram's detected requestedExecutionLevel: None detected"},
  };
  for (const Case& c : cases) {
    Run t;
    // The tool's folder name holds a dot and a space, and OPENPROGRAM quotes the path and adds an
    // argument.
    const std::u16string tool = t.program + u"\\My.Com Tools\\app.exe";
    t.f.fake.files.AddFolder(t.program + u"\\My.Com Tools");
    test::PeImageBuilder image;
    // The image gets a resource of type 24. It holds the embedded manifest only when the case has
    // one.
    image.resourceType = 24;
    image.pe32Plus = c.bits64;
    if (!c.embedded.empty()) image.versions = {{0x409, test::Utf8Bytes(c.embedded)}};
    t.f.fake.files.AddFile(tool, image.Build());
    // The manifest beside the program is its path plus ".manifest". The first case has both and
    // expects the embedded level, so the embedded one is read first.
    if (!c.beside.empty()) t.f.fake.files.AddFile(tool + u".manifest", test::Utf8Bytes(c.beside));
    t.Install("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n"
              "</INSTALL>\n<MISCELLANEOUS>\nOPENPROGRAM:\"" + ToUtf8(tool) + "\" /start\n</MISCELLANEOUS>\n");
    // Any detected requireAdministrator or highestAvailable level sets REQUIRESELEVATEDADMIN. Only
    // "None detected" leaves it off.
    EXPECT_EQ(c.elevated, t.f.ctx.settings.REQUIRESELEVATEDADMIN) << c.name;
    const auto log = test::LogLines(t.f.fake.files, t.f.ctx.session.LogPath);
    const auto has = [&](std::u16string_view text) {
      return std::any_of(log.begin(), log.end(), [&](const auto& l) { return l.ends_with(text); });
    };
    EXPECT_TRUE(has(c.line)) << c.name;
    // The Vista/7 awareness warning is logged only when no level was found, here the "none" case.
    EXPECT_EQ(!c.elevated, has(u"may not be fully Windows Vista/7 aware and thus may not operate as expected on "
                               u"Vista/7 (or greater OS). It should install fine, but you may want to make sure your "
                               u"program operates as you expect it to on these OS's."))
        << c.name;
    const auto uninstallData = t.f.fake.files.Contents(t.program + u"\\KVOun.dat");
    ASSERT_TRUE(uninstallData) << c.name;
    std::u16string data;
    // The uninstall data may be UTF-16LE behind an FF FE mark or plain UTF-8, so both are decoded.
    // Byte pairs are read low byte first, and an odd trailing byte is dropped.
    if (uninstallData->size() >= 2 && (*uninstallData)[0] == 0xFF && (*uninstallData)[1] == 0xFE) {
      for (size_t i = 2; i + 1 < uninstallData->size(); i += 2)
        data += static_cast<char16_t>((*uninstallData)[i] | (*uninstallData)[i + 1] << 8);
    } else {
      data = FromUtf8(std::string(uninstallData->begin(), uninstallData->end()));
    }
    // The flag is written either way, as 1 or 0.
    EXPECT_NE(std::u16string::npos, data.find(c.elevated ? u"REQUIRESELEVATEDADMIN:1" : u"REQUIRESELEVATEDADMIN:0"))
        << c.name;
  }
}

// Redirection is switched off around the search for programs in the way and around the files. It
// is then switched off once more, marked "(again)", with no re-enable after it.
TEST_F(InstallSequenceTest, A64BitInstallSwitchesRedirectionOffAroundTheFilesAndAfterThem) {
  f.ctx.os.Is64BitOs = true;
  Install("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\nINSTALLAS64BIT:1\n</PROGRAMINFO>\n<INSTALL>\n"
          "readme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
  std::vector<std::u16string> switches;
  for (const auto& line : test::LogLines(f.fake.files, f.ctx.session.LogPath))
    if (line.find(u"64-BIT File Redirection") != std::u16string::npos) switches.push_back(line.substr(line.find(u" - ")));
  // Around the search for programs in the way, around the files, and after them.
  EXPECT_EQ((std::vector<std::u16string>{u" - DISABLE 64-BIT File Redirection", u" - 64-BIT File Redirection disabled",
                                         u" - RE-ENABLE 64-BIT File Redirection", u" - 64-BIT File Redirection re-enabled",
                                         u" - DISABLE 64-BIT File Redirection", u" - 64-BIT File Redirection disabled",
                                         u" - RE-ENABLE 64-BIT File Redirection", u" - 64-BIT File Redirection re-enabled",
                                         u" - DISABLE 64-BIT File Redirection (again)",
                                         u" - 64-BIT File Redirection disabled"}),
            switches);
  // Because the last switch is never undone, the fake system ends with redirection off.
  EXPECT_TRUE(f.fake.system.redirectionOff);
}

TEST_F(InstallSequenceTest, AnAbortPutsMovedFilesBackForTheNextAttempt) {
  // Another program's uninstall data: nothing there may be replaced, which
  // the wildcard line finds only after the first file was moved.
  f.fake.files.AddFile(program + u"\\kvoun.dat", test::Utf8Bytes("other"));
  f.fake.files.AddFile(program + u"\\data\\b.dat", test::Utf8Bytes("theirs"));
  f.fake.files.AddFile(u"C:\\pkg\\data\\b.dat", test::Utf8Bytes("payload"));
  // Moves need exe distribution: by the table above, a non-exe run copies whatever the setting
  // says.
  f.ctx.session.ExeDistribution = true;
  f.ctx.session.CommandLine = u"/SILENT";
  // The first line moves readme.txt out of C:\pkg. The non-recursive wildcard then meets the
  // user's data\b.dat and aborts with 35.
  Install("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<MISCELLANEOUS>\nALLOWINSTALLFILEMOVES:1\n"
          "</MISCELLANEOUS>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\ndata\\*.* <TO> <PROGRAMFOLDER>\\data\n"
          "</INSTALL>\n");
  EXPECT_EQ(35, f.ctx.session.ExitCode);
  // The abort moves readme.txt back into the package for the next attempt. It is gone from the
  // program folder, and nothing is left on the moved-files record.
  EXPECT_EQ(test::Utf8Bytes("payload"), f.fake.files.Contents(u"C:\\pkg\\readme.txt"));
  EXPECT_FALSE(f.fake.files.Exists(program + u"\\readme.txt"));
  EXPECT_TRUE(f.ctx.files.MovedFiles.empty());
}

}  // namespace
}  // namespace kvo
