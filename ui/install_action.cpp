#include "ui/install_action.h"

#include <optional>

#include "definition/language_text.h"
#include "engine/fs/file_layer.h"
#include "engine/install_cancel.h"
#include "engine/install_log.h"
#include "engine/install_sequence.h"
#include "inspect/hardware.h"
#include "inspect/restart.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "system/open_at_end.h"
#include "system/run_program.h"
#include "ui/installing_notice.h"
#include "ui/message_box.h"
#include "upgrade/rollback.h"

namespace kvo {

namespace {


std::u16string ChosenFolder(RunContext& ctx) {
  const auto& s = ctx.session;
  std::u16string folder(WithoutTrailingBackslash(TrimSpaces(s.ProgramFolder)));
  // The Program Files folder itself is never the program folder.
  if (!folder.empty() && !s.ProgramFilesFolder.empty() && EqualsNoCase(folder, s.ProgramFilesFolder)) {
    const auto& settings = ctx.settings;
    folder += u"\\" + (settings.INITIALFOLDER.empty() ? NameAndVersion(settings) : settings.INITIALFOLDER);
  }
  return folder;
}

void CreateProgramFolder(RunContext& ctx, const std::u16string& folder) {
  std::vector<std::u16string> created;
  bool made = false;
  for (int attempt = 0; attempt < 2 && !made; ++attempt) {
    try {
      made = FolderExists(ctx, folder) || CreateFolderPath(ctx, folder, false, 0, false, created);
    } catch (const NumberedError&) {
    }
  }
  if (made) {
    ctx.session.CreatedProgramFolders = created;
    return;
  }
  StopWithMessage(ctx, ExitCode::InitialisationFailed, u"Could not create the installation folder.",
                  u"Error: Could not create the installation folder " + folder +
                      u". Install has been cancelled and will now end.");
}

bool RestartNeeded(const RunContext& ctx) { return ctx.settings.REBOOT != 0 || ctx.session.RebootNeeded; }

// Passive and silent runs end here after a successful install.
[[noreturn]] void EndUnattended(RunContext& ctx) {
  auto& s = ctx.session;
  if (RestartNeeded(ctx)) {
    if (HasSwitch(s.CommandLine, Switch::InternetUpdate) || HasSwitch(s.CommandLine, Switch::NoRestart)) {
      StopRun(ctx, ExitCode::RestartSuppressed);
    }
    RestartComputer(ctx.platform.system);
    StopRun(ctx, ExitCode::RestartSuppressed);
  }
  if (!ctx.settings.OPENPROGRAM.empty() && !HasSwitch(s.CommandLine, Switch::NoAutoRun))
    OpenAtEnd(ctx, RunAsFactsFor(ctx), ctx.settings.OPENPROGRAM, false);
  StopRun(ctx, ExitCode::Success);
}

// Files installed with redirection off are taken back with it off.
void RollBackInstallation(RunContext& ctx) {
  const RedirectionOff redirection(ctx.platform.system, ctx.settings.INSTALLAS64BIT && ctx.os.Is64BitOs);
  RollBackInstall(ctx);
}

// A Cancel during the install, after everything the install held open has
// closed: what is installed so far is taken back and the run ends.
[[noreturn]] void CancelInstallation(RunContext& ctx) {
  auto& s = ctx.session;
  s.CancelAllowed = false;
  WriteLogLine(ctx, u"**USER CANCELLED INSTALLATION!**");
  WriteLogLine(ctx, u"");
  WriteLogLine(ctx, u"**INSTALL FAILED!**");
  if (s.UninstallerRollbackReady) {
    CloseLog(ctx);
    // A failure to start it is not retried: the user is told the same, and
    // the uninstall entry stays for a later removal.
    RunProgram(ctx, QuotedCommand(s.UninstallerPath, u"\"" + s.UninstallFilePath + u"\" /AUTO"), RunOptions{});
  } else {
    RollBackInstallation(ctx);
    CloseLog(ctx);
    DiscardLog(ctx);
  }
  MsgBoxCustom(ctx, LanguageText(ctx, entry::kInstallCancelled));
  StopRun(ctx, ExitCode::UserCancelled);
}

}  // namespace

bool CheckDiskSpace(RunContext& ctx, std::u16string_view folder) {
  const auto shortfall = FindDiskShortfall(ctx, folder);
  if (!shortfall) return false;
  if (ctx.session.RunMode != RunMode::Normal)
    StopWithMessage(ctx, ExitCode::NotEnoughDiskSpace, shortfall->silentText, shortfall->message);
  MsgBoxCustom(ctx, shortfall->message);
  return true;
}

void StartInstallation(RunContext& ctx) {
  auto& s = ctx.session;
  try {
    const std::u16string folder = ChosenFolder(ctx);
    if (folder.empty())
      StopWithMessage(ctx, ExitCode::InitialisationFailed, u"No folder was selected to install to.",
                      u"Error: You have not selected a folder to install to.");
    // Passive and silent runs end here when the drive is too full; the
    // wizard would go back to its first screen.
    if (CheckDiskSpace(ctx, folder)) StopRun(ctx, ExitCode::NotEnoughDiskSpace);
    s.ProgramFolder = folder;
    CreateProgramFolder(ctx, folder);

    s.Installing = true;
    try {
      // Passive runs tell the user that they work, until the sequence ends.
      std::optional<InstallingNotice> notice;
      if (s.RunMode == RunMode::Passive) notice.emplace(ctx);
      InstallProgram(ctx);
    } catch (const InstallCancelled&) {
      CancelInstallation(ctx);
    }
    if (!s.Installing) StopRun(ctx, ExitCode::FileInstallStopped);

    CloseLog(ctx);
    FinishLog(ctx, s.ProgramFolder);
    s.Installing = false;
  } catch (const RunStopped&) {
    throw;
  } catch (const std::exception& e) {
    if (s.LogSlot != 0) WriteCriticalErrorBlock(ctx, e);
    // Without uninstall data nothing else could take the install back.
    if (s.InstallInProgress && !s.UninstallerRollbackReady) RollBackInstallation(ctx);
    if (s.LogSlot != 0) CloseLog(ctx);
    StopWithMessage(ctx, ExitCode::InitialisationFailed, u"An error occurred while trying to install.",
                    LanguageText(ctx, entry::kInstallFailed));
  }
  // The wizard's finish screen takes over here in interactive runs.
  EndUnattended(ctx);
}

}  // namespace kvo
