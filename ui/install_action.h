// The wizard's install action and the end of an install, as every run goes
// through them: interactive runs from the wizard's windows, passive and silent
// runs without showing them.
#pragma once

namespace kvo {

struct RunContext;

// From the folder choice to the end of the run: creates the program folder,
// runs the installation sequence, finishes the log and ends with 0, 3010 or
// the code of the failure.
[[noreturn]] void StartInstallation(RunContext& ctx);

}  // namespace kvo
