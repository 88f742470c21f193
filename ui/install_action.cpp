/*
 * Carries a run from the folder text to a closed log. StartInstallation turns the text into a
 * folder with ChosenFolder, checks the disk space and the user's consent, and creates the folder.
 * It then refuses a folder shared with a kept earlier version, and InstallAndKeepLog runs the
 * sequence under an optional installing notice. Faults the user can mend go through BackOrStop, so
 * only a Normal run returns BackToFirstScreen. A cancel raised inside the sequence becomes a
 * rollback and a UserCancelled end; any other exception is logged, rolled back and ends with
 * InitialisationFailed. The end helpers choose between a restart, the program opened at the end
 * and a plain Success.
 */
#include "ui/install_action.h"

#include <optional>

#include "definition/language_text.h"
#include "engine/fs/file_layer.h"
#include "engine/fs/pauses.h"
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
#include "ui/folder_choice.h"
#include "ui/form_support.h"
#include "ui/installing_notice.h"
#include "ui/message_box.h"
#include "upgrade/rollback.h"

namespace kvo {

namespace {


// Tries twice, and a NumberedError from either attempt is swallowed, so the run ends only when the
// folder is still missing after both. An existing folder counts as made with nothing created. The
// created folders are stored in CreatedProgramFolders only on success.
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

// A fault the user can mend: the wizard goes back to its first screen after
// telling him; a run without a window ends.
InstallOutcome BackOrStop(RunContext& ctx, ExitCode code, std::u16string_view silentText,
                          std::u16string_view message) {
  // Passive and silent runs end in StopWithMessage with `code` and the silent text. A Normal run
  // gets the box and goes back to the first screen.
  if (ctx.session.RunMode != RunMode::Normal) StopWithMessage(ctx, code, silentText, message);
  MsgBoxCustom(ctx, message);
  return InstallOutcome::BackToFirstScreen;
}

// An earlier version that stays must not share the folder.
bool SharesFolderWithKeptVersion(const RunContext& ctx, std::u16string_view folder) {
  const auto& s = ctx.session;
  // A conflict needs all three: an earlier installation was found, the install is not declared a
  // patch, and UPGRADELEAVEOLD is set. The earlier folder is trimmed and loses its trailing
  // backslash before a case-blind compare, so "C:\App\" matches "c:\app".
  return s.EarlierInstallation && ctx.settings.DeclaredType != InstallType::Patch && ctx.settings.UPGRADELEAVEOLD &&
         EqualsNoCase(folder, WithoutTrailingBackslash(TrimSpaces(s.EarlierInstallation->record.installFolder)));
}

InstallOutcome KeptVersionConflict(RunContext& ctx, const std::u16string& folder) {
  // With UPGRADEFOLDERMODE 1 the user gets the translated text and, in a Normal run, goes back to
  // pick another folder. Any other mode shows the setup-author message that names both settings.
  const std::u16string message =
      ctx.settings.UPGRADEFOLDERMODE == 1
          ? LanguageText(ctx, entry::kVersionInFolder, folder)
          : std::u16string(u"DEVELOPER ERROR: A version already resides in this folder location and is not set to be "
                           u"removed.  You must either allow the folder to be changed via the UPGRADEFOLDERMODE "
                           u"setting or allow the old version to be removed via the UPGRADELEAVEOLD setting.");
  return BackOrStop(ctx, ExitCode::OlderVersionInFolder,
                    u"A version already resides in this folder location. Folder location is: " + folder, message);
}

// Files installed with redirection off are taken back with it off.
void RollBackInstallation(RunContext& ctx) {
  // The guard turns file-system redirection off only for a 64-bit install on a 64-bit system, and
  // keeps it off until RollBackInstall returns.
  const RedirectionOff redirection(ctx.platform.system, ctx.settings.INSTALLAS64BIT && ctx.os.Is64BitOs);
  RollBackInstall(ctx);
}

// A Cancel during the install, after everything the install held open has
// closed: what is installed so far is taken back and the run ends.
[[noreturn]] void CancelInstallation(RunContext& ctx) {
  auto& s = ctx.session;
  // CancelAllowed is cleared before anything else, so the logging and the rollback below run with
  // cancelling off.
  s.CancelAllowed = false;
  WriteLogLine(ctx, u"**USER CANCELLED INSTALLATION!**");
  WriteLogLine(ctx, u"");
  WriteLogLine(ctx, u"**INSTALL FAILED!**");
  // With the uninstaller ready, the log is closed and the uninstaller is started on the uninstall
  // file with /AUTO. Otherwise the install is rolled back here, and the log is then closed and
  // discarded.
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

bool RestartNeeded(const RunContext& ctx) { return ctx.settings.REBOOT != 0 || ctx.session.RebootNeeded; }

std::u16string ChosenFolder(const RunContext& ctx, std::u16string_view folderText) {
  const auto& s = ctx.session;
  const std::u16string_view trimmed = TrimSpaces(folderText);
  std::u16string folder(WithoutTrailingBackslash(trimmed));
  // "C:" alone would mean the drive's working folder, not its root.
  if (folder.size() == 2 && folder[1] == u':' && trimmed.size() > 2) folder += u'\\';
  // The Program Files folder itself is never the program folder.
  if (!folder.empty() && !s.ProgramFilesFolder.empty() && EqualsNoCase(folder, s.ProgramFilesFolder)) {
    const auto& settings = ctx.settings;
    // Example: "C:\Program Files" matched without case becomes "C:\Program Files\" plus
    // INITIALFOLDER, or plus the name-and-version text when INITIALFOLDER is empty.
    folder += u"\\" + (settings.INITIALFOLDER.empty() ? NameAndVersion(settings) : settings.INITIALFOLDER);
  }
  return folder;
}

void EndForRestartIfDue(RunContext& ctx) {
  const auto& s = ctx.session;
  if (!RestartNeeded(ctx)) return;
  // /IU or /NORESTART skips only the restart itself; the run still ends with RestartSuppressed.
  if (!HasSwitch(s.CommandLine, Switch::InternetUpdate) && !HasSwitch(s.CommandLine, Switch::NoRestart))
    RestartComputer(ctx.platform.system);
  StopRun(ctx, ExitCode::RestartSuppressed);
}

void EndWithoutFinishScreen(RunContext& ctx) {
  auto& s = ctx.session;
  // When a restart is due the run ends inside this call, and OPENPROGRAM is not opened. /NOAUTORUN
  // also skips the opening.
  EndForRestartIfDue(ctx);
  if (!ctx.settings.OPENPROGRAM.empty() && !HasSwitch(s.CommandLine, Switch::NoAutoRun))
    OpenAtEnd(ctx, RunAsFactsFor(ctx), ctx.settings.OPENPROGRAM, false);
  StopRun(ctx, ExitCode::Success);
}

int PatchNoticeExtraSeconds(double seconds) {
  // Tops a short sequence up to about five seconds on screen. For example, 1.0 s gets 4 more
  // seconds, 2.0 s gets 3 more, and 3 s or longer gets none.
  if (seconds >= 3) return 0;
  return seconds < 1.5 ? 4 : 3;
}

void InstallAndKeepLog(RunContext& ctx, InstallingNoticeFor noticeFor) {
  auto& s = ctx.session;
  s.Installing = true;
  try {
    // For a patch the notice shows in every run but a silent one; otherwise it shows only in a
    // passive run. The optional ends with the try block, so the notice is hidden before
    // CancelInstallation or the log closing runs.
    const bool patch = noticeFor == InstallingNoticeFor::AllButSilentRuns;
    std::optional<InstallingNotice> notice;
    if (patch ? s.RunMode != RunMode::Silent : s.RunMode == RunMode::Passive) notice.emplace(ctx);
    auto& waits = ctx.platform.waits;
    // Times are read in seconds since midnight. SecondsSince copes with a sequence that runs past
    // midnight.
    const double start = waits.SecondsSinceMidnight();
    InstallProgram(ctx);
    if (patch && notice) {
      const int extra = PatchNoticeExtraSeconds(SecondsSince(start, waits.SecondsSinceMidnight()));
      // WaitWithWindows takes milliseconds and lets the windows' messages run, so the notice keeps
      // painting during the extra wait.
      if (extra > 0) WaitWithWindows(ctx, static_cast<uint32_t>(extra) * 1000);
    }
  } catch (const InstallCancelled&) {
    CancelInstallation(ctx);
  }
  // A cleared Installing flag after the sequence means a file phase stopped the install. The run
  // then ends with FileInstallStopped before the log is finished.
  if (!s.Installing) StopRun(ctx, ExitCode::FileInstallStopped);

  CloseLog(ctx);
  FinishLog(ctx, s.ProgramFolder);
  s.Installing = false;
}

InstallOutcome StartInstallation(RunContext& ctx, const InstallRequest& request) {
  auto& s = ctx.session;
  try {
    const std::u16string folder = ChosenFolder(ctx, request.folder);
    // An empty result comes only from blank folder text.
    if (folder.empty())
      return BackOrStop(ctx, ExitCode::InitialisationFailed, u"No folder was selected to install to.",
                        u"Error: You have not selected a folder to install to.");
    // CheckDiskSpace has already told the user, or ended a passive or silent run.
    if (CheckDiskSpace(ctx, folder)) return InstallOutcome::BackToFirstScreen;
    // The user is asked only in a Normal run, and only for a folder that is missing, is not the
    // default one and was not already agreed to. A No goes back to the first screen.
    if (!FolderExists(ctx, folder) && !IsDefaultInstallFolder(ctx, folder) && s.RunMode == RunMode::Normal &&
        !request.creationConfirmed && !AskCreateDir(ctx))
      return InstallOutcome::BackToFirstScreen;
    // ProgramFolder is set before the folder is created; InstallAndKeepLog installs into it and
    // finishes the log with it.
    s.ProgramFolder = folder;
    CreateProgramFolder(ctx, folder);
    if (SharesFolderWithKeptVersion(ctx, folder)) return KeptVersionConflict(ctx, folder);

    InstallAndKeepLog(ctx);
  } catch (const RunStopped&) {
    // RunStopped is an end already under way and passes through untouched. Only other standard
    // exceptions get the failure handling below.
    throw;
  } catch (const std::exception& e) {
    // The critical block is written only while a log is open (LogSlot non-zero), and always before
    // that log is closed.
    if (s.LogSlot != 0) WriteCriticalErrorBlock(ctx, e);
    // Without uninstall data nothing else could take the install back.
    if (s.InstallInProgress && !s.UninstallerRollbackReady) RollBackInstallation(ctx);
    if (s.LogSlot != 0) CloseLog(ctx);
    StopWithMessage(ctx, ExitCode::InitialisationFailed, u"An error occurred while trying to install.",
                    LanguageText(ctx, entry::kInstallFailed));
  }
  return InstallOutcome::Installed;
}

}  // namespace kvo
