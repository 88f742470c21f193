/*
 * Enables the shutdown privilege only when the version query reports the NT platform, then
 * requests the restart.
 */
#include "inspect/restart.h"

#include "inspect/os_info.h"
#include "platform/system_info.h"

namespace kvo {

void RestartComputer(SystemInfo& system) {
  const auto version = system.Version();
  const bool nt = version && version->platformId == static_cast<uint32_t>(kPlatformNt);
  if (nt && !system.EnableShutdownPrivilege()) return;
  system.RequestRestart();
}

}  // namespace kvo
