// For whom and where the engine installs: the installation mode from the
// user's rights and the admin settings, the install scope, and the default
// folders that the wizard proposes.
#pragma once

#include <string>
#include <string_view>

#include "startup/session_state.h"

namespace kvo {

struct RunContext;

// The logged-on user is a standard user whom an administrator's elevation
// stands in for.
bool ElevatedFromStandardUser(const SessionState& session);

// Decides IsAdmin, the users, impersonation, UacState, InstallMode and the
// scope of an administrator, or ends the run (exit codes 2, 30, 37).
void DecideInstallMode(RunContext& ctx);

// Sets the scope of a non-administrator, the links' kind, the registry root,
// DefaultBaseFolder and DefaultInstallFolder ("/D=" replacing the latter), or
// ends the run (exit codes 2 and 30).
void ChooseDefaultFolders(RunContext& ctx);

// Whether a non-administrator can install this package; sets
// NonAdminBaseFolder and turns every link into a current-user link.
bool CheckNonAdminInstall(RunContext& ctx);

// "/D=" on the command line.
struct SwitchFolder {
  enum class Kind { Absent, Folder, Empty, Unclosed, NotFullPath };
  Kind kind = Kind::Absent;
  std::u16string folder;  // as written, trimmed; a drive stays a root ("C:\")
};
SwitchFolder FolderFromSwitch(std::u16string_view switchText);

// A folder path without its trailing backslash, except that a drive root
// keeps it ("C:" alone names the drive's current folder, not its root).
std::u16string FolderPath(std::u16string_view path);

}  // namespace kvo
