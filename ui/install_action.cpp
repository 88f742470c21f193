#include "ui/install_action.h"

#include "definition/language_text.h"
#include "engine/fs/file_layer.h"
#include "engine/install_log.h"
#include "engine/install_sequence.h"
#include "inspect/restart.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "system/open_at_end.h"
#include "system/run_program.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr int kInstallFailedEntry = 37;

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
    OpenAtEnd(ctx, RunAsFacts{}, ctx.settings.OPENPROGRAM, false);
  StopRun(ctx, ExitCode::Success);
}

}  // namespace

void StartInstallation(RunContext& ctx) {
  auto& s = ctx.session;
  try {
    const std::u16string folder = ChosenFolder(ctx);
    if (folder.empty())
      StopWithMessage(ctx, ExitCode::InitialisationFailed, u"No folder was selected to install to.",
                      u"Error: You have not selected a folder to install to.");
    s.ProgramFolder = folder;
    CreateProgramFolder(ctx, folder);

    s.Installing = true;
    InstallProgram(ctx);
    if (!s.Installing) StopRun(ctx, ExitCode::FileInstallStopped);

    CloseLog(ctx);
    FinishLog(ctx, s.ProgramFolder);
    s.Installing = false;
  } catch (const RunStopped&) {
    throw;
  } catch (const std::exception& e) {
    if (s.LogSlot != 0) {
      WriteCriticalErrorBlock(ctx, e);
      CloseLog(ctx);
    }
    StopWithMessage(ctx, ExitCode::InitialisationFailed, u"An error occurred while trying to install.",
                    LanguageText(ctx, kInstallFailedEntry));
  }
  // The wizard's finish screen takes over here in interactive runs.
  EndUnattended(ctx);
}

}  // namespace kvo
