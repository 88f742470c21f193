// The installation sequence: every phase of an install in its fixed order,
// each framed in the log by its BEGIN and END lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

// MoveThreshold and its log line from ALLOWINSTALLFILEMOVES (only an EXE
// distribution moves files out of its source folder).
struct FileInstallationMode {
  int64_t moveThreshold = 0;
  std::u16string logLine;
};
FileInstallationMode ChooseFileInstallationMode(bool exeDistribution, int16_t allowInstallFileMoves);

// Runs the install into ctx.session.ProgramFolder. On return the install is
// complete, or `Installing` is false when the file engine aborted it. Phases
// that end the run themselves stop it through RunStopped.
void InstallProgram(RunContext& ctx);

}  // namespace kvo
