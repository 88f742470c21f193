// A running program cannot delete its own file. The uninstaller hands that
// last step to a copy of itself, the clean-up helper, the way many
// uninstallers do: the copy is written into a folder that this run creates
// in the temp folder, with an access list for administrators and the system
// only when the copy runs elevated (no standard user may swap it between the
// write and the start), checked byte for byte against the running file, and
// started with the uninstaller's mutex handed over, so that the mutex lasts
// until the helper is done. The helper deletes the uninstaller as soon as it
// has ended, removes the folders that held only it, and has the system delete
// its own copy and folder when the computer next starts.
#pragma once

#include <string_view>

#include "uninstaller/uninstall_switches.h"

namespace kvo {

struct RunContext;

// The helper's file name, in a folder named kHelperFolderPrefix and a number.
inline constexpr std::u16string_view kHelperFileName = u"KVOUninstall-Cleanup.exe";
inline constexpr std::u16string_view kHelperFolderPrefix = u"KVOUninst-";

// Starts the helper for `request.file`, the running uninstaller. When that is
// not possible the file and the folders go when the computer next starts.
void HandOverSelfRemoval(RunContext& ctx, const CleanupRequest& request);

// The helper's run: waits up to half a minute for the file to become
// deletable; what stays then goes at the next start.
void RunCleanup(RunContext& ctx, const CleanupRequest& request);

}  // namespace kvo
