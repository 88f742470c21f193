/*
 * Tests how the engine finds running programs that stand in the way of an install, and whether it
 * asks the user, ends them or stops the run. Each Machine starts a session with a source folder, a
 * program folder that exists, a fake engine process 4000 and its parent 3999. Target adds an
 * install item whose target file exists and, given an id, runs it. Check opens the log, runs
 * CheckConflictingProcesses and turns a RunStopped throw into the session's exit code. It closes
 * the log either way, so Logged can then read the lines back. The fakes record the windows shown,
 * the ids terminated and the Restart Manager's batches and sessions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/install_log.h"
#include "identity_fixture.h"
#include "platform/text.h"
#include "startup/run_stop.h"
#include "startup/startup.h"
#include "system/conflicting_processes.h"
#include "test_support.h"
#include "upgrade/upgrade_run.h"

namespace kvo {
namespace {

constexpr std::u16string_view kProgram = u"C:\\Program Files (x86)\\Editor";
// Logged reads its lines from this file in the package folder, which Machine sets as the source
// folder.
constexpr std::u16string_view kLog = u"C:\\pkg\\Install Log-Editor.txt";

// Only the path differs between the processes built here; the other three fields are the same for
// every test process.
RunningProcess Process(std::u16string path) { return {7, 1, std::move(path), 1}; }

// The first table matches a process against a whole file path, ignoring case, or by file name
// alone when namesOnly is set, where setup.exe never matches. The second table takes either a bare
// file name or a folder. "myeditor.exe" does not match "editor.exe", and "C:\Apple" is not inside
// "C:\App". Empty text or a lone backslash matches nothing.
TEST(ConflictMatching, WholeNamesAndFoldersOnly) {
  const struct {
    std::u16string_view path, file;
    bool namesOnly, match;
  } files[] = {
      {u"C:\\App\\EDITOR.EXE", u"c:\\app\\editor.exe", false, true},
      {u"C:\\App\\editor.exe", u"C:\\Apps\\editor.exe", false, false},
      {u"editor.exe", u"C:\\App\\editor.exe", true, true},
      {u"setup.exe", u"C:\\App\\setup.exe", true, false},  // too common to end by name
  };
  // Streaming the path after each expectation names the row that failed.
  for (const auto& c : files)
    EXPECT_EQ(c.match, ProcessMatchesFile(Process(std::u16string(c.path)), c.file, c.namesOnly)) << ToUtf8(c.path);

  const struct {
    std::u16string_view path, text;
    bool match;
  } texts[] = {
      {u"C:\\App\\editor.exe", u"editor.exe", true},     {u"C:\\App\\myeditor.exe", u"editor.exe", false},
      {u"C:\\App\\editor.exe", u"C:\\App", true},        {u"C:\\Apple\\editor.exe", u"C:\\App", false},
      {u"C:\\App\\editor.exe", u"C:\\App\\editor.exe", true}, {u"C:\\App\\editor.exe", u"", false},
      {u"C:\\App\\editor.exe", u"\\", false},
  };
  for (const auto& c : texts)
    EXPECT_EQ(c.match, MatchesUpdateCloseText(Process(std::u16string(c.path)), c.text))
        << ToUtf8(c.path) << " " << ToUtf8(c.text);
}

struct Machine {
  test::IdentityFixture f;
  Machine() {
    auto& s = f.ctx.session;
    s.SourceFolder = u"C:\\pkg";
    s.ProgramFolder = std::u16string(kProgram);
    s.RunMode = RunMode::Normal;
    f.ctx.settings.NAME = u"Editor";
    f.fake.files.AddFolder(kProgram);
    // Process 4000, run from the package folder, has parent 3999. The first test checks that
    // neither of them is listed as in the way.
    f.fake.processControl.Run(4000, u"C:\\pkg\\setup.exe", 3999);  // the engine itself
    f.fake.processControl.Run(3999, u"C:\\Windows\\explorer.exe", 1);
  }
  // An install item whose target exists and, when `running`, runs as `id`.
  void Target(std::u16string_view name, uint32_t id = 0) {
    // The file is created so the item's target exists. An id of 0 leaves it not running, as
    // readme.txt is in the first test.
    const std::u16string path = std::u16string(kProgram) + u"\\" + std::u16string(name);
    f.fake.files.AddFile(path, {1});
    FileInstallItem item;
    item.SourcePath = u"C:\\pkg\\" + std::u16string(name);
    item.TargetPath = path;
    f.ctx.records.installItems.push_back(item);
    if (id) f.fake.processControl.Run(id, path);
  }
  // The run's exit code, or -1 when the step came back.
  int Check() {
    CreateLog(f.ctx);
    // Stays -1 when the check returns normally; only a RunStopped throw replaces it with the exit
    // code.
    int code = -1;
    try {
      CheckConflictingProcesses(f.ctx);
    } catch (const RunStopped&) {
      code = f.ctx.session.ExitCode;
    }
    CloseLog(f.ctx);
    return code;
  }
  bool Logged(std::u16string_view line) const {
    // Lines must match exactly, leading " - " included, so a changed log format shows up here.
    const auto log = test::LogLines(f.fake.files, kLog);
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

// Mixing Machine into the gtest fixture lets TEST_F bodies call Target, Check and Logged directly,
// while loops still build fresh Machines of their own.
struct Conflicts : ::testing::Test, Machine {};

TEST_F(Conflicts, TheUserIsAskedAndTheProgramsInTheWayAreEnded) {
  f.ctx.os.MajorVersion = 5;  // no Restart Manager
  Target(u"editor.exe", 11);
  Target(u"readme.txt");
  // Same file name as the target but in another folder. It is logged in the process listing, but
  // it stays out of the question window and is not terminated.
  f.fake.processControl.Run(12, u"C:\\Other\\editor.exe");
  EXPECT_EQ(-1, Check());
  ASSERT_EQ(1u, f.fake.dialogs.closeProcessWindows.size());
  const auto& w = f.fake.dialogs.closeProcessWindows[0];
  EXPECT_EQ(u"Question", w.caption);
  EXPECT_EQ(std::u16string(kProgram) + u"\\editor.exe\r\n", w.processList);
  EXPECT_EQ(u"Do you allow this installer to close these programs?", w.question);
  EXPECT_EQ(std::vector<uint32_t>{11}, f.fake.processControl.terminated);
  EXPECT_TRUE(Logged(u" - Interferring Process: " + std::u16string(kProgram) + u"\\editor.exe"));
  EXPECT_TRUE(Logged(u" - Processes killed successfully - now continuing"));
  EXPECT_TRUE(Logged(u" - C:\\Other\\editor.exe    ProcID:12"));
  EXPECT_FALSE(Logged(u" - C:\\pkg\\setup.exe    ProcID:4000")) << "the engine is never listed";
  EXPECT_FALSE(Logged(u" - C:\\Windows\\explorer.exe    ProcID:3999")) << "nor what started it";
  // Only process 11 counts: the engine, its parent and the editor.exe elsewhere are not conflicts.
  EXPECT_EQ(1, f.ctx.session.ConflictingProcessCount);
}

TEST_F(Conflicts, TheSettingAndTheRunModeDecideWhetherToAskAndToEnd) {
  struct Case {
    const char* name;
    int16_t mode;
    RunMode run;
    bool answer;
    bool window, ended;
  };
  // Mode 0 never asks or ends and logs a warning. Mode 3 ends without asking in silent and passive
  // runs. A normal run asks, and a "no" leaves everything running. No row stops the run.
  const Case cases[] = {
      {"developer's choice", 0, RunMode::Normal, true, false, false},
      {"silent", 3, RunMode::Silent, false, false, true},
      {"passive", 3, RunMode::Passive, false, false, true},
      {"declined", 3, RunMode::Normal, false, true, false},
  };
  for (const Case& c : cases) {
    // A fresh Machine per case keeps windows and terminations of earlier cases from counting.
    Machine t;
    t.f.ctx.settings.PROCESSCLOSEMODE = c.mode;
    t.f.ctx.session.RunMode = c.run;
    t.f.fake.dialogs.closeProcessAnswer = c.answer;
    t.Target(u"editor.exe", 11);
    EXPECT_EQ(-1, t.Check()) << c.name;
    EXPECT_EQ(c.window, !t.f.fake.dialogs.closeProcessWindows.empty()) << c.name;
    EXPECT_EQ(c.ended, !t.f.fake.processControl.terminated.empty()) << c.name;
    if (c.mode == 0)
      EXPECT_TRUE(t.Logged(u" - WARNING: Due to developer choice, any conflicting processes as listed above will NOT "
                           u"be closed. This may greatly increase the chance of a reboot being required and/or errors "
                           u"occuring during install."));
  }
}

TEST_F(Conflicts, TheRestartManagerTakesTheFilesInBatchesAndEachProgramIsListedOnce) {
  f.ctx.os.MajorVersion = 10;
  // With the updater that makes 1500 items; the batch sizes below show that only the 1499 data
  // files were registered, 1000 then 499.
  for (int i = 0; i < 1499; ++i) Target(u"data" + Decimal(i) + u".dat");
  Target(u"KVOInternetUpdater.exe", 21);
  f.fake.processControl.Run(22, u"C:\\Tools\\viewer.exe");
  f.fake.processControl.rm.applications = {{22, u"Viewer"}};
  EXPECT_EQ(-1, Check());
  const auto& batches = f.fake.processControl.rm.batches;
  ASSERT_EQ(2u, batches.size());
  EXPECT_EQ(1000u, batches[0].size());
  EXPECT_EQ(499u, batches[1].size()) << "the update module is never registered";
  EXPECT_EQ(1, f.fake.processControl.rm.sessions);
  EXPECT_EQ(1, f.fake.processControl.rm.ended);
  EXPECT_TRUE(f.fake.processControl.rm.shutDown);
  // A program found only by the Restart Manager is listed by its application name and id, after
  // the target that is running.
  EXPECT_EQ(std::u16string(kProgram) + u"\\KVOInternetUpdater.exe\r\nViewer (Process ID: 22)\r\n",
            f.fake.dialogs.closeProcessWindows.at(0).processList);
  EXPECT_EQ(std::vector<uint32_t>{21}, f.fake.processControl.terminated) << "ended directly as well";

  // A reboot reason drops the Restart Manager; what it found stays listed.
  Machine t;
  t.f.ctx.os.MajorVersion = 10;
  t.Target(u"data.dat");
  t.f.fake.processControl.rm.applications = {{22, u"Viewer"}};
  // Two reason bits are set; the expected warning names exactly two reasons, in this order.
  t.f.fake.processControl.rm.rebootReasons = 2 | 16;
  EXPECT_EQ(-1, t.Check());
  EXPECT_FALSE(t.f.fake.processControl.rm.shutDown);
  EXPECT_TRUE(t.Logged(u" - WARNING: It has been determined that one or more of the processes to be closed cannot be "
                       u"closed now and might require a reboot. The reasons given for this are as follows: One or more "
                       u"processes are running in another session. The current process (self) must be shutdown."));
  // The only program in the way came from the Restart Manager; once that is dropped, no window is
  // shown.
  EXPECT_TRUE(t.f.fake.dialogs.closeProcessWindows.empty()) << "nothing left to end";
}

TEST_F(Conflicts, ProgramsThatWillNotEndAreToldOrEndASilentPatch) {
  struct Case {
    const char* name;
    RunMode run;
    bool patch;
    int code;
    bool box;
  };
  // All three cases log that ending failed. A normal run shows the box. A passive run does not
  // show it and goes on. A silent patch with an earlier installation stops with 7 instead.
  const Case cases[] = {
      {"normal", RunMode::Normal, false, -1, true},
      {"passive", RunMode::Passive, false, -1, false},
      {"silent patch", RunMode::Silent, true, 7, false},
  };
  for (const Case& c : cases) {
    Machine t;
    t.f.ctx.os.MajorVersion = 5;
    t.f.ctx.session.RunMode = c.run;
    t.Target(u"editor.exe", 11);
    // Terminating 11 fails every time, so the retry fails as well.
    t.f.fake.processControl.refuseTerminate = {11};
    if (c.patch) {
      t.f.ctx.settings.DeclaredType = InstallType::Patch;
      t.f.ctx.session.EarlierInstallation.emplace();
    }
    EXPECT_EQ(c.code, t.Check()) << c.name;
    EXPECT_TRUE(t.Logged(u" - Still failed.  Will alert user to close their programs manually, then continue."))
        << c.name;
    // The box is found by the start of its text among all the messages shown.
    const bool boxShown = std::any_of(t.f.fake.dialogs.shown.begin(), t.f.fake.dialogs.shown.end(), [](const auto& m) {
      return m.text.starts_with(u"One or more of the processes that needed to be closed");
    });
    EXPECT_EQ(c.box, boxShown) << c.name;
  }

  // A second try that works goes on.
  f.ctx.os.MajorVersion = 5;
  Target(u"editor.exe", 11);
  f.fake.processControl.refuseTerminate = {11};
  // Only the first refusal happens, so the retry ends the program and the run goes on.
  f.fake.processControl.refusalsLeft = 1;
  EXPECT_EQ(-1, Check());
  EXPECT_TRUE(Logged(u" - Retry seemed to work. Continuing on."));
}

TEST_F(Conflicts, AllProgramsInTheFolderButNeverInARootOrTheWindowsFolder) {
  f.ctx.os.MajorVersion = 5;
  f.ctx.settings.PROCESSCLOSEALL = true;
  // Inside a subfolder of the program folder, so it is ended. Process 32's folder only begins with
  // the same text and is left alone.
  f.fake.processControl.Run(31, std::u16string(kProgram) + u"\\bin\\helper.exe");
  f.fake.processControl.Run(32, std::u16string(kProgram) + u" Tools\\other.exe");
  EXPECT_EQ(-1, Check());
  EXPECT_EQ(std::vector<uint32_t>{31}, f.fake.processControl.terminated);

  Machine t;
  t.f.ctx.os.MajorVersion = 5;
  t.f.ctx.settings.PROCESSCLOSEALL = true;
  // With the program folder at a drive root, closing everything would reach any program, and
  // nothing is ended.
  t.f.ctx.session.ProgramFolder = u"C:\\";
  t.f.fake.processControl.Run(33, u"C:\\Tools\\tool.exe");
  EXPECT_EQ(-1, t.Check());
  EXPECT_TRUE(t.f.fake.processControl.terminated.empty());
}

TEST_F(Conflicts, DecliningAnUpgradeIntoTheSameFolderWhileItsProgramRunsEndsTheSetup) {
  f.ctx.os.MajorVersion = 5;
  f.ctx.settings.EffectiveType = InstallType::Patch;  // an upgrade
  f.ctx.settings.DeclaredType = InstallType::ApplicationWithUpgradeSupport;
  FoundInstallation earlier;
  earlier.record.installFolder = std::u16string(kProgram);
  f.ctx.session.EarlierInstallation = earlier;
  f.fake.dialogs.closeProcessAnswer = false;
  Target(u"editor.exe", 11);
  // Confirms that the settings above make an upgrade run, so the 7 below comes from declining in
  // that case.
  ASSERT_TRUE(IsUpgradeRun(f.ctx));
  EXPECT_EQ(7, Check());
  EXPECT_TRUE(f.fake.processControl.terminated.empty());
}

}  // namespace
}  // namespace kvo
