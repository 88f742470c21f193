// The ACLITEM step: each item's access-list change carried out by the
// permission tool that the uninstaller carries, the permissions it replaces
// saved first, so that the uninstaller can put them back.
#pragma once

#include <string>
#include <string_view>

#include "definition/statement_blocks.h"

namespace kvo {

struct RunContext;
struct SessionState;

// The tool's command for an item of any kind but CUSTOM.
std::u16string PermissionCommand(const SessionState& session, const AclItem& item);

// The log line of the tool's exit code after a change.
std::u16string PermissionCodeLine(uint32_t code);

// Saves what `command` would change into the program folder's UninstData
// and returns the tool's command that puts it back; empty when nothing was
// saved.
std::u16string BackupPermissions(RunContext& ctx, std::u16string_view command);

// The step, between its BEGIN and END lines: the tool written by the
// uninstaller, then every item in order. Items changed now become RESTORE
// items with their restore command; UNINSTALL items keep their command for
// the uninstaller.
void ApplyPermissionItems(RunContext& ctx);

// The uninstall data's ACLCUSTOMLINE commands: the restores, last first,
// then the uninstall-time changes in order.
std::vector<std::u16string> UninstallPermissionCommands(const std::vector<AclItem>& items);

}  // namespace kvo
