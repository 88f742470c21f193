// The uninstaller: reads the uninstall definition file named on its command
// line and takes the installation away (removal.h), holding the named mutex
// "KVOUNINSTALL" from before its question until the end, its clean-up helper
// included, so that a waiting setup knows when it is done. It runs with the
// rights it was started with: an install made for all users that it cannot
// take away without administrator rights makes it start an elevated copy of
// itself; an install made for the current user is taken away as that user,
// since its uninstaller lies in a folder the user can write.
#pragma once

#include <cstdint>
#include <string_view>

#include "system/uninstall_data.h"

namespace kvo {

struct RunContext;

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
  // "/GETSETACL" left no permission tool in the temp folder.
  PermissionToolNotWritten = 5,
};

// The whole run, from the process's command line to its exit code.
int32_t RunUninstaller(RunContext& ctx);

// The process has administrator rights in force: elevated, not merely an
// administrator's filtered token.
bool RunsAsAdministrator(const RunContext& ctx);

}  // namespace kvo
