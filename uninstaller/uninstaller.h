// The uninstaller: reads the uninstall definition file named on its command
// line and takes the installation away (removal.h), holding the named mutex
// "KVOUNINSTALL" from before its question until the end, its clean-up helper
// included, so that a waiting setup knows when it is done.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvo {

struct RunContext;

inline constexpr std::u16string_view kUninstallMutex = u"KVOUNINSTALL";

// Exit codes.
enum class UninstallExit : int32_t {
  Removed = 0,
  // The user answered No: nothing was changed.
  Declined = 1,
  // Some items could not be removed or uninstall programs not run; they were
  // listed. A setup reads 2 as a removal that failed at least in part.
  Incomplete = 2,
  // No readable uninstall definition file was named: nothing was changed.
  NothingToRead = 3,
  // Another uninstaller kept the mutex for half a minute: nothing was changed.
  AlreadyRunning = 4,
};

// The whole run, from the process's command line to its exit code.
int32_t RunUninstaller(RunContext& ctx);

}  // namespace kvo
