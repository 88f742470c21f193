// The wizard's install action and the end of an install, as every run goes
// through them: interactive runs from the wizard's windows, passive and silent
// runs without showing them.
#pragma once

#include <string_view>

namespace kvo {

struct RunContext;

// True when the volume of `folder` has too little space for HD:, after
// telling the user; passive and silent runs end there with exit code 14.
bool CheckDiskSpace(RunContext& ctx, std::u16string_view folder);

// From the folder choice to the end of the run: creates the program folder,
// runs the installation sequence, finishes the log and ends with 0, 3010 or
// the code of the failure.
[[noreturn]] void StartInstallation(RunContext& ctx);

}  // namespace kvo
