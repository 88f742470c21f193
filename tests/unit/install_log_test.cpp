/*
 * Tests the install log from name to disposal. SafeProgramName builds the file name. CreateLog
 * picks a folder and removes stale logs. Text is written in the definition's encoding, and writes
 * are dropped while no log is open. FinishLog and DiscardLog keep, move or drop the log and keep
 * the LastInstallLogPath registry value in step. The fixture's NAME "My App" makes the file
 * "Install Log-MyApp.txt", and it sets the source, temp and local app data folders. CreateLog
 * comes before writes, and CloseLog, FinishLog or DiscardLog end a log.
 */
#include "engine/install_log.h"

#include <gtest/gtest.h>

#include "engine/fs/numbered_error.h"
#include "engine/safe_program_name.h"
#include "startup/run_stop.h"
#include "test_support.h"

namespace kvo {
namespace {

using fake::FsCall;
using test::Utf8Bytes;

constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";
constexpr std::u16string_view kLocal = u"C:\\Users\\tester\\AppData\\Local";

// Letters, digits, '-', '_' and non-ASCII letters stay. Spaces, brackets, punctuation, slashes,
// quotes, tabs and control characters go: "My App (x64) 2.0" becomes "MyAppx6420".
TEST(SafeProgramNameTest, DropsWhatFileNamesMustNotHold) {
  struct Case {
    std::u16string_view name, safe;
  };
  const Case cases[] = {
      {u"My App (x64) 2.0", u"MyAppx6420"},
      {u"Tool! Pro", u"ToolPro"},
      {u"a<b>c{d}e[f]g(h)!@#$%^&*;:,?/\\'+~`\"", u"abcdefgh"},
      {u"Ünïcode-Näme_1", u"Ünïcode-Näme_1"},
      {u"pipe|and\ttab\x01", u"pipeandtab"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.safe, SafeProgramName(c.name)) << ToUtf8(c.name);
}

struct InstallLogTest : ::testing::Test {
  test::EngineFixture f;
  SessionState& s = f.ctx.session;

  void SetUp() override {
    f.ctx.settings.NAME = u"My App";
    f.ctx.settings.VERSION = u"2.0";
    s.TempFolder = kTemp;
    s.SourceFolder = u"C:\\pkg";
    s.LocalAppDataFolder = kLocal;
    f.fake.files.AddFolder(kLocal);
  }
  // Where the log lands when the source folder cannot take it.
  std::u16string TempLog() const { return std::u16string(kTemp) + u"\\Install Log-MyApp.txt"; }
};

// Three CreateLog calls in order. The first removes the stale temp log and uses the source folder.
// The second falls back to temp when opening in the source folder fails. The third goes straight
// to temp when the source folder lies inside temp.
TEST_F(InstallLogTest, FolderOrder) {
  // Stale logs go from every place first.
  f.fake.files.AddFile(TempLog(), Utf8Bytes("old"));
  CreateLog(f.ctx);
  EXPECT_EQ(u"C:\\pkg\\Install Log-MyApp.txt", s.LogPath);
  EXPECT_FALSE(f.fake.files.Exists(TempLog()));
  CloseLog(f.ctx);

  // A read-only source folder falls to the temp folder.
  f.fake.files.FailCall(FsCall::Open, u"C:\\pkg\\Install Log-MyApp.txt", 5);
  CreateLog(f.ctx);
  EXPECT_EQ(TempLog(), s.LogPath);
  CloseLog(f.ctx);

  // A setup unpacked into the temp folder never logs into its own folder.
  s.SourceFolder = std::u16string(kTemp) + u"\\pkgX";
  f.fake.files.AddFolder(s.SourceFolder);
  CreateLog(f.ctx);
  EXPECT_EQ(TempLog(), s.LogPath);
  CloseLog(f.ctx);
}

// When the log cannot be opened in the source, temp or local folder, a silent run stops with 6. No
// dialog is shown, and the reason, language and two empty lines go into kvoreturnerror.dat as
// UTF-16LE with a byte-order mark.
TEST_F(InstallLogTest, NoFolderStopsWithSix) {
  for (const std::u16string_view folder : {std::u16string_view(u"C:\\pkg"), kTemp, kLocal})
    f.fake.files.FailCall(FsCall::Open, std::u16string(folder) + u"\\Install Log-MyApp.txt", 5);
  s.CommandLine = u"/SILENT";
  s.RunMode = RunMode::Silent;
  EXPECT_THROW(CreateLog(f.ctx), RunStopped);
  EXPECT_EQ(6, s.ExitCode);
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
  const auto result = f.fake.files.Contents(std::u16string(kTemp) + u"\\kvoreturnerror.dat");
  ASSERT_TRUE(result);
  const Bytes want = test::Utf16LeWithMark(u"The Installation Log file cannot be created.\r\nENGLISH\r\n\r\n\r\n");
  EXPECT_EQ(want, *result);
}

// Code page 0 writes plain bytes, 1200 little-endian UTF-16 with FF FE, 1201 big-endian with FE
// FF, and 65001 UTF-8 with EF BB BF. Each case checks only the file's first and last bytes.
TEST_F(InstallLogTest, LinesInTheDefinitionsEncoding) {
  struct Case {
    int codePage;
    Bytes start;
    Bytes lineEnd;
  };
  const Case cases[] = {
      {0, {'x', '\r', '\n'}, {'\r', '\n'}},
      {1200, {0xFF, 0xFE, 'x', 0}, {'\r', 0, '\n', 0}},
      {1201, {0xFE, 0xFF, 0, 'x'}, {0, '\r', 0, '\n'}},
      {65001, {0xEF, 0xBB, 0xBF, 'x'}, {'\r', '\n'}},
  };
  for (const auto& c : cases) {
    f.ctx.files.TextEncoding = c.codePage;
    CreateLog(f.ctx);
    WriteLogLine(f.ctx, u"x");
    CloseLog(f.ctx);
    const Bytes bytes = *f.fake.files.Contents(s.LogPath);
    EXPECT_TRUE(std::equal(c.start.begin(), c.start.end(), bytes.begin())) << c.codePage;
    // Reverse iterators compare the line ending with the file's last bytes.
    EXPECT_TRUE(std::equal(c.lineEnd.rbegin(), c.lineEnd.rend(), bytes.rbegin())) << c.codePage;
  }
}

// Writes before CreateLog and after CloseLog leave no trace and raise no error. A step line is
// prefixed with a time stamp. The error block trims the description's spaces and ends with the
// failure line.
TEST_F(InstallLogTest, StepLinesErrorBlocksAndSilenceWhenClosed) {
  WriteLogLine(f.ctx, u"before");  // no log yet: no trace, no error
  CreateLog(f.ctx);
  WriteStepLine(f.ctx, u" - BEGIN Copying Files");
  WriteCriticalErrorBlock(f.ctx, NumberedError(70, u"x", u" Access denied "));
  CloseLog(f.ctx);
  WriteLogLine(f.ctx, u"after");
  const Bytes bytes = *f.fake.files.Contents(s.LogPath);
  EXPECT_EQ(Utf8Bytes("12/12/2026 10:30:05 PM - BEGIN Copying Files\r\n**CRITICAL ERROR ENCOUNTERED!**\r\n"
                      "ERROR NUMBER: 70\r\nERROR DESCRIPTION: Access denied\r\n\r\n**INSTALL FAILED!**\r\n"),
            bytes);
}

// CreateLog writes the pointer value. Keep moves the log to KVOLastInstallLog.txt in the program
// folder and repoints. Otherwise the log is deleted and the pointer cleared, unless /SHOWLOG
// leaves both where they are.
TEST_F(InstallLogTest, KeepOrDiscardAtTheEnd) {
  const std::u16string program = u"C:\\Program Files\\My App";
  f.fake.files.AddFolder(program);
  f.fake.registry.CreateKey(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup", RegistryView::Default);
  s.LogPointerKeyExists = true;
  const auto pointer = [&] {
    return f.fake.registry.GetString(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup", u"LastInstallLogPath",
                                     RegistryView::Default);
  };

  struct Case {
    bool keep;
    std::u16string_view switches;
    bool keptInProgramFolder, stayedInPlace;
  };
  const Case cases[] = {{true, u"", true, false}, {false, u"", false, false}, {false, u"/SHOWLOG", false, true}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    s.KeepLog = c.keep;
    s.CommandLine = c.switches;
    CreateLog(f.ctx);
    const std::u16string created = s.LogPath;
    EXPECT_EQ(created, pointer()) << "case " << i;
    FinishLog(f.ctx, program);
    const std::u16string kept = program + u"\\KVOLastInstallLog.txt";
    EXPECT_EQ(c.keptInProgramFolder, f.fake.files.Exists(kept)) << "case " << i;
    EXPECT_EQ(c.stayedInPlace, f.fake.files.Exists(created)) << "case " << i;
    EXPECT_EQ(c.keptInProgramFolder ? kept : c.stayedInPlace ? created : u"", pointer()) << "case " << i;
    // Removes the kept copy so the next case starts without it.
    if (f.fake.files.Exists(kept)) f.fake.files.Delete(kept);
  }

  // A move that fails leaves the log where it was, and the pointer too.
  s.KeepLog = true;
  s.CommandLine.clear();
  CreateLog(f.ctx);
  const std::u16string created = s.LogPath;
  // Move, shell move and copy all fail, so FinishLog has no way to relocate the log.
  for (const FsCall call : {FsCall::Move, FsCall::ShellMove, FsCall::Copy}) f.fake.files.FailCall(call, created, 5);
  FinishLog(f.ctx, program);
  EXPECT_TRUE(f.fake.files.Exists(created));
  EXPECT_EQ(created, pointer());

  // Without the key no value is ever written.
  f.fake.registry.DeleteKey(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup", RegistryView::Default);
  s.LogPointerKeyExists = false;
  CreateLog(f.ctx);
  DiscardLog(f.ctx);
  EXPECT_FALSE(f.fake.files.Exists(created));
  EXPECT_FALSE(f.fake.registry.KeyExists(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup", RegistryView::Default));
}

// WriteStopLog needs no CreateLog. It writes the header and the reason without the install
// section, and LogSlot stays 0 because no slot is left open.
TEST_F(InstallLogTest, StopLogStaysWhereItWasCreated) {
  WriteStopLog(f.ctx, u"A required component is missing.");
  const auto bytes = f.fake.files.Contents(s.LogPath);
  ASSERT_TRUE(bytes);
  const std::string text(bytes->begin(), bytes->end());
  EXPECT_TRUE(text.starts_with("INSTALLATION LOG FILE FOR My App 2.0\r\n"));
  EXPECT_TRUE(text.ends_with("\r\nA required component is missing.\r\n"));
  EXPECT_EQ(std::string::npos, text.find("**PROGRAM INSTALLATION**"));
  EXPECT_EQ(0, s.LogSlot);
}

// A seven-character secret becomes eight asterisks, so the mask does not show the secret's length;
// an empty value stays empty.
TEST(MaskTest, SecretsNeverReachTheLog) {
  EXPECT_EQ(u"********", MaskedForLog(u"hunter2"));
  EXPECT_EQ(u"", MaskedForLog(u""));
}

}  // namespace
}  // namespace kvo
