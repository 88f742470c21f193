/*
 * Runs the wizard's install action end to end on a fake engine and checks what a cancelled or
 * failed install leaves behind. Install loads a small definition and runs both settings passes. It
 * then fixes the program and temp folders, seeds the package files, and hooks the message pump so
 * a predicate decides when Cancel is clicked. It runs StartInstallation, swallows RunStopped and
 * always ends with EndRun. CancelAtPumpCall repeats the install with Cancel at each pump call in
 * turn. Through file and launcher hooks it snapshots what is still open when the take-back starts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "definition/settings_parser.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "test_support.h"
#include "ui/install_action.h"

namespace kvo {
namespace {

// The definition has two install lines, one a recursive wildcard over data, and one registry
// value, so there is file work and registry work for a Cancel to interrupt.
constexpr std::string_view kDefinition =
    "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n"
    "data\\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\\data\n</INSTALL>\n"
    "<REGISTRY>\nSETKEYVALUE:Software\\Editor<VALUE>Path<TO>x\n</REGISTRY>\n";
// The uninstall key carries the definition's NAME and VERSION; the tests read its presence or
// absence as installed or taken back.
constexpr std::u16string_view kUninstallKey = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\Editor 2.0";

// The wizard's install action with a user who clicks Cancel as soon as
// `when` holds.
struct InstallCancelTest : ::testing::Test {
  test::EngineFixture f;
  // Parsed targets that start with "<PROGRAMFOLDER>" are rewritten to this folder in Install.
  const std::u16string program = u"C:\\Program Files\\Editor 2.0";
  const std::u16string temp = u"C:\\Users\\tester\\AppData\\Local\\Temp";

  // Runs one full install in which the pump hook sets CancelRequested the first time `when`
  // returns true for the session.
  void Install(std::function<bool(const SessionState&)> when) {
    test::UseDefinition(f.ctx, kDefinition);
    auto& s = f.ctx.session;
    s.SourceFolder = u"C:\\pkg";
    // The second pass runs after the first; the folders set below then replace whatever the passes
    // chose.
    ParseSettings(f.ctx, SettingsPass::First);
    ParseSettings(f.ctx, SettingsPass::Second);
    s.TempFolder = temp;
    s.ProgramFolder = program;
    // 15 is the length of "<PROGRAMFOLDER>", so only the marker is replaced:
    // "<PROGRAMFOLDER>\data\*.*" becomes "C:\Program Files\Editor 2.0\data\*.*".
    for (auto& item : f.ctx.records.installItems)
      if (item.TargetPath.starts_with(u"<PROGRAMFOLDER>")) item.TargetPath.replace(0, 15, program);
    // Only the parent exists, so the program folder is one this run creates, and a take-back must
    // remove it while "C:\Program Files" stays.
    f.fake.files.AddFolder(u"C:\\Program Files");
    f.fake.files.AddFolder(temp);
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    // b.dat sits in a subfolder of data, so only the <RECURSIVE> line reaches it.
    for (const auto name : {u"C:\\pkg\\readme.txt", u"C:\\pkg\\data\\sub\\b.dat"})
      f.fake.files.AddFile(name, test::Utf8Bytes("payload"));
    // The hook only raises the flag. The engine decides at its own checks whether to honour it,
    // which is why the registry test ends with the flag cleared.
    f.ctx.hooks.processPendingMessages = [this, when] {
      if (when(f.ctx.session)) f.ctx.session.CancelRequested = true;
    };
    // RunStopped unwinds a stopped run; catching it here lets EndRun below run for stopped and
    // completed runs alike.
    try {
      StartInstallation(f.ctx, InstallRequest{program, true});
    } catch (const RunStopped&) {
    }
    // The single exit, as at the top level.
    EndRun(f.ctx);
  }

  // Compares whole texts against every dialog the fake recorded so far.
  bool Shown(std::u16string_view text) const {
    for (const auto& message : f.fake.dialogs.shown)
      if (message.text == text) return true;
    return false;
  }
};

// Cancel comes at the first pump call after a file is recorded. The take-back happens in-process:
// no launch, no program folder, no temp uninstaller copy, no registry keys and no log.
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

// Once UninstallerRollbackReady is set, Cancel is handled by launching the installed uninstaller
// once with the quoted data file and /AUTO, rather than by the in-process rollback.
TEST_F(InstallCancelTest, CancelAfterTheUninstallDataRunsTheUninstaller) {
  Install([](const SessionState& s) { return s.UninstallerRollbackReady; });
  EXPECT_EQ(22, f.ctx.session.ExitCode);
  EXPECT_TRUE(Shown(u"You have cancelled the installation. The program is not installed."));
  ASSERT_EQ(1u, f.fake.launcher.launches.size());
  const ShellStart& run = f.fake.launcher.launches[0].shell;
  EXPECT_EQ(program + u"\\Uninstall-Editor.exe", run.file);
  EXPECT_EQ(u"\"" + program + u"\\KVOun.dat\" /AUTO", run.parameters);
}

// Cancel clicked while CancelAllowed is off is dropped: the install completes with exit code 0,
// the flag ends cleared and no dialog appears.
TEST_F(InstallCancelTest, CancelWhileTheRegistryIsWrittenIsNotHonoured) {
  Install([](const SessionState& s) { return s.InstallInProgress && !s.CancelAllowed; });
  const auto& s = f.ctx.session;
  EXPECT_EQ(0, s.ExitCode);
  EXPECT_FALSE(s.CancelRequested);
  EXPECT_TRUE(f.fake.files.Exists(program + u"\\readme.txt"));
  EXPECT_TRUE(f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstallKey, RegistryView::Default));
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
}

// An exception thrown from the progress hook stops the run with exit code 28 and the setup error
// text. The install is still taken back, as a cancel would be.
TEST_F(InstallCancelTest, AnUnexpectedFailureBeforeTheUninstallDataTakesTheInstallBack) {
  // Breaks at the progress step that follows the files.
  f.ctx.hooks.progressStep = [this] {
    if (!f.ctx.session.UninstallFilePath.empty()) throw std::runtime_error("broken");
  };
  // The predicate never cancels, so only the thrown error stops this run.
  Install([](const SessionState&) { return false; });
  EXPECT_EQ(28, f.ctx.session.ExitCode);
  EXPECT_TRUE(Shown(u"Setup Error: An error occurred while trying to install."));
  EXPECT_FALSE(f.fake.files.Exists(program));
  EXPECT_FALSE(f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstallKey, RegistryView::Default));
}

// What the engine holds open when the take-back of a cancelled install
// starts: the log at most.
struct OpenAtTakeBack {
  // Set by the first Look that sees the take-back; later calls return at once, so the counts stay
  // a snapshot of that moment.
  bool seen = false;
  // handles counts open fake file handles other than the log's, searches counts open find handles,
  // and slots counts engine file-table slots in use other than the log's.
  size_t handles = 0, searches = 0, slots = 0;
};

// The user clicks Cancel at one call of the message pump: the `cancelAt`-th.
struct CancelAtPumpCall : InstallCancelTest {
  // Counts every pump call. With cancelAt 0 the count never matches, so the reference run just
  // counts all calls.
  size_t pumpCalls = 0;
  OpenAtTakeBack open;

  // ::testing::Test declares TestBody pure virtual; an empty body lets the fixture be built
  // directly inside another test.
  void TestBody() override {}

  // The take-back is recognised by either a launch (the uninstaller path) or the cancel marker in
  // the log (the in-process path).
  void Look() {
    if (open.seen) return;
    const auto& s = f.ctx.session;
    const auto log = f.fake.files.Contents(s.LogPath);
    const std::string_view marker = "**USER CANCELLED INSTALLATION!**";
    if (!f.fake.launcher.launches.empty() ||
        (log && std::string_view(reinterpret_cast<const char*>(log->data()), log->size()).find(marker) !=
                    std::string_view::npos)) {
      open.seen = true;
      open.handles = f.fake.files.OpenHandleCount();
      open.searches = f.fake.files.FindHandleCount();
      // LogSlot is one-based: with LogSlot 3, slots[2] is the log and is not counted.
      for (size_t i = 0; i < f.ctx.files.FileTable.slots.size(); ++i)
        if (f.ctx.files.FileTable.slots[i].handle && static_cast<int>(i + 1) != s.LogSlot) ++open.slots;
      // One handle is taken off for the open log, so handles counts everything else.
      if (s.LogSlot != 0 && open.handles > 0) --open.handles;
    }
  }

  // Hooks every fake file call and the uninstaller's start to Look, then installs. The file hook
  // is cleared afterwards; the launcher hook stays on the program record.
  void Run(size_t cancelAt) {
    f.fake.files.onCall = [this](std::u16string_view) { Look(); };
    f.fake.launcher.Program(u"Uninstall-Editor.exe").onStart = [this] { Look(); };
    Install([this, cancelAt](const SessionState&) { return ++pumpCalls == cancelAt; });
    f.fake.files.onCall = nullptr;
  }
};

// The reference run counts the pump calls of an uncancelled install. Each call k then gets a fresh
// run with Cancel there. A run with exit 0 was not cancellable at k. Every other run must reach 22
// with nothing open at the take-back. It ends on one of two paths, and both must occur.
TEST(InstallCancelAtEveryPumpCallTest, NothingIsOpenWhenTheInstallIsTakenBackAndNothingIsLeft) {
  CancelAtPumpCall reference;
  reference.Run(0);
  ASSERT_EQ(0, reference.f.ctx.session.ExitCode);
  const size_t calls = reference.pumpCalls;
  ASSERT_GT(calls, 10u);
  size_t rolledBack = 0, uninstalled = 0;
  for (size_t k = 1; k <= calls; ++k) {
    CancelAtPumpCall run;
    run.Run(k);
    const auto& s = run.f.ctx.session;
    if (s.ExitCode == 0) continue;  // a Cancel where none is allowed is dropped
    ASSERT_EQ(22, s.ExitCode) << "pump call " << k;
    ASSERT_TRUE(run.open.seen) << "pump call " << k;
    EXPECT_EQ(0u, run.open.handles) << "pump call " << k;
    EXPECT_EQ(0u, run.open.searches) << "pump call " << k;
    EXPECT_EQ(0u, run.open.slots) << "pump call " << k;
    EXPECT_EQ(0u, run.f.fake.files.OpenHandleCount()) << "pump call " << k;
    EXPECT_FALSE(run.f.fake.files.Exists(run.temp + u"\\S-Uninstall-Editor.exe")) << "pump call " << k;
    // A launch means the installed uninstaller took the install back; the in-process checks below
    // do not apply.
    if (!run.f.fake.launcher.launches.empty()) {
      ++uninstalled;  // the installed uninstaller takes it back
      continue;
    }
    ++rolledBack;
    EXPECT_FALSE(run.f.fake.files.Exists(run.program)) << "pump call " << k;
    EXPECT_TRUE(run.f.fake.files.Exists(u"C:\\Program Files")) << "pump call " << k;
    // The rollback removes what it installed, never the package's source files.
    EXPECT_TRUE(run.f.fake.files.Exists(u"C:\\pkg\\data\\sub\\b.dat")) << "pump call " << k;
    EXPECT_FALSE(run.f.fake.registry.KeyExists(RegistryRoot::LocalMachine, u"Software\\Editor", RegistryView::Default))
        << "pump call " << k;
    EXPECT_FALSE(run.f.fake.registry.KeyExists(RegistryRoot::LocalMachine, kUninstallKey, RegistryView::Default))
        << "pump call " << k;
    EXPECT_TRUE(s.LogPath.empty()) << "pump call " << k;
  }
  EXPECT_GT(rolledBack, 0u);
  EXPECT_GT(uninstalled, 0u);
}

// /PASSIVE with AnimationUnavailable set. The predicate samples whether the installing notice is
// up while files are copied and never cancels. Exactly one notice, with its texts, a 12-point bold
// font and no animation, must have been open and closed by the end.
TEST_F(InstallCancelTest, APassiveRunShowsTheInstallingNoticeWhileItWorks) {
  f.ctx.session.CommandLine = u"/PASSIVE";
  f.ctx.session.AnimationUnavailable = true;  // as start-up leaves it without SHOWANIMATION
  bool shownDuringTheFiles = false;
  Install([&](const SessionState& s) {
    if (!s.FileInstall.InstalledFilesList.empty()) shownDuringTheFiles = f.fake.dialogs.installingShown;
    return false;
  });
  EXPECT_EQ(0, f.ctx.session.ExitCode);
  EXPECT_TRUE(shownDuringTheFiles);
  EXPECT_FALSE(f.fake.dialogs.installingShown) << "closed when the sequence ends";
  ASSERT_EQ(1u, f.fake.dialogs.installing.size());
  const InstallingWindow& notice = f.fake.dialogs.installing[0];
  EXPECT_EQ(u"Installing Editor.", notice.title);
  EXPECT_EQ(u"Installing Editor. Please wait...", notice.text);
  EXPECT_EQ(12, notice.font.points);
  EXPECT_TRUE(notice.font.bold);
  // No animation was prepared: none is played.
  EXPECT_TRUE(notice.animationFile.empty());
  EXPECT_TRUE(f.ctx.session.NoInstallAnimation);
  EXPECT_GT(f.fake.dialogs.pumps, 0) << "the notice paints while the install works";
}

// Neither an interactive run nor /SILENT opens the installing notice.
TEST_F(InstallCancelTest, AnInteractiveOrSilentInstallShowsNoInstallingNotice) {
  for (const auto switchText : {u"", u"/SILENT"}) {
    f.ctx.session.CommandLine = switchText;
    Install([](const SessionState&) { return false; });
    EXPECT_TRUE(f.fake.dialogs.installing.empty()) << ToUtf8(switchText);
  }
}

}  // namespace
}  // namespace kvo
