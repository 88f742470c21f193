// A missing component is offered or explained: the missing-requirement
// window, the remedies of failed CUSTOMPREREQUISITE records at start-up, and
// the included installers that run when the install begins.
#pragma once

#include "inspect/prerequisite_actions.h"
#include "platform/missing_requirement_window.h"
#include "system/web_link.h"

namespace kvo {

struct RunContext;

class frmMissingRequirement1 {
 public:
  frmMissingRequirement1(RunContext& ctx, MissingRequirementState& state);
  frmMissingRequirement1(const frmMissingRequirement1&) = delete;
  frmMissingRequirement1& operator=(const frmMissingRequirement1&) = delete;

  // Events. Every way out but a component now present ends the run (17, 18
  // or 19) with the abort log.
  void Form_Load();
  // True when the component is present now and the window closes.
  bool cmdDownloadInstall_Click();
  [[noreturn]] void cmdDownloadWebpage_Click();
  [[noreturn]] void cmdCancel_Click();
  [[noreturn]] void Form_QueryUnload();
  // What the window reports; presses while an installer runs are dropped.
  bool Input(MissingRequirementInput input);

  bool Shown = false;  // a window shows the form
  const MissingRequirementControls& controls() const { return c_; }

 private:
  bool RunIncludedInstallers();
  bool RunDownloadModule();
  [[noreturn]] void EndAfterFailedInstall(const std::u16string& message);
  void Tell(const std::u16string& message);
  void Redraw();

  RunContext& ctx_;
  MissingRequirementState& m_;
  MissingRequirementControls c_;
  bool running_ = false;
  std::u16string notOpened_;  // why a page stayed closed, for the abort log
};

// Shows the window for `state` (modal) after the administrator test; a
// passive or silent run shows nothing: it runs included installers at once
// and ends on any other remedy. Returns when the component is present.
void OfferRemedy(RunContext& ctx, MissingRequirementState& state);

// Every failed record after the full check, in order, with the records it
// requires first.
void HandleFailedPrerequisites(RunContext& ctx);

// The included installers kept for the install, then the re-check: 18 or 19
// end the install, taken back, with its log kept.
void RunPreinstallPrerequisites(RunContext& ctx);

// Ends the run: the box (or the return-error text of a silent run), a page
// to open, the stop log.
[[noreturn]] void EndForPrerequisite(RunContext& ctx, const PrerequisiteStop& stop);

}  // namespace kvo
