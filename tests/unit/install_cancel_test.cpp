#include <gtest/gtest.h>

#include <functional>

#include "definition/settings_parser.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "test_support.h"
#include "ui/install_action.h"

namespace kvo {
namespace {

constexpr std::string_view kDefinition =
    "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n"
    "data\\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\\data\n</INSTALL>\n"
    "<REGISTRY>\nSETKEYVALUE:Software\\Editor<VALUE>Path<TO>x\n</REGISTRY>\n";
constexpr std::u16string_view kUninstallKey = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Editor 2.0";

// The wizard's install action with a user who clicks Cancel as soon as
// `when` holds.
struct InstallCancelTest : ::testing::Test {
  test::EngineFixture f;
  const std::u16string program = u"C:\\Program Files\\Editor 2.0";
  const std::u16string temp = u"C:\\Users\\tester\\AppData\\Local\\Temp";

  void Install(std::function<bool(const SessionState&)> when) {
    test::UseDefinition(f.ctx, kDefinition);
    auto& s = f.ctx.session;
    s.SourceFolder = u"C:\\pkg";
    ParseSettings(f.ctx, SettingsPass::First);
    ParseSettings(f.ctx, SettingsPass::Second);
    s.TempFolder = temp;
    s.ProgramFolder = program;
    for (auto& item : f.ctx.records.installItems)
      if (item.TargetPath.starts_with(u"<PROGRAMFOLDER>")) item.TargetPath.replace(0, 15, program);
    f.fake.files.AddFolder(u"C:\\Program Files");
    f.fake.files.AddFolder(temp);
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    for (const auto name : {u"C:\\pkg\\readme.txt", u"C:\\pkg\\data\\sub\\b.dat"})
      f.fake.files.AddFile(name, test::Utf8Bytes("payload"));
    f.ctx.hooks.processPendingMessages = [this, when] {
      if (when(f.ctx.session)) f.ctx.session.CancelRequested = true;
    };
    try {
      StartInstallation(f.ctx);
    } catch (const RunStopped&) {
    }
    // The single exit, as at the top level.
    EndRun(f.ctx);
  }

  bool Shown(std::u16string_view text) const {
    for (const auto& message : f.fake.dialogs.shown)
      if (message.text == text) return true;
    return false;
  }
};

TEST_F(InstallCancelTest, CancelDuringTheFilesLeavesNothingInstalled) {
  Install([](const SessionState& s) { return !s.FileInstall.InstalledFilesList.empty(); });
  const auto& s = f.ctx.session;
  EXPECT_EQ(22, s.ExitCode);
  EXPECT_TRUE(Shown(u"You have cancelled the installation. The program is not installed."));
  EXPECT_FALSE(f.fake.files.Exists(program)) << "the program folder this run created";
  EXPECT_TRUE(f.fake.files.Exists(u"C:\\Program Files"));
  EXPECT_FALSE(f.fake.files.Exists(temp + u"\\S-Uninstall-Editor.exe"));
  EXPECT_FALSE(f.fake.registry.KeyExists(RegistryRoot::LocalMachine, u"Software\\Editor", RegistryView::Default));
  EXPECT_FALSE(f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstallKey, RegistryView::Default));
  // Discarded: a cancelled install leaves no log behind either.
  EXPECT_TRUE(s.LogPath.empty());
  EXPECT_TRUE(f.fake.launcher.launches.empty());
}

TEST_F(InstallCancelTest, CancelAfterTheUninstallDataRunsTheUninstaller) {
  Install([](const SessionState& s) { return s.UninstallerRollbackReady; });
  EXPECT_EQ(22, f.ctx.session.ExitCode);
  EXPECT_TRUE(Shown(u"You have cancelled the installation. The program is not installed."));
  ASSERT_EQ(1u, f.fake.launcher.launches.size());
  const ShellStart& run = f.fake.launcher.launches[0].shell;
  EXPECT_EQ(program + u"\\Uninstall-Editor.exe", run.file);
  EXPECT_EQ(u"\"" + program + u"\\KVOun.dat\" /AUTO", run.parameters);
}

TEST_F(InstallCancelTest, CancelWhileTheRegistryIsWrittenIsNotHonoured) {
  Install([](const SessionState& s) { return s.InstallInProgress && !s.CancelAllowed; });
  const auto& s = f.ctx.session;
  EXPECT_EQ(0, s.ExitCode);
  EXPECT_FALSE(s.CancelRequested);
  EXPECT_TRUE(f.fake.files.Exists(program + u"\\readme.txt"));
  EXPECT_TRUE(f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstallKey, RegistryView::Default));
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
}

TEST_F(InstallCancelTest, AnUnexpectedFailureBeforeTheUninstallDataTakesTheInstallBack) {
  // Breaks at the progress step that follows the files.
  f.ctx.hooks.progressStep = [this] {
    if (!f.ctx.session.UninstallFilePath.empty()) throw std::runtime_error("broken");
  };
  Install([](const SessionState&) { return false; });
  EXPECT_EQ(28, f.ctx.session.ExitCode);
  EXPECT_TRUE(Shown(u"Setup Error: An error occurred while trying to install."));
  EXPECT_FALSE(f.fake.files.Exists(program));
  EXPECT_FALSE(f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstallKey, RegistryView::Default));
}

}  // namespace
}  // namespace kvo
