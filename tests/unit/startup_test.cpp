/*
 * Exercises start-up and shutdown: the bytes of the return-error file, EndRun's removal of the
 * run's temporary files and its optional opening of the log, the window chosen from install type,
 * run mode and a previous installation, and whole runs of RunEngine on the fake platform.
 * RunEngineTest drives RunEngine through the fake process's command line and then reads what the
 * fakes recorded: dialogs, registry values, files and launches. PassiveNoticeTest adds a package
 * that asks for an animation, to check where its picture is shown and that the picture is removed
 * afterwards.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_launcher.h"

#include "definition/scramble.h"
#include "inspect/os_info.h"
#include "startup/shutdown.h"
#include "startup/startup.h"
#include "test_support.h"
#include "version_block_builder.h"

namespace kvo {
namespace {

using test::EngineFixture;
using test::Utf8Bytes;

// Temporary folder of the fixture's session. Every temp-file path in these tests is built from it,
// so EndRun's clean-up and the return-error lookup look in the same place.
constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";

TEST(ReturnErrorTest, BytesAreUtf16WithMarkAndFourCrLfLines) {
  // A UTF-16LE mark FF FE, then four lines that each end in CR LF: the first text, the second
  // text, an empty line, then the third text. Its U+00E9 is the single code unit E9 00.
  const Bytes want = {0xFF, 0xFE, 'A', 0, '\r', 0, '\n', 0, 'E', 0, 'N', 0, '\r', 0, '\n', 0,
                      '\r', 0,    '\n', 0, 0xE9, 0, '\r', 0, '\n', 0};
  EXPECT_EQ(want, ReturnErrorBytes(u"A", u"EN", u"\u00E9"));
}

// Every file named in the loop is created, so the assertions can tell which of them EndRun removes
// and which it keeps.
TEST(EndRunTest, RemovesTheRunsTempFilesButNotTheReturnErrorFile) {
  EngineFixture f;
  auto& s = f.ctx.session;
  s.TempFolder = kTemp;
  // Registered as a temporary file of this run; the assertion further down expects it to be gone.
  AddTempFileName(s, u"S-unins-Editor.exe");
  s.ExitCode = 14;
  for (const auto name : {u"KVOTICA5.GIF", u"KVOAnimSupport.exe", u"KVOIU.EXE", u"DEDEVAD.GIF", u"S-unins-Editor.exe",
                          u"KVO-SetACL.exe", u"kvoun-if.dat", u"kvoun-cf.dat", u"kvoiuinterproc.dat", u"kvoreturnerror.dat"})
    f.fake.files.AddFile(std::u16string(kTemp) + u"\\" + name, {1});
  // A file inside the designated temporary folder, so that folder is not empty when EndRun takes
  // it away.
  f.fake.files.AddFile(u"C:\\Users\\tester\\AppData\\Local\\Temp\\kvoTD1\\x.txt", {1});
  s.DesignatedTempFolder = u"C:\\Users\\tester\\AppData\\Local\\Temp\\kvoTD1";

  // EndRun hands back the session's ExitCode as its result.
  EXPECT_EQ(14, EndRun(f.ctx));
  EXPECT_FALSE(f.fake.files.Exists(std::u16string(kTemp) + u"\\KVOIU.EXE"));
  EXPECT_FALSE(f.fake.files.Exists(std::u16string(kTemp) + u"\\S-unins-Editor.exe"));
  EXPECT_FALSE(f.fake.files.Exists(std::u16string(kTemp) + u"\\kvoiuinterproc.dat"));
  // Unlike the other files checked, the return-error file is left in place.
  EXPECT_TRUE(f.fake.files.Exists(std::u16string(kTemp) + u"\\kvoreturnerror.dat"));
  EXPECT_FALSE(f.fake.files.IsFolder(s.DesignatedTempFolder));
  // Neither /showlog nor ShowLogAtExit is set, so no viewer is started.
  EXPECT_TRUE(f.fake.process.started.empty());
}

TEST(EndRunTest, ShowLogOpensTheLogInNotepad) {
  EngineFixture f;
  // /showlog among other switches is enough. No logged-on user differing from the process user is
  // set, so Notepad is started directly by the process.
  f.ctx.session.CommandLine = u"/silent /showlog";
  f.ctx.session.WindowsFolder = u"C:\\Windows";
  f.ctx.session.LogPath = u"C:\\pkg\\Install Log-Editor.txt";
  EndRun(f.ctx);
  ASSERT_EQ(1u, f.fake.process.started.size());
  // Notepad's path is built from WindowsFolder. The log path is passed quoted because it contains
  // spaces.
  EXPECT_EQ(u"C:\\Windows\\notepad.exe", f.fake.process.started[0].first);
  EXPECT_EQ(u"\"C:\\pkg\\Install Log-Editor.txt\"", f.fake.process.started[0].second);
}

// DecideWindow maps six inputs to a window and an effective type: the declared type, the effective
// type, a previous installation, the run mode, the diagnostic flag and wizard style.
TEST(DecideWindowTest, FollowsTypeModeAndPreviousInstallation) {
  using T = InstallType;
  using W = WindowChoice;
  struct Case {
    T declared, effective;
    bool previous;
    RunMode mode;
    bool diagnostic, wizardStyle;
    W want;
    T wantEffective;
  };
  // An upgrade-capable application becomes a Patch with a previous installation and stays an
  // Application without one. UpgradeOnly with a previous installation also becomes a Patch;
  // without one it gives NothingToUpgrade, even with the diagnostic flag. A silent patch stays
  // UnattendedPatch despite that flag, while a normal application run with it gives Diagnostic. A
  // normal run without wizard style gives NoWindow.
  const Case cases[] = {
      {T::Patch, T::Patch, true, RunMode::Normal, false, true, W::PatchForm, T::Patch},
      {T::Patch, T::Patch, false, RunMode::Silent, true, true, W::UnattendedPatch, T::Patch},
      {T::Application, T::Application, false, RunMode::Normal, false, true, W::Wizard, T::Application},
      {T::Application, T::Application, false, RunMode::Normal, false, false, W::NoWindow, T::Application},
      {T::Application, T::Application, false, RunMode::Silent, false, false, W::UnattendedInstall, T::Application},
      {T::ApplicationWithUpgradeSupport, T::ApplicationWithUpgradeSupport, true, RunMode::Passive, false, true,
       W::UnattendedUpgrade, T::Patch},
      {T::ApplicationWithUpgradeSupport, T::ApplicationWithUpgradeSupport, false, RunMode::Passive, false, true,
       W::UnattendedInstall, T::Application},
      {T::UpgradeOnly, T::UpgradeOnly, true, RunMode::Silent, false, true, W::UnattendedUpgradeOnly, T::Patch},
      {T::UpgradeOnly, T::UpgradeOnly, false, RunMode::Silent, true, true, W::NothingToUpgrade, T::UpgradeOnly},
      {T::Application, T::Application, false, RunMode::Normal, true, true, W::Diagnostic, T::Application},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const WindowDecision d = DecideWindow({c.declared, c.effective, c.previous, c.mode, c.diagnostic, c.wizardStyle});
    // The row index is streamed so that a failure names its case.
    EXPECT_EQ(c.want, d.choice) << "case " << i;
    EXPECT_EQ(c.wantEffective, d.effectiveType) << "case " << i;
  }
}

struct RunEngineTest : ::testing::Test {
  EngineFixture f{u""};
  void Arguments(std::u16string_view args) {
    // The quoted engine path always comes first, so tests pass only the switches.
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" " + std::u16string(args);
  }
  int32_t Run() { return RunEngine(f.fake.Get()); }
  const Bytes* ReturnError() {
    // The static optional keeps the bytes alive after return, so the pointer stays valid until the
    // next call; every fixture instance shares it. Returns nullptr when the file does not exist.
    static std::optional<Bytes> last;
    last = f.fake.files.Contents(std::u16string(kTemp) + u"\\kvoreturnerror.dat");
    return last ? &*last : nullptr;
  }
};

// The logged-on user is a standard user and differs from the process user, and no token for that
// user is set. Notepad is therefore neither started by the elevated process nor launched as the
// user.
TEST(EndRunNotepadTest, NoElevatedNotepadForAStandardUser) {
  EngineFixture f;
  f.ctx.session.CommandLine = u"/SHOWLOG";
  f.ctx.session.WindowsFolder = u"C:\\Windows";
  f.ctx.session.LogPath = u"C:\\pkg\\Install Log-Editor.txt";
  f.ctx.session.LoggedOnUser = u"PC\\user";
  f.ctx.session.ProcessUser = u"PC\\admin";
  f.ctx.session.LoggedOnUserPrivilege = AccountPrivilege::Standard;
  EndRun(f.ctx);
  EXPECT_TRUE(f.fake.process.started.empty());
  EXPECT_TRUE(f.fake.launcher.launches.empty()) << "without the user's token nothing starts";
}

// With the logged-on user's token at hand, Notepad is launched through CreateAsUser under that
// token instead of being started by the elevated process.
TEST(EndRunNotepadTest, TheStandardUsersOwnNotepadShowsTheLog) {
  EngineFixture f;
  auto& s = f.ctx.session;
  s.ShowLogAtExit = true;  // Alt+F12 in the wizard
  s.WindowsFolder = u"C:\\Windows";
  s.LogPath = u"C:\\pkg\\Install Log-Editor.txt";
  s.LoggedOnUser = u"PC\\user";
  s.ProcessUser = u"PC\\admin";
  s.LoggedOnUserPrivilege = AccountPrivilege::Standard;
  // The fake token's id 4242 comes back in launch.tokenOf, which shows that the launch used this
  // token.
  s.LoggedOnUserToken = std::make_shared<fake::FakeToken>(4242);
  EndRun(f.ctx);
  EXPECT_TRUE(f.fake.process.started.empty()) << "no elevated Notepad";
  ASSERT_EQ(1u, f.fake.launcher.launches.size());
  const auto& launch = f.fake.launcher.launches[0];
  EXPECT_EQ(fake::LaunchKind::CreateAsUser, launch.kind);
  EXPECT_EQ(4242u, launch.tokenOf);
  // Here the program and the log path form one quoted command line, whereas the direct start in
  // ShowLogOpensTheLogInNotepad passes them separately.
  EXPECT_EQ(u"\"C:\\Windows\\notepad.exe\" \"C:\\pkg\\Install Log-Editor.txt\"", launch.process.commandLine);
}

// /HELP wins over /SILENT: the help is shown system-modal and the run ends with 0.
TEST_F(RunEngineTest, HelpEndsWithZeroEvenWhenSilent) {
  Arguments(u"/HELP /SILENT");
  EXPECT_EQ(0, Run());
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_EQ(u"Installer Command-Line Help", f.fake.dialogs.shown[0].title);
  EXPECT_TRUE(f.fake.dialogs.shown[0].systemModal);
}

// A stale return-error file is placed first. The run without a definition ends with 1, shows its
// message although silent, and deletes the stale file.
TEST_F(RunEngineTest, MissingDefinitionIsShownEvenInSilentRunsAndRemovesAStaleResult) {
  Arguments(u"/SILENT");
  f.fake.files.AddFile(std::u16string(kTemp) + u"\\kvoreturnerror.dat", {1, 2});
  EXPECT_EQ(1, Run());
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_EQ(u"Setup", f.fake.dialogs.shown[0].title);
  EXPECT_EQ(nullptr, ReturnError());
}

TEST_F(RunEngineTest, LogPointerKeyLetsTheFileReplaceTheResource) {
  // The embedded definition is made unreadable, so the run can only get this far by reading
  // KVOset.dat beside the engine. Per the test's name, the existing LastInstallLogPath value is
  // what allows that.
  f.fake.resources.rcData[17] = Utf8Bytes("broken");
  f.fake.files.AddFile(u"C:\\pkg\\KVOset.dat", Utf8Bytes(test::kMinimalDefinition));
  f.fake.registry.CreateKey(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup", RegistryView::Default);
  f.fake.registry.SetString(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup", u"LastInstallLogPath", u"C:\\old.txt",
                            RegistryView::Default);
  Arguments(u"/SILENT");
  // Loaded and installing; the fake engine carries no uninstaller to install.
  EXPECT_EQ(28, Run());
  // The run replaces the old LastInstallLogPath with this run's log path.
  EXPECT_EQ(u"C:\\pkg\\Install Log-Editor.txt",
            f.fake.registry.GetString(RegistryRoot::LocalMachine, u"SOFTWARE\\KVO Setup", u"LastInstallLogPath",
                                      RegistryView::Default));
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
  ASSERT_NE(nullptr, ReturnError());
}

TEST_F(RunEngineTest, AWizardWindowThatCannotBeMadeFailsOpenly) {
  // A valid scrambled definition, so the run gets as far as making the wizard window, which the
  // fake then refuses.
  f.fake.resources.rcData[17] = ScrambleDefinition(Utf8Bytes(test::kMinimalDefinition));
  f.fake.wizard.fails = true;
  // The refusal ends the run with 21 and an error dialog rather than quietly.
  EXPECT_EQ(21, Run());
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_EQ(u"ERROR: An unknown serious error occurred which prevents Setup from launching.  This program cannot be "
            u"installed on your computer. Error #: -2147220991.",
            f.fake.dialogs.shown[0].text);
}

// The version resource's FileDescription, trimmed of its surrounding blanks, becomes the title of
// message boxes. With no definition, the run ends with 1 after showing one.
TEST_F(RunEngineTest, PackageDescriptionNamesTheMessageBoxes) {
  test::VersionBlockBuilder version;
  version.tables = {{u"040904B0", {{u"FileDescription", u"  Editor Setup  "}}}};
  f.fake.resources.SetVersionBlock(u"C:\\pkg\\setup.exe", version.Build());
  EXPECT_EQ(1, Run());
  EXPECT_EQ(u"Editor Setup", f.fake.dialogs.shown.at(0).title);

  // Two descriptions both fall back to the title Setup: one that names the engine, and one that is
  // forty characters long.
  for (const auto description : {u"The KVO Setup engine", u"An exceedingly long description of forty chars"}) {
    version.tables = {{u"040904B0", {{u"FileDescription", description}}}};
    f.fake.resources.SetVersionBlock(u"C:\\pkg\\setup.exe", version.Build());
    f.fake.dialogs.shown.clear();
    Run();
    EXPECT_EQ(u"Setup", f.fake.dialogs.shown.at(0).title) << ToUtf8(description);
  }
}

// With a major version of 0, the engine's version text comes from the Comments strings. The
// expected 2.6 is the number in Comments2, not the 2.5beta in Comments.
TEST_F(RunEngineTest, ZeroMajorVersionTakesItsTextFromTheComments) {
  test::VersionBlockBuilder version;
  version.version = {0, 9, 0, 0};
  version.tables = {{u"040904B0", {{u"Comments", u"KVO Setup v2.5beta build"}, {u"Comments2", u"kvo setup v2.6"}}}};
  f.fake.resources.SetVersionBlock(u"C:\\pkg\\setup.exe", version.Build());
  RunContext& ctx = f.ctx;
  ctx.session.EngineFolder = u"C:\\pkg";
  ctx.session.EngineExeName = u"setup";
  // The start-up steps are called one by one, in start-up's order: the definition, then OS
  // detection, then MainInitialisation.
  test::UseDefinition(ctx, test::kMinimalDefinition);
  DetectOs(ctx.os, f.fake.system, {});
  MainInitialisation(ctx);
  EXPECT_EQ(u"2.6", ctx.session.EngineVersion.text);
}

TEST_F(RunEngineTest, StartupMessageIsShownInNormalRunsOnly) {
  // A definition with GUITYPE:none and a MSGONSTARTUP block. A normal run ends with 0 after
  // showing the message, whose lines are joined with CR LF.
  f.fake.resources.rcData[17] = Utf8Bytes(
      "<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<GUI>\nGUITYPE:none\n</GUI>\n<INSTALL>\na <TO> <PROGRAMFOLDER>\n</INSTALL>\n"
      "MSGONSTARTUP:Read me\nfirst\n/ENDMSGONSTARTUP\n");
  EXPECT_EQ(0, Run());
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_EQ(u"Read me\r\nfirst", f.fake.dialogs.shown[0].text);

  f.fake.dialogs.shown.clear();
  // A passive run skips the startup message: the only dialog is the uninstaller error.
  Arguments(u"/PASSIVE");
  EXPECT_EQ(28, Run());  // the fake engine carries no uninstaller to install
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_TRUE(f.fake.dialogs.shown[0].text.starts_with(u"ERROR: The uninstaller could not be located"));
}

// Passive: the installing notice while the install works, with the picture
// that a package's animation support program left in the temporary folder.
// A passive install of a package that asks for the animation.
struct PassiveNoticeTest : RunEngineTest {
  // The picture the support program is expected to leave. Because it sits in the temporary folder,
  // it counts as a file of the run and is removed at the end.
  const std::u16string picture = std::u16string(kTemp) + u"\\DEDEVAD.GIF";
  PassiveNoticeTest() {
    f.fake.resources.rcData[17] = Utf8Bytes(
        "<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<GUI>\nSHOWANIMATION:1\n</GUI>\n"
        "<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
    // Uninstaller bytes in the resources, so these installs can finish with 0 instead of the 28
    // seen without them.
    f.fake.resources.rcData[5] = Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\readme.txt", Utf8Bytes("read me"));
    Arguments(u"/PASSIVE");
  }
};

// Without the support program, the notice has its title but no animation file, is not marked
// shown, and nothing is launched.
TEST_F(PassiveNoticeTest, ShowsNoAnimationThatNothingPrepared) {
  EXPECT_EQ(0, Run());
  ASSERT_EQ(1u, f.fake.dialogs.installing.size());
  EXPECT_EQ(u"Installing Editor.", f.fake.dialogs.installing[0].title);
  EXPECT_EQ(u"", f.fake.dialogs.installing[0].animationFile);
  EXPECT_FALSE(f.fake.dialogs.installingShown);
  EXPECT_TRUE(f.fake.launcher.launches.empty());
}

TEST_F(PassiveNoticeTest, PlaysThePictureThatTheSupportProgramPrepared) {
  // The support program beside the engine, and the picture it would leave. The run launches the
  // program through the shell and hands the picture to the notice.
  f.fake.files.AddFile(u"C:\\pkg\\KVOAnimSupport.exe", Utf8Bytes("MZ"));
  f.fake.files.AddFile(picture, Utf8Bytes("GIF89a"));
  EXPECT_EQ(0, Run());
  ASSERT_EQ(1u, f.fake.dialogs.installing.size());
  EXPECT_EQ(picture, f.fake.dialogs.installing[0].animationFile);
  ASSERT_EQ(1u, f.fake.launcher.launches.size());
  EXPECT_EQ(u"C:\\pkg\\KVOAnimSupport.exe", f.fake.launcher.launches[0].shell.file);
  EXPECT_FALSE(f.fake.files.Exists(picture)) << "a temporary file of the run";
}

// The same package double-clicked: the wizard plays the picture on its
// progress screen, and only there.
TEST_F(PassiveNoticeTest, TheWizardPlaysThePictureWhileItInstalls) {
  // No switches, so the wizard runs; the fake feeds it Next, then Finish.
  Arguments(u"");
  f.fake.files.AddFile(u"C:\\pkg\\KVOAnimSupport.exe", Utf8Bytes("MZ"));
  f.fake.files.AddFile(picture, Utf8Bytes("GIF89a"));
  f.fake.wizard.inputs = {{WizardInputKind::Next}, {WizardInputKind::Finish}};
  EXPECT_EQ(0, Run());
  ASSERT_EQ(1u, f.fake.wizard.looks.size());
  EXPECT_EQ(picture, f.fake.wizard.looks[0].animationFile);
  bool played = false;
  // Each view with the animation playing must be screen 4. At least one view must play it, and the
  // last view must not.
  for (const WizardControls& view : f.fake.wizard.views) {
    if (view.animationPlaying) EXPECT_EQ(4, view.screen);
    played = played || view.animationPlaying;
  }
  EXPECT_TRUE(played);
  EXPECT_FALSE(f.fake.wizard.views.back().animationPlaying);
}

}  // namespace
}  // namespace kvo
