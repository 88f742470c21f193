// "/GETSETACL": the uninstaller writes the permission tool that it carries
// (setacl/, its RCDATA resource 30) to its temp folder as "KVO-SetACL.exe",
// for the engine's permission step. Nothing else happens: no mutex, no window.
#pragma once

#include <string_view>

#include "uninstaller/uninstaller.h"

namespace kvo {

struct RunContext;

inline constexpr int kPermissionToolResourceId = 30;
inline constexpr std::u16string_view kPermissionToolFile = u"KVO-SetACL.exe";

// Removed (0) only when the file reads back as the resource's bytes; otherwise
// no file of that name is left.
UninstallExit WritePermissionTool(RunContext& ctx);

}  // namespace kvo
