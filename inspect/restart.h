// Restarting the computer at the end of an install.
#pragma once

namespace kvo {

class SystemInfo;

// Restarts Windows, enabling the shutdown privilege first on the NT
// platform. Without the privilege nothing happens and the caller goes on as
// if the restart had been asked for.
void RestartComputer(SystemInfo& system);

}  // namespace kvo
