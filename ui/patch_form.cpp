/*
 * Runs a setup of the kind Patch: Patch1 fills a PatchControls record that the window draws, and
 * takes its presses through Input. Form_Load must run first. It fills the captions and decides
 * between the normal page and a stop page, and it ends passive or silent runs that have nothing to
 * patch. Next applies the patch to the earlier installation's folder and always ends the run, by
 * success, restart suppression or a rolled-back failure. RunPatchWindow drives the form through a
 * window, and RunPatchUnattended drives it without one. A window can report presses while the
 * patch is applied; the Running flag refuses them.
 */
#include "ui/patch_form.h"

#include <exception>
#include <string>

#include "definition/language_text.h"
#include "definition/settings_parser.h"
#include "engine/fs/numbered_error.h"
#include "engine/install_log.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "ui/disclaimer.h"
#include "ui/form_support.h"
#include "ui/install_action.h"
#include "ui/language_font.h"
#include "ui/message_box.h"
#include "upgrade/patch.h"
#include "upgrade/rollback.h"

namespace kvo {

namespace {

// Entry numbers of the language table, passed to LanguageText for the stop pages, the instructions
// and the closing box.
constexpr int kAlreadyInstalled = 54;
constexpr int kNothingFound = 55;
constexpr int kRemovableLater = 56;
constexpr int kNotRemovable = 57;
constexpr int kApplyTo = 58;
constexpr int kPatchInstalled = 59;
constexpr int kDescription = 60;

constexpr std::u16string_view kAlreadyInstalledText = u"This update patch appears to already be installed.";

// The window's reports go to the form; the window draws its controls.
class PatchWindowEvents : public PatchEvents {
 public:
  // Keeps only a reference, so the form must outlive the window's Show call, as RunPatchWindow
  // arranges.
  explicit PatchWindowEvents(Patch1& form) : form_(form) {}
  void Input(PatchInput input) override { form_.Input(input); }
  const PatchControls& View() const override { return form_.controls(); }

 private:
  Patch1& form_;
};

}  // namespace

Patch1::Patch1(RunContext& ctx) : ctx_(ctx) {}

void Patch1::SetPatchCaptions() {
  // Font class 0 takes slightly smaller heading, info and button fonts (10, 10 and 11 points
  // against 12); the title and instructions keep 16 and 12 either way.
  const bool classZero = ctx_.session.LanguageTable.fontClass == 0;
  c_.titleFont = LanguageWindowFont(ctx_, 16, true);
  c_.headingFont = LanguageWindowFont(ctx_, classZero ? 10 : 12, true);
  c_.infoFont = LanguageWindowFont(ctx_, classZero ? 10 : 12, false);
  c_.instructionsFont = LanguageWindowFont(ctx_, 12, false);
  c_.buttonFont = LanguageWindowFont(ctx_, classZero ? 11 : 12, true);
  c_.heading = LanguageText(ctx_, kDescription);
  c_.cancelCaption = ButtonCaption(LanguageText(ctx_, entry::kCancel));
  c_.nextCaption = ButtonCaption(LanguageText(ctx_, entry::kNext) + u" >");
}

void Patch1::Form_Load() {
  auto& s = ctx_.session;
  const auto& settings = ctx_.settings;
  s.AFormLoaded = true;
  SetPatchCaptions();
  c_.caption = c_.title = NameAndVersion(settings);

  const PatchState state = PatchStateAtLoad(ctx_);
  // Only passive and silent runs stop here. An already installed patch ends with
  // PatchAlreadyInstalled, and a silent run also writes the return-error text first. Nothing found
  // ends with NothingToPatch.
  if (s.RunMode != RunMode::Normal) {
    if (state == PatchState::AlreadyInstalled) {
      if (s.RunMode == RunMode::Silent)
        WriteReturnError(ctx_, kAlreadyInstalledText, LanguageText(ctx_, kAlreadyInstalled));
      StopRun(ctx_, ExitCode::PatchAlreadyInstalled);
    }
    if (state == PatchState::NothingFound) StopRun(ctx_, ExitCode::NothingToPatch);
  }
  // An interactive run with no earlier installation, or with the patch already in, gets a page
  // with the heading alone and Cancel in Next's place, so Next can no longer start anything.
  if (!s.EarlierInstallation) return ShowStopPage(kNothingFound);
  if (state == PatchState::AlreadyInstalled) return ShowStopPage(kAlreadyInstalled);

  // With no uninstaller file the lead sentence says the patch cannot be removed; otherwise it says
  // it can be removed later. It is followed by the name of the installation the patch applies to.
  const int lead = settings.UninstallerFileName.empty() ? kNotRemovable : kRemovableLater;
  const std::u16string instructions =
      LanguageText(ctx_, lead) + u" " + LanguageText(ctx_, kApplyTo, s.EarlierInstallation->record.displayName);
  // When PATCHINFO is set it fills the info area and the instructions go below it. Without it, the
  // instructions move up into the info area and the lower text is emptied.
  c_.headingVisible = !settings.PATCHINFO.empty();
  if (c_.headingVisible) {
    c_.info = settings.PATCHINFO;
    c_.instructions = instructions;
  } else {
    c_.info = instructions;
    c_.instructions.clear();
  }
}

void Patch1::ShowStopPage(int entry) {
  c_.heading = LanguageText(ctx_, entry);
  c_.headingVisible = true;
  c_.headingUnderlined = false;
  c_.infoVisible = false;
  c_.instructionsVisible = false;
  c_.nextVisible = false;
  c_.cancelInNextsPlace = true;
}

void Patch1::Form_QueryUnload() {
  if (Running) return;
  auto& s = ctx_.session;
  DiscardLog(ctx_);
  // An exit code already set by earlier steps is kept; only a run still at 0 is marked as
  // cancelled by the user.
  if (s.ExitCode == 0) s.ExitCode = ToInt(ExitCode::UserCancelled);
  throw RunStopped();
}

void Patch1::cmdPatchCancel_Click() {
  if (Running) return;
  DiscardLog(ctx_);
  StopRun(ctx_, ExitCode::UserCancelled);
}

void Patch1::cmdPatchNext_Click() {
  if (Running) return;
  // Set before anything else, so a Next, Cancel or close reported by the window while the install
  // runs is ignored.
  Running = true;
  auto& s = ctx_.session;
  ShowDisclaimerIfAny(ctx_);
  // The patch is written into the folder of the installation found earlier, never into a chosen
  // one.
  s.ProgramFolder = s.EarlierInstallation->record.installFolder;
  c_.busy = true;
  Redraw();
  try {
    InstallAndKeepLog(ctx_, InstallingNoticeFor::AllButSilentRuns);
    c_.busy = false;
    Redraw();
    const bool restart = RestartNeeded(ctx_);
    // Only an interactive run shows the result box and stops here, with RestartSuppressed when a
    // restart is due and Success otherwise. Other runs go on to EndForRestartIfDue and then to the
    // closing Success stop.
    if (s.RunMode == RunMode::Normal) {
      std::u16string text = LanguageText(ctx_, kPatchInstalled);
      if (restart) text += u"\r\n" + LanguageText(ctx_, entry::kRestartNeeded);
      MsgBoxOptions options;
      options.title = s.ApplicationTitle;
      options.offerRestartChoice = restart;
      MsgBoxCustom(ctx_, text, options);
      StopRun(ctx_, restart ? ExitCode::RestartSuppressed : ExitCode::Success);
    }
    EndForRestartIfDue(ctx_);
  } catch (const RunStopped&) {
    throw;
  } catch (const std::exception& e) {
    // A LogSlot of 0 means no log is open, so the error block and the close are skipped. The
    // install is rolled back either way before the run stops with PatchFailed.
    if (s.LogSlot != 0) {
      WriteCriticalErrorBlock(ctx_, e);
      CloseLog(ctx_);
    }
    RollBackInstall(ctx_);
    c_.busy = false;
    Redraw();
    StopWithMessage(ctx_, ExitCode::PatchFailed, u"An error occurred while trying to install.",
                    LanguageText(ctx_, entry::kInstallFailed));
  }
  StopRun(ctx_, ExitCode::Success);
}

void Patch1::Input(PatchInput input) {
  switch (input) {
    case PatchInput::Next:
      // A Next reported while the button is hidden (on a stop page) is dropped.
      if (c_.nextVisible) cmdPatchNext_Click();
      break;
    case PatchInput::Cancel:
      cmdPatchCancel_Click();
      break;
    case PatchInput::Close:
      Form_QueryUnload();
      break;
    case PatchInput::AltF11:
      RequestRestorePoint(ctx_);
      break;
    case PatchInput::AltF12:
      ShowLogAtEnd(ctx_);
      break;
  }
}

void Patch1::Redraw() {
  // Without a window (an unattended run) the form only updates its controls record.
  if (Shown) ctx_.platform.patch.Redraw();
}

void RunPatchWindow(RunContext& ctx) {
  Patch1 form(ctx);
  // Set before Form_Load so the busy redraws during Next reach the window.
  form.Shown = true;
  form.Form_Load();
  // Keeps messages pumped for as long as the form is shown; it is declared before the events
  // object, so it is destroyed after it.
  const PumpWhileShown pump(ctx);
  PatchWindowEvents events(form);
  ctx.platform.patch.Show(events);
  // Only a window that could not be made comes back.
  throw NumberedError(error_number::kEngine, u"RunPatchWindow", u"The patch window could not be created");
}

void RunPatchUnattended(RunContext& ctx) {
  Patch1 form(ctx);
  form.Form_Load();
  form.cmdPatchNext_Click();
  // Next ends every run.
  StopRun(ctx, ExitCode::InitialisationFailed);
}

}  // namespace kvo
