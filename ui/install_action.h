// The wizard's install action and the end of an install, as every run goes
// through them: interactive runs from the wizard's windows, passive and silent
// runs without showing them.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

// True when the volume of `folder` has too little space for HD:, after
// telling the user; passive and silent runs end there with exit code 14.
bool CheckDiskSpace(RunContext& ctx, std::u16string_view folder);

// What the wizard hands to its install action.
struct InstallRequest {
  std::u16string folder;  // as the wizard's label holds it in full
  // The user already agreed to create the folder.
  bool creationConfirmed = false;
};

enum class InstallOutcome { Installed, BackToFirstScreen };

// From the folder choice to the closed log: checks and creates the program
// folder, runs the installation sequence and keeps the log. A fault that the
// user can mend sends an interactive run back to the first screen; passive
// and silent runs end there with the fault's exit code. A cancel or a fatal
// failure ends the run.
InstallOutcome StartInstallation(RunContext& ctx, const InstallRequest& request);

// Who sees the installing notice while the sequence runs. A patch keeps it
// up for a few seconds at least, so that it can be read.
enum class InstallingNoticeFor { PassiveRuns, AllButSilentRuns };

// The installation sequence into ProgramFolder, with the installing notice
// up; then the log is closed and kept. A cancel is taken back and a file
// phase that stopped the install ends the run (35).
void InstallAndKeepLog(RunContext& ctx, InstallingNoticeFor notice = InstallingNoticeFor::PassiveRuns);

// The extra seconds that the patch's notice stays after a sequence that took
// `seconds`.
int PatchNoticeExtraSeconds(double seconds);

// The program folder for the folder text: trimmed, a root keeps its
// backslash, and the Program Files folder itself gets a sub-folder named
// after the program.
std::u16string ChosenFolder(const RunContext& ctx, std::u16string_view folderText);

// The end of a passive or silent run after a successful install, or of an
// interactive one without a finish screen: the restart when one is due (or
// 3010), else the program opened at the end; the run ends.
[[noreturn]] void EndWithoutFinishScreen(RunContext& ctx);

// A restart is due after the install.
bool RestartNeeded(const RunContext& ctx);

// An unattended end with a restart due: the restart (none with "/IU" or
// "/NORESTART"), and the run ends with 3010. Returns when none is due.
void EndForRestartIfDue(RunContext& ctx);

}  // namespace kvo
