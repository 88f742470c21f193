/*
 * Checks how run-program lines become items and how ProcessRunPrograms starts each one.
 * ParseRunProgramLines and ReadRunPrograms turn definition text into RunProgramItem values in
 * ctx.records. ProcessRunPrograms resolves each command against the session's source folder and
 * writes its step lines through ctx.hooks.writeStepLine. It starts the command through the fake
 * launcher, either as a shell open or as a process created under the logged-on user's token. The
 * fixture captures both the log and the launches, so each case compares them after a single call.
 */
#include "system/run_programs.h"

#include <gtest/gtest.h>

#include "definition/settings_parser.h"
#include "system/run_program.h"
#include "test_support.h"

namespace kvo {
namespace {

using fake::LaunchKind;
using Lines = std::vector<std::u16string>;

// Executable type the fake launcher reports for con.exe; items naming that file are expected to
// get show command 0 and the runmode 0 log tag.
constexpr uint32_t kConsoleExe = 0x00004550;

// Each tag is matched in any case and wherever it appears, and text from the first tag on is
// dropped from the command. Leading blanks and one leading backslash are trimmed, but a UNC double
// backslash stays. An untagged line waits and runs as admin.
TEST(RunProgramLinesTest, TagsAndCommandLines) {
  struct Case {
    std::u16string_view line;
    std::u16string_view command;
    bool wait;
    bool nonAdmin;
  };
  const Case cases[] = {
      {u"setup.exe /s", u"setup.exe /s", true, false},
      {u"  \\tool.exe <NOWAIT>", u"tool.exe", false, false},
      {u"\\\\server\\share\\x.exe <narunasna>", u"\\\\server\\share\\x.exe", true, true},
      {u"\"C:\\a b\\readme.txt\" <NARUNASNA><NoWait>", u"\"C:\\a b\\readme.txt\"", false, true},
      {u"x.exe <NOWAIT> after the tag", u"x.exe", false, false},
  };
  // The two blank lines lead the input and yield no items, so items line up one-to-one with cases.
  std::vector<std::u16string_view> lines{u"", u"   "};
  for (const Case& c : cases) lines.push_back(c.line);
  const std::vector<RunProgramItem> items = ParseRunProgramLines(lines);
  ASSERT_EQ(std::size(cases), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ((RunProgramItem{std::u16string(cases[i].command), cases[i].wait, cases[i].nonAdmin}), items[i])
        << "case " << i;
  }
}

TEST(RunProgramLinesTest, BothSectionsAreReadWithTheUpgradeFolderRule) {
  test::EngineFixture f;
  // With this set, the <UPGRADEFOLDER> line is skipped. The uninstall section keeps its lines
  // trimmed, drops the blank one and stores them as plain text without reading tags.
  f.ctx.session.IgnoreUpgradeFolderLines = true;
  test::UseDefinition(f.ctx, std::string(test::kMinimalDefinition) +
                                 "<RUNPROGRAMS>\n<UPGRADEFOLDER>\\convert.exe\nsetup.exe <NOWAIT>\n</RUNPROGRAMS>\n"
                                 "<UNINSTALLRUNPROGRAMS>\n  cleanup.exe /all  \n\n</UNINSTALLRUNPROGRAMS>\n");
  ReadRunPrograms(f.ctx);
  EXPECT_EQ((std::vector<RunProgramItem>{{u"setup.exe", false, false}}), f.ctx.records.runProgramItems);
  EXPECT_EQ(Lines{u"cleanup.exe /all"}, f.ctx.records.uninstallRunPrograms);

  // The second settings pass reads them.
  f.ctx.records = {};
  test::UseDefinition(f.ctx, "<PROGRAMINFO>\nNAME:A\n</PROGRAMINFO>\n"
                             "<INSTALL>\nx.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n"
                             "<RUNPROGRAMS>\nsetup.exe\n</RUNPROGRAMS>\n");
  ParseSettings(f.ctx, SettingsPass::Second);
  EXPECT_EQ((std::vector<RunProgramItem>{{u"setup.exe", true, false}}), f.ctx.records.runProgramItems);

  // Without its opening line a section holds nothing.
  test::UseDefinition(f.ctx, std::string(test::kMinimalDefinition) + "setup.exe\n</RUNPROGRAMS>\n");
  ReadRunPrograms(f.ctx);
  EXPECT_TRUE(f.ctx.records.runProgramItems.empty());
}

// Shared setup: commands resolve against C:\pkg, cmd.exe is looked for in the system folder, and
// every step line lands in log.
struct ProcessRunProgramsTest : ::testing::Test {
  test::EngineFixture f;
  fake::FakeLauncher& launcher = f.fake.launcher;
  Lines log;
  // The fake token carries 77, which each non-admin launch must report as tokenOf.
  fake::FakeToken token{77};
  RunAsFacts user;

  ProcessRunProgramsTest() {
    f.ctx.session.SourceFolder = u"C:\\pkg";
    f.ctx.session.SystemFolder = u"C:\\Windows\\system32";
    f.ctx.os.MajorVersion = 10;
    f.ctx.hooks.writeStepLine = [this](std::u16string_view line) { log.emplace_back(line); };
    launcher.executableTypes[u"C:\\PKG\\CON.EXE"] = kConsoleExe;
  }

  // Gives RunAsFacts this token so items tagged for non-admin may run as the logged-on user; the
  // default value used otherwise holds no token.
  void ActForStandardUser() { user = {true, true, false, &token}; }
};

TEST_F(ProcessRunProgramsTest, EachItemIsStartedItsWayUnderItsLogText) {
  struct Case {
    RunProgramItem item;
    bool forStandardUser;
    int majorVersion;
    std::u16string_view logText;
    LaunchKind kind;
    std::u16string_view what;  // shell file or command line
    int show;                  // -1: no show command given
  };
  const std::u16string_view doc = u"C:\\pkg\\docs\\read me.txt";
  const std::u16string_view cmdNoWait =
      u"\"C:\\Windows\\system32\\cmd.exe\" /C start \"\" \"C:\\pkg\\docs\\read me.txt\"";
  const std::u16string_view cmdWait =
      u"\"C:\\Windows\\system32\\cmd.exe\" /C start \"\" /WAIT \"C:\\pkg\\docs\\read me.txt\"";
  const Case cases[] = {
      {{u"tool.exe /s", true, false}, false, 10, u" - RUN PROGRAM: ", LaunchKind::Shell, u"C:\\pkg\\tool.exe", 1},
      {{u"con.exe", true, false}, false, 10, u" - RUN PROGRAM (runmode 0): ", LaunchKind::Shell, u"C:\\pkg\\con.exe",
       0},
      {{u"tool.exe", false, false}, false, 10, u" - RUN PROGRAM (NO WAIT): ", LaunchKind::Shell,
       u"C:\\pkg\\tool.exe", 1},
      {{u"con.exe", false, false}, false, 10, u" - RUN PROGRAM (NO WAIT, runmode 0): ", LaunchKind::Shell,
       u"C:\\pkg\\con.exe", 0},
      {{u"docs\\read me.txt", false, false}, false, 10, u" - RUN PROGRAM (NO WAIT): ", LaunchKind::Shell, doc, 1},
      {{u"docs\\read me.txt", true, false}, false, 10, u" - RUN PROGRAM: ", LaunchKind::Shell, doc, 1},
      {{u"tool.exe /s", true, true}, true, 10, u" - RUN PROGRAM (Run as Non-Admin): ", LaunchKind::CreateAsUser,
       u"\"C:\\pkg\\tool.exe\" /s", -1},
      {{u"con.exe", true, true}, true, 10, u" - RUN PROGRAM (Run as Non-Admin, runmode 0): ", LaunchKind::CreateAsUser,
       u"\"C:\\pkg\\con.exe\"", 0},
      {{u"tool.exe", false, true}, true, 10, u" - RUN PROGRAM (Run as Non-Admin, NO WAIT): ", LaunchKind::CreateAsUser,
       u"\"C:\\pkg\\tool.exe\"", -1},
      {{u"con.exe", false, true}, true, 10, u" - RUN PROGRAM (Run as Non-Admin, NO WAIT, runmode 0): ",
       LaunchKind::CreateAsUser, u"\"C:\\pkg\\con.exe\"", 0},
      {{u"docs\\read me.txt", false, true}, true, 10, u" - RUN PROGRAM (Run as Non-Admin, NO WAIT, CmdExecute): ",
       LaunchKind::CreateAsUser, cmdNoWait, 0},
      {{u"docs\\read me.txt", true, true}, true, 10, u" - RUN PROGRAM (Run as Non-Admin): ", LaunchKind::CreateAsUser,
       cmdWait, 0},
      // Not for a standard user, or before Windows 6: the ordinary ways.
      {{u"tool.exe", true, true}, false, 10, u" - RUN PROGRAM: ", LaunchKind::Shell, u"C:\\pkg\\tool.exe", 1},
      {{u"tool.exe", true, true}, true, 5, u" - RUN PROGRAM: ", LaunchKind::Shell, u"C:\\pkg\\tool.exe", 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Each case starts from an empty log, an empty launch list and a user without a token, so
    // nothing carries over between cases.
    log.clear();
    launcher.launches.clear();
    user = {};
    if (c.forStandardUser) ActForStandardUser();
    f.ctx.os.MajorVersion = c.majorVersion;
    f.ctx.records.runProgramItems = {c.item};
    ProcessRunPrograms(f.ctx, user);

    // ProcessRunPrograms writes the resolved command back into the item, and the first log line
    // must end with exactly that text.
    const std::u16string resolved = f.ctx.records.runProgramItems[0].CommandLine;
    EXPECT_EQ((Lines{std::u16string(c.logText) + resolved, u" - RUN PROGRAM SUCCESSFUL"}), log) << "case " << i;
    ASSERT_EQ(1u, launcher.launches.size()) << "case " << i;
    const fake::Launch& launch = launcher.launches[0];
    EXPECT_EQ(c.kind, launch.kind) << "case " << i;
    if (c.kind == LaunchKind::Shell) {
      EXPECT_EQ(c.what, launch.shell.file) << "case " << i;
      EXPECT_EQ(u"open", launch.shell.verb) << "case " << i;
      EXPECT_EQ(c.show, launch.shell.showCommand) << "case " << i;
    } else {
      EXPECT_EQ(c.what, launch.process.commandLine) << "case " << i;
      EXPECT_EQ(77u, launch.tokenOf) << "case " << i;
      // In a non-admin launch only the console file asks for a show command; the table marks the
      // others with -1.
      EXPECT_EQ(c.show >= 0, launch.process.useShowCommand) << "case " << i;
    }
  }
}

// A failed start logs FAILED! with no exit-code line and does not stop later items. A nonzero exit
// code is logged after SUCCESSFUL, and 3010 is marked as needing a restart and sets RebootNeeded.
// The last item is tagged non-admin and still fails for the same program.
TEST_F(ProcessRunProgramsTest, FailuresAndExitCodesAreLoggedAsWhatTheyAre) {
  launcher.Program(u"missing.exe").startFails = true;
  launcher.Program(u"five.exe").exitCode = 5;
  launcher.Program(u"restart.exe", 1200, 3010);
  // The quoted absolute path is kept as given rather than joined to C:\pkg.
  f.ctx.records.runProgramItems = {{u"missing.exe", true, false},
                                   {u"\"C:\\Program Files\\App\\five.exe\" -q", true, false},
                                   {u"restart.exe", true, false},
                                   {u"missing.exe", true, true}};
  ActForStandardUser();
  ProcessRunPrograms(f.ctx, user);
  EXPECT_EQ((Lines{
                u" - RUN PROGRAM: C:\\pkg\\missing.exe",
                u" - RUN PROGRAM FAILED!",
                u" - RUN PROGRAM: \"C:\\Program Files\\App\\five.exe\" -q",
                u" - RUN PROGRAM SUCCESSFUL",
                u" - RUN PROGRAM EXIT CODE: 5",
                u" - RUN PROGRAM: C:\\pkg\\restart.exe",
                u" - RUN PROGRAM SUCCESSFUL",
                u" - RUN PROGRAM EXIT CODE: 3010 (restart needed)",
                u" - RUN PROGRAM (Run as Non-Admin): C:\\pkg\\missing.exe",
                u" - RUN PROGRAM FAILED!",
            }),
            log);
  EXPECT_TRUE(f.ctx.session.RebootNeeded);
  // Index 1 is five.exe because the failed start of missing.exe is still recorded as a launch. The
  // quoted file is split from its parameters, and its own folder becomes the working folder.
  EXPECT_EQ(u"C:\\Program Files\\App\\five.exe", launcher.launches[1].shell.file);
  EXPECT_EQ(u"-q", launcher.launches[1].shell.parameters);
  EXPECT_EQ(u"C:\\Program Files\\App", launcher.launches[1].shell.workingFolder);
  // The process's current directory is C:\pkg once the run is over.
  EXPECT_EQ(u"C:\\pkg", f.fake.process.currentDirectory);
}

TEST_F(ProcessRunProgramsTest, WithoutTheUsersTokenNothingRunsAsThatUser) {
  ActForStandardUser();
  // Without a token the non-admin item is logged as failed, and no launch of either kind is
  // attempted.
  user.loggedOnUserToken = nullptr;
  f.ctx.records.runProgramItems = {{u"tool.exe", true, true}};
  ProcessRunPrograms(f.ctx, user);
  EXPECT_EQ((Lines{u" - RUN PROGRAM (Run as Non-Admin): C:\\pkg\\tool.exe", u" - RUN PROGRAM FAILED!"}), log);
  EXPECT_TRUE(launcher.launches.empty());
}

}  // namespace
}  // namespace kvo
