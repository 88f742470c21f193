// frmWizard1's state machine and the folder choice, on the fakes.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "definition/settings_parser.h"
#include "platform/text.h"
#include "startup/run_stop.h"
#include "startup/startup.h"
#include "test_support.h"
#include "ui/folder_choice.h"
#include "ui/install_action.h"
#include "ui/wizard.h"

namespace kvo {
namespace {

// A definition's sections as start-up reads them; kChoice's <USERCHOICE> association is what adds
// the association screen to the wizard.
constexpr std::string_view kProgramInfo = "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n";
constexpr std::string_view kDisclaimer = "<DISCLAIMER>\nYou agree.\n</DISCLAIMER>\n";
constexpr std::string_view kChoice = "<MISCELLANEOUS>\nFILETYPEASSOCIATE:.edt<WITH>ed.exe<USERCHOICE>\n</MISCELLANEOUS>\n";
constexpr std::string_view kInstall = "<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n";

// A run's fakes with a definition read as start-up reads it.
struct Harness {
  test::EngineFixture f;
  const std::u16string program = u"C:\\Program Files\\Editor 2.0";

  // The definition read as start-up reads it, for a run in `mode`.
  void Load(std::string definition, RunMode mode = RunMode::Normal) {
    // A definition without an <INSTALL> section gets kInstall, so every run has readme.txt to
    // copy.
    if (definition.find("<INSTALL>") == std::string::npos) definition += kInstall;
    test::UseDefinition(f.ctx, definition);
    auto& s = f.ctx.session;
    s.SourceFolder = u"C:\\pkg";
    ParseSettings(f.ctx, SettingsPass::First);
    ParseSettings(f.ctx, SettingsPass::Second);
    s.RunMode = mode;
    s.TempFolder = u"C:\\Temp";
    s.WindowsFolder = u"C:\\Windows";
    s.ProgramFilesFolder = u"C:\\Program Files";
    s.DefaultBaseFolder = u"C:\\Program Files";
    s.DefaultInstallFolder = program;
    // A target starting with <PROGRAMFOLDER>, 15 characters, gets the program folder instead, so
    // readme.txt lands in C:\Program Files\Editor 2.0.
    for (auto& item : f.ctx.records.installItems)
      if (item.TargetPath.starts_with(u"<PROGRAMFOLDER>")) item.TargetPath.replace(0, 15, program);
    f.fake.files.AddFolder(u"C:\\Program Files");
    f.fake.files.AddFolder(s.TempFolder);
    // The uninstaller resource and the payload the install copies.
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\readme.txt", test::Utf8Bytes("payload"));
  }

  bool Shown(std::u16string_view text) const {
    for (const auto& message : f.fake.dialogs.shown)
      if (message.text == text) return true;
    return false;
  }

  // Runs `act`, which ends the run; answers the exit code.
  template <typename Act>
  int32_t Ends(Act act) {
    try {
      act();
    } catch (const RunStopped&) {
      // The exit code is read from the session once act has thrown RunStopped; if act returns
      // normally the test fails and -1 comes back.
      return f.ctx.session.ExitCode;
    }
    ADD_FAILURE() << "the run did not end";
    return -1;
  }
};

struct WizardTest : ::testing::Test, Harness {};

TEST_F(WizardTest, ScreensFollowTheOptionalOnesAndBackReturns) {
  struct Case {
    bool disclaimer, association;
    std::vector<int> forward;  // the screens Next shows before the install
    std::vector<int> back;     // and Back from the last of them
  };
  // Screen 1 is the welcome, 2 the licence from <DISCLAIMER>, 3 the associations from kChoice;
  // Back from 3 passes 2 only when the licence is there.
  const Case cases[] = {
      {false, false, {1}, {1}},
      {true, false, {1, 2}, {1}},
      {false, true, {1, 3}, {1}},
      {true, true, {1, 2, 3}, {2, 1}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Harness t;
    t.Load(std::string(kProgramInfo) + (c.disclaimer ? std::string(kDisclaimer) : "") +
           (c.association ? std::string(kChoice) : ""));
    frmWizard1 w(t.f.ctx);
    w.Form_Load();
    std::vector<int> forward{w.WhichScreen};
    while (forward.size() < c.forward.size()) {
      // Next stays locked on the licence screen until Agree is clicked.
      if (w.WhichScreen == 2) w.InfoAgree_Click();
      w.cmdGoNext_Click();
      forward.push_back(w.WhichScreen);
    }
    EXPECT_EQ(c.forward, forward) << "case " << i;
    std::vector<int> back;
    while (w.WhichScreen != 1) {
      w.cmdGoBack_Click();
      back.push_back(w.WhichScreen);
      // Back is visible on every screen but the first.
      EXPECT_EQ(w.WhichScreen != 1, w.controls().backVisible) << "case " << i;
    }
    // With no optional screen the wizard never leaves screen 1, so the expected {1} is supplied
    // here.
    if (back.empty()) back.push_back(1);
    EXPECT_EQ(c.back, back) << "case " << i;
    EXPECT_TRUE(w.controls().firstScreenVisible) << "case " << i;
  }
}

TEST_F(WizardTest, TheLicenceLocksNextUntilAgreedAndAgainAfterBack) {
  Load(std::string(kProgramInfo) + std::string(kDisclaimer));
  frmWizard1 w(f.ctx);
  w.Form_Load();
  EXPECT_EQ(u"Welcome to the install wizard for Editor 2.0", w.controls().title);
  EXPECT_EQ(u"Editor Install", w.controls().caption);
  w.cmdGoNext_Click();
  ASSERT_EQ(2, w.WhichScreen);
  EXPECT_EQ(u"Editor\r\nLicense Agreement", w.controls().title);
  EXPECT_EQ(u"You agree.\r\n", w.controls().infoText);
  // Arriving at the licence locks Next; Back releases it, and a return locks it again with the
  // Agree choice cleared.
  EXPECT_TRUE(w.NextLocked);
  w.cmdGoNext_Click();
  EXPECT_EQ(2, w.WhichScreen) << "Next does nothing while locked";
  w.InfoAgree_Click();
  EXPECT_TRUE(w.controls().nextEnabled);
  w.cmdGoBack_Click();
  EXPECT_EQ(1, w.WhichScreen);
  EXPECT_FALSE(w.NextLocked);
  w.cmdGoNext_Click();
  EXPECT_EQ(2, w.WhichScreen);
  EXPECT_TRUE(w.NextLocked);
  EXPECT_FALSE(w.controls().agreeSelected);
  EXPECT_FALSE(w.controls().nextEnabled);
}

TEST_F(WizardTest, ChosenFolderKeepsARootAndGivesProgramFilesASubFolder) {
  Load(std::string(kProgramInfo));
  struct Case {
    std::u16string_view text, want;
  };
  // Spaces are trimmed and a trailing backslash dropped except from a drive root. Program Files,
  // in any case and with or without a backslash, gets the subfolder Editor 2.0 from NAME and
  // VERSION. Blank input gives an empty folder, and a network path is kept.
  const Case cases[] = {
      {u"C:\\", u"C:\\"},
      {u"  D:\\Apps\\  ", u"D:\\Apps"},
      {u"c:\\program files", u"c:\\program files\\Editor 2.0"},
      {u"C:\\Program Files\\", u"C:\\Program Files\\Editor 2.0"},
      {u"   ", u""},
      {u"\\\\server\\share\\Editor", u"\\\\server\\share\\Editor"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ChosenFolder(f.ctx, c.text)) << ToUtf8(c.text);
  f.ctx.settings.INITIALFOLDER = u"Tools\\Editor";
  // INITIALFOLDER takes the place of the default subfolder under Program Files.
  EXPECT_EQ(u"C:\\Program Files\\Tools\\Editor", ChosenFolder(f.ctx, u"C:\\Program Files"));
}

TEST_F(WizardTest, ATypedFolderIsMadeAbsoluteAndMustBeADriveOrNetworkFolder) {
  Load(std::string(kProgramInfo));
  f.fake.process.currentDirectory = u"C:\\work";
  struct Case {
    std::u16string_view text;
    std::optional<std::u16string> want;
  };
  const Case cases[] = {
      {u"", std::nullopt},
      {u"   ", std::nullopt},
      {u"C:\\", u"C:\\"},
      {u"D:\\Apps\\..\\Tools", u"D:\\Tools"},
      {u"Tools", u"C:\\work\\Tools"},
      {u"\\Tools", u"C:\\Tools"},
      {u"\\\\server\\share\\x", u"\\\\server\\share\\x"},
      {u"\\\\server", std::nullopt},
      {u"\\\\?\\C:\\x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, AbsoluteFolder(f.ctx, c.text)) << ToUtf8(c.text);

  frmFolderBrowse browse(f.ctx);
  browse.Form_Activate();
  // OK on a refused folder answers false, so the window stays; it shows the message and leaves
  // Cancelled true until a folder is accepted.
  browse.TextChanged(u"\\\\server");
  EXPECT_FALSE(browse.Command1_Click()) << "the window stays";
  EXPECT_TRUE(browse.Cancelled);
  EXPECT_TRUE(Shown(u"You must select a folder."));
  browse.TextChanged(u"Tools");
  EXPECT_TRUE(browse.Command1_Click());
  EXPECT_FALSE(browse.Cancelled);
  EXPECT_EQ(u"C:\\work\\Tools", browse.SelectedFolder);
}

TEST_F(WizardTest, TheFolderLabelShortensLongNamesFirst) {
  struct Case {
    std::u16string_view folder;
    size_t limit;
    std::u16string_view want;
  };
  // A shortened name keeps its first seven characters and gains ..., and the last name stays
  // whole. The third case goes from 56 to 44 characters with only its first folder cut. The
  // fourth, with every name but x cut, still ends at 48, over its limit of 44.
  const Case cases[] = {
      {u"C:\\Program Files\\Editor", 52, u"C:\\Program Files\\Editor"},
      {u"C:\\Program Files\\A very long company name indeed\\Editor 2.0", 52,
       u"C:\\Program Files\\A very ...\\Editor 2.0"},
      {u"C:\\A folder of twenty-two\\Another of twenty-three\\Editor", 52,
       u"C:\\A folde...\\Another of twenty-three\\Editor"},
      {u"C:\\Eleven char\\Twelve chars\\Thirteen chars\\Fourteen chars\\x", 44,
       u"C:\\Eleven ...\\Twelve ...\\Thirtee...\\Fourtee...\\x"},
  };
  for (const Case& c : cases) {
    const std::u16string got = ShortenedFolderText(c.folder, c.limit);
    EXPECT_EQ(c.want, got) << ToUtf8(c.folder);
  }
  Load(std::string(kProgramInfo));
  frmWizard1 w(f.ctx);
  w.Form_Load();
  const std::u16string longFolder = u"D:\\Applications from a company with a very long name\\Editor";
  w.SetChosenFolder(longFolder, false);
  // RealCaption keeps the whole folder for the install; only the label is shortened.
  EXPECT_EQ(longFolder, w.RealCaption);
  EXPECT_EQ(u"D:\\Applica...\\Editor", w.controls().installPath);
}

// An upgrade's first screen names the version found; the folder mode decides
// whether "Change" shows and where the upgrade goes.
TEST_F(WizardTest, AnUpgradesFirstScreenNamesTheVersionFound) {
  const struct {
    int mode;
    std::u16string_view instructions;
    bool change;
    std::u16string_view folder;
  } cases[] = {
      {1, u"This installer found Editor 1.0 on your computer. It will be upgraded and located in:", true,
       u"C:\\Program Files\\Editor 2.0"},
      {2, u"This installer found Editor 1.0 on your computer. It will be upgraded and located in:", false,
       u"C:\\Program Files\\Editor 2.0"},
      {3, u"This installer found Editor 1.0 on your computer in the following folder. It will be upgraded.", false,
       u"D:\\Old\\Editor"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.Load(std::string(kProgramInfo));
    auto& ctx = h.f.ctx;
    ctx.settings.DeclaredType = InstallType::ApplicationWithUpgradeSupport;
    ctx.settings.EffectiveType = InstallType::Patch;
    ctx.settings.UPGRADEFOLDERMODE = static_cast<int16_t>(c.mode);
    // With an earlier installation found, UPGRADEFOLDERMODE 1 offers Change and installs to the
    // new default. Mode 2 hides Change, and mode 3 keeps the earlier folder D:\Old\Editor with
    // other wording.
    ctx.session.EarlierInstallation = FoundInstallation{};
    ctx.session.EarlierInstallation->record.displayName = u"Editor 1.0";
    ctx.session.EarlierInstallation->record.installFolder = u"D:\\Old\\Editor";
    frmWizard1 w(ctx);
    w.Form_Load();
    EXPECT_EQ(c.instructions, w.controls().mainInstructions) << c.mode;
    EXPECT_EQ(c.change, w.controls().changeVisible) << c.mode;
    EXPECT_EQ(c.folder, w.RealCaption) << c.mode;
  }
}

TEST_F(WizardTest, LayoutModeFollowsTheScreen) {
  struct Case {
    LayoutFacts facts;
    int mode;
    bool hidePrograms;
  };
  // 800x600 gives mode 0 and 1024x768 mode 2; at 1440x900 a third figure of 5 gives mode 3 and 6
  // gives mode 2. The last flag at 640x480 also hides the programs box. A fourth figure of 4 gives
  // mode 3 as 3 does, and also the regular agreement font.
  const Case cases[] = {
      {{800, 600, 10, 1, false}, 0, false},    {{1024, 768, 10, 1, false}, 2, false},
      {{1920, 1080, 10, 1, false}, 2, false},  {{1920, 1200, 10, 1, false}, 3, false},
      {{1440, 900, 5, 1, false}, 3, false},    {{1440, 900, 6, 1, false}, 2, false},
      {{1280, 1024, 10, 0, false}, 0, false},  {{1280, 1024, 10, 3, false}, 3, false},
      {{1280, 1024, 10, 4, false}, 3, false},  {{800, 600, 10, 1, true}, 2, false},
      {{640, 480, 10, 1, true}, 0, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const LayoutChoice got = ChooseLayoutMode(cases[i].facts);
    EXPECT_EQ(cases[i].mode, got.mode) << "case " << i;
    EXPECT_EQ(cases[i].hidePrograms, got.hideProgramsBox) << "case " << i;
    EXPECT_EQ(cases[i].facts.setting == 4, got.regularAgreementFont) << "case " << i;
  }
  // The folder label allows 52 characters in layout mode 0 and 56 in mode 2.
  EXPECT_EQ(52u, FolderLabelLimit(0));
  EXPECT_EQ(56u, FolderLabelLimit(2));
}

TEST_F(WizardTest, TheBoxesStandWhereTheLoadedLayoutPutsThem) {
  struct Case {
    int width, height;
    int desktopTop;
  };
  const Case cases[] = {{1024, 768, 3520}, {800, 600, 3120}};
  for (const Case& c : cases) {
    Harness h;
    h.Load(std::string(kProgramInfo) + "<GUI>\nDESKTOPCHECKVISIBLE:1\n</GUI>\n");
    frmWizard1 w(h.f.ctx);
    // The screen size must be set before Form_Load places the boxes; 1024x768 puts the desktop box
    // at 3520 and 800x600 at 3120.
    w.SetScreenSize(c.width, c.height);
    w.Form_Load();
    ASSERT_TRUE(w.controls().chkDesktop.visible) << c.width;
    EXPECT_EQ(c.desktopTop, w.controls().chkDesktop.top) << c.width;
  }
}

TEST_F(WizardTest, TheDrawnBarSweepsBackAndForthWhereTheControlStopsAtItsEnd) {
  struct Case {
    std::string_view gui;
    bool themes;
    bool drawn;
    std::vector<int> last;  // after the 19th to the 23rd step
  };
  // The bar rises by 5 per update and reaches 100 at the 20th. The control then stays at 100,
  // while the drawn bar, used with FORCEOLDPROGRESSBAR or with themes off, turns and falls by 5.
  const Case cases[] = {
      {"", true, false, {95, 100, 100, 100, 100}},
      {"FORCEOLDPROGRESSBAR:1\n", true, true, {95, 100, 95, 90, 85}},
      {"", false, true, {95, 100, 95, 90, 85}},
  };
  for (const Case& c : cases) {
    Harness h;
    h.Load(std::string(kProgramInfo) + "<GUI>\n" + std::string(c.gui) + "</GUI>\n");
    h.f.ctx.os.MajorVersion = 6;
    h.f.ctx.os.ThemeActive = c.themes;
    frmWizard1 w(h.f.ctx);
    w.Form_Load();
    EXPECT_EQ(c.drawn, w.controls().drawnProgress) << c.gui << c.themes;
    std::vector<int> seen;
    for (int step = 1; step <= 23; ++step) {
      w.UpdateProgBar();
      if (step >= 19) seen.push_back(w.controls().progressValue);
    }
    EXPECT_EQ(c.last, seen) << c.gui << c.themes;
    // After ResetProgBar one update gives 5, so a bar that was falling starts upwards again.
    w.ResetProgBar(false);
    w.UpdateProgBar();
    EXPECT_EQ(5, w.controls().progressValue) << "a reset starts upwards again";
  }
}

TEST_F(WizardTest, AShownInstallStaysUpLongEnoughThenFinishEndsTheRun) {
  struct Case {
    double seconds;
    bool animation;
    int wait;
  };
  // Without animation, 0.5 s already shown asks for 2 more seconds, 2 s for 1 and 3 s for none;
  // animation adds 2 to the first two.
  const Case cases[] = {{0.5, false, 2}, {2, false, 1}, {0.5, true, 4}, {2, true, 3}, {3, false, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.wait, MinimumDisplayWait(c.seconds, c.animation)) << c.seconds;

  Load(std::string(kProgramInfo) + std::string(kInstall) +
       "<MISCELLANEOUS>\nOPENPROGRAM:<PROGRAMFOLDER>\\readme.txt <UNCHECKED>\nOPENREADME:readme.txt\n"
       "OPENURLINSTALL:file:///C:/Windows/calc.exe\n</MISCELLANEOUS>\n");
  frmWizard1 w(f.ctx);
  // A shown window makes the install wait out its minimum display time, which the fake records as
  // sleeps.
  w.Shown = true;
  w.Form_Load();
  w.cmdGoNext_Click();
  ASSERT_TRUE(w.FinishShown);
  // 2 seconds, then 1 after the last step, in slices that let the window answer.
  const auto& sleeps = f.fake.waits.sleeps;
  // 3000 ms over 60 sleeps, 50 ms each on average.
  EXPECT_EQ(3000u, std::accumulate(sleeps.begin(), sleeps.end(), 0u));
  EXPECT_EQ(60u, sleeps.size());
  EXPECT_GT(w.controls().progressValue, 5) << "the sequence's steps and the last one";
  const auto& c = w.controls();
  EXPECT_EQ(u"Editor 2.0 has been successfully installed on your computer!", c.title);
  EXPECT_TRUE(c.finishVisible);
  EXPECT_FALSE(c.cancelVisible);
  EXPECT_TRUE(c.chkFinish.visible);
  // OPENPROGRAM with <UNCHECKED> shows its box unchecked, OPENREADME shows its box checked, and
  // without REBOOT the restart box stays hidden.
  EXPECT_FALSE(c.chkFinish.checked);
  EXPECT_TRUE(c.chkReadme.visible);
  EXPECT_TRUE(c.chkReadme.checked);
  EXPECT_FALSE(c.chkReboot.visible);
  EXPECT_TRUE(f.fake.files.Exists(program + u"\\readme.txt"));
  EXPECT_EQ(0, Ends([&] { w.cmdFinish_Click(); }));
  // The read-me opens; the unchecked program and an address that is no web
  // address do not.
  ASSERT_EQ(1u, f.fake.launcher.launches.size() + f.fake.process.started.size());
}

TEST_F(WizardTest, TheWebPageAfterTheInstallOpensOnlyWhenTheComputerIsOnline) {
  for (const bool online : {false, true}) {
    Harness t;
    t.Load(std::string(kProgramInfo) + std::string(kInstall) +
           "<MISCELLANEOUS>\nOPENURLINSTALL:https://example.com/welcome\n</MISCELLANEOUS>\n");
    t.f.fake.launcher.schemePrograms[u"HTTPS"] = u"C:\\Browser\\browse.exe";
    // With internetFlags 0x02 the fake reports the computer online; without it the page is not
    // opened.
    if (online) t.f.fake.system.internetFlags = 0x02;
    frmWizard1 w(t.f.ctx);
    w.Form_Load();
    w.cmdGoNext_Click();
    ASSERT_TRUE(w.FinishShown);
    const size_t before = t.f.fake.launcher.launches.size();
    EXPECT_EQ(0, t.Ends([&] { w.cmdFinish_Click(); }));
    const auto& launches = t.f.fake.launcher.launches;
    ASSERT_EQ(before + (online ? 1 : 0), launches.size()) << online;
    // The browser registered for HTTPS is started with the address, each in quotes.
    if (online) EXPECT_EQ(u"\"C:\\Browser\\browse.exe\" \"https://example.com/welcome\"", launches.back().process.commandLine);
  }
}

TEST_F(WizardTest, FinishOffersARestartInsteadWhenOneIsDue) {
  Load(std::string(kProgramInfo) + std::string(kInstall) +
       "<MISCELLANEOUS>\nOPENPROGRAM:<PROGRAMFOLDER>\\readme.txt\nREBOOT:1\n</MISCELLANEOUS>\n");
  frmWizard1 w(f.ctx);
  w.Form_Load();
  w.cmdGoNext_Click();
  ASSERT_TRUE(w.FinishShown);
  // REBOOT:1 replaces the program's box with the restart label and an unchecked restart box.
  EXPECT_FALSE(w.controls().chkFinish.visible);
  EXPECT_TRUE(w.controls().restartLabelVisible);
  EXPECT_TRUE(w.controls().chkReboot.visible);
  EXPECT_FALSE(w.controls().chkReboot.checked);
}

TEST_F(WizardTest, CancelEndsOutsideTheInstallAndWaitsForACancelWindowInside) {
  Load(std::string(kProgramInfo));
  frmWizard1 w(f.ctx);
  w.Form_Load();
  auto& s = f.ctx.session;
  // During the install Cancel counts only while CancelAllowed is set, and then it records the
  // request and hides the button; outside the install it ends the run with 22.
  s.Installing = true;
  s.CancelAllowed = false;
  w.cmdGoEnd_Click();
  EXPECT_FALSE(s.CancelRequested) << "not honoured between the cancel windows";
  EXPECT_TRUE(w.controls().cancelVisible);
  s.CancelAllowed = true;
  w.cmdGoEnd_Click();
  EXPECT_TRUE(s.CancelRequested);
  EXPECT_FALSE(w.controls().cancelVisible);
  s.Installing = false;
  EXPECT_EQ(22, Ends([&] { w.cmdGoEnd_Click(); }));
  frmWizard1 finished(f.ctx);
  finished.FinishShown = true;
  // Cleared first, so the 0 must come from the finish screen's close box, not from the earlier
  // cancel.
  s.ExitCode = 0;
  EXPECT_EQ(0, Ends([&] { finished.Form_QueryUnload(); })) << "the close box on the finish screen";
}

TEST_F(WizardTest, TheFolderWindowIgnoresTheReportsItCausedItself) {
  Load(std::string(kProgramInfo));
  frmFolderBrowse b(f.ctx);
  // InitFiring is set from construction, so tree reports before Form_Activate are ignored.
  EXPECT_TRUE(b.InitFiring);
  b.TreeSelectionChanged(u"D:\\Early");
  EXPECT_EQ(u"", b.text) << "the tree's first reports come before activation";
  b.Form_Activate();
  EXPECT_EQ(u'C', b.drive);
  EXPECT_EQ(program, b.text);
  EXPECT_FALSE(b.restoreDefaultVisible);
  EXPECT_FALSE(b.InitFiring);
  EXPECT_FALSE(b.dontrefire);

  // A pick on another drive moves the drive list, whose report is ignored once.
  b.TreeSelectionChanged(u"D:\\Games");
  // The drive list moved to D and reported back; dontrefire swallowed that one report and is clear
  // again.
  EXPECT_EQ(u'D', b.drive);
  EXPECT_FALSE(b.dontrefire) << "the drive list's report came and was ignored";
  EXPECT_TRUE(b.restoreDefaultVisible);
  EXPECT_FALSE(b.treeReload.has_value());
  EXPECT_EQ(u"D:\\Games", b.SelectedFolder);

  // The user picks a drive: the tree goes there, the text stays.
  b.DriveChanged(u'E');
  // Another drive reloads the tree at its root and leaves the typed text alone.
  EXPECT_EQ(u"E:", b.treeReload.value_or(u""));
  EXPECT_EQ(u"D:\\Games", b.text);
  // Back to the default drive: the proposed folder, and the tree's reports
  // are ignored until the timer.
  b.treeReload.reset();
  // The default drive matches without regard to case. It reloads the tree at the default base and
  // restores the proposed folder, and tree reports are ignored until Timer1_Timer clears
  // InitFiring.
  b.DriveChanged(u'c');
  EXPECT_EQ(program, b.text);
  EXPECT_TRUE(b.InitFiring);
  EXPECT_TRUE(b.timerRunning);
  EXPECT_EQ(u"C:\\Program Files", b.treeReload.value_or(u""));
  b.TreeSelectionChanged(u"C:\\Program Files");
  EXPECT_EQ(program, b.text);
  b.Timer1_Timer();
  EXPECT_FALSE(b.InitFiring);
  EXPECT_FALSE(b.timerRunning);

  // Restore Default ignores the drive list's next report and the tree's.
  b.TextChanged(u"F:\\Else");
  // Restore Default sets both guards: the next drive report spends dontrefire, and InitFiring
  // waits for the timer.
  b.cmdRestDefault_Click();
  EXPECT_EQ(program, b.SelectedFolder);
  EXPECT_TRUE(b.dontrefire);
  EXPECT_TRUE(b.InitFiring);
  b.DriveChanged(u'C');
  EXPECT_FALSE(b.dontrefire);
  b.Command2_Click();
  EXPECT_TRUE(b.Cancelled);
}

TEST_F(WizardTest, TheChangeLinkRunsMessagesWindowAndQuestionToTheNewFolder) {
  using fake::FolderAct;
  Load(std::string(kProgramInfo));
  f.ctx.settings.MSGONFOLDERCHANGE = u"Mind the disk.";
  f.fake.process.currentDirectory = u"C:\\work";
  f.fake.files.AddFolder(u"C:\\Program Files\\Tools");
  f.fake.files.AddFolder(u"C:\\Program Files\\apps");
  f.fake.files.AddFolder(u"C:\\Program Files\\Hidden");
  f.fake.files.SetAttributes(u"C:\\Program Files\\Hidden", file_attribute::kDirectory | file_attribute::kHidden);
  f.fake.files.AddFolder(u"D:\\Exists");
  constexpr std::u16string_view kRefused = u"You must select a folder.";
  constexpr std::u16string_view kQuestion =
      u"The folder you selected does not exist. Would you like to create this folder and install to it?";
  constexpr std::u16string_view kNoDisk = u"There is no disk in the drive / device unavailable.";
  struct Case {
    const char* name;
    std::vector<fake::FolderStep> steps;
    std::vector<int> answers;  // to the questions
    std::optional<std::u16string> folder;
    bool confirmed;
    std::vector<std::u16string_view> told;  // after the note before the window
  };
  // Answer 6 is Yes and 7 No, as the case names show; each case gives the folder chosen, whether
  // creation was confirmed, and the messages after the note.
  const Case cases[] = {
      {"cancel after browsing", {{FolderAct::PickInTree, u"D:\\Exists"}, {FolderAct::Cancel, u""}}, {}, {}, false, {}},
      {"an existing folder", {{FolderAct::PickInTree, u"D:\\Exists"}, {FolderAct::Ok, u""}}, {}, u"D:\\Exists",
       false, {}},
      {"a drive's root", {{FolderAct::PickInTree, u"D:\\"}, {FolderAct::Ok, u""}}, {}, u"D:\\", false, {}},
      {"a new folder, Yes", {{FolderAct::Type, u"D:\\New"}, {FolderAct::Ok, u""}}, {6}, u"D:\\New", true,
       {kQuestion}},
      {"a new folder, No", {{FolderAct::Type, u"D:\\New"}, {FolderAct::Ok, u""}}, {7}, {}, false, {kQuestion}},
      {"the default folder", {{FolderAct::Type, u"D:\\x"}, {FolderAct::Type, program}, {FolderAct::Ok, u""}}, {},
       program, false, {}},
      {"empty, refused, then restored",
       {{FolderAct::Type, u"  "}, {FolderAct::Ok, u""}, {FolderAct::RestoreDefault, u""}, {FolderAct::Ok, u""}},
       {}, program, false, {kRefused}},
      {"malformed, refused", {{FolderAct::Type, u"\\\\server"}, {FolderAct::Ok, u""}, {FolderAct::Cancel, u""}}, {},
       {}, false, {kRefused}},
      {"relative, made absolute", {{FolderAct::Type, u"..\\Tools"}, {FolderAct::Ok, u""}}, {6}, u"C:\\Tools", true,
       {kQuestion}},
      {"an unreadable drive", {{FolderAct::ChooseDrive, u"Q"}, {FolderAct::Cancel, u""}}, {}, {}, false, {kNoDisk}},
  };
  for (const Case& c : cases) {
    auto& dialogs = f.fake.dialogs;
    dialogs.shown.clear();
    dialogs.folderViews.clear();
    // Steps and answers are queued before lblChangeSelFolder_Click runs the folder window on them.
    dialogs.folderSteps.insert(dialogs.folderSteps.end(), c.steps.begin(), c.steps.end());
    dialogs.answers.insert(dialogs.answers.end(), c.answers.begin(), c.answers.end());
    const auto choice = lblChangeSelFolder_Click(f.ctx);
    EXPECT_EQ(c.folder, choice ? std::optional(choice->folder) : std::nullopt) << c.name;
    EXPECT_EQ(c.confirmed, choice && choice->creationConfirmed) << c.name;
    std::vector<std::u16string_view> told;
    for (size_t i = 1; i < dialogs.shown.size(); ++i) told.push_back(dialogs.shown[i].text);
    // MSGONFOLDERCHANGE comes first in every case, before the window opens.
    EXPECT_EQ(u"Mind the disk.", dialogs.shown.at(0).text) << c.name;
    EXPECT_EQ(c.told, told) << c.name;
  }
  const auto& dialogs = f.fake.dialogs;
  ASSERT_EQ(std::size(cases), dialogs.folderWindows.size());
  EXPECT_EQ(u"Select Folder", dialogs.folderWindows[0].title);
  EXPECT_EQ(u"Restore Default", dialogs.folderWindows[0].restoreCaption);
  EXPECT_EQ(u"C:\\Program Files", dialogs.folderWindows[0].treeFolder);
  // Only C and D are listed as drives; the tree under C:\Program Files lists apps before Tools and
  // leaves out the hidden folder.
  EXPECT_EQ(std::vector<char16_t>({u'C', u'D'}), dialogs.folderDrives);
  EXPECT_EQ(std::vector<std::u16string>({u"apps", u"Tools"}), dialogs.folderTree);
  // The unreadable drive left the window as it was.
  ASSERT_EQ(3u, dialogs.folderViews.size());
  EXPECT_EQ(u'C', dialogs.folderViews[1].drive);
  EXPECT_EQ(program, dialogs.folderViews[1].text);
  EXPECT_FALSE(dialogs.folderViews[1].treeReload.has_value());
}

TEST_F(WizardTest, TheFolderWindowShowsWhatItsStateSays) {
  using fake::FolderAct;
  Load(std::string(kProgramInfo));
  f.fake.files.AddFolder(u"D:\\Games");
  auto& dialogs = f.fake.dialogs;
  dialogs.folderSteps = {{FolderAct::Type, u"D:\\Games"}, {FolderAct::ChooseDrive, u"D"},
                         {FolderAct::ChooseDrive, u"C"}, {FolderAct::TimerFires, u""},
                         {FolderAct::RestoreDefault, u""}, {FolderAct::Cancel, u""}};
  EXPECT_FALSE(lblChangeSelFolder_Click(f.ctx).has_value());
  const auto& v = dialogs.folderViews;
  // One view when the window opens and one after each of the six steps.
  ASSERT_EQ(7u, v.size());
  EXPECT_EQ(u'C', v[0].drive);
  EXPECT_EQ(program, v[0].text);
  EXPECT_FALSE(v[0].restoreDefaultVisible);
  EXPECT_FALSE(v[0].treeReload.has_value());
  EXPECT_TRUE(v[1].restoreDefaultVisible) << "after typing";
  EXPECT_EQ(u"D:", v[2].treeReload.value_or(u"")) << "another drive: its root";
  EXPECT_EQ(u"D:\\Games", v[2].text);
  EXPECT_EQ(u"C:\\Program Files", v[3].treeReload.value_or(u"")) << "the default drive: the default base";
  EXPECT_EQ(program, v[3].text);
  EXPECT_TRUE(v[3].timerRunning);
  EXPECT_FALSE(v[4].timerRunning);
  EXPECT_EQ(u"C:\\Program Files", v[5].treeReload.value_or(u""));
  EXPECT_TRUE(v[5].timerRunning);
  EXPECT_FALSE(v[6].timerRunning) << "Cancel stops the timer";
}

TEST_F(WizardTest, CreateDirIsAskedOnlyForANewFolderThatIsNotTheDefault) {
  Load(std::string(kProgramInfo));
  f.fake.files.AddFolder(u"D:\\Exists");
  struct Case {
    FolderBrowseResult result;
    RunMode mode;
    bool asked;
    std::optional<std::u16string> folder;
    bool confirmed;
  };
  // When the first field is true there is no choice; an empty folder gives the default; an
  // existing or default folder is taken without a question; a new folder is asked about only in
  // normal runs.
  const Case cases[] = {
      {{true, u"D:\\New"}, RunMode::Normal, false, std::nullopt, false},
      {{false, u""}, RunMode::Normal, false, program, false},
      {{false, u"D:\\Exists"}, RunMode::Normal, false, u"D:\\Exists", false},
      {{false, program}, RunMode::Normal, false, program, false},
      {{false, u"D:\\New"}, RunMode::Normal, true, u"D:\\New", true},
      {{false, u"D:\\New"}, RunMode::Normal, true, std::nullopt, false},
      {{false, u"D:\\New"}, RunMode::Passive, false, u"D:\\New", false},
  };
  // The questions' answers in turn: Yes, No, and No to the wizard's below.
  f.fake.dialogs.answers = {6, 7, 7};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    f.ctx.session.RunMode = c.mode;
    const size_t before = f.fake.dialogs.shown.size();
    const auto choice = ChooseFolder(f.ctx, c.result);
    EXPECT_EQ(c.asked, f.fake.dialogs.shown.size() > before) << "case " << i;
    EXPECT_EQ(c.folder, choice ? std::optional(choice->folder) : std::nullopt) << "case " << i;
    EXPECT_EQ(c.confirmed, choice && choice->creationConfirmed) << "case " << i;
  }
  // Next asks again only for what the folder window did not confirm.
  f.ctx.session.RunMode = RunMode::Normal;
  frmWizard1 w(f.ctx);
  w.Form_Load();
  // D:\New is set unconfirmed, so Next asks; the third answer, No, returns to screen 1 and nothing
  // is created.
  w.SetChosenFolder(u"D:\\New", false);
  w.cmdGoNext_Click();
  EXPECT_EQ(1, w.WhichScreen) << "No returns to the first screen";
  EXPECT_TRUE(Shown(u"The folder you selected does not exist. Would you like to create this folder and install to it?"));
  EXPECT_FALSE(f.fake.files.Exists(u"D:\\New"));
}

TEST_F(WizardTest, EveryAssociationIsOfferedAndMarkedOnceHoweverOftenTheInstallStarts) {
  std::string choices = "<MISCELLANEOUS>\n";
  // Nine <USERCHOICE> associations give nine boxes; the tenth, without it, gets none.
  for (int i = 1; i <= 9; ++i) choices += "FILETYPEASSOCIATE:.e" + std::to_string(i) + "<WITH>ed.exe<USERCHOICE>\n";
  choices += "FILETYPEASSOCIATE:.fixed<WITH>ed.exe\n</MISCELLANEOUS>\n";
  Load(std::string(kProgramInfo) + choices);
  frmWizard1 w(f.ctx);
  w.Form_Load();
  w.cmdGoNext_Click();
  ASSERT_EQ(3, w.WhichScreen);
  ASSERT_EQ(9u, w.controls().associations.size());
  for (const auto& box : w.controls().associations) EXPECT_TRUE(box.visible && box.checked);
  w.controls().associations[8].checked = false;
  // No folder: the message, and back to the first screen, twice.
  w.SetChosenFolder(u"", false);
  for (int round = 0; round < 2; ++round) {
    w.cmdGoNext_Click();
    EXPECT_EQ(1, w.WhichScreen) << "round " << round;
    w.cmdGoNext_Click();
  }
  EXPECT_TRUE(Shown(u"Error: You have not selected a folder to install to."));
  const auto& associations = f.ctx.records.associations;
  ASSERT_EQ(10u, associations.size());
  // The unchecked ninth is marked <DISABLEDBYUSER> once despite two starts; the others and the
  // fixed one keep their extensions.
  EXPECT_EQ(u".e9 <DISABLEDBYUSER>", associations[8].Extension);
  EXPECT_EQ(u".e8", associations[7].Extension);
  EXPECT_EQ(u".fixed", associations[9].Extension);
}

TEST_F(WizardTest, UnattendedRunsTakeTheSettingsAndEndOnAnyFault) {
  Load(std::string(kProgramInfo) + "<GUI>\nDESKTOPCHECKVALUE:0\nSTARTMENUCHECKVISIBLE:1\n</GUI>\n" +
           std::string(kDisclaimer) + std::string(kChoice),
       RunMode::Silent);
  frmWizard1 w(f.ctx);
  w.Form_Load();
  // A silent run shows neither optional screen and takes the link choices from the settings:
  // DESKTOPCHECKVALUE 0 leaves desktop links off, while start-menu links are on.
  EXPECT_FALSE(w.InfoScreenOn);
  EXPECT_FALSE(w.AssociationScreenOn);
  EXPECT_FALSE(f.ctx.session.DesktopLinksChecked);
  EXPECT_TRUE(f.ctx.session.StartMenuLinksChecked);

  for (const RunMode mode : {RunMode::Passive, RunMode::Silent}) {
    f.ctx.session.RunMode = mode;
    f.ctx.session.DefaultInstallFolder.clear();
    f.ctx.session.ExitCode = 0;
    // With no default folder both passive and silent runs stop with 28.
    EXPECT_EQ(28, Ends([&] { RunWizardUnattended(f.ctx); })) << static_cast<int>(mode);
  }
  EXPECT_TRUE(f.fake.dialogs.answers.empty());
}

}  // namespace
}  // namespace kvo

namespace kvo {
namespace {

// A double-clicked package: the wizard's window, its inputs from the user and
// what it showed, through the whole run.
TEST(WizardWindowTest, ANormalRunGoesThroughTheScreensTheUserChoseAndFinishes) {
  test::EngineFixture f;
  f.fake.resources.rcData[17] =
      test::Utf8Bytes(std::string(kProgramInfo) + "<GUI>\nWIZARDLEFTIMAGE:broken.jpg\n</GUI>\n" +
                      std::string(kDisclaimer) + std::string(kChoice) + std::string(kInstall));
  // The left picture cannot be read; the run goes on and the kept log names it.
  f.fake.wizard.picturesUnreadable = true;
  f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
  f.fake.files.AddFile(u"C:\\pkg\\readme.txt", test::Utf8Bytes("payload"));
  using Kind = WizardInputKind;
  f.fake.wizard.inputs = {{Kind::Next},  // Next is locked until Agree
                                 {Kind::Agree},
                                 {Kind::Next},
                                 {Kind::Association, false, 0},
                                 {Kind::Next},
                                 {Kind::Finish}};
  EXPECT_EQ(0, RunEngine(f.fake.Get()));

  ASSERT_EQ(1u, f.fake.wizard.looks.size());
  const auto& views = f.fake.wizard.views;
  std::vector<int> screens;
  // Repeated screens are collapsed, leaving the screens passed in order: welcome, licence,
  // associations, install, finish.
  for (const auto& view : views)
    if (screens.empty() || screens.back() != view.screen) screens.push_back(view.screen);
  EXPECT_EQ(std::vector<int>({1, 2, 3, 4, 5}), screens);
  EXPECT_EQ(2, views[1].screen) << "a locked Next changes nothing";
  EXPECT_FALSE(views[1].nextEnabled);
  EXPECT_FALSE(views[4].associations.at(0).checked);

  // The sequence's steps reach the window as they happen.
  int steps = 0;
  // Counts rises of the bar on screen 4, so progress must reach the window while the install runs.
  for (size_t i = 1; i < views.size(); ++i)
    if (views[i].screen == 4 && views[i].progressValue > views[i - 1].progressValue) ++steps;
  EXPECT_GT(steps, 3);
  EXPECT_TRUE(f.fake.files.Exists(views[0].installPath + u"\\readme.txt")) << ToUtf8(views[0].installPath);
  EXPECT_EQ(u"Editor 2.0 has been successfully installed on your computer!", views.back().title);

  // The picture that could not be read is named in the kept log.
  const auto log = f.fake.files.Contents(views[0].installPath + u"\\KVOLastInstallLog.txt");
  ASSERT_TRUE(log.has_value());
  const std::string text(log->begin(), log->end());
  // The log names the file in capitals, as C:\pkg\BROKEN.JPG.
  EXPECT_NE(std::string::npos, text.find("WARNING: The picture C:\\pkg\\BROKEN.JPG could not be read")) << text;
}

TEST(WizardWindowTest, TheLookFollowsTheGuiTypeAndTheScreen) {
  struct Case {
    std::string_view gui;
    std::u16string_view tall;
    std::u16string_view next;
  };
  // WIZARD2, WIZARD5 and WIZARD6 take the tall picture WIZARD2IMAGE and the others MODERN05;
  // WIZARD4 and WIZARD6 add > to Next.
  const Case cases[] = {
      {"WIZARD1", u"MODERN05", u"Next"},
      {"WIZARD2", u"WIZARD2IMAGE", u"Next"},
      {"WIZARD4", u"MODERN05", u"Next >"},
      {"WIZARD5", u"WIZARD2IMAGE", u"Next"},
      {"WIZARD6", u"WIZARD2IMAGE", u"Next >"},
  };
  for (const Case& c : cases) {
    test::EngineFixture f;
    f.fake.hardware.screen = {1280, 1024};
    f.fake.resources.rcData[17] = test::Utf8Bytes(std::string(kProgramInfo) + "<GUI>\nGUITYPE:" + std::string(c.gui) +
                                                  "\nWIZARDSMALLIMAGE:corner.bmp\n</GUI>\n" + std::string(kInstall));
    // With no inputs queued the close box cancels, so every run ends with 22.
    EXPECT_EQ(22, RunEngine(f.fake.Get())) << c.gui << ": the close box cancels";
    ASSERT_EQ(1u, f.fake.wizard.looks.size()) << c.gui;
    const WizardLook& look = f.fake.wizard.looks[0];
    EXPECT_EQ(c.tall, look.pictures.tall) << c.gui;
    // The small picture is looked for in the package folder C:\pkg.
    EXPECT_TRUE(EqualsNoCase(u"C:\\pkg\\corner.bmp", look.smallPictureFile)) << c.gui;
    // At 1280x1024 the window is enlarged.
    EXPECT_TRUE(look.enlarged) << c.gui;
    EXPECT_EQ(c.next, f.fake.wizard.views[0].nextCaption) << c.gui;
  }
}

}  // namespace
}  // namespace kvo
