// The patch form Patch1: what a setup of the kind "Patch" shows instead of
// the wizard. Passive and silent runs load it without showing it and press
// Next at once.
#pragma once

#include "platform/patch_window.h"

namespace kvo {

struct RunContext;

class Patch1 {
 public:
  explicit Patch1(RunContext& ctx);
  Patch1(const Patch1&) = delete;
  Patch1& operator=(const Patch1&) = delete;

  // Events. Load ends passive and silent runs that have nothing to do (24,
  // 25); an interactive one shows a page with Cancel alone instead.
  void Form_Load();
  // The close box: as Cancel, refused while the patch is applied.
  void Form_QueryUnload();
  void cmdPatchCancel_Click();
  // Applies the patch and ends the run: 0 or 3010 when applied, 23 when the
  // install failed (taken back).
  void cmdPatchNext_Click();
  // What the window reports; a press of a hidden button is not the user's.
  void Input(PatchInput input);

  // Public members.
  void SetPatchCaptions();

  bool Shown = false;    // a window shows the form
  bool Running = false;  // the patch is being applied

  const PatchControls& controls() const { return c_; }

 private:
  void ShowStopPage(int entry);
  void Redraw();

  RunContext& ctx_;
  PatchControls c_;
};

// Shows Patch1 until the run ends.
[[noreturn]] void RunPatchWindow(RunContext& ctx);

// Load, then Next, without a window.
[[noreturn]] void RunPatchUnattended(RunContext& ctx);

}  // namespace kvo
