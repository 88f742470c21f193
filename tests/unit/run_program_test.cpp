/*
 * Tests for starting external programs. It covers resolving relative command lines against a base
 * folder, choosing how to start a program, waiting or polling for its exit code, time-outs and
 * result files, ending a timed-out process tree, capturing standard error, unpacking
 * self-extracting packages, and starting as the logged-on user. Everything goes through a fake
 * launcher and a fake clock, so waits are counted rather than slept. A 3010 exit code sets the
 * session's RebootNeeded flag.
 */
#include "system/run_program.h"

#include <gtest/gtest.h>

#include "engine/fs/text_codec.h"
#include "test_support.h"

namespace kvo {
namespace {

using fake::kForever;
using fake::LaunchKind;

constexpr uint32_t kConsoleExe = 0x00004550;  // "PE", high word 0
constexpr uint32_t kWindowsExe = 0x04004550;  // "PE", subsystem version 4.0

// Shares one engine fixture across the run-program tests and counts every message pump made while
// a program is waited on.
struct RunProgramTest : ::testing::Test {
  test::EngineFixture f;
  RunContext& ctx = f.ctx;
  fake::FakeLauncher& launcher = f.fake.launcher;
  int pumps = 0;

  RunProgramTest() {
    ctx.session.TempFolder = f.fake.folders.temp;
    ctx.session.SystemFolder = f.fake.folders.system;
    ctx.hooks.processPendingMessages = [this] { ++pumps; };
  }
  // Seconds passed on the fake wait clock.
  double Elapsed() const { return f.fake.waits.elapsed; }
};

TEST(CommandLineResolveTest, RelativeProgramsGoIntoTheBaseFolder) {
  struct Case {
    std::u16string_view line, base, want;
  };
  // Relative programs are joined to the base with a single backslash, and a leading backslash also
  // counts as relative. Quoting is kept, while absolute, UNC and empty-base lines stay unchanged.
  const Case cases[] = {
      {u"tool.exe /s", u"C:\\pkg", u"C:\\pkg\\tool.exe /s"},
      {u"tool.exe", u"C:\\pkg\\", u"C:\\pkg\\tool.exe"},
      {u"\\tool.exe", u"C:\\pkg", u"C:\\pkg\\tool.exe"},
      {u"sub dir\\tool.exe -x", u"C:\\pkg", u"C:\\pkg\\sub dir\\tool.exe -x"},
      {u"C:\\Program Files\\App\\tool.exe /s", u"C:\\pkg", u"C:\\Program Files\\App\\tool.exe /s"},
      {u"\"C:\\Program Files\\App\\tool.exe\" /s", u"C:\\pkg", u"\"C:\\Program Files\\App\\tool.exe\" /s"},
      {u"\"sub dir\\tool.exe\" /s", u"C:\\pkg", u"\"C:\\pkg\\sub dir\\tool.exe\" /s"},
      {u"\"\\sub dir\\tool.exe\" /s", u"C:\\pkg", u"\"C:\\pkg\\sub dir\\tool.exe\" /s"},
      {u"\\\\server\\share\\tool.exe /s", u"C:\\pkg", u"\\\\server\\share\\tool.exe /s"},
      {u"\"\\\\server\\share\\my tool.exe\" /s", u"C:\\pkg", u"\"\\\\server\\share\\my tool.exe\" /s"},
      {u"readme.txt", u"", u"readme.txt"},
      {u"", u"C:\\pkg", u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.want, AbsoluteCommandLine(c.line, c.base)) << "case " << i;
  }
}

TEST(CommandLineResolveTest, TheProgramsFolderBecomesCurrent) {
  test::EngineFixture f;
  const ResolvedCommand r = ResolveCommandLine(f.fake.process, u"\"sub dir\\tool.exe\" /s", u"C:\\pkg");
  EXPECT_EQ(u"\"C:\\pkg\\sub dir\\tool.exe\" /s", r.commandLine);
  EXPECT_EQ(u"C:\\pkg\\sub dir\\tool.exe", r.parts.programPath);
  EXPECT_EQ(u"/s", r.parts.arguments);
  // Resolving also makes the program's folder the current directory.
  EXPECT_EQ(u"C:\\pkg\\sub dir", f.fake.process.currentDirectory);

  // Refused: the drive is tried first, then the folder once more.
  f.fake.process.refusedDirectories.insert(u"D:\\LOCKED");
  ResolveCommandLine(f.fake.process, u"D:\\locked\\tool.exe", u"C:\\pkg");
  // "D:\\locked" is refused, so the drive root becomes current instead.
  EXPECT_EQ(u"D:", f.fake.process.currentDirectory);
}

TEST(ProgramKindTest, ConsoleAndExecutableTests) {
  EXPECT_TRUE(IsConsoleProgram(kConsoleExe));
  // An MS-DOS program counts as a console program, while a zero type does not.
  EXPECT_TRUE(IsConsoleProgram(0x5A4D));  // an MS-DOS program
  EXPECT_FALSE(IsConsoleProgram(kWindowsExe));
  EXPECT_FALSE(IsConsoleProgram(0));
  // "x.exe.txt" counts as executable, so the check is not limited to the final extension.
  for (const auto text : {u"a.exe", u"A.Com /x", u"run.BAT", u"old.pif", u"C:\\x.exe.txt"})
    EXPECT_TRUE(IsExecutableCommand(text)) << ToUtf8(text);
  for (const auto text : {u"readme.txt", u"setup.msi", u"exe", u""})
    EXPECT_FALSE(IsExecutableCommand(text)) << ToUtf8(text);
}

TEST_F(RunProgramTest, EachMethodStartsItsWay) {
  // Keyed in upper case, yet it matches the lower-case path in the second case, which marks that
  // program as a console program.
  launcher.executableTypes[u"C:\\TOOLS\\CON.EXE"] = kConsoleExe;
  struct Case {
    std::u16string_view program;
    StartMethod method;
    bool wait;
    bool elevate;
    int show;
    LaunchKind kind;
    std::u16string_view what;  // the file, or the command line
    int wantShow;
    bool started;
  };
  // With kChooseShowCommand, a shell start shows a window program with 1 and hides a console
  // program with 0. Direct starts quote a program path that holds spaces, and a polled start given
  // -1 shows with 1.
  const Case cases[] = {
      {u"C:\\tools\\gui.exe /a", StartMethod::Shell, true, false, kChooseShowCommand, LaunchKind::Shell,
       u"C:\\tools\\gui.exe", 1, true},
      {u"C:\\tools\\con.exe", StartMethod::Shell, true, true, kChooseShowCommand, LaunchKind::Shell,
       u"C:\\tools\\con.exe", 0, true},
      {u"C:\\docs\\read me.txt", StartMethod::Shell, false, false, kChooseShowCommand, LaunchKind::Shell,
       u"C:\\docs\\read me.txt", 1, true},
      {u"C:\\tools\\gui.exe /a", StartMethod::ShellNoWait, false, false, 3, LaunchKind::ShellNoWait,
       u"C:\\tools\\gui.exe", 3, true},
      {u"C:\\Program Files\\gui.exe /a", StartMethod::Direct, true, false, 1, LaunchKind::Create,
       u"\"C:\\Program Files\\gui.exe\" /a", 1, true},
      {u"C:\\tools\\gui.exe", StartMethod::Polled, true, false, -1, LaunchKind::Create, u"\"C:\\tools\\gui.exe\"", 1,
       true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    launcher.launches.clear();
    RunOptions options;
    options.method = c.method;
    options.wait = c.wait;
    options.elevate = c.elevate;
    options.showCommand = c.show;
    EXPECT_EQ(c.started, RunProgram(ctx, c.program, options).started) << "case " << i;
    ASSERT_EQ(1u, launcher.launches.size()) << "case " << i;
    const fake::Launch& launch = launcher.launches[0];
    EXPECT_EQ(c.kind, launch.kind) << "case " << i;
    const bool shell = c.kind == LaunchKind::Shell || c.kind == LaunchKind::ShellNoWait;
    EXPECT_EQ(c.what, shell ? launch.shell.file : launch.process.commandLine) << "case " << i;
    EXPECT_EQ(c.wantShow, shell ? launch.shell.showCommand : launch.process.showCommand) << "case " << i;
  }
}

TEST_F(RunProgramTest, ShellStartsUseTheVerbFolderAndArguments) {
  RunOptions options;
  options.elevate = true;
  // Elevation uses the "runas" verb. The quotes are stripped from the file, the rest becomes the
  // parameters, and the working folder is the program's folder.
  RunProgram(ctx, u"\"C:\\my tools\\setup.exe\" /quiet", options);
  options.elevate = false;
  options.arguments = u"-x";
  options.workingFolder = u"C:\\work";
  RunProgram(ctx, u"C:\\docs\\guide.pdf", options);
  ASSERT_EQ(2u, launcher.launches.size());
  const ShellStart& first = launcher.launches[0].shell;
  EXPECT_EQ(u"runas", first.verb);
  EXPECT_EQ(u"C:\\my tools\\setup.exe", first.file);
  EXPECT_EQ(u"/quiet", first.parameters);
  EXPECT_EQ(u"C:\\my tools", first.workingFolder);
  const ShellStart& second = launcher.launches[1].shell;
  EXPECT_EQ(u"open", second.verb);
  EXPECT_EQ(u"-x", second.parameters);
  EXPECT_EQ(u"C:\\work", second.workingFolder);
}

TEST_F(RunProgramTest, ThingsThatStartNothing) {
  RunOptions shellOpenWaiting;
  shellOpenWaiting.method = StartMethod::ShellNoWait;
  // ShellNoWait combined with the default wait starts nothing. So does a polled start of a
  // document, and neither one reaches the launcher.
  EXPECT_FALSE(RunProgram(ctx, u"C:\\tools\\gui.exe", shellOpenWaiting).started);
  RunOptions polledDocument;
  polledDocument.method = StartMethod::Polled;
  EXPECT_FALSE(RunProgram(ctx, u"C:\\docs\\readme.txt", polledDocument).started);
  EXPECT_TRUE(launcher.launches.empty());

  launcher.Program(u"missing.exe").startFails = true;
  // A failed start is not a success and has no exit code.
  const RunOutcome failed = RunProgram(ctx, u"C:\\missing.exe", {});
  EXPECT_FALSE(failed.Succeeded());
  EXPECT_FALSE(failed.exitCode.has_value());
}

TEST_F(RunProgramTest, WaitingReadsTheExitCodeAnd3010AsksForARestart) {
  // Arguments after the name give the run time in milliseconds and the exit code.
  launcher.Program(u"plain.exe", 2500, 5);
  const RunOutcome plain = RunProgram(ctx, u"C:\\plain.exe", {});
  EXPECT_TRUE(plain.Succeeded());
  EXPECT_EQ(5u, plain.exitCode);
  EXPECT_NEAR(2.5, Elapsed(), 0.01);
  EXPECT_EQ(3, pumps);  // one per round of at most a second
  EXPECT_FALSE(f.ctx.session.RebootNeeded);

  launcher.Program(u"restart.exe", 100, 3010);
  EXPECT_EQ(3010u, RunProgram(ctx, u"C:\\restart.exe", {}).exitCode);
  EXPECT_TRUE(f.ctx.session.RebootNeeded);

  RunOptions noWait;
  noWait.wait = false;
  f.ctx.session.RebootNeeded = false;
  // Without waiting there is no exit code to read, so 3010 cannot request a restart.
  const RunOutcome started = RunProgram(ctx, u"C:\\restart.exe", noWait);
  EXPECT_TRUE(started.Succeeded());
  EXPECT_FALSE(started.exitCode.has_value());
  EXPECT_FALSE(f.ctx.session.RebootNeeded);
}

TEST_F(RunProgramTest, ALongWaitNudgesTheInterfaceOnceAndHidesTheForm) {
  // A ten-second run calls both hooks, and each only once.
  launcher.Program(u"long.exe").runsFor = 10'000;
  int hidden = 0;
  int nudges = 0;
  RunOptions options;
  options.nudge = [&] { ++nudges; };
  options.hideWhileWaiting = [&] { ++hidden; };
  RunProgram(ctx, u"C:\\long.exe", options);
  EXPECT_EQ(1, nudges);
  EXPECT_EQ(1, hidden);
}

TEST_F(RunProgramTest, PollingSleepsAQuarterSecondBetweenLooks) {
  launcher.Program(u"poll.exe", 600, 3010);
  RunOptions options;
  options.pollExitCode = true;
  const RunOutcome outcome = RunProgram(ctx, u"C:\\poll.exe", options);
  // A 600 ms run is seen as ended only after three 250 ms sleeps, at 750 ms.
  EXPECT_EQ((std::vector<uint32_t>{250, 250, 250}), f.fake.waits.sleeps);
  EXPECT_EQ(3010u, outcome.exitCode);
  EXPECT_TRUE(f.ctx.session.RebootNeeded);
}

TEST_F(RunProgramTest, TimeOutsAndTheirResultFiles) {
  const std::u16string result = u"C:\\work\\result.log";
  struct Case {
    const char* what;
    bool resultFile;
    bool fileExists;
    std::string_view content;
    CaptureMode capture;
    bool timedOut;
    bool found;
    double elapsed;  // seconds
  };
  // Time-out is 5 s and the program runs for 60 s. With no result file it times out with
  // kStillActive. An existing result file means waiting to the end, unless the search text is
  // found, matched in any case, which stops the wait at 5 s.
  const Case cases[] = {
      {"no result file", false, false, "", CaptureMode::None, true, false, 5},
      {"result file missing", true, false, "", CaptureMode::None, true, false, 5},
      {"result file there: waits to the end", true, true, "", CaptureMode::None, false, false, 60},
      {"search text found", true, true, "one\r\nInstall COMPLETED\r\n", CaptureMode::ResultFileSearch, true, true,
       5},
      {"search text absent: waits to the end", true, true, "one\r\ntwo\r\n", CaptureMode::ResultFileSearch, false,
       false, 60},
      {"search file missing: waits to the end", true, false, "", CaptureMode::ResultFileSearch, false, false, 60},
  };
  for (const Case& c : cases) {
    test::EngineFixture fixture;
    fixture.fake.launcher.Program(u"slow.exe").runsFor = 60'000;
    if (c.fileExists) fixture.fake.files.AddFile(result, test::Utf8Bytes(c.content));
    RunOptions options;
    options.timeoutSeconds = 5;
    if (c.resultFile) options.resultFile = result;
    options.capture = c.capture;
    options.searchText = u"install completed";
    const RunOutcome outcome = RunProgram(fixture.ctx, u"C:\\slow.exe", options);
    EXPECT_EQ(c.timedOut, outcome.timedOut) << c.what;
    EXPECT_EQ(!c.timedOut, outcome.Succeeded()) << c.what;
    EXPECT_EQ(c.found, outcome.searchTextFound) << c.what;
    EXPECT_NEAR(c.elapsed, fixture.fake.waits.elapsed, 0.1) << c.what;
    EXPECT_EQ(c.timedOut ? kStillActive : 0u, outcome.exitCode) << c.what;
  }
}

TEST_F(RunProgramTest, ATimeOutEndsOnlyTheStartedProcessTree) {
  launcher.Program(u"hang").runsFor = kForever;
  RunOptions options;
  options.timeoutSeconds = 2;
  options.endOnTimeout = true;
  options.method = StartMethod::Direct;
  RunProgram(ctx, u"C:\\apps\\hang.exe", options);
  RunOptions insideCmd = options;
  insideCmd.arguments = u"/c \"C:\\apps\\Hang Up.exe\" -x";
  // Arguments run through cmd.exe are searched for the program they name, quoted or not, and that
  // is the descendant ended.
  RunProgram(ctx, u"C:\\Windows\\system32\\cmd.exe", insideCmd);
  RunProgram(ctx, u"cmd.exe /C C:\\apps\\hang.exe -x", options);
  options.endOnTimeout = false;
  RunProgram(ctx, u"C:\\apps\\hang.exe", options);
  // The fourth launch had endOnTimeout off, so it is left running.
  ASSERT_EQ(4u, launcher.launches.size());
  const std::u16string_view want[] = {u"hang.exe", u"Hang Up.exe", u"hang.exe"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(launcher.launches[i].ended) << "case " << i;
    EXPECT_EQ(want[i], launcher.launches[i].endedDescendants) << "case " << i;
  }
  EXPECT_FALSE(launcher.launches[3].ended);
}

TEST_F(RunProgramTest, CapturedErrorsComeBackWithTheOutcome) {
  const Bytes lots(200'000, 'e');
  launcher.Program(u"noisy.exe", 1500).errors = lots;
  RunOptions options;
  options.method = StartMethod::Direct;
  options.capture = CaptureMode::StandardError;
  const RunOutcome outcome = RunProgram(ctx, u"C:\\noisy.exe", options);
  EXPECT_TRUE(launcher.launches[0].process.captureErrors);
  // All 200,000 bytes come back, so no cut happens at that size.
  EXPECT_EQ(lots, outcome.capturedErrors);
  options.capture = CaptureMode::None;
  EXPECT_TRUE(RunProgram(ctx, u"C:\\noisy.exe", options).capturedErrors.empty());
  EXPECT_FALSE(launcher.launches[1].process.captureErrors);
}

TEST_F(RunProgramTest, ADocumentHandedToAnOpenWindowHasNothingToWaitFor) {
  launcher.Program(u".txt").handedToRunningWindow = true;
  const RunOutcome outcome = RunProgram(ctx, u"C:\\docs\\notes.txt", {});
  EXPECT_TRUE(outcome.Succeeded());
  EXPECT_FALSE(outcome.exitCode.has_value());
}

TEST_F(RunProgramTest, SelfExtractingPackageRunsItsSetupQuietly) {
  const std::u16string temp = f.fake.folders.temp;
  // KVOTFT1-1 already exists, so the package is unpacked into the next free folder, KVOTFT1-2.
  f.fake.files.AddFolder(temp + u"\\KVOTFT1-1");
  launcher.Program(u"/extract:").onStart = [&] { f.fake.files.AddFile(temp + u"\\KVOTFT1-2\\setup.exe", {}); };
  bool configSeen = false;
  // Checks that config.xml is already written at the moment setup.exe starts.
  launcher.Program(u"setup.exe", 0, 3010).onStart = [&] {
    const auto bytes = f.fake.files.Contents(temp + u"\\KVOTFT1-2\\config.xml");
    ASSERT_TRUE(bytes.has_value());
    configSeen = DecodeTextBuffer(*bytes, f.fake.codePages).text ==
                 u"<Configuration Product=\"*\">\r\n"
                 u"<Display Level=\"none\" CompletionNotice=\"no\" SuppressModal=\"yes\" AcceptEula=\"yes\" />\r\n"
                 u"<Setting Id=\"SETUP_REBOOT\" Value=\"NEVER\" />\r\n"
                 u"</Configuration>\r\n";
  };
  // The *MS-SFX-SILENT* token becomes an /extract run followed by a shell start of the unpacked
  // setup.exe with /config. The folder is removed afterwards.
  const RunOutcome outcome = RunProgram(ctx, u"C:\\pkg\\office sp.exe *MS-SFX-SILENT*", {});
  EXPECT_TRUE(outcome.Succeeded());
  ASSERT_EQ(2u, launcher.launches.size());
  EXPECT_EQ(u"\"C:\\pkg\\office sp.exe\" /extract:\"" + temp + u"\\KVOTFT1-2\" /quiet",
            launcher.launches[0].process.commandLine);
  EXPECT_EQ(temp + u"\\KVOTFT1-2\\setup.exe", launcher.launches[1].shell.file);
  EXPECT_EQ(u"/config config.xml", launcher.launches[1].shell.parameters);
  EXPECT_EQ(temp + u"\\KVOTFT1-2", launcher.launches[1].shell.workingFolder);
  EXPECT_TRUE(configSeen);
  EXPECT_TRUE(f.ctx.session.RebootNeeded);
  EXPECT_FALSE(f.fake.files.Exists(temp + u"\\KVOTFT1-2"));
}

TEST_F(RunProgramTest, APackageThatUnpacksNoSetupFailsAndLeavesNothing) {
  const std::u16string temp = f.fake.folders.temp;
  launcher.Program(u"/extract:").onStart = [&] { f.fake.files.AddFile(temp + u"\\KVOTFT1-1\\other.exe", {}); };
  RunOptions options;
  // The token is also recognised in the arguments and in any case.
  options.arguments = u"*ms-sfx-silent*";
  // Without a setup.exe nothing more is launched, and the unpack folder is still deleted.
  EXPECT_FALSE(RunProgram(ctx, u"C:\\pkg\\sp.exe", options).Succeeded());
  EXPECT_EQ(1u, launcher.launches.size());
  EXPECT_FALSE(f.fake.files.Exists(temp + u"\\KVOTFT1-1"));
}

TEST_F(RunProgramTest, AsTheLoggedOnUserOnlyWithThatUsersToken) {
  // With no token nothing is started.
  EXPECT_FALSE(RunAsLoggedOnUser(ctx, nullptr, u"C:\\tools\\gui.exe", {}, false, true).started);
  EXPECT_TRUE(launcher.launches.empty());

  const fake::FakeToken token(4242);
  launcher.Program(u"gui.exe", 3000, 3010);
  const RunOutcome outcome =
      RunAsLoggedOnUser(ctx, &token, u"C:\\Program Files\\App\\gui.exe /x", {}, true, true);
  EXPECT_TRUE(outcome.Succeeded());
  EXPECT_EQ(3010u, outcome.exitCode);
  EXPECT_TRUE(f.ctx.session.RebootNeeded);
  ASSERT_EQ(1u, launcher.launches.size());
  const fake::Launch& launch = launcher.launches[0];
  EXPECT_EQ(LaunchKind::CreateAsUser, launch.kind);
  EXPECT_EQ(4242u, launch.tokenOf);
  // Quoted because of the space, with the program's folder as the working folder.
  EXPECT_EQ(u"\"C:\\Program Files\\App\\gui.exe\" /x", launch.process.commandLine);
  EXPECT_EQ(u"C:\\Program Files\\App", launch.process.workingFolder);
  EXPECT_TRUE(launch.process.useShowCommand);
  EXPECT_EQ(0, launch.process.showCommand);
  EXPECT_NEAR(3.0, Elapsed(), 0.01);
  EXPECT_EQ(3, pumps);
}

TEST(OpenDocumentCommandTest, GoesThroughTheShellsOpenVerb) {
  // The empty quoted argument fills start's title slot, so the quoted document path is taken as
  // the file. A trailing backslash on the system folder is not doubled, and waiting adds /WAIT.
  EXPECT_EQ(u"\"C:\\Windows\\system32\\cmd.exe\" /C start \"\" \"C:\\My Docs\\read me.txt\"",
            OpenDocumentCommand(u"C:\\Windows\\system32", u"C:\\My Docs\\read me.txt", false));
  EXPECT_EQ(u"\"C:\\Windows\\system32\\cmd.exe\" /C start \"\" /WAIT \"C:\\a.msi\"",
            OpenDocumentCommand(u"C:\\Windows\\system32\\", u"C:\\a.msi", true));
}

}  // namespace
}  // namespace kvo
