// The patch window: what a setup of the kind "Patch" shows instead of the
// wizard. The form decides the texts; the window draws PatchControls and
// sends the user's inputs back.
#pragma once

#include <string>

#include "platform/window_font.h"

namespace kvo {

// What the window shows; the view draws exactly this.
struct PatchControls {
  std::u16string caption;
  std::u16string title;
  std::u16string heading;  // "Description", or the message of a stop page
  bool headingVisible = true;
  bool headingUnderlined = true;
  std::u16string info;
  bool infoVisible = true;
  std::u16string instructions;
  bool instructionsVisible = true;
  std::u16string cancelCaption;
  std::u16string nextCaption;
  bool nextVisible = true;
  // A stop page: Cancel stands where Next would.
  bool cancelInNextsPlace = false;
  bool busy = false;  // the hourglass pointer

  WindowFont titleFont;
  WindowFont headingFont;
  WindowFont infoFont;
  WindowFont instructionsFont;
  WindowFont buttonFont;

  bool operator==(const PatchControls&) const = default;
};

enum class PatchInput { Next, Cancel, Close, AltF11, AltF12 };

class PatchEvents {
 public:
  virtual ~PatchEvents() = default;
  virtual void Input(PatchInput input) = 0;
  virtual const PatchControls& View() const = 0;
};

// The window itself; only the installer carries one.
class PatchWindow {
 public:
  virtual ~PatchWindow() = default;
  // Shows the window and feeds its inputs to `events` until one of them ends
  // the run: the exception that ends it travels on once the window is gone.
  // Returns only when the window cannot be made.
  virtual void Show(PatchEvents& events) = 0;
  // Shows events.View() again: the state moved while an input runs.
  virtual void Redraw() = 0;
};

class NoPatchWindow : public PatchWindow {
 public:
  void Show(PatchEvents&) override {}
  void Redraw() override {}
};

}  // namespace kvo
