/*
 * Pins down what an install records for its later uninstall: the exact text of the uninstall
 * definition file, the uninstall entry's key and values, how an uninstall-files section is read,
 * and how a free definition file name is chosen. The fixture fills SetupSettings and
 * UninstallFacts with one Editor 2.0 install. Each test alters fields, then calls
 * UninstallDefinitionLines or UninstallEntryFor and compares the result.
 */
#include "system/uninstall_data.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kvo {
namespace {

struct UninstallDataTest : ::testing::Test {
  SetupSettings s;
  UninstallFacts f;

  void SetUp() override {
    s.NAME = u"Editor";
    s.VERSION = u"2.0";
    s.UninstallerFileName = u"Uninstall-Editor.exe";
    s.PUBLISHERURL = u"ftp://example.com";
    f.settings = &s;
    f.engineVersion = u"1.0";
    f.programFolder = u"C:\\Program Files\\Editor 2.0";
    f.uninstallerPath = u"C:\\Program Files\\Editor 2.0\\Uninstall-Editor.exe";
    f.uninstallFilePath = u"C:\\Program Files\\Editor 2.0\\KVOun.dat";
    f.installUser = u"PC\\admin";
    f.loggedOnUser = u"admin";
    f.createdProgramFolder = true;
    f.copiedKilobytes = 2.5;
    f.installedFiles = {u"C:\\Program Files\\Editor 2.0\\ed.exe", u"C:\\Program Files\\Editor 2.0\\keep.ini"};
    f.extraFiles = {u"C:\\Users\\Public\\Desktop\\Editor.lnk", u"C:\\KEEP.INI"};
    // Each keep entry differs from a listed file only in case or a leading space, so matching
    // trims and ignores case. The golden test shows both files left out of the file list and
    // returned through `kept`.
    f.keepList = {u" c:\\program files\\editor 2.0\\KEEP.ini", u"C:\\keep.ini"};
    f.keptLogPath = u"C:\\Program Files\\Editor 2.0\\KVOLastInstallLog.txt";
    f.createdFolders = {u"C:\\Program Files\\Editor 2.0", u"C:\\Program Files\\Editor 2.0\\data"};
    f.uninstallRegistryList = {u"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed"};
  }
};

TEST_F(UninstallDataTest, DefinitionFileGolden) {
  std::vector<std::u16string> kept;
  std::u16string text;
  for (const auto& line : UninstallDefinitionLines(f, &kept)) text += line + u"\n";
  // Files appear as installed files, then the uninstaller, extra files and the kept log. Created
  // folders follow the flag line deepest first, the reverse of their creation order. Fields the
  // fixture leaves unset show their defaults, such as LANGUAGE:1000 and USEDINSTALLMODE:100.
  EXPECT_EQ(u"****************************************************************\n"
            u"*UNINSTALL DEFINITION FILE                                     *\n"
            u"*For Editor 2.0                                                *\n"
            u"*(Created with KVO Setup 1.0 - www.example.com/kvo-setup)               *\n"
            u"****************************************************************\n"
            u"\n"
            u"CORRESPONDING_UNINSTALLER_FILENAME:Uninstall-Editor.exe\n"
            u"CORRESPONDING_UNINSTALLER_FULLPATH:C:\\Program Files\\Editor 2.0\\Uninstall-Editor.exe\n"
            u"\n"
            u"<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\nTYPE:Application\nMANUALUNINSTALLSUPPORT:YES\nREMPROGFOLDER:1\n"
            u"ADMINREQ:1\nUSEDINSTALLMODE:100\nINSTALLED_UNDER_USER:PC\\admin\nLOGGEDON_USER_ACCOUNT:admin\n64BITMODE:0\n"
            u"INSTALLEDPATH:C:\\Program Files\\Editor 2.0\n</PROGRAMINFO>\n\n"
            u"<MISCELLANEOUS>\nLANGUAGE:1000\nLANGUAGENAME:ENGLISH\nPROCESSCLOSEMODE:1\nDISPLAYVERSION:1\n"
            u"REQUIRESELEVATEDADMIN:0\nUNINSTALLSHELLREFRESH:0\n</MISCELLANEOUS>\n\n"
            u"<UNINSTALLFILES>\n"
            u"C:\\Program Files\\Editor 2.0\\ed.exe\n"
            u"C:\\Program Files\\Editor 2.0\\Uninstall-Editor.exe\n"
            u"C:\\Users\\Public\\Desktop\\Editor.lnk\n"
            u"C:\\Program Files\\Editor 2.0\\KVOLastInstallLog.txt\n"
            u"--SETUPCREATEDFOLDERSFLAG--\n"
            u"C:\\Program Files\\Editor 2.0\\data\n"
            u"C:\\Program Files\\Editor 2.0\n"
            u"</UNINSTALLFILES>\n\n"
            u"<REGISTRY>\nDELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed\n</REGISTRY>\n\n"
            u"*****END OF UNINSTALL DEFINITION FILE FOR Editor 2.0*****\n",
            text);
  // Kept paths come back in their spelling from the installed and extra lists, not the keep
  // list's.
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\Program Files\\Editor 2.0\\keep.ini", u"C:\\KEEP.INI"}), kept);
}

TEST_F(UninstallDataTest, OptionalSectionsAndLongNames) {
  f.createdFolders.clear();
  f.uninstallRunPrograms = {u"<PROGRAMFOLDER>\\cleanup.exe <NOWAIT>"};
  f.removableParentFolders = {u"C:\\Apps"};
  // The For line is 71 characters here, wider than the 64-column banner. It therefore gets no
  // padding and closes with a single space before the star.
  s.NAME = std::u16string(60, u'N');
  std::u16string text;
  for (const auto& line : UninstallDefinitionLines(f, nullptr)) text += line + u"\n";
  // With no created folders, the flag line is left out entirely.
  EXPECT_EQ(std::u16string::npos, text.find(u"--SETUPCREATEDFOLDERSFLAG--"));
  // Both optional sections follow the registry section, run programs first, directly before the
  // closing banner.
  EXPECT_NE(std::u16string::npos, text.find(u"<RUNPROGRAMS>\n<PROGRAMFOLDER>\\cleanup.exe <NOWAIT>\n</RUNPROGRAMS>\n\n"
                                            u"<REMOVEPROGRAMFOLDERS>\nC:\\Apps\n</REMOVEPROGRAMFOLDERS>\n\n*****END"));
  EXPECT_NE(std::u16string::npos, text.find(u"*For " + s.NAME + u" 2.0 *\n"));
}

// Value names are checked in write order, and the index-based checks below rely on that order for
// this fixture's state.
TEST_F(UninstallDataTest, EntryValuesInOrder) {
  const UninstallEntry entry = UninstallEntryFor(f);
  EXPECT_EQ(RegistryRoot::LocalMachine, entry.root);
  EXPECT_EQ(u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Editor 2.0", entry.key);
  std::vector<std::u16string> names;
  for (const auto& v : entry.values) names.push_back(v.name);
  EXPECT_EQ((std::vector<std::u16string>{u"DisplayName", u"DisplayVersion", u"UninstallString", u"NoModify",
                                         u"NoRepair", u"EstimatedSize", u"InstallLocation", u"KVOSetupInstallMode",
                                         u"KVOSetupInstallUser", u"KVOSetupInstallLOUser"}),
            names);
  // Both paths are quoted, so the spaces in the program folder survive when the string is run.
  EXPECT_EQ(u"\"C:\\Program Files\\Editor 2.0\\Uninstall-Editor.exe\" \"C:\\Program Files\\Editor 2.0\\KVOun.dat\"",
            entry.values[2].value.text);
  // 2.5 KB becomes 2, not 3. With 0.4 KB further down, no EstimatedSize value is written at all.
  EXPECT_EQ(2u, entry.values[5].value.number);  // 2.5 rounds to even
  // InstallLocation keeps a trailing backslash, which INSTALLEDPATH in the definition file does
  // not.
  EXPECT_EQ(u"C:\\Program Files\\Editor 2.0\\", entry.values[6].value.text);
  // The restore statement carries no view tag and uses the uppercase key spelling. The uninstaller
  // removes the entry through it like any recorded key.
  EXPECT_EQ(u"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Editor 2.0",
            entry.restoreStatement);

  s.VERSION.clear();
  s.SUPPORTURL = u"";
  s.PUBLISHERURL = u"www.example.com";
  // A current-user scope puts the entry under HKEY_CURRENT_USER. The empty version drops " 2.0"
  // from the key name and leaves DisplayVersion empty.
  f.scopeRoot = RegistryRoot::CurrentUser;
  f.copiedKilobytes = 0.4;
  const UninstallEntry user = UninstallEntryFor(f);
  EXPECT_EQ(RegistryRoot::CurrentUser, user.root);
  EXPECT_TRUE(user.key.ends_with(u"\\Editor"));
  EXPECT_EQ(u"", user.values[1].value.text);
  // With a www publisher URL and SUPPORTURL empty, URLInfoAbout and HelpLink sit right after
  // UninstallString. The ftp address in the first half added neither.
  EXPECT_EQ(u"URLInfoAbout", user.values[3].name);
  EXPECT_EQ(u"HelpLink", user.values[4].name);
  for (const auto& v : user.values) EXPECT_NE(u"EstimatedSize", v.name);
}

TEST(UninstallSectionsTest, KeepLinesAndFileNumbers) {
  // KEEP: lines are trimmed, matched in any case and collected apart from extra files, while blank
  // lines are skipped.
  const auto section = ReadUninstallFilesSection({u" KEEP: C:\\a.ini ", u"", u"C:\\extra.txt"});
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\a.ini"}), section.keepList);
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\extra.txt"}), section.extraFiles);
  // A wildcard in a keep path marks the section as having too many keeps, and so do eleven keep
  // lines.
  EXPECT_TRUE(ReadUninstallFilesSection({u"keep:C:\\*.ini"}).tooManyKeeps);
  std::vector<std::u16string> keeps(11, u"KEEP:x");
  EXPECT_TRUE(ReadUninstallFilesSection(std::vector<std::u16string_view>(keeps.begin(), keeps.end())).tooManyKeeps);

  // The predicate says whether a path is taken. Only KVOun2.dat is free here, and the folder's
  // trailing backslash is not doubled.
  const auto taken = [](std::u16string_view path) { return !path.ends_with(u"KVOun2.dat"); };
  EXPECT_EQ(u"C:\\P\\KVOun2.dat", ChooseUninstallFilePath(u"C:\\P\\", taken).path);
  // When nothing is taken, the first candidate, number 0, wins.
  EXPECT_EQ(0, ChooseUninstallFilePath(u"C:\\P", [](std::u16string_view) { return false; }).number);
  // When every name is taken, the search ends at number 999.
  EXPECT_EQ(999, ChooseUninstallFilePath(u"C:\\P", [](std::u16string_view) { return true; }).number);
}

}  // namespace
}  // namespace kvo
