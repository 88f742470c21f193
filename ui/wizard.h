// frmWizard1: the installation wizard. One window whose controls are shown
// and hidden to form its screens; this is its state machine, which the
// window only draws and feeds with clicks. Passive and silent runs go through
// the same machine without a window: Load, then Next once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definition/file_associations.h"
#include "platform/wizard_window.h"

namespace kvo {

struct RunContext;

// sethiresscalemode's facts: the primary screen in pixels and the system.
struct LayoutFacts {
  int width = 0;
  int height = 0;
  int osMajor = 0;
  int setting = 1;  // HIRESOLUTIONSCALE
  // The all-users choice shows together with all three shortcut boxes.
  bool crowdedFirstScreen = false;
};

struct LayoutChoice {
  int mode = 0;  // 0 normal, 2 enlarged, 3 enlarged with larger fonts
  bool regularAgreementFont = false;
  bool hideProgramsBox = false;
};

LayoutChoice ChooseLayoutMode(const LayoutFacts& facts);

// The label's limit in characters for a layout mode.
size_t FolderLabelLimit(int mode);

// `folder` shortened to `limit` characters where it can be: names longer
// than 30, then 20, then 10 characters give way to their start and "...".
std::u16string ShortenedFolderText(std::u16string_view folder, size_t limit);

// Minimum time on the progress screen: the seconds to wait after an install
// that took `seconds`.
int MinimumDisplayWait(double seconds, bool animation);

// Keys the form sees before its controls.
enum class WizardKey { Other, F11, F12 };

class frmWizard1 {
 public:
  explicit frmWizard1(RunContext& ctx);
  frmWizard1(const frmWizard1&) = delete;
  frmWizard1& operator=(const frmWizard1&) = delete;

  // Events.
  void Form_Load();
  void cmdGoNext_Click();
  void cmdGoBack_Click();
  void cmdGoEnd_Click();
  void cmdFinish_Click();
  // The close box: the same as Cancel; the window stays until the run ends.
  void Form_QueryUnload();
  // What the window reports, to the handlers above; inputs for a control
  // that is hidden or disabled are not the user's and change nothing.
  void Input(const WizardInput& input);
  // The window shows its built-in picture instead; the log tells why.
  void PictureUnreadable(std::u16string_view file);
  void Form_KeyDown(WizardKey key, bool alt);
  void InfoAgree_Click();
  void InfoDisagree_Click();
  // The "Change" link: the folder choice, and its folder when one was chosen.
  void lblChangeSelFolder_Click();
  // The folder that the folder choice settled on.
  void SetChosenFolder(std::u16string_view folder, bool creationConfirmed);

  // Public members.
  void SetWizardCaptions();
  void SetUpgradeInstructions();
  void ResetObjectsToFirstScreen();
  void SetCheckBoxes();
  void UpdateProgBar();
  void ResetProgBar(bool resetatend);
  void MakeSureLocLabelFits();
  void sethiresscalemode();

  // The screen sizes that the window reports before Load.
  void SetScreenSize(int width, int height);

  int WhichScreen = 1;
  bool NextLocked = false;
  bool InfoScreenOn = false;
  bool AssociationScreenOn = false;
  std::u16string RealCaption;
  bool FolderCreationConfirmed = false;
  bool FinishPressed = false;
  int UILangChange = 0;
  int LayoutMode = 0;
  bool RegularAgreementFont = false;
  // A narrow screen leaves no room for the Programs box.
  bool ProgramsBoxHidden = false;
  bool FinishShown = false;
  // A window shows the machine (not in passive and silent runs).
  bool Shown = false;
  // The GUI type's look and the layout mode's sizes, as loaded.
  WizardLook Look() const;

  const WizardControls& controls() const { return c_; }
  WizardControls& controls() { return c_; }

 private:
  void ShowInfoScreen();
  void ShowAssociationChoices();
  void ApplyAssociationChoices();
  void StartTheInstall();
  void ShowFinish();
  // While a restore point is made the title says so and the bar is hidden.
  void ShowRestorePointMade(bool making);
  void RunProgramAtEnd();
  void OpenReadme();
  void OpenInstallAddress();
  [[noreturn]] void EndFromFinish();
  // The window, when shown, draws the state as it is now.
  void Redraw();

  RunContext& ctx_;
  WizardControls c_;
  // The associations as the definition gave them; the choices are applied
  // to a fresh copy each time the install starts.
  std::vector<FileAssociation> definedAssociations_;
  std::vector<size_t> offered_;  // indexes into definedAssociations_
  int drawnStep_ = 5;
  int screenWidth_ = 1024;
  int screenHeight_ = 768;
  double installStart_ = 0;
};

// The unattended runs: the wizard loaded without a window and Next pressed once.
[[noreturn]] void RunWizardUnattended(RunContext& ctx);

// A normal run: the wizard's window until the run ends; a window that cannot
// be made ends the run as a failure to launch.
[[noreturn]] void RunWizardWindow(RunContext& ctx);

}  // namespace kvo
