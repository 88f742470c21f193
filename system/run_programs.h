// The RUNPROGRAMS section: programs and documents run at the end of the
// install, each logged with the way it was started and what came of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct RunContext;
struct RunAsFacts;

struct RunProgramItem {
  std::u16string CommandLine;  // made absolute when the item runs
  bool Wait = true;            // no "<NOWAIT>"
  bool RunAsNonAdmin = false;  // "<NARUNASNA>"

  bool operator==(const RunProgramItem&) const = default;
};

// The items of the RUNPROGRAMS lines, in definition order; empty lines are
// skipped.
std::vector<RunProgramItem> ParseRunProgramLines(const std::vector<std::u16string_view>& lines);

// Reads RUNPROGRAMS into the run program items and UNINSTALLRUNPROGRAMS into
// the lines kept for the uninstaller.
void ReadRunPrograms(RunContext& ctx);

// Runs the items in order, each announced by a log step line; a program
// that cannot be started is logged as a failure and the next one runs. The
// setup's folder is the current directory afterwards.
void ProcessRunPrograms(RunContext& ctx, const RunAsFacts& user);

}  // namespace kvo
