// The installation wizard's window: what it shows and what it reports. The
// screens, texts and choices are the state machine's; the window only draws
// WizardControls and sends the user's inputs back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_font.h"

namespace kvo {

// One check box of the window.
struct WizardCheck {
  bool visible = false;
  bool checked = false;
  std::u16string caption;
  int top = 0;  // twips from the top of the window
  bool operator==(const WizardCheck&) const = default;
};

enum class WizardFocus { Keep, Next, Disagree, Cancel };

// What the window shows; the view draws exactly this.
struct WizardControls {
  int screen = 1;  // 1 to 4, 5 for the finish screen
  std::u16string caption;
  std::u16string title;
  std::u16string mainInstructions;
  bool firstScreenVisible = true;  // folder label, "Change", instructions
  std::u16string installPath;      // the folder as the label shows it
  std::u16string changeCaption;
  bool changeVisible = true;
  std::u16string moreInstructions;
  WizardCheck chkPrograms;
  WizardCheck chkStartMenu;
  WizardCheck chkDesktop;
  WizardCheck chkAllUsers;
  WizardCheck chkCurrentUser;

  bool infoVisible = false;
  std::u16string infoText;
  std::u16string agreeCaption;
  std::u16string disagreeCaption;
  bool agreeSelected = false;

  // One box per association that offers a choice, all of them.
  std::vector<WizardCheck> associations;

  bool progressVisible = false;
  int progressValue = 0;  // 0 to 100
  // A bar of the window's own, its text inside, instead of the progress
  // control and its label.
  bool drawnProgress = false;
  // The look's animation plays under the progress.
  bool animationPlaying = false;
  bool busy = false;      // the hourglass pointer

  WizardCheck chkFinish;
  WizardCheck chkReadme;
  WizardCheck chkReboot;
  bool restartLabelVisible = false;
  std::u16string restartText;

  bool backVisible = false;
  bool nextVisible = true;
  bool nextEnabled = true;
  bool cancelVisible = true;
  bool cancelEnabled = true;
  bool finishVisible = false;
  bool finishEnabled = true;
  std::u16string backCaption;
  std::u16string nextCaption;
  std::u16string cancelCaption;
  std::u16string finishCaption;
  // Asked of the view once each time it changes.
  WizardFocus focus = WizardFocus::Keep;

  bool operator==(const WizardControls&) const = default;
};

// The pictures of a GUI type, by resource name.
struct WizardPictures {
  std::u16string tall;    // beside the first and the finish screen
  std::u16string corner;  // top right on the other screens
};

// What stays the same on every screen: the look and the layout.
struct WizardLook {
  WizardPictures pictures;
  // Files that replace the pictures; empty keeps the resource.
  std::u16string leftPictureFile;
  std::u16string smallPictureFile;
  bool enlarged = false;     // layout modes 2 and 3
  bool largerFonts = false;  // layout mode 3
  // Agree and Disagree in regular instead of bold type.
  bool regularAgreementFont = false;
  // Twips added to each navigation button for the language's longer words.
  int extraButtonWidth = 0;
  // The animated GIF of the progress screen; empty for none.
  std::u16string animationFile;
  // Back, Next, Cancel and OK show pictures; their captions stay their names.
  bool pictureButtons = false;
  // The task bar button shows the progress too.
  bool taskbarProgress = false;
  WindowFont font;
  WindowFont titleFont;
};

// What the user did; `index` names the association box, `checked` a box's
// state after the click.
enum class WizardInputKind {
  Next,
  Back,
  Cancel,
  Finish,
  Close,  // the close box
  Change,
  Agree,
  Disagree,
  Programs,
  StartMenu,
  Desktop,
  AllUsers,
  CurrentUser,
  Association,
  RunProgram,
  Readme,
  Reboot,
  AltF11,
  AltF12,
};

struct WizardInput {
  WizardInputKind kind = WizardInputKind::Next;
  bool checked = false;
  size_t index = 0;
};

class WizardEvents {
 public:
  virtual ~WizardEvents() = default;
  virtual void Input(const WizardInput& input) = 0;
  virtual const WizardControls& View() const = 0;
  // A picture file of the look could not be read; the built-in one shows.
  virtual void PictureUnreadable(std::u16string_view file) = 0;
};

// The window itself; only the installer carries one.
class WizardWindow {
 public:
  virtual ~WizardWindow() = default;
  // Shows the wizard and feeds its inputs to `events` until one of them ends
  // the run: the exception that ends it travels on once the window is gone.
  // Returns only when the window cannot be made.
  virtual void Show(const WizardLook& look, WizardEvents& events) = 0;
  // Shows events.View() again: the state moved while an input runs.
  virtual void Redraw() = 0;
};

// For programs without the wizard: it cannot be made.
class NoWizardWindow : public WizardWindow {
 public:
  void Show(const WizardLook&, WizardEvents&) override {}
  void Redraw() override {}
};

}  // namespace kvo
