/*
 * Runs the uninstaller end to end against the fake platform. The InstalledEditor fixture builds
 * Editor 2.0 the way an install leaves it: files and folders on the fake disk, registry statements
 * processed by the install's own ProcessRegistry, the entry written from UninstallEntryFor, and
 * the definition file from UninstallDefinitionLines. Tests then start RunUninstaller with a
 * command line and inspect files, registry, dialogs, launches, held mutexes and any helper started
 * to remove the running uninstaller. Fixture fields must be changed before Install or
 * WriteDefinition, which freeze them into the definition file.
 */
#include "uninstaller/uninstaller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/registry_processing.h"
#include "system/uninstall_data.h"
#include "test_support.h"
#include "typed_values.h"
#include "uninstaller/removal.h"
#include "uninstaller/self_removal.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstall_switches.h"
#include "uninstaller/uninstall_texts.h"

namespace kvo {
namespace {

constexpr auto HKLM = RegistryRoot::LocalMachine;
constexpr auto HKCU = RegistryRoot::CurrentUser;
constexpr auto Bits32 = RegistryView::Default;
constexpr auto Bits64 = RegistryView::Bits64;
// These are the Windows message box return codes for Yes and No, fed to the fake dialogs as
// answers.
constexpr int kYes = 6;
constexpr int kNo = 7;

const std::u16string kFolder = u"C:\\Program Files\\Editor 2.0";
const std::u16string kUninstaller = kFolder + u"\\Uninstall-Editor.exe";
const std::u16string kDefinition = kFolder + u"\\KVOun.dat";
const std::u16string kEntryKey = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Editor 2.0";
// The private temp folder where the helper copy of the uninstaller is expected. Tests compare it
// with fake.files.privateFolders.
const std::u16string kHelperFolder = u"C:\\Users\\tester\\AppData\\Local\\Temp\\KVOUninst-1";
const std::u16string kHelper = kHelperFolder + u"\\KVOUninstall-Cleanup.exe";
// The helper's copy must carry exactly these bytes, which the silent-run test checks.
const Bytes kUninstallerBytes{'M', 'Z', 0x90, 0, 3, 0};

int32_t ToInt(UninstallExit code) { return static_cast<int32_t>(code); }

// An installation of "Editor 2.0" as the install leaves it: its files, the
// folders it created, its registry changes made by the install's own
// executor, its uninstall entry and its uninstall definition file written by
// the install's own writer.
struct InstalledEditor : ::testing::Test {
  fake::FakePlatform fake;
  RunContext ctx{fake.Get()};
  SetupSettings s;
  UninstallFacts f;
  // Statements the install runs through ProcessRegistry. Tests append to this list before Install
  // to add more.
  std::vector<std::u16string> registryLines{
      u"CREATEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Editor",
      u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Editor<VALUE>Path<TO>C:\\Program Files\\Editor 2.0",
      u"SETKEYVALUE:HKEY_CURRENT_USER\\Software\\Shared<VALUE>Mode<TO>new",
  };

  void SetUp() override {
    s.NAME = u"Editor";
    s.VERSION = u"2.0";
    s.UninstallerFileName = u"Uninstall-Editor.exe";
    f.settings = &s;
    f.engineVersion = u"1.0";
    f.programFolder = kFolder;
    f.uninstallerPath = kUninstaller;
    f.uninstallFilePath = kDefinition;
    f.installedFiles = {kFolder + u"\\ed.exe", kFolder + u"\\data\\notes.txt"};
    f.extraFiles = {u"C:\\Users\\Public\\Desktop\\Editor.lnk", kFolder + u"\\logs\\*.log"};
    f.keptLogPath = kFolder + u"\\KVOLastInstallLog.txt";
    // Listed outermost first, and the definition file reverses them, so subfolders are removed
    // before the program folder.
    f.createdFolders = {kFolder, kFolder + u"\\data", kFolder + u"\\logs"};

    fake.files.AddFile(kFolder + u"\\ed.exe", {1});
    // notes.txt and b.log are read-only, so a fully successful removal shows the uninstaller gets
    // past that attribute.
    fake.files.AddFile(kFolder + u"\\data\\notes.txt", {2}, file_attribute::kHidden | file_attribute::kReadOnly);
    fake.files.AddFile(kFolder + u"\\logs\\a.log", {3});
    // b.log is named by no list and is reached only through the logs\*.log wildcard in extraFiles.
    fake.files.AddFile(kFolder + u"\\logs\\b.log", {4}, file_attribute::kReadOnly);
    fake.files.AddFile(kFolder + u"\\KVOLastInstallLog.txt", {5});
    fake.files.AddFile(u"C:\\Users\\Public\\Desktop\\Editor.lnk", {6});
    fake.files.AddFile(kUninstaller, kUninstallerBytes);
    // Mode holds "old" before the install, which overwrites it with "new". The uninstall must
    // therefore put "old" back rather than delete the value.
    fake.registry.SetRaw(HKCU, u"Software\\Shared", u"Mode", {Registry::kString, u"old", 0}, Bits32);
    fake.process.modulePath = kUninstaller;
  }

  // The install's registry work and uninstall entry, then the definition file.
  void Install() {
    std::vector<std::u16string_view> lines(registryLines.begin(), registryLines.end());
    // Passes f.uninstallRegistryList, the list the definition file's registry section is written
    // from, so the undo lines are the ones a real install records.
    RegistryRun run{fake.registry, true, false, std::nullopt, [](std::u16string_view) {}, nullptr,
                    f.uninstallRegistryList};
    ProcessRegistry(run, ReadRegistrySection(lines));
    const UninstallEntry entry = UninstallEntryFor(f);
    // The entry goes into the 32-bit view, the view EntryExists checks.
    fake.registry.CreateKey(entry.root, entry.key, Bits32);
    for (const auto& [name, value] : entry.values) fake.registry.WriteValue(entry.root, entry.key, name, value, Bits32);
    // The entry's own restore statement becomes the last registry line, after the install's undo
    // statements.
    f.uninstallRegistryList.push_back(entry.restoreStatement);
    WriteDefinition();
  }

  void WriteDefinition() {
    std::u16string text;
    for (const auto& line : UninstallDefinitionLines(f, nullptr)) text += line + u"\r\n";
    // Written with CRLF line ends, as UTF-16LE with a byte order mark, and hidden and read-only.
    fake.files.AddFile(kDefinition, test::Utf16LeWithMark(text), file_attribute::kHidden | file_attribute::kReadOnly);
  }

  int32_t Run(std::u16string_view arguments) {
    // The module path is quoted and followed by a space, as a started process sees its command
    // line. The unquoted-string test sets its own line by hand.
    fake.process.commandLine = u"\"" + fake.process.modulePath + u"\" " + std::u16string(arguments);
    return RunUninstaller(ctx);
  }

  // /AUTO skips the question and /NS shows no message. A silent run's outcome shows only in the
  // exit code and the fake's state.
  int32_t RunSilently() { return Run(u"\"" + kDefinition + u"\" /AUTO /NS"); }

  // The position of the first call "CALL path" that ends with `path`.
  size_t CallIndex(std::u16string_view call, std::u16string_view path) const {
    const auto& calls = fake.files.calls;
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].starts_with(std::u16string(call) + u" ") && EndsWithNoCase(calls[i], path)) return i;
    // calls.size() stands for "not found" and sorts after every real call, which RemovalOrder uses
    // to show the uninstaller is never deleted.
    return calls.size();
  }

  // Only the 32-bit HKLM view is checked.
  bool EntryExists() const { return fake.registry.KeyExists(HKLM, kEntryKey, Bits32); }
};

TEST(UninstallDefinitionTest, ReadsWhatTheInstallWrites) {
  SetupSettings s;
  s.NAME = u"Editor";
  s.VERSION = u"2.0";
  s.UninstallerFileName = u"Uninstall-Editor.exe";
  s.INSTALLAS64BIT = true;
  s.PROCESSREGISTRYAS64BIT = true;
  UninstallFacts f;
  f.settings = &s;
  f.is64BitOs = true;
  f.programFolder = kFolder;
  f.uninstallerPath = kUninstaller;
  f.languageName = u"GERMAN";
  f.installedFiles = {u"C:\\a.exe", u"C:\\b.dll"};
  f.extraFiles = {u"C:\\c.lnk", u"readme.txt", u"\\readme.txt"};
  f.createdFolders = {u"C:\\Apps", u"C:\\Apps\\Ed", u"Ed"};
  f.uninstallRegistryList = {u"DELETEKEY:[64BIT]HKEY_LOCAL_MACHINE\\Software\\Ed"};
  f.uninstallRunPrograms = {u"C:\\Apps\\Ed\\cleanup.exe /all <NOWAIT>"};
  f.removableParentFolders = {u"C:\\Apps"};
  const auto d = ReadUninstallDefinition(UninstallDefinitionLines(f, nullptr));
  ASSERT_TRUE(d);
  // DisplayName joins name and version with a space.
  EXPECT_EQ(u"Editor 2.0", d->DisplayName());
  EXPECT_EQ(kFolder, d->installedPath);
  EXPECT_EQ(u"GERMAN", d->languageName);
  // The 64-bit install settings on a 64-bit system read back as bit mode 1.
  EXPECT_EQ(1, d->bitMode);
  // Installed files come back reversed, ahead of the uninstaller and extra files. The relative
  // readme.txt and \readme.txt are dropped.
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\b.dll", u"C:\\a.exe", kUninstaller, u"C:\\c.lnk"}), d->files);
  // The relative "Ed" is dropped as well, and the remaining folders come deepest first.
  EXPECT_EQ((std::vector<std::u16string>{u"C:\\Apps\\Ed", u"C:\\Apps"}), d->createdFolders);
  EXPECT_EQ(f.uninstallRegistryList, d->registryLines);
  EXPECT_EQ(f.uninstallRunPrograms, d->runPrograms);
  EXPECT_EQ(f.removableParentFolders, d->removableFolders);
}

TEST(UninstallDefinitionTest, ReadsWhoInstalledAndTheLanguage) {
  SetupSettings s;
  s.NAME = u"Editor";
  UninstallFacts f;
  f.settings = &s;
  f.scopeRoot = RegistryRoot::CurrentUser;
  f.installMode = 1;
  f.installUser = u"PC\\admin";
  f.loggedOnUser = u"PC\\bob";
  f.languageSeries = u"12000";
  f.languageName = u"SPANISH";
  const auto d = ReadUninstallDefinition(UninstallDefinitionLines(f, nullptr));
  ASSERT_TRUE(d);
  // A current-user scope records that no administrator was needed.
  EXPECT_FALSE(d->adminRequired);
  EXPECT_EQ(1, d->installMode);
  EXPECT_EQ(u"PC\\admin", d->installUser);
  EXPECT_EQ(u"PC\\bob", d->loggedOnUser);
  // Mode 1 did the user's part in the logged-on user's profile.
  EXPECT_EQ(u"PC\\bob", d->CurrentUserAccount());
  EXPECT_EQ(u"12000", d->languageSeries);
  // The stored name wins. With an empty name, series 12000 alone gives SPANISH, and unknown name
  // and series fall back to ENGLISH.
  EXPECT_EQ(u"SPANISH", InstalledLanguage(d->languageName, d->languageSeries));
  EXPECT_EQ(u"SPANISH", InstalledLanguage(u"", d->languageSeries));
  EXPECT_EQ(u"ENGLISH", InstalledLanguage(u"KLINGON", u"99"));
}

TEST(UninstallDefinitionTest, FullPaths) {
  const struct {
    std::u16string_view path;
    bool full;
  } cases[] = {
      {u"C:\\a.txt", true},  {u"c:\\", true},           {u"\\\\server\\share\\a", true},
      {u"\\\\?\\C:\\a", true}, {u"\\\\?\\UNC\\srv\\s", true}, {u"C:a.txt", false},
      {u"a.txt", false},       {u"\\a.txt", false},       {u"\\\\\\a", false},
      {u"1:\\a", false},       {u"", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].full, IsFullPath(cases[i].path)) << "case " << i << ": " << ToUtf8(cases[i].path);
}

TEST(UninstallDefinitionTest, OtherTextIsNoDefinition) {
  // No lines, a PROGRAMINFO without NAME, and NAME outside any section each fail to read as a
  // definition.
  const std::vector<std::vector<std::u16string>> cases{
      {},
      {u"<PROGRAMINFO>", u"VERSION:1", u"</PROGRAMINFO>"},
      {u"NAME:outside", u"<UNINSTALLFILES>", u"C:\\x", u"</UNINSTALLFILES>"},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(ReadUninstallDefinition(cases[i])) << "case " << i;
}

TEST(UninstallSwitchesTest, PathQuotedOrNotAndSwitchesAnywhere) {
  // The path may be quoted, or unquoted with spaces inside. Switches match in any case and
  // position, /NS implies /AUTO, unknown switches are ignored, and a lone switch leaves the path
  // empty.
  const struct {
    std::u16string_view arguments;
    std::u16string_view path;
    bool automatic, silent, keepRegistry;
  } cases[] = {
      {u"\"C:\\Program Files\\Ed 2.0\\KVOun.dat\"", u"C:\\Program Files\\Ed 2.0\\KVOun.dat", false, false, false},
      {u"C:\\Program Files\\Ed 2.0\\KVOun.dat", u"C:\\Program Files\\Ed 2.0\\KVOun.dat", false, false, false},
      {u"C:\\Program Files\\Ed 2.0\\KVOun.dat /AUTO", u"C:\\Program Files\\Ed 2.0\\KVOun.dat", true, false, false},
      {u"\"C:\\Ed\\KVOun1.dat\"  /auto /ns /Nr ", u"C:\\Ed\\KVOun1.dat", true, true, true},
      {u"/NS C:\\Ed\\KVOun.dat", u"C:\\Ed\\KVOun.dat", true, true, false},
      {u"C:\\Ed\\KVOun.dat /NR /UNKNOWN", u"C:\\Ed\\KVOun.dat", false, false, true},
      {u"/AUTO", u"", true, false, false},
      {u"", u"", false, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const UninstallSwitches s = ReadUninstallSwitches(cases[i].arguments);
    EXPECT_EQ(cases[i].path, s.definitionPath) << "case " << i;
    EXPECT_EQ(cases[i].automatic, s.automatic) << "case " << i;
    EXPECT_EQ(cases[i].silent, s.silent) << "case " << i;
    EXPECT_EQ(cases[i].keepRegistry, s.keepRegistry) << "case " << i;
    EXPECT_FALSE(s.cleanup) << "case " << i;
  }
}

TEST(UninstallSwitchesTest, CleanupRequestTravelsQuoted) {
  const CleanupRequest request{u"C:\\Program Files\\Ed 2.0\\Uninstall-Ed.exe",
                               {u"C:\\Program Files\\Ed 2.0", u"C:\\Program Files\\Maker"}};
  // Each path is quoted so that folders with spaces survive the round trip back through
  // ReadUninstallSwitches.
  const std::u16string arguments = CleanupArguments(request);
  EXPECT_EQ(u"/KVOCLEANUP \"C:\\Program Files\\Ed 2.0\\Uninstall-Ed.exe\" \"C:\\Program Files\\Ed 2.0\" "
            u"\"C:\\Program Files\\Maker\"",
            arguments);
  const UninstallSwitches s = ReadUninstallSwitches(arguments);
  ASSERT_TRUE(s.cleanup);
  EXPECT_EQ(request.file, s.cleanup->file);
  EXPECT_EQ(request.folders, s.cleanup->folders);
}

TEST_F(InstalledEditor, SilentRunTakesEverythingAway) {
  Install();
  ASSERT_TRUE(fake.registry.KeyExists(HKLM, u"SOFTWARE\\Maker\\Editor", Bits32));
  ASSERT_TRUE(EntryExists());

  EXPECT_EQ(ToInt(UninstallExit::Removed), RunSilently());

  EXPECT_TRUE(fake.dialogs.shown.empty());
  // Includes notes.txt and b.log despite their read-only attribute, and b.log, reached only
  // through the wildcard.
  for (const auto* path : {u"\\ed.exe", u"\\data\\notes.txt", u"\\logs\\a.log", u"\\logs\\b.log",
                           u"\\KVOLastInstallLog.txt", u"\\data", u"\\logs", u"\\KVOun.dat"})
    EXPECT_FALSE(fake.files.Exists(kFolder + path)) << ToUtf8(path);
  EXPECT_FALSE(fake.files.Exists(u"C:\\Users\\Public\\Desktop\\Editor.lnk"));
  // Maker did not exist before the install, so it goes along with Editor.
  EXPECT_FALSE(fake.registry.KeyExists(HKLM, u"SOFTWARE\\Maker", Bits32));
  // The value the install overwrote is restored, not deleted.
  EXPECT_EQ(u"old", fake.registry.GetString(HKCU, u"Software\\Shared", u"Mode", Bits32));
  EXPECT_FALSE(EntryExists());
  // The uninstall mutex is released by the end of the run.
  EXPECT_TRUE(fake.waits.held.empty());

  // The running uninstaller and the folder holding it go to the helper.
  EXPECT_TRUE(fake.files.Exists(kUninstaller));
  ASSERT_EQ(1u, fake.process.startedInheriting.size());
  const auto& [helper, arguments] = fake.process.startedInheriting[0];
  EXPECT_EQ(kHelper, helper);
  // The helper gets the uninstaller's path and then the folders to remove, each quoted.
  EXPECT_EQ(u"/KVOCLEANUP \"" + kUninstaller + u"\" \"" + kFolder + u"\"", arguments);
  EXPECT_EQ((std::vector<std::u16string>{kHelperFolder}), fake.files.privateFolders);
  EXPECT_EQ(kUninstallerBytes, fake.files.Contents(kHelper));
}

// Earlier installs wrote their uninstall string without quotation marks.
// Values that existed before come back with their type and bytes, in both
// views, whether the install deleted them, overwrote them or deleted their key.
TEST_F(InstalledEditor, ValuesComeBackWithTheirTypeAndBytes) {
  const auto originals = test::TypedOriginals();
  const std::u16string keys[] = {u"SOFTWARE\\Typed\\Deleted", u"SOFTWARE\\Typed\\Overwritten", u"SOFTWARE\\Typed\\Gone"};
  // Each key is filled in both views. The install deletes the values in the first key, overwrites
  // them in the second and deletes the whole third key.
  for (const auto& [view, prefix] : {std::pair{Bits32, u"[32BIT]"}, std::pair{Bits64, u"[64BIT]"}}) {
    for (const auto& key : keys)
      for (const auto& [name, value] : originals) fake.registry.SetRaw(HKLM, key, name, value, view);
    const std::u16string p(prefix);
    for (const auto& [name, value] : originals) {
      const std::u16string n(name);
      registryLines.push_back(u"DELETEVALUE:" + p + keys[0] + u"<VALUE>" + n);
      // Each value is overwritten with another type: DWORDs get a string, and everything else gets
      // DWORD 5.
      registryLines.push_back(u"SETKEYVALUE:" + p + keys[1] + u"<VALUE>" + n +
                              (value.type == Registry::kDword ? u"<TO>new" : u"<TO>5<TYPE>DWORD"));
    }
    registryLines.push_back(u"DELETEKEY:" + p + keys[2]);
  }
  Install();
  for (const auto view : {Bits32, Bits64}) {
    Registry::Value v;
    // A nonzero result is a failed read, so the deleted value is really gone before the uninstall.
    EXPECT_NE(0, fake.registry.ReadValue(HKLM, keys[0], u"Blob", view, v));
    ASSERT_EQ(0, fake.registry.ReadValue(HKLM, keys[1], u"Blob", view, v));
    EXPECT_EQ(Registry::kDword, v.type);
    EXPECT_FALSE(fake.registry.KeyExists(HKLM, keys[2], view));
  }

  ASSERT_EQ(ToInt(UninstallExit::Removed), RunSilently());

  for (const auto view : {Bits32, Bits64})
    for (const auto& key : keys) {
      std::vector<Registry::NamedValue> values;
      ASSERT_EQ(0, fake.registry.ReadValues(HKLM, key, view, values)) << ToUtf8(key);
      // Equal counts show nothing extra was left. Each value read is then paired with its original
      // by name ignoring case, so order does not matter.
      ASSERT_EQ(originals.size(), values.size()) << ToUtf8(key);
      for (size_t i = 0; i < values.size(); ++i) {
        const auto& want = *std::find_if(originals.begin(), originals.end(),
                                         [&](const auto& o) { return EqualsNoCase(o.name, values[i].name); });
        EXPECT_EQ(want.name, values[i].name) << ToUtf8(key);
        EXPECT_EQ(want.value.type, values[i].value.type) << ToUtf8(key) << " " << ToUtf8(want.name);
        EXPECT_EQ(want.value.bytes, values[i].value.bytes) << ToUtf8(key) << " " << ToUtf8(want.name);
      }
    }
}

TEST_F(InstalledEditor, UnquotedUninstallStringIsTakenToo) {
  Install();
  // Both paths are unquoted and contain spaces, yet the uninstaller's path must still be told
  // apart from the definition's. The deleted definition file and entry confirm it was.
  fake.process.commandLine = kUninstaller + u" " + kDefinition + u" /AUTO /NS";
  EXPECT_EQ(0, RunUninstaller(ctx));
  EXPECT_FALSE(fake.files.Exists(kDefinition));
  EXPECT_FALSE(EntryExists());
}

TEST_F(InstalledEditor, TheHelperRemovesTheUninstallerAndItsFolder) {
  Install();
  ASSERT_EQ(0, RunSilently());
  const auto [helper, arguments] = fake.process.startedInheriting.at(0);
  // Runs as the helper does, with the temp copy as its module and the arguments the uninstaller
  // gave it.
  fake.process.modulePath = helper;

  EXPECT_EQ(0, Run(arguments));

  EXPECT_FALSE(fake.files.Exists(kUninstaller));
  EXPECT_FALSE(fake.files.Exists(kFolder));
  // Only the folders named in the arguments go; Program Files itself stays.
  EXPECT_TRUE(fake.files.Exists(u"C:\\Program Files"));
  // Its own copy goes when the computer next starts.
  EXPECT_EQ((std::vector<std::u16string>{kHelper, kHelperFolder}), fake.files.restartDeletions);
  EXPECT_TRUE(fake.waits.held.empty());
}

TEST_F(InstalledEditor, AHelperThatCannotDeleteLeavesItToTheRestart) {
  fake.files.LockFile(kUninstaller);
  // The module path lies outside any helper temp folder.
  fake.process.modulePath = u"C:\\Tools\\kvouninst.exe";
  EXPECT_EQ(0, Run(CleanupArguments({kUninstaller, {kFolder}})));
  EXPECT_TRUE(fake.files.Exists(kUninstaller));
  // Waited half a minute; and a copy outside the temp folder stays where it is.
  EXPECT_EQ(119u, fake.waits.sleeps.size());
  // Both the locked file and the folder it keeps from emptying are scheduled for deletion at
  // restart.
  EXPECT_EQ((std::vector<std::u16string>{kUninstaller, kFolder}), fake.files.restartDeletions);
}

TEST_F(InstalledEditor, WithoutAPrivateFolderTheUninstallerGoesAtRestart) {
  Install();
  // Creating the private helper folder fails, so no helper starts. The uninstaller and its folder
  // are scheduled for restart deletion instead, and the run still succeeds.
  fake.files.FailCall(fake::FsCall::CreateFolder, kHelperFolder, system_error::kAccessDenied);
  EXPECT_EQ(0, RunSilently());
  EXPECT_TRUE(fake.process.startedInheriting.empty());
  EXPECT_EQ((std::vector<std::u16string>{kUninstaller, kFolder}), fake.files.restartDeletions);
}

TEST_F(InstalledEditor, RemovalOrder) {
  // The relative ed.exe is resolved in the program folder, which also becomes its working folder.
  f.uninstallRunPrograms = {u"ed.exe /unregister", u"C:\\Tools\\notify.exe <NOWAIT>"};
  Install();
  std::vector<bool> beforeAnythingWent;
  for (const auto* program : {u"ed.exe", u"notify.exe"})
    fake.launcher.Program(program).onStart = [&] {
      // Records whether the program started while files, the uninstall mutex and the entry were
      // all still in place.
      beforeAnythingWent.push_back(fake.files.Exists(kFolder + u"\\ed.exe") && fake.waits.Holds(kUninstallMutex) &&
                                   EntryExists());
    };

  ASSERT_EQ(0, RunSilently());

  const auto& launches = fake.launcher.launches;
  ASSERT_EQ(2u, launches.size());
  EXPECT_EQ(kFolder + u"\\ed.exe", launches[0].shell.file);
  EXPECT_EQ(u"/unregister", launches[0].shell.parameters);
  EXPECT_EQ(kFolder, launches[0].shell.workingFolder);
  EXPECT_EQ(u"C:\\Tools\\notify.exe", launches[1].shell.file);
  EXPECT_EQ((std::vector<bool>{true, true}), beforeAnythingWent);
  // The current directory leaves the folder that is about to be removed.
  EXPECT_EQ(u"C:\\Windows\\system32", fake.process.currentDirectory);
  // Files in their order, the definition file last; folders once empty.
  const std::vector<size_t> order{
      CallIndex(u"Delete", u"\\data\\notes.txt"),   CallIndex(u"Delete", u"\\ed.exe"),
      CallIndex(u"Delete", u"\\Editor.lnk"),         CallIndex(u"Delete", u"\\a.log"),
      CallIndex(u"Delete", u"\\KVOLastInstallLog.txt"), CallIndex(u"RemoveFolder", u"\\logs"),
      CallIndex(u"RemoveFolder", u"\\data"),         CallIndex(u"Delete", u"\\KVOun.dat"),
  };
  // Installed files go in reverse install order, then extra files with the wildcard expanded, then
  // the kept log. Created folders follow deepest first, and the definition file comes after all of
  // them.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_LT(order.back(), fake.files.calls.size());
  // No Delete call names the uninstaller, which is left for the helper.
  EXPECT_EQ(fake.files.calls.size(), CallIndex(u"Delete", u"\\Uninstall-Editor.exe"));
}

TEST_F(InstalledEditor, FoldersThatHoldOtherFilesStay) {
  f.removableParentFolders = {u"C:\\Program Files\\Maker"};
  fake.files.AddFolder(u"C:\\Program Files\\Maker\\Other Product");
  // A file the install never made keeps data from emptying, so neither the file nor its folder
  // goes.
  fake.files.AddFile(kFolder + u"\\data\\mine.txt", {9});
  Install();

  EXPECT_EQ(0, RunSilently());

  EXPECT_TRUE(fake.files.Exists(kFolder + u"\\data\\mine.txt"));
  EXPECT_FALSE(fake.files.Exists(kFolder + u"\\logs"));
  EXPECT_FALSE(fake.files.Exists(kDefinition));
  // Maker still holds another product's folder, so it is neither removed now nor handed to the
  // helper below.
  EXPECT_TRUE(fake.files.Exists(u"C:\\Program Files\\Maker\\Other Product"));
  // The program folder still holds the user's file: the helper will keep it too.
  EXPECT_EQ(u"/KVOCLEANUP \"" + kUninstaller + u"\" \"" + kFolder + u"\"", fake.process.startedInheriting.at(0).second);
}

TEST_F(InstalledEditor, ParentFoldersTheUserChoiceCreatedGoWhenEmpty) {
  const std::u16string parent = u"C:\\Apps";
  const std::u16string folder = parent + u"\\Editor";
  f.programFolder = folder;
  f.uninstallerPath = folder + u"\\Uninstall-Editor.exe";
  f.installedFiles = {folder + u"\\ed.exe"};
  f.extraFiles.clear();
  f.keptLogPath.reset();
  f.createdFolders = {folder};
  f.removableParentFolders = {parent};
  fake.files.AddFile(folder + u"\\ed.exe", {1});
  fake.files.AddFile(f.uninstallerPath, kUninstallerBytes);
  fake.process.modulePath = f.uninstallerPath;
  std::u16string text;
  for (const auto& line : UninstallDefinitionLines(f, nullptr)) text += line + u"\r\n";
  // The definition is written by hand from the altered facts, without the registry work Install
  // adds.
  fake.files.AddFile(folder + u"\\KVOun.dat", test::Utf16LeWithMark(text));

  // /NS alone runs without a question, as the switch parsing sets automatic along with it.
  EXPECT_EQ(0, Run(u"\"" + folder + u"\\KVOun.dat\" /NS"));

  // The emptied parent folder follows the program folder in the helper's arguments.
  EXPECT_EQ(u"/KVOCLEANUP \"" + f.uninstallerPath + u"\" \"" + folder + u"\" \"" + parent + u"\"",
            fake.process.startedInheriting.at(0).second);
}

TEST_F(InstalledEditor, WhatStaysIsReportedAndTheUninstallCanBeRepeated) {
  Install();
  fake.files.LockFile(kFolder + u"\\ed.exe");
  fake.registry.SetRaw(HKCU, u"Software\\Shared", u"Mode", {Registry::kString, u"new", 0}, Bits32);
  // A SETKEYVALUE on a missing key is put first. Its failure is reported as the key path with the
  // value name in brackets.
  f.uninstallRegistryList.insert(f.uninstallRegistryList.begin(),
                                 u"SETKEYVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing<VALUE>X<TO>1");
  WriteDefinition();

  // Without /NS the warning is shown, and the exit code says Incomplete.
  EXPECT_EQ(ToInt(UninstallExit::Incomplete), Run(u"\"" + kDefinition + u"\" /AUTO"));

  ASSERT_EQ(1u, fake.dialogs.shown.size());
  EXPECT_EQ(u"Editor 2.0 could not be removed completely. These items could not be removed:\r\n" + kFolder +
                u"\\ed.exe\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Missing (X)\r\n\r\n"
                u"Close any program that may be using them and run the uninstall again.",
            fake.dialogs.shown[0].text);
  EXPECT_EQ(u"Editor 2.0 Uninstall", fake.dialogs.shown[0].title);
  EXPECT_EQ(MessageIcon::Warning, fake.dialogs.shown[0].icon);
  // Everything else went; the entry, the definition file and the uninstaller stay for a repeat.
  EXPECT_FALSE(fake.files.Exists(kFolder + u"\\data"));
  // The failures do not stop the other registry lines, so Mode is still restored.
  EXPECT_EQ(u"old", fake.registry.GetString(HKCU, u"Software\\Shared", u"Mode", Bits32));
  EXPECT_TRUE(EntryExists());
  EXPECT_TRUE(fake.files.Exists(kDefinition));
  // No helper starts, so the uninstaller stays for a repeat run.
  EXPECT_TRUE(fake.process.startedInheriting.empty());
}

TEST_F(InstalledEditor, UninstallProgramsThatCannotRunAreToldButHoldNothingBack) {
  f.uninstallRunPrograms = {u"C:\\Tools\\gone.exe /x"};
  Install();
  // gone.exe fails to start, yet the removal completes; only the closing report lists it.
  fake.launcher.Program(u"gone.exe").startFails = true;

  EXPECT_EQ(ToInt(UninstallExit::Incomplete), Run(u"\"" + kDefinition + u"\" /AUTO"));

  ASSERT_EQ(1u, fake.dialogs.shown.size());
  EXPECT_EQ(u"Editor 2.0 was successfully removed from your computer.\r\n\r\n"
            u"These uninstall programs could not be run:\r\nC:\\Tools\\gone.exe /x",
            fake.dialogs.shown[0].text);
  EXPECT_FALSE(EntryExists());
  EXPECT_FALSE(fake.files.Exists(kDefinition));
}

TEST_F(InstalledEditor, RegistryStatementsInTheirOrder) {
  const std::u16string entry = u"DELETEKEY:HKEY_LOCAL_MACHINE\\" + kEntryKey;
  fake.registry.CreateKey(HKLM, u"SOFTWARE\\Maker\\Editor\\Plugins", Bits32);  // a user's key below
  fake.registry.CreateKey(HKLM, u"SOFTWARE\\Gone", Bits32);
  fake.registry.CreateKey(HKLM, kEntryKey, Bits32);
  fake.registry.CreateKey(HKLM, u"SOFTWARE\\Wide", Bits64);
  fake.registry.SetDword(HKLM, u"SOFTWARE\\Wide", u"Count", 9, Bits64);
  // Untagged lines act on the 32-bit view in this install. Maker and Editor each still hold a
  // subkey, so neither is forced; these refusals and the missing NeverThere lines do not fail the
  // run.
  f.uninstallRegistryList = {
      u"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker",
      u"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Editor",
      u"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone",
      u"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverThere",
      u"DELETEVALUE:HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverThere<VALUE>X",
      u"CREATEKEY:HKEY_CURRENT_USER\\Software\\Restored",
      u"SETKEYVALUE:[64BIT]HKEY_LOCAL_MACHINE\\SOFTWARE\\Wide<VALUE>Count<TO>3<TYPE>DWORD",
      u"SETKEYVALUE:HKEY_CURRENT_USER\\Software\\Restored<VALUE>Only<TO>1<IF><EXIST>",
      entry,
  };
  WriteDefinition();

  EXPECT_EQ(0, RunSilently());

  // A key that still holds another's subkey is not forced, and is no failure.
  EXPECT_TRUE(fake.registry.KeyExists(HKLM, u"SOFTWARE\\Maker\\Editor\\Plugins", Bits32));
  EXPECT_FALSE(fake.registry.KeyExists(HKLM, u"SOFTWARE\\Gone", Bits32));
  EXPECT_TRUE(fake.registry.KeyExists(HKCU, u"Software\\Restored", Bits32));
  // <IF><EXIST> leaves the value unset, because the value does not exist even though the key now
  // does.
  EXPECT_FALSE(fake.registry.GetString(HKCU, u"Software\\Restored", u"Only", Bits32));
  // The 64-bit-tagged line overwrites 9 with 3 in the 64-bit view.
  EXPECT_EQ(3u, fake.registry.GetDword(HKLM, u"SOFTWARE\\Wide", u"Count", Bits64));
  EXPECT_FALSE(EntryExists());
}

TEST_F(InstalledEditor, NoRegistrySwitchLeavesAllButTheEntry) {
  Install();
  // /NR skips the recorded registry lines, but the entry still goes.
  EXPECT_EQ(0, Run(u"\"" + kDefinition + u"\" /AUTO /NS /NR"));
  EXPECT_TRUE(fake.registry.KeyExists(HKLM, u"SOFTWARE\\Maker\\Editor", Bits32));
  EXPECT_EQ(u"new", fake.registry.GetString(HKCU, u"Software\\Shared", u"Mode", Bits32));
  EXPECT_FALSE(EntryExists());
  EXPECT_FALSE(fake.files.Exists(kDefinition));
}

// Run by another account than the one whose hive the install wrote, an
// uninstaller that cannot name that hive leaves its statements undone rather
// than carry them out in its own.
TEST_F(InstalledEditor, AnInstallersHiveThatCannotBeNamedIsLeftAlone) {
  // With mode 101 and installUser PC\\gone, Mode keeps "new". The run reports Incomplete and keeps
  // the entry and definition file for a repeat.
  f.installMode = 101;
  f.installUser = u"PC\\gone";
  Install();
  EXPECT_EQ(ToInt(UninstallExit::Incomplete), RunSilently());
  EXPECT_EQ(u"new", fake.registry.GetString(HKCU, u"Software\\Shared", u"Mode", Bits32));
  EXPECT_TRUE(EntryExists());
  EXPECT_TRUE(fake.files.Exists(kDefinition));
}

// Without administrator rights, an install for all users is handed to an
// elevated copy, which does not hand it on again; refused, the uninstaller
// does what it can itself.
TEST_F(InstalledEditor, AnInstallForAllUsersGoesWithAdministratorRights) {
  Install();
  fake.accounts.shellAdmin = false;
  // The elevated copy is scripted by name to end with Incomplete, and the parent returns that code
  // as its own.
  fake::FakeProgram& copy = fake.launcher.Program(u"Uninstall-Editor.exe", 0, ToInt(UninstallExit::Incomplete));
  EXPECT_EQ(ToInt(UninstallExit::Incomplete), RunSilently());
  ASSERT_EQ(1u, fake.launcher.launches.size());
  const ShellStart& start = fake.launcher.launches[0].shell;
  EXPECT_EQ(u"runas", start.verb);
  EXPECT_EQ(kUninstaller, start.file);
  // The copy gets the same arguments plus /KVOELEVATED.
  EXPECT_EQ(u"\"" + kDefinition + u"\" /AUTO /NS /KVOELEVATED", start.parameters);
  EXPECT_TRUE(EntryExists());
  // The parent removed nothing itself and holds no mutex afterwards.
  EXPECT_TRUE(fake.waits.held.empty());

  // Once the elevated start fails, the uninstaller does the removal itself and succeeds.
  copy.startFails = true;
  EXPECT_EQ(0, RunSilently());
  EXPECT_FALSE(EntryExists());
}

TEST_F(InstalledEditor, TheElevatedCopyStartsNoOther) {
  Install();
  fake.accounts.shellAdmin = false;
  // /KVOELEVATED lets a run without shell admin rights go ahead on its own.
  EXPECT_EQ(0, Run(u"\"" + kDefinition + u"\" /NS /KVOELEVATED"));
  EXPECT_TRUE(fake.launcher.launches.empty());
  EXPECT_FALSE(EntryExists());
}

// An install for the current user goes as that user: its uninstaller and
// the helper's copy lie where he can write, and nothing runs elevated.
TEST_F(InstalledEditor, AnInstallForTheCurrentUserGoesWithTheUsersOwnRights) {
  f.scopeRoot = HKCU;
  Install();
  fake.accounts.shellAdmin = false;
  fake.accounts.administrators = false;
  EXPECT_EQ(0, RunSilently());
  EXPECT_TRUE(fake.launcher.launches.empty());
  EXPECT_FALSE(fake.registry.KeyExists(HKCU, kEntryKey, Bits32));
  ASSERT_EQ(1u, fake.process.startedInheriting.size());
  // Unlike the all-users run, the helper starts without a private temp folder.
  EXPECT_TRUE(fake.files.privateFolders.empty());
}

TEST_F(InstalledEditor, SixtyFourBitInstallsAreUndoneInTheirViewWithoutRedirection) {
  s.INSTALLAS64BIT = true;
  s.PROCESSREGISTRYAS64BIT = true;
  f.is64BitOs = true;
  f.uninstallRunPrograms = {u"C:\\Tools\\x.exe"};
  fake.registry.CreateKey(HKLM, u"SOFTWARE\\Wide", Bits64);
  // The key exists in both views. The untagged DELETEKEY in this 64-bit install removes only the
  // 64-bit one.
  fake.registry.CreateKey(HKLM, u"SOFTWARE\\Wide", Bits32);
  f.uninstallRegistryList = {u"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\Wide"};
  WriteDefinition();
  bool redirectionOff = false;
  // Notes whether file system redirection was off while the uninstall program started; it must be
  // back on after the run.
  fake.launcher.Program(u"x.exe").onStart = [&] { redirectionOff = fake.system.redirectionOff; };

  EXPECT_EQ(0, RunSilently());

  EXPECT_FALSE(fake.registry.KeyExists(HKLM, u"SOFTWARE\\Wide", Bits64));
  EXPECT_TRUE(fake.registry.KeyExists(HKLM, u"SOFTWARE\\Wide", Bits32));
  EXPECT_TRUE(redirectionOff);
  EXPECT_FALSE(fake.system.redirectionOff);
}

TEST_F(InstalledEditor, TheUserIsAskedInTheInstalledLanguage) {
  f.languageName = u"GERMAN";
  Install();
  // The fake answers No. The question's text and title come from the installed language, GERMAN.
  fake.dialogs.answers = {kNo};

  EXPECT_EQ(ToInt(UninstallExit::Declined), Run(u"\"" + kDefinition + u"\""));

  ASSERT_EQ(1u, fake.dialogs.shown.size());
  const MessageRequest& question = fake.dialogs.shown[0];
  EXPECT_EQ(u"Möchten Sie Editor 2.0 und alle zugehörigen Komponenten wirklich vollständig entfernen?", question.text);
  EXPECT_EQ(u"Editor 2.0 deinstallieren", question.title);
  EXPECT_EQ(MessageButtons::YesNo, question.buttons);
  EXPECT_TRUE(fake.files.Exists(kFolder + u"\\ed.exe"));
  EXPECT_TRUE(EntryExists());
  // Declining removes nothing and leaves no mutex held.
  EXPECT_TRUE(fake.waits.held.empty());
}

TEST_F(InstalledEditor, ConfirmedRemovalEndsWithTheReport) {
  Install();
  fake.dialogs.answers = {kYes};
  EXPECT_EQ(0, Run(u"\"" + kDefinition + u"\""));
  // The question comes first, then the closing report as an information message.
  ASSERT_EQ(2u, fake.dialogs.shown.size());
  EXPECT_EQ(u"Editor 2.0 was successfully removed from your computer.", fake.dialogs.shown[1].text);
  EXPECT_EQ(MessageIcon::Information, fake.dialogs.shown[1].icon);
}

TEST_F(InstalledEditor, AnotherUninstallerRunning) {
  Install();
  // The uninstall mutex is held far beyond the wait, so the run gives up with AlreadyRunning and
  // tells the user even under /AUTO.
  fake.waits.mutexHeldUntil[u"KVOUNINSTALL"] = 1e9;
  EXPECT_EQ(ToInt(UninstallExit::AlreadyRunning), Run(u"\"" + kDefinition + u"\" /AUTO"));
  ASSERT_EQ(1u, fake.dialogs.shown.size());
  EXPECT_EQ(u"Another uninstall is in progress. Please wait until it has finished and try again.",
            fake.dialogs.shown[0].text);
  EXPECT_TRUE(fake.files.Exists(kFolder + u"\\ed.exe"));

  // One that finishes within half a minute is waited for.
  fake.waits.mutexHeldUntil[u"KVOUNINSTALL"] = fake.waits.elapsed + 10;
  // The mutex is released ten units after the current elapsed time, within the wait.
  EXPECT_EQ(0, RunSilently());
}

TEST_F(InstalledEditor, NothingToRead) {
  const struct {
    std::u16string_view arguments;
    size_t messages;
  } cases[] = {
      {u"", 1},
      {u"/AUTO /NS", 0},
      {u"\"C:\\Program Files\\Editor 2.0\\KVOun7.dat\" /AUTO", 1},
      {u"\"C:\\Program Files\\Editor 2.0\\ed.exe\" /AUTO", 1},
      {u"\"C:\\Program Files\\Editor 2.0\\KVOun7.dat\" /NS", 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    fake.dialogs.shown.clear();
    EXPECT_EQ(ToInt(UninstallExit::NothingToRead), Run(cases[i].arguments)) << "case " << i;
    EXPECT_EQ(cases[i].messages, fake.dialogs.shown.size()) << "case " << i;
  }
  EXPECT_TRUE(fake.files.Exists(kFolder + u"\\ed.exe"));
}

}  // namespace
}  // namespace kvo
