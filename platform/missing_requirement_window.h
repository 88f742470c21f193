// The missing-requirement window: the modal window that names a missing
// component and offers its remedy. The form decides the texts; the window
// draws MissingRequirementControls and sends the user's inputs back.
#pragma once

#include <string>

#include "platform/window_font.h"

namespace kvo {

// What the window shows; the view draws exactly this.
struct MissingRequirementControls {
  std::u16string caption;
  std::u16string heading;  // Label2: bold, underlined, dark red
  std::u16string line1;    // bold
  std::u16string line2;
  std::u16string line3;
  bool line3Visible = true;
  // Line 3 gone: the white area ends at its top, the buttons stand 180 twips
  // below that and the window is 3810 twips high.
  bool shortened = false;
  // Windows before 6.0: no white area, the labels take the window colour.
  bool whiteArea = true;

  // cmdDownloadInstall and cmdDownloadWebpage share one place; at most one
  // of them is visible, and Enter presses it.
  std::u16string downloadInstallCaption;
  bool downloadInstallVisible = false;
  std::u16string downloadWebpageCaption;
  bool downloadWebpageVisible = false;
  bool shield = false;  // BCM_SETSHIELD on cmdDownloadInstall
  std::u16string cancelCaption;
  bool cancelVisible = true;
  bool busy = false;  // the hourglass pointer

  WindowFont headingFont;
  WindowFont boldFont;   // line 1 and the action buttons
  WindowFont plainFont;  // lines 2 and 3, and Cancel

  bool operator==(const MissingRequirementControls&) const = default;
};

// Esc and the close box both give Close.
enum class MissingRequirementInput { DownloadInstall, DownloadWebpage, Cancel, Close };

class MissingRequirementEvents {
 public:
  virtual ~MissingRequirementEvents() = default;
  // True when the window is to close and Show return.
  virtual bool Input(MissingRequirementInput input) = 0;
  virtual const MissingRequirementControls& View() const = 0;
};

// The window itself; only the installer carries one.
class MissingRequirementWindow {
 public:
  virtual ~MissingRequirementWindow() = default;
  // Shows the window modally and feeds its inputs to `events` until one
  // asks to close it (true) or an exception ends the run (it travels on once
  // the window is gone). False when the window cannot be made.
  virtual bool Show(MissingRequirementEvents& events) = 0;
  // Shows events.View() again: the state moved while an input runs.
  virtual void Redraw() = 0;
};

class NoMissingRequirementWindow : public MissingRequirementWindow {
 public:
  bool Show(MissingRequirementEvents&) override { return false; }
  void Redraw() override {}
};

}  // namespace kvo
