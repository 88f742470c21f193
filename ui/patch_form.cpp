#include "ui/patch_form.h"

#include "definition/language_text.h"
#include "engine/install_log.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "ui/install_action.h"
#include "upgrade/patch.h"
#include "upgrade/rollback.h"

namespace kvo {

namespace {

constexpr int kAlreadyInstalled = 54;

}  // namespace

void RunPatchUnattended(RunContext& ctx) {
  auto& s = ctx.session;
  s.AFormLoaded = true;
  switch (PatchStateAtLoad(ctx)) {
    case PatchState::AlreadyInstalled:
      if (s.RunMode == RunMode::Silent)
        WriteReturnError(ctx, u"This update patch appears to already be installed.",
                         LanguageText(ctx, kAlreadyInstalled));
      StopRun(ctx, ExitCode::PatchAlreadyInstalled);
    case PatchState::NothingFound:
      StopRun(ctx, ExitCode::NothingToPatch);
    case PatchState::Ready:
      break;
  }

  s.ProgramFolder = s.EarlierInstallation->record.installFolder;
  try {
    InstallAndKeepLog(ctx);
  } catch (const RunStopped&) {
    throw;
  } catch (const std::exception& e) {
    if (s.LogSlot != 0) {
      WriteCriticalErrorBlock(ctx, e);
      CloseLog(ctx);
    }
    RollBackInstall(ctx);
    StopWithMessage(ctx, ExitCode::PatchFailed, u"An error occurred while trying to install.",
                    LanguageText(ctx, entry::kInstallFailed));
  }
  EndForRestartIfDue(ctx);
  StopRun(ctx, ExitCode::Success);
}

}  // namespace kvo
