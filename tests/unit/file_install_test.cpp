/*
 * Runs InstallFiles and the backup helpers against the fixture's file system, dialogs and log. The
 * fixture sets the session folders for a silent run, records the installed-file count at each
 * progress step, and reads the log back with its timestamps removed; Install reports a RunStopped
 * throw as true. Items in ctx.records.installItems are processed in order. Each logs its steps and
 * adds to InstalledFilesList and CreatedFoldersList, and a failure may set ExitCode or AbortFlag
 * or write kvoreturnerror.dat in the temp folder. The tests cover overwrite backup sets and their
 * restore, system-file copies, recursive and pattern copies, error modes, patches, the uninstaller
 * by version, unavailable routes and progress spreading.
 */
#include "engine/file_backups.h"
#include "engine/file_install.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/install_log.h"
#include "startup/run_stop.h"
#include "test_support.h"
#include "version_block_builder.h"

namespace kvo {
namespace {

using fake::FsCall;
using test::Utf8Bytes;
using Lines = std::vector<std::u16string>;

constexpr std::u16string_view kProgram = u"C:\\Program Files\\Editor";
// The message shown, and written to the return-error file, when existing files block installing
// into the program folder.
constexpr std::u16string_view kFilesExist =
    u"One or more of the files that need to be installed already exist in the folder you specified to install to. You "
    u"will need to choose a different folder to install to.";

// Joins a path under the program folder with one backslash, so P(u"") ends in a backslash.
std::u16string P(std::u16string_view relative) { return std::u16string(kProgram) + u"\\" + std::u16string(relative); }

class FileInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.settings.NAME = u"Editor";
    s.SourceFolder = u"C:\\pkg";
    s.TempFolder = f.fake.folders.temp;
    s.WindowsFolder = u"C:\\Windows";
    s.SystemFolder = u"C:\\Windows\\system32";
    s.ProgramFolder = kProgram;
    s.RunMode = RunMode::Silent;
    s.RunModeKnown = true;
    // Only the parent exists, so the first item must create the program folder itself. Tests that
    // need it already present add it.
    files.AddFolder(u"C:\\Program Files");
    // Each progress step records how many files have been installed so far, which shows where the
    // steps fell.
    ctx.hooks.progressStep = [this] { stepsAt.push_back(s.FileInstall.InstalledFilesList.size()); };
    // Tests that run Install more than once call CreateLog again to start a fresh log, so Logged
    // sees only that run's lines.
    CreateLog(ctx);
  }

  // An item from the package folder, as the INSTALL lines give it.
  FileInstallItem& Add(std::u16string_view source, std::u16string_view target, int16_t errorMode = 1) {
    FileInstallItem item;
    item.SourcePath = u"C:\\pkg\\" + std::u16string(source);
    item.TargetPath = target;
    // The error mode: 0 logs a failure as ignored and goes on, while 1 and 2 stop the run with
    // exit code 3 (see ErrorModes).
    item.ErrorGenerate = errorMode;
    return ctx.records.installItems.emplace_back(item);
  }
  void AddSource(std::u16string_view relative, std::string_view bytes = "data",
                 uint32_t attributes = file_attribute::kArchive) {
    files.AddFile(u"C:\\pkg\\" + std::u16string(relative), Utf8Bytes(bytes), attributes);
  }

  // True when the run was stopped.
  bool Install() {
    try {
      InstallFiles(ctx, input);
      return false;
    } catch (const RunStopped&) {
      return true;
    }
  }

  // The log's lines, step lines without their date and time.
  Lines Log() const { return test::LogLines(files, s.LogPath); }
  bool Logged(std::u16string_view line) const {
    const Lines lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Empty when no return-error file was written.
  std::optional<Bytes> ReturnError() const { return files.Contents(s.TempFolder + u"\\kvoreturnerror.dat"); }
  static Bytes ReturnErrorOf(std::u16string_view reason, std::u16string_view message) {
    // The expected file: reason, language, a blank line and the message, each ending in CRLF, as
    // UTF-16LE with a byte-order mark.
    return test::Utf16LeWithMark(std::u16string(reason) + u"\r\nENGLISH\r\n\r\n" + std::u16string(message) + u"\r\n");
  }

  test::EngineFixture f;
  RunContext& ctx = f.ctx;
  SessionState& s = f.ctx.session;
  fake::FakeFileSystem& files = f.fake.files;
  FilePhaseInput input;
  // The number of installed files at each progress step.
  std::vector<size_t> stepsAt;
};

TEST_F(FileInstallTest, SingleFileIntoAFolderThatMustBeMade) {
  AddSource(u"readme.txt", "hello");
  Add(u"readme.txt", P(u"docs\\readme.txt"));
  EXPECT_FALSE(Install());

  // The item's header gives its error mode and source<TO>target. Path splitting and the
  // system-file check follow, then creating the missing folder, before the copy.
  const Lines want = {
      u"",
      u" - Processing file (ERROR MODE 1): C:\\pkg\\readme.txt<TO>" + P(u"docs\\readme.txt"),
      u" - Getting just the folder path and just the filename of the TARGET",
      u" - Getting just the folder path and just the filename of the SOURCE",
      u" - Starting Conditional Testing",
      u" - File is not a system file",
      u" - The target folder does not exist",
      u" - Creating target folder: " + P(u"docs"),
      u" - Copying file",
      u" - File copied successfully",
  };
  EXPECT_EQ(want, Log());
  EXPECT_EQ(Utf8Bytes("hello"), files.Contents(P(u"docs\\readme.txt")));
  // The program folder was made before docs, parent first.
  EXPECT_EQ((Lines{std::u16string(kProgram), P(u"docs")}), s.FileInstall.CreatedFoldersList);
  EXPECT_EQ((Lines{P(u"docs\\readme.txt")}), s.FileInstall.InstalledFilesList);
  EXPECT_EQ(0, s.ExitCode);
  // One step as the item starts, the other ten at the end.
  EXPECT_EQ((std::vector<size_t>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), stepsAt);
}

TEST_F(FileInstallTest, ExistingTargets) {
  constexpr std::u16string_view kKept =
      u" - File already exists. Overwrite mode is not enabled or was disallowed, so this file will not be overwritten. "
      u"This may possibly lead to unpredictable results for the user.";
  struct Case {
    std::u16string_view target;
    int16_t overwriteMode;
    uint32_t existingAttributes;
    bool replaced;
  };
  // The targets lie outside the program folder, so only the overwrite mode decides. Modes 0 and 2
  // keep the old file, and 1 replaces it even though it is read-only.
  const Case cases[] = {
      {u"C:\\Shared\\a.txt", 0, file_attribute::kArchive, false},
      {u"C:\\Shared\\b.txt", 1, file_attribute::kReadOnly, true},  // read-only is no obstacle
      {u"C:\\Shared\\c.txt", 2, file_attribute::kArchive, false},
  };
  files.AddFolder(kProgram);
  for (const auto& c : cases) {
    files.AddFile(c.target, Utf8Bytes("old"), c.existingAttributes);
    // substr(10) drops "C:\Shared\", leaving the bare file name under the package folder.
    AddSource(c.target.substr(10), "new");
    Add(c.target.substr(10), c.target).OverwriteMode = c.overwriteMode;
  }
  EXPECT_FALSE(Install());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(Utf8Bytes(c.replaced ? "new" : "old"), files.Contents(c.target)) << "case " << i;
    EXPECT_EQ(c.replaced, std::count(s.FileInstall.InstalledFilesList.begin(), s.FileInstall.InstalledFilesList.end(),
                                     std::u16string(c.target)) == 1)
        << "case " << i;
  }
  const Lines log = Log();
  // The two kept files log the same line. Before b.txt was replaced, its read-only attribute was
  // logged as 1.
  EXPECT_EQ(2, std::count(log.begin(), log.end(), kKept));
  EXPECT_TRUE(Logged(u" - The file already exists but this is either a patch install or overwriting has otherwise been "
                     u"enabled or allowed"));
  EXPECT_TRUE(Logged(u" - Original file attributes: 1"));
  EXPECT_EQ(1, s.FileInstall.OverwrittenFileCount);
}

// Each run that replaces files keeps their copies in a set of its own, the
// first number free, with an index of where each came from.
TEST_F(FileInstallTest, ReplacedFilesAreCopiedIntoTheRunsOwnSet) {
  // Sets 1 and 2 already exist, so this run makes set 3.
  const std::u16string family = P(u"OverwriteFileBackups");
  files.AddFolder(family + u"\\1");
  files.AddFolder(family + u"\\2");
  files.AddFile(P(u"readme.txt"), Utf8Bytes("old top"));
  files.AddFile(P(u"docs\\readme.txt"), Utf8Bytes("old docs"));
  AddSource(u"readme.txt", "new");
  Add(u"readme.txt", P(u"readme.txt")).OverwriteMode = 1;
  Add(u"readme.txt", P(u"docs\\readme.txt")).OverwriteMode = 1;
  input.previousProgramFolder = kProgram;  // an upgrade into its own folder may overwrite there
  ctx.files.TextEncoding = 1200;              // the definition's, as the run read it

  EXPECT_FALSE(Install());
  const std::u16string set = family + u"\\3";
  EXPECT_EQ(Utf8Bytes("old top"), files.Contents(set + u"\\readme.txt"));
  // The second copy has the same file name, so it is stored under a numeric prefix as
  // "1readme.txt".
  EXPECT_EQ(Utf8Bytes("old docs"), files.Contents(set + u"\\1readme.txt"));
  EXPECT_EQ(Utf8Bytes("new"), files.Contents(P(u"docs\\readme.txt")));
  // Each index line is copy name<TO>original path. With TextEncoding 1200 the index is written as
  // UTF-16LE with a byte-order mark.
  EXPECT_EQ(test::Utf16LeWithMark(u"readme.txt<TO>" + P(u"readme.txt") + u"\r\n1readme.txt<TO>" +
                                  P(u"docs\\readme.txt") + u"\r\n"),
            files.Contents(set + u"\\ovindex.dat"));
  EXPECT_EQ(3, s.FileInstall.Backups.overwrite.number);
  // The index is left read-only, and both the set and the family folder are hidden.
  EXPECT_TRUE(files.AttributesOf(set + u"\\ovindex.dat").value_or(0) & file_attribute::kReadOnly);
  for (const std::u16string& folder : {set, family})
    EXPECT_TRUE(files.AttributesOf(folder).value_or(0) & file_attribute::kHidden) << ToUtf8(folder);
  EXPECT_TRUE(Logged(u" - Make OverwriteFileBackups #3 folder"));
  EXPECT_TRUE(Logged(u" - A file with that name already exists in the backup folder - renaming"));
  EXPECT_TRUE(Logged(u" - Close overwrite index file"));

  // Taken back: the old files return, the set goes, the other runs' stay.
  EXPECT_TRUE(RestoreBackupSet(ctx, kProgram, BackupFamily::Overwrite, 3));
  EXPECT_EQ(Utf8Bytes("old top"), files.Contents(P(u"readme.txt")));
  EXPECT_EQ(Utf8Bytes("old docs"), files.Contents(P(u"docs\\readme.txt")));
  EXPECT_FALSE(files.Exists(set));
  EXPECT_TRUE(files.Exists(family + u"\\1"));
}

TEST_F(FileInstallTest, NoFileIsReplacedWithoutItsCopy) {
  files.AddFolder(kProgram);
  files.AddFile(P(u"app.exe"), Utf8Bytes("old"));
  AddSource(u"app.exe", "new");
  Add(u"app.exe", P(u"app.exe"), 0).OverwriteMode = 1;  // error mode 0 goes on after a failure
  input.previousProgramFolder = kProgram;
  // Copying the original into the backup set fails with error 112, so the replacement must not
  // happen.
  files.FailCall(FsCall::Copy, P(u"OverwriteFileBackups\\1\\app.exe"), 112);  // the disk is full

  EXPECT_FALSE(Install());
  EXPECT_EQ(Utf8Bytes("old"), files.Contents(P(u"app.exe")));
  EXPECT_FALSE(files.Exists(P(u"OverwriteFileBackups\\1\\app.exe")));
  // Removing the original follows only a successful backup, so the missing line shows the sequence
  // stopped before it.
  EXPECT_FALSE(Logged(u" - Remove original file"));
}

TEST_F(FileInstallTest, ASetIsPutBackOnlyWhereItsIndexLeadsToAFullPath) {
  const std::u16string set = P(u"OverwriteFileBackups\\1");
  files.AddFile(set + u"\\a.txt", Utf8Bytes("a"));
  files.AddFile(set + u"\\b.txt", Utf8Bytes("b"));
  files.AddFile(P(u"secret.txt"), Utf8Bytes("keep"));
  files.AddFile(u"C:\\Shared\\a.txt", Utf8Bytes("replaced"), file_attribute::kReadOnly);
  // Only the first line is put back. It names an absolute target, which is replaced even though it
  // is read-only. A relative target is passed over and its copy stays, a copy name that climbs out
  // of the set with .. is not used, and a line without <TO> is ignored.
  files.AddFile(set + u"\\ovindex.dat",
                test::Utf16LeWithMark(u"a.txt<TO>C:\\Shared\\a.txt\r\n"
                                      u"b.txt<TO>relative\\b.txt\r\n"
                                      u"..\\secret.txt<TO>C:\\Shared\\secret.txt\r\n"
                                      u"no marker here\r\n"),
                file_attribute::kReadOnly);
  EXPECT_TRUE(RestoreBackupSet(ctx, kProgram, BackupFamily::Overwrite, 1));
  EXPECT_EQ(Utf8Bytes("a"), files.Contents(u"C:\\Shared\\a.txt"));
  EXPECT_FALSE(files.Exists(u"C:\\Shared\\secret.txt"));
  EXPECT_EQ(Utf8Bytes("keep"), files.Contents(P(u"secret.txt")));
  EXPECT_FALSE(files.Exists(set + u"\\a.txt"));
  EXPECT_TRUE(files.Exists(set + u"\\b.txt")) << "a copy that leads nowhere stays";
  EXPECT_FALSE(files.Exists(set + u"\\ovindex.dat"));
}

// System files: the latest copy of that very file comes back; the set goes
// with its last copy.
TEST_F(FileInstallTest, SystemFileCopiesAreFoundByPathAndBitness) {
  files.AddFolder(kProgram);
  // The same file name sits in both system folders. The last argument is true for the 64-bit copy.
  const std::u16string system32 = u"C:\\Windows\\system32\\x.dll";
  const std::u16string wow64 = u"C:\\Windows\\SysWOW64\\x.dll";
  files.AddFile(system32, Utf8Bytes("64 first"));
  files.AddFile(wow64, Utf8Bytes("32"));
  BackupSystemFile(ctx, system32, true);
  BackupSystemFile(ctx, wow64, false);
  files.AddFile(system32, Utf8Bytes("64 second"));
  // A second copy of the same path goes into the same set under a "2" prefix.
  BackupSystemFile(ctx, system32, true);
  const std::u16string set = P(u"SystemFileBackups\\1");
  EXPECT_TRUE(files.Exists(set + u"\\2x.dll"));

  files.AddFile(system32, Utf8Bytes("broken"));
  EXPECT_FALSE(RestoreSystemFile(ctx, system32, false)) << "no 32-bit copy of that path";
  // Copies of one path come back newest first, and each only once.
  EXPECT_TRUE(RestoreSystemFile(ctx, system32, true));
  EXPECT_EQ(Utf8Bytes("64 second"), files.Contents(system32));
  EXPECT_TRUE(RestoreSystemFile(ctx, system32, true));
  EXPECT_EQ(Utf8Bytes("64 first"), files.Contents(system32));
  EXPECT_FALSE(RestoreSystemFile(ctx, system32, true)) << "each copy comes back once";
  EXPECT_TRUE(files.Exists(set)) << "the SysWOW64 copy is still held";
  EXPECT_TRUE(RestoreSystemFile(ctx, wow64, false));
  // Restoring the last held copy removes the set and the family folder.
  EXPECT_FALSE(files.Exists(P(u"SystemFileBackups")));
}

TEST_F(FileInstallTest, ProgramFolderWithUninstallDataStopsBeforeAnyCopy) {
  struct Case {
    RunMode mode;
    bool message, returnError;
  };
  // In every mode, uninstall data plus an existing target end with 35 and AbortFlag set before any
  // item is copied, including first.txt, which was free to install. Normal shows the message,
  // Silent writes the return-error file, and Passive does neither.
  const Case cases[] = {{RunMode::Normal, true, false}, {RunMode::Passive, false, false}, {RunMode::Silent, false, true}};
  files.AddFile(P(u"kvoun.dat"), Utf8Bytes("x"));
  files.AddFile(P(u"app.exe"), Utf8Bytes("old"));
  AddSource(u"first.txt");
  AddSource(u"app.exe", "new");
  Add(u"first.txt", P(u"first.txt"));
  Add(u"app.exe", P(u"app.exe"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    s.RunMode = c.mode;
    s.ExitCode = 0;
    f.fake.dialogs.shown.clear();
    // Clears the previous case's file so the check below sees only this case's.
    if (ReturnError()) files.Delete(s.TempFolder + u"\\kvoreturnerror.dat");
    // The abort sets its code and flag without throwing, so Install returns false.
    EXPECT_FALSE(Install()) << "case " << i;
    EXPECT_EQ(35, s.ExitCode) << "case " << i;
    EXPECT_TRUE(s.FileInstall.AbortFlag) << "case " << i;
    EXPECT_FALSE(files.Exists(P(u"first.txt"))) << "case " << i;
    EXPECT_EQ(Utf8Bytes("old"), files.Contents(P(u"app.exe"))) << "case " << i;
    EXPECT_EQ(c.message ? 1u : 0u, f.fake.dialogs.shown.size()) << "case " << i;
    if (c.message) EXPECT_EQ(kFilesExist, f.fake.dialogs.shown[0].text) << "case " << i;
    EXPECT_EQ(c.returnError, ReturnError().has_value()) << "case " << i;
  }
  EXPECT_EQ(ReturnErrorOf(u"One or more of the files that need to be installed already exist in the target folder.",
                          kFilesExist),
            ReturnError());
  EXPECT_TRUE(Logged(u" - File already exists: " + P(u"app.exe")));
}

TEST_F(FileInstallTest, RecursiveCopyRecreatesTheTree) {
  AddSource(u"app.exe", "app");
  AddSource(u"data\\one.dat", "1");
  AddSource(u"data\\deep\\two.dat", "22");
  files.AddFolder(u"C:\\pkg\\empty");
  files.AddFolder(u"C:\\pkg\\secret");
  files.SetAttributes(u"C:\\pkg\\secret", file_attribute::kHidden);
  AddSource(u"secret\\three.txt", "333");
  // The log lies in the package folder and is not a file of the program.
  ASSERT_EQ(u"C:\\pkg\\Install Log-Editor.txt", s.LogPath);
  // Kept to check afterwards that the item's target pattern was left as given.
  FileInstallItem& item = Add(u"*.*<RECURSIVE>", P(u"*.*"));

  EXPECT_FALSE(Install());
  for (const auto& [relative, bytes] : {std::pair{u"app.exe", "app"}, {u"data\\one.dat", "1"},
                                        {u"data\\deep\\two.dat", "22"}, {u"secret\\three.txt", "333"}})
    EXPECT_EQ(Utf8Bytes(bytes), files.Contents(P(relative))) << ToUtf8(relative);
  EXPECT_TRUE(files.IsFolder(P(u"empty")));
  EXPECT_FALSE(files.Exists(P(u"Install Log-Editor.txt")));
  // Only the read-only, hidden and system bits are compared; the folder made from the hidden
  // source folder is hidden too.
  EXPECT_EQ(file_attribute::kHidden, *files.AttributesOf(P(u"secret")) & 0x7);
  EXPECT_EQ(4u, s.FileInstall.InstalledFilesList.size());

  const Lines& created = s.FileInstall.CreatedFoldersList;
  // Five folders were made: the program folder, data, data\deep, empty and secret.
  EXPECT_EQ(5u, created.size());
  for (size_t i = 0; i < created.size(); ++i) {
    // The parent of each created folder, when it is in the list, comes before it.
    const size_t slash = created[i].rfind(u'\\');
    const auto parent = std::find(created.begin(), created.end(), created[i].substr(0, slash));
    EXPECT_TRUE(parent == created.end() || parent < created.begin() + static_cast<std::ptrdiff_t>(i)) << i;
  }
  EXPECT_EQ(P(u"*.*"), item.TargetPath);
  EXPECT_TRUE(Logged(u" - Multiple files detected to be copied RECURSIVELY"));
  EXPECT_TRUE(Logged(u" - Skipping the installation log: C:\\pkg\\Install Log-Editor.txt"));
  EXPECT_TRUE(Logged(u" - Copy file: C:\\pkg\\data\\deep\\two.dat<TO>" + P(u"data\\deep\\two.dat")));
  // Each of the five source folders was searched once, and no folder below
  // the program folder, made for this item, was looked for.
  const auto count = [&](std::u16string_view prefix) {
    // Counts recorded calls that start with the prefix and go on past it, so a call on the bare
    // prefix is not counted.
    return std::count_if(files.calls.begin(), files.calls.end(), [&](const std::u16string& call) {
      return call.starts_with(prefix) && call.size() > prefix.size();
    });
  };
  // The five source folders are pkg, data, data\deep, empty and secret.
  EXPECT_EQ(5, count(u"FindFirst \\\\?\\C:\\pkg"));
  // Folders below the program folder that this item made are never probed for attributes.
  EXPECT_EQ(0, count(u"GetAttributes \\\\?\\" + P(u"")));
}

TEST_F(FileInstallTest, PatternWithoutRecursion) {
  for (const auto name : {u"docs\\a.txt", u"docs\\b.TXT", u"docs\\c.log", u"docs\\sub\\d.txt"}) AddSource(name);
  Add(u"docs\\*.txt", P(u"doc\\*.txt"));
  EXPECT_FALSE(Install());
  // *.txt matches b.TXT despite its case but not c.log, and the sub folder is neither searched nor
  // created.
  EXPECT_EQ((Lines{P(u"doc\\a.txt"), P(u"doc\\b.TXT")}), s.FileInstall.InstalledFilesList);
  EXPECT_FALSE(files.Exists(P(u"doc\\sub")));
  EXPECT_TRUE(Logged(u" - Multiple files detected to be copied (non-recursive)"));
}

TEST_F(FileInstallTest, ErrorModes) {
  constexpr std::u16string_view kReason = u"An error occurred while trying to install.";
  struct Case {
    int16_t errorMode;
    bool stopped;
  };
  // Mode 0 logs the error as ignored and installs next.txt. Modes 1 and 2 stop with 3, log error
  // number 255, write the return-error file and leave LogSlot at 0.
  const Case cases[] = {{0, false}, {1, true}, {2, true}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case starts with fresh items, exit code and log, and removes next.txt at the end so the
    // next case sees only its own copy.
    ctx.records.installItems.clear();
    s.ExitCode = 0;
    CreateLog(ctx);
    AddSource(u"next.txt");
    Add(u"gone.txt", u"<FOLDERNOTFOUND>\\gone.txt", cases[i].errorMode);
    Add(u"next.txt", P(u"next.txt"));
    EXPECT_EQ(cases[i].stopped, Install()) << "case " << i;
    EXPECT_TRUE(Logged(u" - ERROR: The folder could not be located - NOT copied.")) << "case " << i;
    EXPECT_EQ(!cases[i].stopped, files.Exists(P(u"next.txt"))) << "case " << i;
    EXPECT_EQ(cases[i].stopped ? 3 : 0, s.ExitCode) << "case " << i;
    EXPECT_EQ(!cases[i].stopped, Logged(u" - Error ignored (ERROR MODE 0): 255 The target folder could not be located "
                                        u"on this computer."))
        << "case " << i;
    EXPECT_EQ(cases[i].stopped, Logged(u"ERROR NUMBER: 255")) << "case " << i;
    EXPECT_EQ(cases[i].stopped, s.LogSlot == 0) << "case " << i;
    if (cases[i].stopped) {
      EXPECT_EQ(ReturnErrorOf(kReason, u"Setup Error: An error occurred while trying to install."), ReturnError());
      files.Delete(s.TempFolder + u"\\kvoreturnerror.dat");
    }
    if (files.Exists(P(u"next.txt"))) files.Delete(P(u"next.txt"));
  }
}

TEST_F(FileInstallTest, FailedCopyIsNeitherInstalledNorSilent) {
  // A missing source fails the copy in both modes. Mode 1 then stops with 3, and mode 0 goes on
  // with 0.
  for (const int16_t mode : {0, 1}) {
    ctx.records.installItems.clear();
    Add(u"missing.txt", P(u"missing.txt"), mode);
    EXPECT_EQ(mode == 1, Install()) << mode;
    EXPECT_TRUE(s.FileInstall.InstalledFilesList.empty()) << mode;
    EXPECT_TRUE(Logged(u" - Warning: File was not copied successfully.")) << mode;
    EXPECT_FALSE(Logged(u" - File copied successfully")) << mode;
    EXPECT_EQ(mode == 1 ? 3 : 0, s.ExitCode) << mode;
  }
}

// The third item fails after two were installed. The stop removes those files and every folder
// this phase made, the program folder included, but not the sources.
TEST_F(FileInstallTest, AFailureThatEndsTheInstallTakesBackItsFiles) {
  AddSource(u"a.txt");
  AddSource(u"lib\\b.txt");
  Add(u"a.txt", P(u"a.txt"));
  Add(u"lib\\b.txt", P(u"lib\\b.txt"));
  Add(u"missing.txt", P(u"missing.txt"), 1);
  EXPECT_TRUE(Install());
  EXPECT_EQ(3, s.ExitCode);
  EXPECT_FALSE(files.Exists(P(u"a.txt")));
  EXPECT_FALSE(files.Exists(P(u"lib")));
  EXPECT_FALSE(files.Exists(kProgram)) << "made by the file phase";
  EXPECT_TRUE(files.Exists(u"C:\\pkg\\a.txt"));
}

TEST_F(FileInstallTest, FolderThatCannotBeMadeEndsTheInstall) {
  // Access to the parent is denied, so the program folder cannot be made.
  files.DenyAccess(u"C:\\Program Files");
  AddSource(u"a.txt");
  Add(u"a.txt", P(u"a.txt"), 0);
  EXPECT_FALSE(Install());  // ignored: the copy fails and the run goes on
  EXPECT_TRUE(Logged(u" - Warning: File was not copied successfully."));

  ctx.records.installItems.clear();
  Add(u"a.txt", P(u"a.txt"), 1);
  EXPECT_TRUE(Install());
  EXPECT_EQ(3, s.ExitCode);
  const Lines log = Log();
  // The error block logs its number, and the description follows on the next line.
  const auto number = std::find(log.begin(), log.end(), u"ERROR NUMBER: 70");
  ASSERT_NE(log.end(), number);
  EXPECT_EQ(u"ERROR DESCRIPTION: Permission denied", *(number + 1));
}

// C:\Tools is not named after the program, so overwriting there is not allowed. A multiple-file
// item that meets an existing file aborts.
TEST_F(FileInstallTest, MultipleFilesAbortInAProtectedProgramFolder) {
  s.ProgramFolder = u"C:\\Tools";  // not named after the program
  files.AddFile(u"C:\\Tools\\lib\\b.txt", Utf8Bytes("old"));
  for (const auto name : {u"lib\\a.txt", u"lib\\b.txt", u"lib\\c.txt", u"later.txt"}) AddSource(name);
  Add(u"lib\\*.*", u"C:\\Tools\\lib\\*.*");
  Add(u"later.txt", u"C:\\Tools\\later.txt");
  EXPECT_FALSE(Install());
  EXPECT_EQ(35, s.ExitCode);
  EXPECT_TRUE(s.FileInstall.AbortFlag);
  EXPECT_TRUE(Logged(u" - File: C:\\Tools\\lib\\b.txt already exists in program folder and overwriting was "
                     u"disallowed - we're going to abort and bring up message."));
  // a.txt, copied before b.txt was met, stays, while c.txt and the next item never run. The abort
  // returns with 35 and the return-error file, and fewer than eleven progress steps are made.
  EXPECT_TRUE(files.Exists(u"C:\\Tools\\lib\\a.txt"));
  EXPECT_FALSE(files.Exists(u"C:\\Tools\\lib\\c.txt"));
  EXPECT_FALSE(files.Exists(u"C:\\Tools\\later.txt"));
  EXPECT_TRUE(ReturnError());
  EXPECT_TRUE(stepsAt.size() < 11);
}

TEST_F(FileInstallTest, PatchReplacesAndKeepsTheOldAttributes) {
  // As a patch, existing files are overwritten even though uninstall data is present.
  ctx.settings.DeclaredType = ctx.settings.EffectiveType = InstallType::Patch;
  files.AddFile(P(u"kvoun.dat"), Utf8Bytes("x"));
  files.AddFile(P(u"app.exe"), Utf8Bytes("old"), file_attribute::kReadOnly | file_attribute::kHidden);
  files.AddFile(P(u"lib\\x.txt"), Utf8Bytes("old"));
  AddSource(u"app.exe", "new");
  AddSource(u"lib\\x.txt", "new");
  Add(u"app.exe", P(u"app.exe"));
  Add(u"lib\\*.*", P(u"lib\\*.*"));
  EXPECT_FALSE(Install());
  EXPECT_EQ(Utf8Bytes("new"), files.Contents(P(u"app.exe")));
  EXPECT_EQ(Utf8Bytes("new"), files.Contents(P(u"lib\\x.txt")));
  // The old read-only and hidden attributes, 3 together, are put back on the new file.
  EXPECT_EQ(file_attribute::kReadOnly | file_attribute::kHidden, *files.AttributesOf(P(u"app.exe")) & 0x7);
  EXPECT_TRUE(Logged(u" - File attributes to set: 3"));
  EXPECT_TRUE(Logged(u" - Attributes set"));
  EXPECT_TRUE(Logged(u" - This is a patch install and file already exists - we're gonna overwrite it."));
  EXPECT_TRUE(Logged(u" - Patch Copy file: C:\\pkg\\lib\\x.txt<TO>" + P(u"lib\\x.txt")));
}

TEST_F(FileInstallTest, UninstallerByVersion) {
  ctx.settings.UninstallerFileName = u"Uninstall-Editor.exe";
  const std::u16string source = s.TempFolder + u"\\S-Uninstall-Editor.exe";
  const std::u16string target = P(u"Uninstall-Editor.exe");
  // Writes the file and gives it a version resource with the given numbers.
  const auto versioned = [&](const std::u16string& path, std::string_view bytes, FileVersionInfo version) {
    files.AddFile(path, Utf8Bytes(bytes));
    test::VersionBlockBuilder block;
    block.version = version;
    f.fake.resources.SetVersionBlock(path, block.Build());
  };
  struct Case {
    std::optional<FileVersionInfo> existing;
    std::string_view after;
    std::u16string_view decision;
  };
  // The source is always 2.0.0.0. A missing or older target is replaced, an equal or newer one is
  // kept, and the source is removed from the temp folder every time.
  const Case cases[] = {
      {std::nullopt, "new", u" - Uninstall file does not already exist"},
      {FileVersionInfo{1, 0, 0, 0}, "new", u" - The source Uninstall file is a greater version than the already existing one"},
      {FileVersionInfo{2, 0, 0, 0}, "old", u" - They are the same versions - don't copy this file"},
      {FileVersionInfo{2, 0, 0, 10}, "old", u" - The source is older than the already existing file - don't copy"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    CreateLog(ctx);
    ctx.records.installItems.clear();
    if (files.Exists(target)) files.Delete(target);
    // Recreated each round because processing removes the source.
    versioned(source, "new", {2, 0, 0, 0});
    if (cases[i].existing) versioned(target, "old", *cases[i].existing);
    FileInstallItem& item = ctx.records.installItems.emplace_back();
    item.SourcePath = source;
    item.TargetPath = target;
    EXPECT_FALSE(Install()) << "case " << i;
    EXPECT_EQ(Utf8Bytes(cases[i].after), files.Contents(target)) << "case " << i;
    EXPECT_TRUE(Logged(cases[i].decision)) << "case " << i;
    EXPECT_FALSE(files.Exists(source)) << "case " << i;
    EXPECT_TRUE(Logged(u" - Uninstall file processed successfully")) << "case " << i;
  }
  // The last case's numbers, their fields padded to equal widths.
  EXPECT_TRUE(Logged(u" - Source version compare: 20000"));
  // Each field is padded to the wider of the two widths. The last fields 0 and 10 become 00 and
  // 10, giving 2,0,0,00 = 20000 and 2,0,0,10 = 20010.
  EXPECT_TRUE(Logged(u" - Target version compare: 20010"));

  // Nothing to install and nothing there: the run ends with 28.
  ctx.records.installItems[0].SourcePath = s.TempFolder + u"\\S-none.exe";
  files.Delete(target);
  EXPECT_TRUE(Install());
  EXPECT_EQ(28, s.ExitCode);
  const std::u16string missing =
      u"ERROR: The uninstaller could not be located to be written for the install. The install cannot continue. This "
      u"is potentially a sign that some security software has incorrectly blocked the uninstaller - you may wish to "
      u"try disabling any such software and then trying to install again.";
  EXPECT_TRUE(Logged(u" - " + missing));
  // The same text serves as both the reason and the message.
  EXPECT_EQ(ReturnErrorOf(missing, missing), ReturnError());
}

TEST_F(FileInstallTest, SkipsAndRoutesThatAreNotPretended) {
  // Only 32-bit Access is present, so the item flagged 64 is skipped.
  input.accessFolder = u"C:\\Office";
  input.accessBits = u"32";
  input.fontsFolder = u"C:\\Windows\\Fonts";
  for (const auto name : {u"a.mdb", u"b.txt", u"c.dll", u"d.sys", u"e.ttf", u"f.txt"}) AddSource(name);
  // Of these items, a.mdb and b.txt are skipped, c.dll, d.sys and e.ttf take routes that are not
  // available under mode 0, and only f.txt is installed.
  Add(u"a.mdb", P(u"a.mdb")).AccessBits = 64;
  Add(u"b.txt", P(u"b.txt")).NoUpgrade = NoUpgrade::Confirmed;
  Add(u"c.dll", P(u"c.dll"), 0);
  Add(u"d.sys", u"C:\\Windows\\system32\\d.sys", 0);
  Add(u"e.ttf", u"C:\\Windows\\Fonts\\e.ttf", 0);
  Add(u"f.txt", P(u"f.txt"));
  EXPECT_FALSE(Install());
  EXPECT_EQ((Lines{P(u"f.txt")}), s.FileInstall.InstalledFilesList);
  for (const auto path : {P(u"a.mdb"), P(u"b.txt"), P(u"c.dll"), std::u16string(u"C:\\Windows\\system32\\d.sys"),
                          std::u16string(u"C:\\Windows\\Fonts\\e.ttf")})
    EXPECT_FALSE(files.Exists(path)) << ToUtf8(path);
  EXPECT_TRUE(Logged(u" - Flag acc64 found but Access 64bit NOT found - ignoring this item."));
  EXPECT_TRUE(Logged(u" - Ignoring this item since <NOUPGRADE> flag found. This is an upgrade install and target "
                     u"will likely exist from upgraded data."));
  EXPECT_TRUE(Logged(u" - ERROR: Installing DLL/OCX files is not available yet - NOT copied."));
  EXPECT_TRUE(Logged(u" - File is a system file"));
  EXPECT_TRUE(Logged(u" - ERROR: Installing system files is not available yet - NOT copied."));
  EXPECT_TRUE(Logged(u" - ERROR: The target is in the Fonts folder and installing fonts is not available yet - NOT "
                     u"copied."));
  const Lines log = Log();
  // Only the three unavailable routes count as ignored errors; the two skips do not.
  EXPECT_EQ(3, std::count_if(log.begin(), log.end(),
                             [](const auto& line) { return line.starts_with(u" - Error ignored (ERROR MODE 0): "); }));

  // Reported, the same item ends the install.
  ctx.records.installItems.clear();
  // The default mode 1 turns the same DLL route into a stop with 3.
  Add(u"c.dll", P(u"c.dll"));
  EXPECT_TRUE(Install());
  EXPECT_EQ(3, s.ExitCode);
}

TEST_F(FileInstallTest, ProgressStepsOverItemsAndFolders) {
  AddSource(u"a.txt");
  for (int k = 0; k < 19; ++k) AddSource(u"tree\\f" + Decimal(k) + u"\\x.txt");
  AddSource(u"tree\\root.txt");
  AddSource(u"b.txt");
  Add(u"a.txt", P(u"a.txt"));
  // The recursive item covers tree and its 19 subfolders, twenty folders in all.
  Add(u"tree\\*.*<RECURSIVE>", P(u"tree\\*.*"));
  Add(u"b.txt", P(u"b.txt"));
  EXPECT_FALSE(Install());
  ASSERT_EQ(22u, s.FileInstall.InstalledFilesList.size());
  // Three items, then the eight steps left spread over the twenty folders
  // (every second one), and none left for the end.
  EXPECT_EQ((std::vector<size_t>{0, 1, 1, 3, 5, 7, 9, 11, 13, 15, 21}), stepsAt);
}

TEST_F(FileInstallTest, MovesFromTheThreshold) {
  AddSource(u"big.bin", std::string(100, 'x'));
  AddSource(u"small.bin", "x");
  Add(u"big.bin", P(u"big.bin"));
  Add(u"small.bin", P(u"small.bin"));
  // The 100-byte source exceeds the 50-byte threshold and is moved, while the 1-byte one is copied
  // and stays. Both count as installed.
  input.moveThreshold = 50;
  EXPECT_FALSE(Install());
  EXPECT_FALSE(files.Exists(u"C:\\pkg\\big.bin"));
  EXPECT_TRUE(files.Exists(u"C:\\pkg\\small.bin"));
  EXPECT_EQ(2u, s.FileInstall.InstalledFilesList.size());
}

TEST_F(FileInstallTest, RedirectionSwitchedBackBeforeTheNextItem) {
  ctx.os.Is64BitOs = true;
  AddSource(u"a.txt");
  Add(u"a.txt", P(u"a.txt"));
  // Left set as by an earlier item, so redirection is turned back on and the flag is cleared
  // before this item.
  s.FileInstall.RedirectionChanged = true;
  EXPECT_FALSE(Install());
  EXPECT_TRUE(Logged(u" - Previously a file turned off 64-bit filesystem redirection so it must be re-enabled"));
  EXPECT_TRUE(Logged(u" - 64-bit filesystem redirection turned back on successfully"));
  EXPECT_FALSE(s.FileInstall.RedirectionChanged);

  // A switch that fails ends the install, whatever the error mode.
  f.fake.system.redirectionWorks = false;
  ctx.records.installItems[0].ErrorGenerate = 0;
  s.FileInstall.RedirectionChanged = true;
  EXPECT_TRUE(Install());
  EXPECT_EQ(3, s.ExitCode);
  // The failed switch is logged as error number 250.
  EXPECT_TRUE(Logged(u"ERROR NUMBER: 250"));
}

}  // namespace
}  // namespace kvo
