/*
 * Runs the wizard of an ordinary setup. frmWizard1 keeps its screens in a WizardControls record
 * that the platform window draws, and it receives the window's reports through Input. Form_Load
 * must come first: it picks the layout mode from the screen size, places the link boxes and sets
 * the captions. Next moves from screen 1 through the optional information (2) and association (3)
 * screens to the install (4). Back returns to the first screen or the information screen. The
 * finish screen (5) ends the run. The free functions pick the layout, shorten the folder label and
 * work out how long the progress stays up. RunWizardWindow and RunWizardUnattended drive the form
 * with and without a window.
 */
#include "ui/wizard.h"

#include "definition/language_text.h"
#include "definition/link_scope.h"
#include "definition/settings_parser.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/pauses.h"
#include "engine/install_log.h"
#include "inspect/restart.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "system/open_at_end.h"
#include "system/run_program.h"
#include "system/web_link.h"
#include "ui/disclaimer.h"
#include "ui/folder_choice.h"
#include "ui/form_support.h"
#include "ui/install_action.h"
#include "ui/language_font.h"
#include "ui/message_box.h"
#include "upgrade/upgrade_run.h"

namespace kvo {

namespace {

// The progress bar moves by kProgressStep for each step the install sequence reports, up to
// kProgressMax.
constexpr int kProgressStep = 5;
constexpr int kProgressMax = 100;
constexpr size_t kShortTitleName = 25;

constexpr std::u16string_view kDisclaimerMissing =
    u"Error: The license/disclaimer file specified for this language cannot be found. You cannot install this "
    u"program.\r\n\r\nNote for developers: Make sure you are running your install from the created distribution "
    u"file and are not trying to just run Setup.exe by itself away from the files it needs to operate.";

// The titles of the first and the finish screen name the version too.
std::u16string TitleName(const SetupSettings& settings) {
  return settings.DISPLAYVERSION == 1 ? NameAndVersion(settings) : settings.NAME;
}

// A short name stands on a line of its own in the licence title.
std::u16string LicenceTitle(std::u16string raw, const std::u16string& name) {
  // Names of up to 25 characters are put on a line of their own. "%1 Licence" becomes
  // "Name\r\nLicence", and "Licence %1" becomes "Licence\r\nName". A longer name, or a %1 in the
  // middle, is substituted in place at its first occurrence only.
  if (name.size() <= kShortTitleName) {
    if (raw.starts_with(u"%1 ")) return name + u"\r\n" + raw.substr(3);
    if (raw.starts_with(u"%1")) return name + u"\r\n" + raw.substr(2);
    if (raw.ends_with(u"%1")) return raw.substr(0, raw.size() - 2) + u"\r\n" + name;
  }
  const size_t at = raw.find(u"%1");
  if (at != std::u16string::npos) raw.replace(at, 2, name);
  return raw;
}

bool ArrowButtons(const SetupSettings& settings) {
  return settings.GUITYPE == u"WIZARD1" || settings.GUITYPE == u"WIZARD2";
}

// Variants 4 and 6 carry no pictures on their buttons: arrows in the text.
bool ArrowCaptions(const SetupSettings& settings) {
  return settings.GUITYPE == u"WIZARD3" && (settings.Wizard4Look || settings.Wizard6Look);
}

bool ModernPictures(const SetupSettings& settings) {
  return settings.GUITYPE == u"WIZARD2" || settings.Wizard5Look || settings.Wizard6Look;
}

// A package animation that start-up found prepared, and that is wanted.
bool PlaysAnimation(const RunContext& ctx) { return ctx.settings.SHOWANIMATION && !ctx.session.AnimationOff; }

// A report for a hidden box changes nothing, so its checked state stays as the settings or the
// screen left it.
void Tick(WizardCheck& box, bool checked) {
  if (box.visible) box.checked = checked;
}

}  // namespace

// Only screens 1024 pixels or wider leave mode 0. Settings 0, 2 and 3 are used as they are, and 4
// means mode 3 with the regular agreement font. Any other setting depends on the screen: before OS
// major version 6, width over 1400 gives 3; later, width over 1920 or height over 1080 gives 3.
// Everything else gives 2. For example, 1920x1200 on version 10 gives 3.
LayoutChoice ChooseLayoutMode(const LayoutFacts& f) {
  LayoutChoice choice;
  if (f.width >= 1024) {
    switch (f.setting) {
      case 0:
      case 2:
      case 3:
        choice.mode = f.setting;
        break;
      case 4:
        choice.mode = 3;
        choice.regularAgreementFont = true;
        break;
      default: {
        const bool large = f.osMajor < 6 ? f.width > 1400 : f.width > 1920 || f.height > 1080;
        choice.mode = large ? 3 : 2;
      }
    }
  }
  // A crowded first screen that stays in mode 0 is enlarged to mode 2 where the width allows, over
  // 775. On narrower screens the Programs box is hidden instead, which SetCheckBoxes reads.
  if (choice.mode == 0 && f.crowdedFirstScreen) {
    if (f.width > 775)
      choice.mode = 2;
    else
      choice.hideProgramsBox = true;
  }
  return choice;
}

size_t FolderLabelLimit(int mode) {
  switch (mode) {
    case 2:
      return 56;
    case 3:
      return 48;
    default:
      return 52;
  }
}

// Names longer than 30, then 20, then 10 characters are cut in turn until the text fits. Each cut
// keeps 7 characters and adds "...". With limit 20, "C:\abcdefghijklmnopqrstuvwxyz123456\x" (40
// characters) becomes "C:\abcdefg...\x" (15). A cut name is 10 characters long and so is never cut
// again. A text still too long after the 10-character pass is returned as it stands.
std::u16string ShortenedFolderText(std::u16string_view folder, size_t limit) {
  std::u16string text(folder);
  for (const size_t longer : {30, 20, 10}) {
    while (text.size() > limit) {
      // The first name (not the drive) longer than the threshold.
      size_t start = text.find(u'\\');
      size_t found = std::u16string::npos;
      size_t foundEnd = 0;
      while (start != std::u16string::npos) {
        const size_t end = std::min(text.find(u'\\', start + 1), text.size());
        // The text before the first backslash is never measured, so the drive is never cut. The
        // last name ends at the text's end.
        if (end - start - 1 > longer) {
          found = start + 1;
          foundEnd = end;
          break;
        }
        start = end < text.size() ? end : std::u16string::npos;
      }
      if (found == std::u16string::npos) break;
      text.replace(found + 7, foundEnd - found - 7, u"...");
    }
  }
  return text;
}

// Installs of 3 seconds or more wait nothing more. Otherwise the wait is 1 second, or 3 with the
// animation, plus 1 more under 1.5 seconds. For example, 1 second without the animation waits 2,
// and 2 seconds with it waits 3.
int MinimumDisplayWait(double seconds, bool animation) {
  if (seconds >= 3) return 0;
  return (animation ? 3 : 1) + (seconds < 1.5 ? 1 : 0);
}

frmWizard1::frmWizard1(RunContext& ctx) : ctx_(ctx) {}

void frmWizard1::SetScreenSize(int width, int height) {
  screenWidth_ = width;
  screenHeight_ = height;
}

// Called again on every return to the first screen, so the layout follows the current link scope.
// It reads the screen size set by SetScreenSize; without that call the form's stored defaults are
// used.
void frmWizard1::sethiresscalemode() {
  const auto& settings = ctx_.settings;
  LayoutFacts facts;
  facts.width = screenWidth_;
  facts.height = screenHeight_;
  facts.osMajor = ctx_.os.MajorVersion;
  facts.setting = settings.HIRESOLUTIONSCALE;
  // The all-users box shows checked where the links are all-users ones.
  facts.crowdedFirstScreen = settings.SHOWLINKCHANGEOPTION && ctx_.session.LinkScope == u"ALL" &&
                             settings.PROGRAMSCHECKVISIBLE && settings.STARTMENUCHECKVISIBLE &&
                             settings.DESKTOPCHECKVISIBLE;
  const LayoutChoice choice = ChooseLayoutMode(facts);
  LayoutMode = choice.mode;
  RegularAgreementFont = choice.regularAgreementFont;
  ProgramsBoxHidden = choice.hideProgramsBox;
}

void frmWizard1::Form_Load() {
  const auto& s = ctx_.session;
  const auto& settings = ctx_.settings;
  WhichScreen = 1;
  const bool interactive = s.RunMode == RunMode::Normal;
  const auto& disclaimer = settings.Disclaimer;
  // The information and association screens are offered only to interactive runs; unattended runs
  // go straight from screen 1 to the install.
  InfoScreenOn = interactive && (!disclaimer.fileName.empty() || disclaimer.HasText());
  AssociationScreenOn = interactive && settings.AssociationChoiceOffered;
  definedAssociations_ = ctx_.records.associations;
  offered_.clear();
  c_.associations.clear();
  // offered_ maps each association box to the definition entry it stands for. Boxes start unticked
  // and visible, and the definition's copy is kept so that ApplyAssociationChoices can start from
  // it every time.
  for (size_t i = 0; i < definedAssociations_.size(); ++i) {
    if (!definedAssociations_[i].UserChoice) continue;
    offered_.push_back(i);
    c_.associations.push_back(WizardCheck{false, true, definedAssociations_[i].Extension, 0});
  }
  RealCaption = s.DefaultInstallFolder;
  // The third upgrade folder mode installs where the earlier version is.
  if (s.EarlierInstallation && settings.DeclaredType != InstallType::Patch && settings.UPGRADEFOLDERMODE == 3)
    RealCaption = s.EarlierInstallation->record.installFolder;
  // The progress control where the system draws it with visual styles.
  c_.drawnProgress = ctx_.os.MajorVersion < 6 || !ctx_.os.ThemeActive || settings.FORCEOLDPROGRESSBAR;
  // The layout decides where the boxes stand and whether Programs shows.
  sethiresscalemode();
  // The check boxes need the layout mode just chosen, and the folder label needs it for its length
  // limit, so these calls follow sethiresscalemode.
  SetCheckBoxes();
  SetWizardCaptions();
  MakeSureLocLabelFits();
  MakeSureLocLabelFits();
}

// The first screen names the version found; the folder mode decides whether
// the user may choose another folder.
void frmWizard1::SetUpgradeInstructions() {
  const std::u16string& found = ctx_.session.EarlierInstallation->record.displayName;
  const int mode = ctx_.settings.UPGRADEFOLDERMODE;
  // Only upgrade folder mode 1 lets the user change the folder. Mode 3 speaks of the folder being
  // upgraded, and English gets its own sentence for it.
  c_.changeVisible = mode == 1;
  if (mode != 3) {
    c_.mainInstructions =
        LanguageText(ctx_, entry::kUpgradeFound, found) + u" " + LanguageText(ctx_, entry::kUpgradeLocatedIn);
  } else if (EqualsNoCase(ctx_.session.LanguageName, u"ENGLISH")) {
    c_.mainInstructions = u"This installer found " + found + u" on your computer in the following folder. " +
                          LanguageText(ctx_, entry::kUpgraded);
  } else {
    c_.mainInstructions = LanguageText(ctx_, entry::kUpgradeFound, found) + u" " + LanguageText(ctx_, entry::kUpgraded);
  }
}

void frmWizard1::SetWizardCaptions() {
  const auto& settings = ctx_.settings;
  const std::u16string name = TitleName(settings);
  c_.caption = LanguageText(ctx_, entry::kWizardCaption, settings.NAME);
  c_.title = LanguageText(ctx_, entry::kWizardWelcome, name);
  c_.mainInstructions = LanguageText(ctx_, entry::kWizardFolderText, name);
  if (IsUpgradeRun(ctx_)) SetUpgradeInstructions();
  c_.changeCaption = LanguageText(ctx_, entry::kChange);
  c_.moreInstructions =
      LanguageText(ctx_, ArrowButtons(settings) ? entry::kArrowInstruction : entry::kNextInstruction);
  c_.chkPrograms.caption = LanguageText(ctx_, entry::kProgramsBox);
  c_.chkStartMenu.caption = LanguageText(ctx_, entry::kStartMenuBox);
  c_.chkDesktop.caption = LanguageText(ctx_, entry::kDesktopBox);
  c_.chkAllUsers.caption = LanguageText(ctx_, entry::kAllUsersBox);
  c_.chkCurrentUser.caption = LanguageText(ctx_, entry::kCurrentUserBox);
  c_.agreeCaption = LanguageText(ctx_, entry::kAgree);
  c_.disagreeCaption = LanguageText(ctx_, entry::kDisagree);
  const bool arrows = ArrowCaptions(settings);
  c_.cancelCaption = ButtonCaption(LanguageText(ctx_, entry::kCancel));
  c_.backCaption = ButtonCaption((arrows ? u"< " : u"") + LanguageText(ctx_, entry::kBack));
  c_.nextCaption = ButtonCaption(LanguageText(ctx_, entry::kNext) + (arrows ? u" >" : u""));
  c_.finishCaption = ButtonCaption(LanguageText(ctx_, entry::kOk));
}

void frmWizard1::SetCheckBoxes() {
  auto& s = ctx_.session;
  const auto& settings = ctx_.settings;
  // Boxes are stacked 480 units apart from 3120, or from 3520 in the enlarged modes. Hidden boxes
  // take no place, so the visible ones close up.
  const bool enlarged = LayoutMode == 2 || LayoutMode == 3;
  int top = enlarged ? 3520 : 3120;
  const auto place = [&top](WizardCheck& box, bool visible, bool value) {
    box.visible = visible;
    box.checked = value;
    if (!visible) return;
    box.top = top;
    top += 480;
  };
  place(c_.chkPrograms, settings.PROGRAMSCHECKVISIBLE && !ProgramsBoxHidden, settings.PROGRAMSCHECKVALUE);
  place(c_.chkStartMenu, settings.STARTMENUCHECKVISIBLE, settings.STARTMENUCHECKVALUE);
  place(c_.chkDesktop, settings.DESKTOPCHECKVISIBLE, settings.DESKTOPCHECKVALUE);
  const bool offerScope = settings.SHOWLINKCHANGEOPTION;
  // Only the box matching the current scope (ALL or USER) is shown, and it starts ticked;
  // StartTheInstall reads an untick as a request to switch to the other scope.
  c_.chkAllUsers.visible = c_.chkAllUsers.checked = offerScope && s.LinkScope == u"ALL";
  c_.chkCurrentUser.visible = c_.chkCurrentUser.checked = offerScope && s.LinkScope == u"USER";
  // A run without a window keeps what the settings say.
  s.ProgramsLinksChecked = c_.chkPrograms.checked;
  s.StartMenuLinksChecked = c_.chkStartMenu.checked;
  s.DesktopLinksChecked = c_.chkDesktop.checked;
}

void frmWizard1::MakeSureLocLabelFits() {
  c_.installPath = ShortenedFolderText(RealCaption, FolderLabelLimit(LayoutMode));
}

void frmWizard1::SetChosenFolder(std::u16string_view folder, bool creationConfirmed) {
  RealCaption = folder;
  FolderCreationConfirmed = creationConfirmed;
  MakeSureLocLabelFits();
  MakeSureLocLabelFits();
}

void frmWizard1::UpdateProgBar() {
  if (c_.drawnProgress) {
    // The drawn bar sweeps back and forth through a long sequence.
    const int next = c_.progressValue + drawnStep_;
    // In the drawn bar the step changes sign at either end. From 100 the next step would reach
    // 105, so the step becomes -5 and the value 95. The styled bar stops at 100.
    if (next > kProgressMax || next < 0) drawnStep_ = -drawnStep_;
    c_.progressValue += drawnStep_;
  } else if (c_.progressValue + kProgressStep <= kProgressMax) {
    c_.progressValue += kProgressStep;
  }
  Redraw();
}

void frmWizard1::ResetProgBar(bool resetatend) {
  // Called with true at the end of an install, this leaves the bar as it stands. Only false sets
  // the value and the drawn step back to their starts.
  if (resetatend) return;
  c_.progressValue = 0;
  drawnStep_ = kProgressStep;
}

// Used both by Back and when the install sequence sends the user back to the first screen. It
// clears the installing flag and the agreement, shows the first screen's controls again and sets
// the link boxes anew from the settings.
void frmWizard1::ResetObjectsToFirstScreen() {
  ctx_.session.Installing = false;
  sethiresscalemode();
  c_.infoVisible = false;
  for (auto& box : c_.associations) box.visible = false;
  c_.agreeSelected = false;
  NextLocked = false;
  c_.nextEnabled = true;
  SetCheckBoxes();
  c_.progressVisible = false;
  c_.animationPlaying = false;
  ResetProgBar(false);
  c_.firstScreenVisible = true;
  c_.busy = false;
  c_.nextVisible = true;
  c_.backVisible = false;
  c_.cancelVisible = true;
  c_.cancelEnabled = true;
  if (ctx_.settings.GUITYPE == u"WIZARD3") c_.focus = WizardFocus::Next;
  SetWizardCaptions();
  WhichScreen = 1;
  c_.screen = 1;
}

// The text comes from the disclaimer file when one is named and from the definition otherwise. A
// file that is missing or unreadable ends the run with DisclaimerUnreadable before the screen
// changes.
void frmWizard1::ShowInfoScreen() {
  const auto& settings = ctx_.settings;
  const auto& disclaimer = settings.Disclaimer;
  std::u16string text = disclaimer.DisclaimerText;
  if (!disclaimer.fileName.empty()) {
    const std::u16string path = DisclaimerFilePath(ctx_.session.SourceFolder, disclaimer.fileName);
    if (!FileExists(ctx_, path)) StopWithMessage(ctx_, ExitCode::DisclaimerUnreadable, kDisclaimerMissing, kDisclaimerMissing);
    const auto read = ReadDisclaimerFile(ctx_, path);
    if (!read) {
      const std::u16string message = u"The file: " + path +
                                     u" that contains information about the program cannot be accessed or is having "
                                     u"trouble being read correctly.  You cannot install this program.";
      StopWithMessage(ctx_, ExitCode::DisclaimerUnreadable, message, message);
    }
    text = *read;
  }
  WhichScreen = 2;
  c_.screen = 2;
  // Next stays locked until Agree is chosen, on every visit, because the agreement is cleared
  // here.
  c_.focus = settings.GUITYPE == u"WIZARD1" ? WizardFocus::Keep : WizardFocus::Disagree;
  c_.firstScreenVisible = false;
  for (auto& box : {&c_.chkPrograms, &c_.chkStartMenu, &c_.chkDesktop, &c_.chkAllUsers, &c_.chkCurrentUser})
    box->visible = false;
  for (auto& box : c_.associations) box.visible = false;
  c_.infoVisible = true;
  c_.infoText = std::move(text);
  c_.agreeSelected = false;
  c_.backVisible = true;
  NextLocked = true;
  c_.nextEnabled = false;
  // A TEXTTYPE other than 0 gives an information title; 0 gives a licence title, laid out by
  // LicenceTitle.
  c_.title = disclaimer.TEXTTYPE != 0 ? LanguageText(ctx_, entry::kInformationTitle, settings.NAME)
                                      : LicenceTitle(LanguageText(ctx_, entry::kLicenceTitle), settings.NAME);
}

void frmWizard1::ShowAssociationChoices() {
  const auto& name = ctx_.settings.NAME;
  WhichScreen = 3;
  c_.screen = 3;
  c_.focus = WizardFocus::Next;
  c_.firstScreenVisible = false;
  for (auto& box : {&c_.chkPrograms, &c_.chkStartMenu, &c_.chkDesktop, &c_.chkAllUsers, &c_.chkCurrentUser})
    box->visible = false;
  c_.infoVisible = false;
  // As in LicenceTitle, a name of up to 25 characters puts the rest of the title on its own line.
  c_.title = name + (name.size() > kShortTitleName ? u" " : u"\r\n") + LanguageText(ctx_, entry::kAdditionalSettings);
  c_.mainInstructions = LanguageText(ctx_, entry::kAssociateInstruction);
  for (auto& box : c_.associations) box.visible = true;
  c_.backVisible = true;
  NextLocked = false;
  c_.nextEnabled = true;
}

// Taken afresh from the definition's list each time, so that a second start
// after going back marks each association at most once.
void frmWizard1::ApplyAssociationChoices() {
  auto associations = definedAssociations_;
  for (size_t i = 0; i < offered_.size(); ++i)
    if (!c_.associations[i].checked) associations[offered_[i]].Extension += u" <DISABLEDBYUSER>";
  ctx_.records.associations = std::move(associations);
}

// Screen 1 goes to the information screen when it is on. Screens 1 and 2 go to the associations
// when they are on. Otherwise screens 1 to 3 start the install, and later screens do nothing.
void frmWizard1::cmdGoNext_Click() {
  if (NextLocked) return;
  if (WhichScreen == 1 && InfoScreenOn) return ShowInfoScreen();
  if ((WhichScreen == 1 || WhichScreen == 2) && AssociationScreenOn) return ShowAssociationChoices();
  if (WhichScreen >= 1 && WhichScreen <= 3) StartTheInstall();
}

void frmWizard1::cmdGoBack_Click() {
  // Back from the associations returns to the information screen when there is one; from screen 2,
  // or from screen 3 without one, it returns to the first screen.
  if (WhichScreen == 3 && InfoScreenOn) return ShowInfoScreen();
  if (WhichScreen == 2 || WhichScreen == 3) ResetObjectsToFirstScreen();
}

void frmWizard1::InfoAgree_Click() {
  c_.agreeSelected = true;
  NextLocked = false;
  c_.nextEnabled = true;
  c_.focus = WizardFocus::Next;
}

void frmWizard1::InfoDisagree_Click() {
  c_.agreeSelected = false;
  NextLocked = true;
  c_.nextEnabled = false;
  c_.focus = WizardFocus::Keep;
}

void frmWizard1::lblChangeSelFolder_Click() {
  if (const auto choice = kvo::lblChangeSelFolder_Click(ctx_))
    SetChosenFolder(choice->folder, choice->creationConfirmed);
}

void frmWizard1::StartTheInstall() {
  auto& s = ctx_.session;
  auto& settings = ctx_.settings;
  WhichScreen = 4;
  c_.screen = 4;
  c_.focus = WizardFocus::Cancel;
  c_.firstScreenVisible = false;
  // Read before the boxes are hidden below, because an unticked box counts only while it is shown.
  const bool allUsersUnchecked = c_.chkAllUsers.visible && !c_.chkAllUsers.checked;
  const bool currentUserUnchecked = c_.chkCurrentUser.visible && !c_.chkCurrentUser.checked;
  for (auto& box : {&c_.chkPrograms, &c_.chkStartMenu, &c_.chkDesktop, &c_.chkAllUsers, &c_.chkCurrentUser})
    box->visible = false;
  c_.infoVisible = false;
  for (auto& box : c_.associations) box.visible = false;
  c_.backVisible = false;
  c_.nextVisible = false;
  // Only when the association screen was offered; otherwise the definition's associations go to
  // the install unchanged.
  if (AssociationScreenOn) ApplyAssociationChoices();
  s.ProgramsLinksChecked = c_.chkPrograms.checked;
  s.StartMenuLinksChecked = c_.chkStartMenu.checked;
  s.DesktopLinksChecked = c_.chkDesktop.checked;
  c_.busy = true;
  c_.progressVisible = settings.SHOWPROGRESSBAR;
  c_.animationPlaying = PlaysAnimation(ctx_);
  c_.title = LanguageText(ctx_, entry::kInstallingTitle, settings.NAME) + u"\r\n" + LanguageText(ctx_, entry::kPleaseWait);
  installStart_ = ctx_.platform.waits.SecondsSinceMidnight();
  // The scope box offers the other kind of links: taking the tick off
  // switches to it, once per run.
  if (settings.SHOWLINKCHANGEOPTION && (allUsersUnchecked || currentUserUnchecked)) {
    // Unticking All users switches to current-user links and unticking Current user switches to
    // all-users links; the session's LinkScope follows so that a later first screen shows the new
    // scope.
    ChangeLinkScope(ctx_, allUsersUnchecked ? LinkScopeChange::ToCurrentUser : LinkScopeChange::ToAllUsers);
    s.LinkScope = allUsersUnchecked ? u"USER" : u"ALL";
  }
  Redraw();

  // The sequence moves the bar through the wizard, shown or not.
  struct ProgressHook {
    RunHooks& hooks;
    // Clears both hooks on every way out of this method, exceptions included, so the install
    // sequence never calls into a form that may be gone.
    ~ProgressHook() {
      hooks.progressStep = nullptr;
      hooks.restorePointInProgress = nullptr;
    }
  } hook{ctx_.hooks};
  if (settings.SHOWPROGRESSBAR) ctx_.hooks.progressStep = [this] { UpdateProgBar(); };
  ctx_.hooks.restorePointInProgress = [this](bool making) { ShowRestorePointMade(making); };

  // An install that sends the user back resets the first screen and leaves the wizard running;
  // every other outcome goes on to the ending.
  if (StartInstallation(ctx_, InstallRequest{RealCaption, FolderCreationConfirmed}) ==
      InstallOutcome::BackToFirstScreen) {
    ResetObjectsToFirstScreen();
    return;
  }
  // Only a window that shows the progress needs to stay up long enough to be read.
  if (Shown) {
    auto& waits = ctx_.platform.waits;
    const double took = SecondsSince(installStart_, waits.SecondsSinceMidnight());
    // The taken time is measured from the start stamped above, and the wait comes from
    // MinimumDisplayWait. A shown bar then gets one last step and a second's pause.
    const int wait = MinimumDisplayWait(took, PlaysAnimation(ctx_));
    if (wait > 0) WaitWithWindows(ctx_, static_cast<uint32_t>(wait) * 1000);
    if (settings.SHOWPROGRESSBAR) {
      UpdateProgBar();
      WaitWithWindows(ctx_, 1000);
    }
  }
  ResetProgBar(true);
  c_.progressVisible = false;
  c_.animationPlaying = false;
  c_.busy = false;
  // Unattended runs, a NoInstSuccessMsg switch and SHOWSUCCESSFUL off all go to
  // EndWithoutFinishScreen; only the rest go on to the finish screen.
  if (s.RunMode != RunMode::Normal || HasSwitch(s.CommandLine, Switch::NoInstSuccessMsg) || !settings.SHOWSUCCESSFUL)
    EndWithoutFinishScreen(ctx_);
  ShowFinish();
}

void frmWizard1::ShowRestorePointMade(bool making) {
  const auto& settings = ctx_.settings;
  c_.title = (making ? LanguageText(ctx_, entry::kCreatingRestorePoint)
                     : LanguageText(ctx_, entry::kInstallingTitle, settings.NAME)) +
             u"\r\n" + LanguageText(ctx_, entry::kPleaseWait);
  // The bar is hidden while a restore point is made and shown again afterwards when the settings
  // ask for it.
  c_.progressVisible = !making && settings.SHOWPROGRESSBAR;
  Redraw();
}

void frmWizard1::ShowFinish() {
  const auto& settings = ctx_.settings;
  const std::u16string name = TitleName(settings);
  FinishShown = true;
  c_.screen = 5;
  c_.focus = WizardFocus::Next;
  c_.cancelVisible = false;
  c_.finishVisible = true;
  c_.finishEnabled = true;
  c_.title = LanguageText(ctx_, entry::kInstalledTitle, name);
  const bool restart = RestartNeeded(ctx_);
  // When a restart is due, the program and readme boxes are hidden and the restart-later box
  // shows, unticked.
  c_.chkFinish = WizardCheck{!restart && !settings.OPENPROGRAM.empty(), settings.OpenProgramChecked,
                             LanguageText(ctx_, entry::kRunProgramBox, settings.NAME), 0};
  c_.chkReadme = WizardCheck{!restart && !settings.OPENREADME.empty(), settings.OpenReadmeChecked,
                             LanguageText(ctx_, entry::kReadmeBox), 0};
  c_.restartLabelVisible = restart;
  c_.restartText = LanguageText(ctx_, entry::kRestartNeeded);
  c_.chkReboot = WizardCheck{restart, false, LanguageText(ctx_, entry::kRestartLaterBox), 0};
}

void frmWizard1::RunProgramAtEnd() { OpenAtEnd(ctx_, RunAsFactsFor(ctx_), ctx_.settings.OPENPROGRAM); }

void frmWizard1::OpenReadme() {
  OpenAtEnd(ctx_, RunAsFactsFor(ctx_), ReadmeTarget(ctx_.session.WindowsFolder, ctx_.settings.OPENREADME));
}

// Only a web address, and only online: the setting must not start a
// program by another name.
void frmWizard1::OpenInstallAddress() {
  const std::u16string_view address = TrimSpaces(ctx_.settings.OPENURLINSTALL);
  if (!address.empty()) OpenWebLink(ctx_, address, true);
}

void frmWizard1::EndFromFinish() { StopRun(ctx_, ExitCode::Success); }

void frmWizard1::cmdFinish_Click() {
  // The flag makes a second press, or one reported while the first is still handled, do nothing.
  if (FinishPressed) return;
  FinishPressed = true;
  const auto& settings = ctx_.settings;
  if (!TrimSpaces(settings.MSGONSUCCESSEND).empty()) MsgBoxCustom(ctx_, settings.MSGONSUCCESSEND);
  // The restart box asks to restart later, so leaving it unticked restarts the computer now,
  // before the program, readme and web address are opened.
  if (c_.chkReboot.visible && !c_.chkReboot.checked) {
    RestartComputer(ctx_.platform.system);
  }
  if (c_.chkFinish.visible && c_.chkFinish.checked) RunProgramAtEnd();
  if (c_.chkReadme.visible && c_.chkReadme.checked) OpenReadme();
  OpenInstallAddress();
  if (!c_.chkReboot.visible) c_.finishEnabled = false;
  EndFromFinish();
}

void frmWizard1::cmdGoEnd_Click() {
  auto& s = ctx_.session;
  // During the install a cancel only sets CancelRequested and hides the button, and only while
  // CancelAllowed is set. Otherwise it is dropped, with a log line when the earlier version is
  // being removed.
  if (s.Installing) {
    // The sequence acts on it at its next safe point, inside a cancel window.
    if (!s.CancelAllowed) {
      if (s.OldVersionRemoving)
        WriteStepLine(ctx_, u" - A cancel was not taken: the earlier version is already being removed");
      return;
    }
    c_.cancelVisible = false;
    c_.cancelEnabled = false;
    s.CancelRequested = true;
    return;
  }
  // On the finish screen, closing counts as finishing, with the install's web address opened. Any
  // other close ends the run as cancelled by the user.
  if (FinishShown) {
    OpenInstallAddress();
    EndFromFinish();
  }
  StopRun(ctx_, ExitCode::UserCancelled);
}

void frmWizard1::Form_QueryUnload() { cmdGoEnd_Click(); }

void frmWizard1::Form_KeyDown(WizardKey key, bool alt) {
  if (!alt) return;
  if (key == WizardKey::F11) RequestRestorePoint(ctx_);
  if (key == WizardKey::F12) ShowLogAtEnd(ctx_);
}

// Presses and ticks of hidden or disabled controls are dropped, so a report from the window cannot
// act on a screen other than the one shown. Change also needs the first screen shown and no
// install running.
void frmWizard1::Input(const WizardInput& in) {
  using Kind = WizardInputKind;
  switch (in.kind) {
    case Kind::Next:
      if (c_.nextVisible && c_.nextEnabled) cmdGoNext_Click();
      break;
    case Kind::Back:
      if (c_.backVisible) cmdGoBack_Click();
      break;
    case Kind::Cancel:
      if (c_.cancelVisible && c_.cancelEnabled) cmdGoEnd_Click();
      break;
    case Kind::Finish:
      if (c_.finishVisible && c_.finishEnabled) cmdFinish_Click();
      break;
    case Kind::Close:
      Form_QueryUnload();
      break;
    case Kind::Change:
      if (c_.firstScreenVisible && c_.changeVisible && !ctx_.session.Installing) lblChangeSelFolder_Click();
      break;
    case Kind::Agree:
      if (c_.infoVisible) InfoAgree_Click();
      break;
    case Kind::Disagree:
      if (c_.infoVisible) InfoDisagree_Click();
      break;
    case Kind::Programs:
      Tick(c_.chkPrograms, in.checked);
      break;
    case Kind::StartMenu:
      Tick(c_.chkStartMenu, in.checked);
      break;
    case Kind::Desktop:
      Tick(c_.chkDesktop, in.checked);
      break;
    case Kind::AllUsers:
      Tick(c_.chkAllUsers, in.checked);
      break;
    case Kind::CurrentUser:
      Tick(c_.chkCurrentUser, in.checked);
      break;
    case Kind::Association:
      // An index beyond the boxes offered is ignored.
      if (in.index < c_.associations.size()) Tick(c_.associations[in.index], in.checked);
      break;
    case Kind::RunProgram:
      Tick(c_.chkFinish, in.checked);
      break;
    case Kind::Readme:
      Tick(c_.chkReadme, in.checked);
      break;
    case Kind::Reboot:
      Tick(c_.chkReboot, in.checked);
      break;
    case Kind::AltF11:
      Form_KeyDown(WizardKey::F11, true);
      break;
    case Kind::AltF12:
      Form_KeyDown(WizardKey::F12, true);
      break;
  }
}

void frmWizard1::PictureUnreadable(std::u16string_view file) {
  ctx_.session.DeferredLogLines.push_back(u"WARNING: The picture " + std::u16string(file) +
                                          u" could not be read; the wizard shows its own picture instead.");
}

// Modern pictures come from WIZARD2 or the fifth and sixth looks; the others use the older pair.
// Taskbar progress needs OS version 6.1 or later as well as SHOWTASKPROGRESSBAR.
WizardLook frmWizard1::Look() const {
  const auto& settings = ctx_.settings;
  const auto& os = ctx_.os;
  WizardLook look;
  look.pictures = ModernPictures(settings) ? WizardPictures{u"WIZARD2IMAGE", u"MODERNSMALL16"}
                                           : WizardPictures{u"MODERN05", u"MODERNSMALL25"};
  look.leftPictureFile = settings.WIZARDLEFTIMAGE;
  look.smallPictureFile = settings.WIZARDSMALLIMAGE;
  look.pictureButtons = ArrowButtons(settings);
  if (PlaysAnimation(ctx_)) look.animationFile = InFolder(ctx_.session.TempFolder, u"DEDEVAD.GIF");
  look.enlarged = LayoutMode == 2 || LayoutMode == 3;
  look.largerFonts = LayoutMode == 3;
  look.regularAgreementFont = RegularAgreementFont;
  look.extraButtonWidth = UILangChange;
  look.taskbarProgress =
      settings.SHOWTASKPROGRESSBAR && (os.MajorVersion > 6 || (os.MajorVersion == 6 && os.MinorVersion >= 1));
  const int points = look.largerFonts ? 10 : 9;
  look.font = LanguageWindowFont(ctx_, points, false);
  look.titleFont = LanguageWindowFont(ctx_, points + 3, true);
  return look;
}

void frmWizard1::Redraw() {
  if (Shown) ctx_.platform.wizard.Redraw();
}


// Without a window the form is loaded and Next is pressed once. Because the information and
// association screens are off for such runs, that press starts the install.
void RunWizardUnattended(RunContext& ctx) {
  frmWizard1 wizard(ctx);
  wizard.Form_Load();
  wizard.cmdGoNext_Click();
  // Every fault ends an unattended run before this.
  StopRun(ctx, ExitCode::InitialisationFailed);
}

namespace {

// The window's reports go to the form; the window draws its controls.
class WizardWindowEvents : public WizardEvents {
 public:
  explicit WizardWindowEvents(frmWizard1& form) : form_(form) {}
  void Input(const WizardInput& input) override { form_.Input(input); }
  const WizardControls& View() const override { return form_.controls(); }
  void PictureUnreadable(std::u16string_view file) override { form_.PictureUnreadable(file); }

 private:
  frmWizard1& form_;
};

// English needs no extra button width. A non-zero font class takes 600, or 800 enlarged; font
// class 0 takes 300, or 400 enlarged.
int ExtraButtonWidth(const RunContext& ctx, bool enlarged) {
  if (ctx.session.LanguageName == u"ENGLISH") return 0;
  if (ctx.session.LanguageTable.fontClass != 0) return enlarged ? 800 : 600;
  return enlarged ? 400 : 300;
}

}  // namespace

void RunWizardWindow(RunContext& ctx) {
  frmWizard1 wizard(ctx);
  const ScreenPixels screen = ctx.platform.hardware.PrimaryScreen();
  // A screen size the hardware does not report (zero or less) leaves the form's stored defaults
  // for the layout choice.
  if (screen.width > 0 && screen.height > 0) wizard.SetScreenSize(screen.width, screen.height);
  wizard.Shown = true;
  wizard.Form_Load();
  // Set after Form_Load because it depends on the layout mode chosen there; Look passes it to the
  // window.
  wizard.UILangChange = ExtraButtonWidth(ctx, wizard.LayoutMode == 2 || wizard.LayoutMode == 3);
  if (ctx.settings.GUITYPE == u"WIZARD3") wizard.controls().focus = WizardFocus::Next;
  const PumpWhileShown pump(ctx);
  WizardWindowEvents events(wizard);
  ctx.platform.wizard.Show(wizard.Look(), events);
  // Only a window that could not be made comes back.
  throw NumberedError(error_number::kEngine, u"RunWizardWindow", u"The wizard's window could not be created");
}

}  // namespace kvo
