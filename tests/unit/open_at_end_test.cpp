/*
 * Tests the step that opens the installed target once the install ends. ChooseOpenMode picks a
 * mode from the run switches, the elevation setting, the manifest flag, the RunAsFacts account
 * facts, the Windows major version and the EnableLUA registry value. OpenAtEnd then carries that
 * mode out through the fixture's fake launcher, files and dialogs. Bootstrapper modes only write
 * the target into a return file in the temp folder. The other modes either launch with another
 * process's token, fall back to a shell open, or show a message. ReadmeTarget is checked on its
 * own.
 */
#include "system/open_at_end.h"

#include <gtest/gtest.h>

#include "startup/command_line.h"
#include "system/run_program.h"
#include "test_support.h"

namespace kvo {
namespace {

using fake::LaunchKind;

// Key whose EnableLUA value SetUserAccountControl writes; the mode choice reads it as whether User
// Account Control is on.
constexpr std::u16string_view kPolicyKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

struct OpenAtEndTest : ::testing::Test {
  test::EngineFixture f;
  fake::FakeLauncher& launcher = f.fake.launcher;
  RunAsFacts user;
  // Token that the table cases hand to RunAsFacts as the logged-on user's token whenever they
  // impersonate.
  fake::FakeToken token{31};

  // Every test starts on Windows 10 with UAC on and an administrator account; tests change only
  // the facts they need.
  OpenAtEndTest() {
    f.ctx.session.TempFolder = f.fake.folders.temp;
    f.ctx.session.SystemFolder = u"C:\\Windows\\system32";
    f.ctx.os.MajorVersion = 10;
    SetUserAccountControl(1);
  }

  // Writes EnableLUA as a DWORD under the local-machine policy key; 0 turns UAC off for the mode
  // choice.
  void SetUserAccountControl(uint32_t on) {
    f.fake.registry.SetRaw(RegistryRoot::LocalMachine, kPolicyKey, u"EnableLUA", {Registry::kDword, {}, on},
                           RegistryView::Default);
  }
};

TEST_F(OpenAtEndTest, TheModeFollowsTheAccountAndTheSwitches) {
  struct Case {
    const char* what;
    std::u16string_view switches;
    bool settingRequires;
    bool manifestRequires;
    bool treating;
    bool impersonating;
    int major;
    uint32_t lua;
    OpenMode want;
    bool message;
  };
  const Case cases[] = {
      {"internet bootstrapper", u"/IBS", false, false, false, false, 10, 1, OpenMode::InternetBootstrapperFile, false},
      {"bootstrapper", u"/BS /SILENT", false, false, false, false, 10, 1, OpenMode::BootstrapperFile, false},
      {"bootstrapper, elevation needed", u"/BS", true, false, false, false, 10, 1, OpenMode::Direct, false},
      {"administrator", u"", false, false, false, false, 10, 1, OpenMode::Direct, false},
      {"admin as standard user", u"", false, false, true, false, 10, 1, OpenMode::AsShellUser, false},
      {"admin as standard user, no UAC", u"", false, false, true, false, 10, 0, OpenMode::Direct, false},
      {"admin as standard user, elevation needed", u"", true, false, true, false, 10, 1, OpenMode::Direct, true},
      {"same, silent", u"/SILENT", true, false, true, false, 10, 1, OpenMode::Direct, false},
      {"for a standard user", u"", false, false, false, true, 10, 1, OpenMode::AsLoggedOnUser, false},
      {"for a standard user, setting overruled", u"", true, false, false, true, 10, 1, OpenMode::AsLoggedOnUser, false},
      {"for a standard user, manifest asks admin", u"", false, true, false, true, 10, 1, OpenMode::Direct, false},
      {"for a standard user on XP", u"", false, false, false, true, 5, 1, OpenMode::Direct, false},
      {"admin as standard user on XP", u"", false, false, true, false, 5, 1, OpenMode::Direct, false},
  };
  for (const Case& c : cases) {
    f.fake.dialogs.shown.clear();
    f.ctx.session.CommandLine = c.switches;
    f.ctx.session.RunMode = RunModeFromSwitches(c.switches);
    f.ctx.settings.REQUIRESELEVATEDADMIN = c.settingRequires;
    f.ctx.os.MajorVersion = c.major;
    SetUserAccountControl(c.lua);
    // Both leading flags follow impersonating, the third is the treat-admin-as-non-admin flag, and
    // a token is present only when impersonating.
    user = {c.impersonating, c.impersonating, c.treating, c.impersonating ? &token : nullptr};
    // Modes are compared as strings so a failing case prints readable names next to its label.
    EXPECT_EQ(to_string(c.want), to_string(ChooseOpenMode(f.ctx, user, c.manifestRequires))) << c.what;
    // Only the elevation-needed case without /SILENT shows a message; the same case with /SILENT
    // stays quiet.
    EXPECT_EQ(c.message ? 1u : 0u, f.fake.dialogs.shown.size()) << c.what;
  }
}

TEST_F(OpenAtEndTest, BootstrappersGetTheTargetInTheirFile) {
  // Encoding 1200 makes both return files UTF-16LE with a byte-order mark, which the expectations
  // below rely on.
  f.ctx.files.TextEncoding = 1200;
  f.ctx.session.CommandLine = u"/BS";
  OpenAtEnd(f.ctx, user, u"C:\\Program Files\\App\\app.exe");
  // Only CommandLine changes between the calls, so the /BS or /IBS switch in it decides which
  // return file receives the path.
  f.ctx.session.CommandLine = u"/IBS";
  OpenAtEnd(f.ctx, user, u"C:\\Program Files\\App\\two.exe");
  EXPECT_EQ(test::Utf16LeWithMark(u"C:\\Program Files\\App\\app.exe\r\n"),
            f.fake.files.Contents(f.fake.folders.temp + u"\\KVOBSreturn.dat").value_or(Bytes{}));
  EXPECT_EQ(test::Utf16LeWithMark(u"C:\\Program Files\\App\\two.exe\r\n"),
            f.fake.files.Contents(f.fake.folders.temp + u"\\KVOIUBSreturn.dat").value_or(Bytes{}));
  // Bootstrapper modes start nothing; the bootstrapper reads the path from its file.
  EXPECT_TRUE(launcher.launches.empty());
}

TEST_F(OpenAtEndTest, WithoutElevationTheShellOfTheConsoleSessionComesFirst) {
  user.treatingAdminAsNonAdmin = true;
  // Process 10 is never used as a candidate below; 11, 12 and 13 are tried in this order.
  launcher.sessionProcesses = std::vector<SessionProcess>{
      {10, u"svchost.exe", 0x4000}, {11, u"notepad.exe", 0x2000}, {12, u"EXPLORER.EXE", 0x2000},
      {13, u"other.exe", 0x2000}};
  // Process 12 refuses its token, so it produces no launch at all.
  launcher.tokensRefused = {12};
  // Every launch of cmd.exe fails, which forces the document through each remaining candidate and
  // then to the direct shell open.
  launcher.Program(u"cmd.exe").startFails = true;
  OpenAtEnd(f.ctx, user, u"\"C:\\Program Files\\App\\app.exe\" /first");
  OpenAtEnd(f.ctx, user, u"C:\\Program Files\\App\\read me.txt");
  // One launch for the program, then two failed cmd.exe attempts and one shell open for the
  // document.
  ASSERT_EQ(4u, launcher.launches.size());
  const fake::Launch& program = launcher.launches[0];
  EXPECT_EQ(LaunchKind::CreateAsUser, program.kind);
  // The program starts with the first candidate that gives a token, so later candidates are not
  // tried.
  EXPECT_EQ(11u, program.tokenOf);
  EXPECT_EQ(u"\"C:\\Program Files\\App\\app.exe\" /first", program.process.commandLine);
  // The working folder is the folder of the quoted program path, with the /first argument dropped.
  EXPECT_EQ(u"C:\\Program Files\\App", program.process.workingFolder);
  EXPECT_FALSE(program.process.useShowCommand);
  // The document: each candidate refuses, so the engine opens it itself.
  const std::u16string_view command =
      u"\"C:\\Windows\\system32\\cmd.exe\" /C start \"\" \"C:\\Program Files\\App\\read me.txt\"";
  EXPECT_EQ(command, launcher.launches[1].process.commandLine);
  EXPECT_EQ(11u, launcher.launches[1].tokenOf);
  // Unlike the program launch, the document launch through cmd.exe passes a show command.
  EXPECT_TRUE(launcher.launches[1].process.useShowCommand);
  EXPECT_EQ(command, launcher.launches[2].process.commandLine);
  EXPECT_EQ(13u, launcher.launches[2].tokenOf);
  const fake::Launch& direct = launcher.launches[3];
  EXPECT_EQ(LaunchKind::Shell, direct.kind);
  EXPECT_EQ(u"open", direct.shell.verb);
  EXPECT_EQ(u"C:\\Program Files\\App\\read me.txt", direct.shell.file);
  // The direct open uses a different show command from the administrator's open in
  // TheAdministratorOpensItDirectly.
  EXPECT_EQ(2, direct.shell.showCommand);
}

TEST_F(OpenAtEndTest, AsTheStandardUserOrTellTheUserToStartItByHand) {
  // An impersonating account with a token for the logged-on user.
  user = {true, true, false, &token};
  OpenAtEnd(f.ctx, user, u"C:\\Program Files\\App\\app.exe");
  ASSERT_EQ(1u, launcher.launches.size());
  EXPECT_EQ(LaunchKind::CreateAsUser, launcher.launches[0].kind);
  // An unquoted path is quoted before it becomes the command line.
  EXPECT_EQ(u"\"C:\\Program Files\\App\\app.exe\"", launcher.launches[0].process.commandLine);
  EXPECT_TRUE(f.fake.dialogs.shown.empty());

  // Without a token the launch cannot happen, so the user is asked to start the program manually.
  user.loggedOnUserToken = nullptr;
  OpenAtEnd(f.ctx, user, u"C:\\Program Files\\App\\app.exe");
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_EQ(u"There was a problem running the program automatically from the installer. Please just manually run "
            u"the program.",
            f.fake.dialogs.shown[0].text);
  // In passive mode the same failure shows no message, so the count stays at one.
  f.ctx.session.RunMode = RunMode::Passive;
  OpenAtEnd(f.ctx, user, u"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(1u, f.fake.dialogs.shown.size());
}

TEST_F(OpenAtEndTest, TheAdministratorOpensItDirectly) {
  // The path is unquoted and its folder contains a space, yet it is still split after app.exe into
  // file and parameters.
  OpenAtEnd(f.ctx, user, u"C:\\Program Files\\App\\app.exe -go");
  ASSERT_EQ(1u, launcher.launches.size());
  const ShellStart& shell = launcher.launches[0].shell;
  EXPECT_EQ(u"C:\\Program Files\\App\\app.exe", shell.file);
  EXPECT_EQ(u"-go", shell.parameters);
  EXPECT_EQ(u"C:\\Program Files\\App", shell.workingFolder);
  EXPECT_EQ(1, shell.showCommand);
}

// A .TXT extension, in any case, becomes a notepad command with both paths quoted; other files are
// returned unchanged.
TEST(ReadmeTargetTest, TextFilesOpenInNotepad) {
  EXPECT_EQ(u"\"C:\\Windows\\notepad.exe\" \"C:\\Program Files\\App\\Read Me.TXT\"",
            ReadmeTarget(u"C:\\Windows", u"C:\\Program Files\\App\\Read Me.TXT"));
  EXPECT_EQ(u"C:\\App\\readme.rtf", ReadmeTarget(u"C:\\Windows", u"C:\\App\\readme.rtf"));
}

}  // namespace
}  // namespace kvo
